#!/usr/bin/env bash
# Takes the pictures of docs/: zorhost with the automatic analysis window on a simulated plate
# test after "Auto analysis" (the mode list and both fitting errors filled), in English and in
# Chinese, on virtual X displays of 1024 × 768 and 1920 × 1080 with the CJK font. Needs a build
# in build/ with the tests (bash scripts/build.sh); installs the virtual display when it is
# missing. SIZES="1280x960" takes other sizes; PICTURES="shapes" takes only the animation's and
# the MAC matrix's pictures, PICTURES="edit" only those of the list edited by hand,
# PICTURES="host" only the window after "Auto analysis".
#
# The pictures of the list edited by hand (zor_screenshots --edit): the stabilization page, the
# zoomed analysis view and the mode table with a deleted mode, in both languages, at
# 1024 × 768 with DejaVu fonts and at 1920 × 1080 with Noto fonts, each set the only fonts of a
# private fontconfig file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --screenshots
build=${BUILD:-build}
sizes=${SIZES:-"1024x768 1920x1080"}
pictures=${PICTURES:-"host shapes edit"}
work=$(mktemp -d)
xvfb=""
trap 'if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi; rm -rf "$work"' EXIT

# Damping that is not quite proportional: the optimization keeps improving the fit to its end.
"$build/zor" simulate plate "$work/plate" --damping-spread 0.5 >/dev/null

shoot() {  # display, language, picture
  # Each picture starts from the same test: no summary, results or settings of the other.
  rm -rf "$work/test" "$work/profile.ini"
  cp -r "$work/plate" "$work/test"
  DISPLAY=$1 QT_QPA_PLATFORM=xcb "$build/tests/zor_screenshots" "$work/test/plate.ini" \
    "$3" "--$2" --profile "$work/profile.ini"
}

start_display() {  # size
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 "${1}x24" -nolisten tcp &
  xvfb=$!
  sleep 1
}
stop_display() {
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
}

# A fontconfig file whose only fonts are those of folders: font set, sans, mono, folders...
font_set() {
  local conf="$work/$1.conf" sans=$2 mono=$3
  shift 3
  {
    echo '<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>'
    for dir in "$@"; do echo "<dir>$dir</dir>"; done
    echo "<cachedir>$work/cache</cachedir>"
    echo "<alias><family>sans-serif</family><prefer><family>$sans</family></prefer></alias>"
    echo "<alias><family>monospace</family><prefer><family>$mono</family></prefer></alias>"
    echo "<match target=\"pattern\"><edit name=\"family\" mode=\"append_last\"><string>$sans</string></edit></match>"
    echo '</fontconfig>'
  } >"$conf"
  echo "$conf"
}

if [[ " $pictures " == *" edit "* ]]; then
  dejavu=$(font_set dejavu "DejaVu Sans" "DejaVu Sans Mono" /usr/share/fonts/truetype/dejavu \
    /usr/share/fonts/opentype/noto)
  noto=$(font_set noto "Noto Sans CJK SC" "Noto Sans Mono" /usr/share/fonts/truetype/noto \
    /usr/share/fonts/opentype/noto)
  for shot in "1024x768 $dejavu" "1920x1080 $noto"; do
    read -r size conf <<<"$shot"
    start_display "$size"
    for language in english chinese; do
      rm -rf "$work/test" "$work/profile.ini"
      cp -r "$work/plate" "$work/test"
      DISPLAY=$display QT_QPA_PLATFORM=xcb FONTCONFIG_FILE=$conf \
        "$build/tests/zor_screenshots" "$work/test/plate.ini" \
        "docs/edit-$language-$size.png" "--$language" --profile "$work/profile.ini" \
        --edit "docs/mode-table-$language-$size.png"
    done
    stop_display
  done
fi

for size in $sizes; do
  [[ " $pictures " == *" host "* ]] || break
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp &
  xvfb=$!
  sleep 1
  for language in english chinese; do
    shoot "$display" "$language" "docs/zorhost-$language-$size.png"
  done
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
done

# The mode-shape animation and the MAC matrix (tests/host/shape_screenshots_main.cpp) on the
# plate analysed by the runner: at 1024 × 768 with the DejaVu fonts and its AutoMAC, at
# 1920 × 1080 with the Noto fonts and the MAC against the same plate measured with noise; in
# both languages. Each font set is the only one of a fontconfig file of its own.
fontconfig() {  # name, sans family, folders...
  local name=$1 sans=$2
  shift 2
  {
    echo '<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>'
    for dir in "$@"; do echo "<dir>$dir</dir>"; done
    echo "<cachedir>$work/fontcache-$name</cachedir>"
    echo "<alias><family>sans-serif</family><prefer><family>$sans</family></prefer></alias>"
    echo "<match target=\"pattern\"><edit name=\"family\" mode=\"append_last\"><string>$sans</string></edit></match>"
    echo '</fontconfig>'
  } >"$work/$name.conf"
  echo "$work/$name.conf"
}
[[ " $pictures " == *" shapes "* ]] || exit 0
dejavu=$(fontconfig dejavu "DejaVu Sans" /usr/share/fonts/truetype/dejavu /usr/share/fonts/opentype/noto)
noto=$(fontconfig noto "Noto Sans CJK SC" /usr/share/fonts/truetype/noto /usr/share/fonts/opentype/noto)
rm -rf "$work/shapes"
cp -r "$work/plate" "$work/shapes"
"$build/zor" analyze "$work/shapes/plate.ini" --profile "$work/shapes.ini" >/dev/null 2>&1
"$build/zor" simulate plate "$work/noisy" --damping-spread 0.5 --noise 0.05 >/dev/null
"$build/zor" analyze "$work/noisy/plate.ini" --profile "$work/noisy.ini" >/dev/null 2>&1
for shot in "1024x768 $dejavu" "1920x1080 $noto --against $work/noisy/plate#.mds"; do
  read -r size fonts against <<<"$shot"
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp &
  xvfb=$!
  sleep 1
  for language in english chinese; do
    # shellcheck disable=SC2086
    DISPLAY=$display QT_QPA_PLATFORM=xcb FONTCONFIG_FILE=$fonts \
      "$build/tests/zor_shape_screenshots" "$work/shapes/plate.ini" "$work/$language-$size" \
      "--$language" --profile "$work/host.ini" --module "$build/libzor.so" $against
    mv "$work/$language-$size-animation.png" "docs/animation-$language-$size.png"
    mv "$work/$language-$size-mac.png" "docs/mac-$language-$size.png"
  done
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
done

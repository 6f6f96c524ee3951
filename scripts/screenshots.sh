#!/usr/bin/env bash
# Takes the pictures of docs/: zorhost with the automatic analysis window on a simulated plate
# test after "Auto analysis" (the mode list and both fitting errors filled), in English and in
# Chinese, on virtual X displays of 1024 × 768 and 1920 × 1080 with the CJK font. Needs a build
# in build/ with the tests (bash scripts/build.sh); installs the virtual display when it is
# missing. SIZES="1280x960" takes other sizes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --screenshots
build=${BUILD:-build}
sizes=${SIZES:-"1024x768 1920x1080"}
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

for size in $sizes; do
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

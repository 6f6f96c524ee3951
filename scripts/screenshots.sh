#!/usr/bin/env bash
# Takes the pictures of docs/: zorhost with the automatic analysis window on a simulated plate
# test after "Auto analysis" (the mode list and both fitting errors filled), in English and in
# Chinese, on a virtual X display with the CJK font. Needs a build in build/ with the tests
# (bash scripts/build.sh); installs the virtual display when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --screenshots
build=${BUILD:-build}
work=$(mktemp -d)
trap 'kill "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

# Damping that is not quite proportional: the optimization keeps improving the fit to its end.
"$build/zor" simulate plate "$work/plate" --damping-spread 0.5 >/dev/null
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x960x24 -nolisten tcp &
xvfb=$!
sleep 1

shoot() {  # language option, picture
  # Each picture starts from the same test: no summary, results or settings of the other.
  rm -rf "$work/test" "$work/profile.ini"
  cp -r "$work/plate" "$work/test"
  DISPLAY=$display QT_QPA_PLATFORM=xcb "$build/tests/zor_screenshots" "$work/test/plate.ini" \
    "$2" "$1" --profile "$work/profile.ini"
}
shoot --english docs/zorhost-english.png
shoot --chinese docs/zorhost-chinese.png
echo "Wrote docs/zorhost-english.png and docs/zorhost-chinese.png"

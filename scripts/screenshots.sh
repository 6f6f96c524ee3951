#!/usr/bin/env bash
# Takes the pictures of docs/: zorhost with the automatic analysis window open on a simulated
# plate test, in English and in Chinese, on a virtual X display. Needs a build in build/
# (bash scripts/build.sh); installs the display and capture tools when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --screenshots
build=${BUILD:-build}
work=$(mktemp -d)
trap 'kill "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

"$build/zor" simulate plate "$work/plate" >/dev/null
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x860x24 -nolisten tcp &
xvfb=$!
sleep 1

shoot() {  # language option, picture
  DISPLAY=$display "$build/zorhost" "$1" --open-module --profile "$work/profile.ini" \
    "$work/plate/plate.ini" &
  local host=$!
  sleep 3
  DISPLAY=$display xwd -root -silent | convert xwd:- "png:$2"
  kill "$host"
  wait "$host" 2>/dev/null || true
}
shoot --english docs/zorhost-english.png
shoot --chinese docs/zorhost-chinese.png
echo "Wrote docs/zorhost-english.png and docs/zorhost-chinese.png"

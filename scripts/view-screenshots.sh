#!/usr/bin/env bash
# Takes the pictures of the module's window in docs/: a simulated plate test analysed, as a
# user does, with "Auto analysis" on the band the pipeline proposes (every line), the compare
# pane in its four styles and on the stabilization page, and the Chinese window in the log
# style and on the stabilization page. Needs a build in build/
# (bash scripts/build.sh); draws on Qt's offscreen platform, so no display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/zor" simulate plate "$work/plate" >/dev/null
"$build/tests/zor_view_screenshots" "$work/plate/plate.ini" docs
"$build/tests/zor_view_screenshots" "$work/plate/plate.ini" docs --chinese --pages log,stabilization

#!/usr/bin/env bash
# Installs what is missing, builds, then runs the main job on the embedded example: a
# simulated beam test with known modes is analysed, and the modes found are printed beside
# the true ones. The test stays in /tmp/zor-demo (or $ZOR_DEMO_DIR), with the results, for
# the window: build/zorhost /tmp/zor-demo/beam.ini.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

test_dir=${ZOR_DEMO_DIR:-/tmp/zor-demo}
rm -rf "$test_dir"
build/zor simulate beam "$test_dir"
build/zor analyze "$test_dir/beam.ini" --band 5:500 --truth "$test_dir/truth.json" \
  --profile "$test_dir/settings.ini"

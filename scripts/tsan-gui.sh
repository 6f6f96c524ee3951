#!/usr/bin/env bash
# The window's tests under ThreadSanitizer, in build-tsan/ (clang): the worker thread, the
# hand-over and the window's reads of the analysis state. Slow, so run by hand rather than in
# .ci/run. tests/support/tsan.supp names what the sanitizer cannot see inside Qt. JOBS limits the
# parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tsan
CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
  -DZOR_SANITIZE_THREAD=ON -DZOR_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan --parallel "${JOBS:-$(nproc)}" --target zor_shell_tests zor_host_tests zor_views_tests zor_module zor_runner
TSAN_OPTIONS="suppressions=$PWD/tests/support/tsan.supp" QT_QPA_PLATFORM=offscreen \
  ctest --test-dir build-tsan -L gui --output-on-failure --parallel "${JOBS:-$(nproc)}"

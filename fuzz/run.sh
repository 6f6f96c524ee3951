#!/usr/bin/env bash
# Runs every fuzz target of a ZOR_FUZZ build for a bounded time on its seed corpus and fails
# on the first finding (a crash, a sanitizer report, a timeout, a leak or a broken property);
# the input that caused it is kept as an artifact and printed in hexadecimal.
# Usage: fuzz/run.sh BUILD_FOLDER CORPUS_FOLDER SECONDS_PER_TARGET
set -euo pipefail
build=$(realpath "$1")
corpus=$(realpath "$2")
seconds=$3
# The targets write their files into a scratch folder; on a memory file system the syncs of
# the result writers cost nothing.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for program in "$build"/fuzz/*_fuzz; do
  target=$(basename "$program" _fuzz)
  seeds="$corpus/$target"
  [ -d "$seeds" ] || { echo "fuzz: no seed corpus for $target" >&2; exit 1; }
  mkdir -p "$work/$target/found" "$work/$target/artifacts"
  echo "fuzz: $target for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=262144 \
      -print_final_stats=1 -artifact_prefix="$work/$target/artifacts/" \
      "$work/$target/found" "$seeds" >"$work/$target/log" 2>&1; then
    # The report from its first line to the sanitizer's summary, else the log's end.
    report=$(sed -n '/==ERROR\|runtime error\|zor fuzz finding\|ERROR: libFuzzer/,/^SUMMARY/p' \
      "$work/$target/log" | head -n 80)
    if [ -n "$report" ]; then echo "$report"; else tail -n 60 "$work/$target/log"; fi
    for artifact in "$work/$target"/artifacts/*; do
      [ -f "$artifact" ] || continue
      echo "fuzz: $target found $(basename "$artifact") ($(stat -c %s "$artifact") bytes):"
      head -c 2048 "$artifact" | od -A d -t x1z | head -n 64
    done
    status=1
    break
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$work/$target/log" |
    sed "s/^/fuzz: $target /"
done
exit $status

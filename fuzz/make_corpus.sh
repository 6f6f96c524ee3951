#!/usr/bin/env bash
# Makes the seed corpus of every fuzz target from simulated tests: a small beam (FRFs, one
# input), a plate (FRFs, two inputs), a beam in the OMA way (time series), each analysed
# so that it has its modal summary, half spectra and groups file, and the beam's universal
# file. Usage: fuzz/make_corpus.sh ZOR_EXECUTABLE CORPUS_FOLDER
set -euo pipefail
zor=$(realpath "$1")
corpus=$2
tests=$(mktemp -d)
trap 'rm -rf "$tests"' EXIT

"$zor" simulate beam "$tests/b" --points 6 --lines 513 --max-frequency 100 >/dev/null
"$zor" simulate plate "$tests/p" --points 12 --lines 513 >/dev/null
"$zor" simulate beam "$tests/o" --oma --points 6 --blocks 12 --max-frequency 100 >/dev/null
"$zor" analyze "$tests/b/beam.ini" >/dev/null 2>&1
"$zor" analyze "$tests/o/beam.ini" >/dev/null 2>&1
"$zor" export uff "$tests/b/beam.ini" "$tests/beam.uff" >/dev/null 2>&1 || true

rm -rf "$corpus"
for target in frf_set time_series half_spectra summary test_description groups constraint \
  structure uff uff_import uff_export csv; do
  mkdir -p "$corpus/$target"
done

# The files of one input, joined by the separator line of fuzz/fuzz_support.h.
join() {
  local out=$1 first=1
  shift
  : >"$out"
  for file in "$@"; do
    [ $first -eq 1 ] || printf '\n--zor-next-file--\n' >>"$out"
    first=0
    cat "$file" >>"$out"
  done
}

{ printf '3 1\n--zor-next-file--\n'; join /dev/stdout "$tests"/b/beam#{1,2,3}.frf; } \
  >"$corpus/frf_set/beam"
{ printf '2 2\n--zor-next-file--\n'; join /dev/stdout "$tests"/p/plate#{1,2}_{1,2}.frf; } \
  >"$corpus/frf_set/plate"
join "$corpus/time_series/beam" "$tests"/o/beam#1.tsp "$tests"/o/beam#1.sts \
  "$tests"/o/beam#2.tsp "$tests"/o/beam#2.sts
join "$corpus/half_spectra/beam" "$tests"/o/beam#1.hsp "$tests"/o/beam#2.hsp
cp "$tests/b/beam#.mds" "$corpus/summary/classical"
cp "$tests/o/beam#.mds" "$corpus/summary/oma"
cp "$tests/b/beam.ini" "$corpus/test_description/beam"
cp "$tests/p/plate.ini" "$corpus/test_description/plate"
cp "$tests/o/beam.ini" "$corpus/test_description/oma"
{ printf '\x00'; cat "$tests/o/beam#.grp"; } >"$corpus/groups/one-input"
{ printf '\x01'; cat "$tests/o/beam#.grp"; } >"$corpus/groups/two-inputs"
n=0
for cnt in "$tests"/b/beam#1.cnt "$tests"/p/plate#1.cnt; do
  grep -o '"[^"]*"' "$cnt" | tr -d '"' | sort -u | head -n 20 | while read -r expression; do
    n=$((n + 1))
    printf '%s' "$expression" >"$corpus/constraint/$(basename "$cnt")-$n"
  done
done
printf '12^0.5&&-13^0.5' >"$corpus/constraint/two-terms"
join "$corpus/structure/beam" "$tests"/b/beam#.xyz "$tests"/b/beam#1.xyz "$tests"/b/beam#1.cnt
join "$corpus/structure/plate" "$tests"/p/plate#.xyz "$tests"/p/plate#1.xyz \
  "$tests"/p/plate#1.cnt
[ -s "$tests/beam.uff" ] && cp "$tests/beam.uff" "$corpus/uff/beam"
# The import: the option byte, then a universal file of FRFs (the beam's, written as the
# import test data are) or the export's modes.
for uff in "$(dirname "$0")"/../tests/data/uff/beam-frf-ascii.uff "$tests/beam.uff"; do
  [ -s "$uff" ] || continue
  { printf '\x00'; cat "$uff"; } >"$corpus/uff_import/$(basename "$uff")"
  { printf '\x09'; cat "$uff"; } >"$corpus/uff_import/replace-$(basename "$uff")"
done
# The export: the special-file byte, then the summary and the structure's files.
{ printf '\x00'; join /dev/stdout "$tests"/b/beam#.mds "$tests"/b/beam#.xyz "$tests"/b/beam#1.xyz \
  "$tests"/b/beam#1.cnt; } >"$corpus/uff_export/beam"
{ printf '\x04'; join /dev/stdout "$tests"/b/beam#.mds "$tests"/b/beam#.xyz "$tests"/b/beam#1.xyz \
  "$tests"/b/beam#1.cnt; } >"$corpus/uff_export/fifo-constraints"
# CSV columns as zor import csv reads them: one input, and two with their naming variants.
printf 'f (Hz),1 re,1 im,2 re,2 im\n10,1,0.5,-2,0.25\n10.5,1.5,-0.5,2,1e-3\n11,0.25,2,-1,3\n' \
  >"$corpus/csv/one-input"
printf 'f;H1_1 re;1_1 im;2_1.re;2_1.im;1:2 real;1:2 imag;2_2re;2_2im\n0;1;2;3;4;5;6;7;8\n1;2;3;4;5;6;7;8;9\n' \
  >"$corpus/csv/two-inputs"
for target in "$corpus"/*; do
  [ -n "$(ls -A "$target")" ] || { echo "no seed for $(basename "$target")" >&2; exit 1; }
done

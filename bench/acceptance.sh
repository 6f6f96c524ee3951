#!/usr/bin/env bash
# Acceptance matrix of the runner: writes simulated tests with known modes, analyses them with
# the default analytical parameters and prints one table, a line per case.
#
#   bench/acceptance.sh ZOR_BINARY [-j JOBS] [-o WORKDIR] [--only REGEX] [--quick] [--no-lab]
#                       [--damping-spread RADIANS] [--seed S] [--threads N] [--set KEY=VALUE]...
#
# Classical: beam, plate and cantilever x response 0 / 1 / 2 (displacement, velocity,
# acceleration) x noise 0 / 0.001 / 0.01 / 0.03 x one and two inputs, every other option the
# simulator's default. OMA: the beam (one reference, one group) and the plate (two references,
# three groups) with their defaults. --quick runs a smoke subset of seven cases; --only keeps
# the cases whose name (as printed, e.g. "classical plate r0 n0.01 i1", "oma beam i1")
# matches the extended regular expression. --damping-spread simulates the Classical cases with
# that non-proportional damping (complex modes); the OMA cases stay as they are. --seed gives
# every case's simulation that random seed (noise, OMA excitation; default 1). --threads gives
# every analysis that many threads (zor analyze --threads; 1 measures one-core time).
#
# Lab cases (after the others; --no-lab and --quick leave them out): the free plate
# (`zor simulate freeplate`, 30 flexible modes, close pairs, 0.2 … 5 % damping, complex modes)
# with FRFs estimated by H1 from simulated time records: one shaker with 60 and with 4
# averages, three and four shakers, a roving hammer (5 hits per point, exponential window
# 1.5/s), each with 1 % noise on force and response, one shaker with 3 % and 10 % response
# noise, and 300 s of time series of a plate with 18 modes below 400 Hz (OMA, 2 % noise).
# The seed also draws the plate's design, so every seed is another plate.
# Their true modes are those of the default band that stand above the noise of the estimate
# (truth.json: aboveNoise); a missed true mode within 0.5 % of a found true mode is allowed
# (at most one of such a pair) and marked "pair" in the missed list, where the figure after
# SNR is the mode's visibility (its peak over the estimate's error near it, best record).
# A lab case meets the acceptance when it misses no other true mode, finds nothing else and
# its worst frequency error is at most 0.1 %; the last line counts those cases.
#
# The band of every case runs from half the first true frequency of the default band to the
# last one plus 10 %; the true modes are those of truth.json in its default band (the
# cantilever's first mode, 4 Hz, lies below it). A found mode is matched to a true one when
# it lies within 2 % of it, nearest pairs first, each mode at most once.
#
# Columns: matched/true modes, extra (found but matched to none), worst relative frequency and
# damping errors of the matched modes (%), fitting error f (%), wall time of the analysis (s;
# with -j above 1 the cases share the machine), its CPU time (user and system, s: what a
# shared machine disturbs least), and every missed true mode with its
# signal-to-noise ratio: the root sum of squares over the records of the mode's peak response
# divided by that of the records' noise levels, and in brackets the best single record's
# ratio (truth.json: peakResponse and records[].noiseLevel; "inf" without noise).
#
# Needs bash, awk, jq and the zor binary; run by hand, not by CI. The analytical parameters are
# the defaults: the settings file is one of our own, empty but for the settings that --set
# gives (profile keys of section [settings], e.g. --set noiseFloorFactor=0).

set -u

usage() {
  echo "usage: $0 ZOR_BINARY [-j JOBS] [-o WORKDIR] [--only REGEX] [--quick] [--no-lab]" \
    "[--damping-spread RADIANS] [--seed S] [--threads N] [--set KEY=VALUE]..." >&2
  exit 2
}

[ $# -ge 1 ] || usage
ZOR=$1
shift
JOBS=1
WORK=""
ONLY=""
QUICK=0
LAB=1
SPREAD=0
SEED=1
THREADS=()
SETTINGS=()
while [ $# -gt 0 ]; do
  case $1 in
    -j) [ $# -ge 2 ] || usage; JOBS=$2; shift 2 ;;
    -o) [ $# -ge 2 ] || usage; WORK=$2; shift 2 ;;
    --only) [ $# -ge 2 ] || usage; ONLY=$2; shift 2 ;;
    --quick) QUICK=1; shift ;;
    --no-lab) LAB=0; shift ;;
    --damping-spread) [ $# -ge 2 ] || usage; SPREAD=$2; shift 2 ;;
    --seed) [ $# -ge 2 ] || usage; SEED=$2; shift 2 ;;
    --threads)
      [ $# -ge 2 ] || usage
      case $2 in '' | *[!0-9]* | 0) echo "--threads needs a positive number" >&2; exit 2 ;; esac
      THREADS=(--threads "$2"); shift 2 ;;
    --set)
      [ $# -ge 2 ] || usage
      case $2 in [A-Za-z]*=*) ;; *) echo "--set needs KEY=VALUE, not \"$2\"" >&2; exit 2 ;; esac
      SETTINGS+=("$2"); shift 2 ;;
    *) usage ;;
  esac
done
case $JOBS in '' | *[!0-9]* | 0) echo "-j needs a positive number of jobs" >&2; exit 2 ;; esac
case $SEED in '' | *[!0-9]*) echo "--seed needs a whole number" >&2; exit 2 ;; esac
[ -x "$ZOR" ] || { echo "not an executable: $ZOR" >&2; exit 2; }
command -v jq >/dev/null || { echo "jq is missing (Debian package jq)" >&2; exit 2; }
ZOR=$(cd "$(dirname "$ZOR")" && pwd)/$(basename "$ZOR")
if [ -z "$WORK" ]; then
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/zor-acceptance.XXXXXX")
fi
mkdir -p "$WORK" || exit 2
WORK=$(cd "$WORK" && pwd)
PROFILE=$WORK/profile.ini
# Every key of --set must be one of the settings table's.
for setting in "${SETTINGS[@]}"; do
  "$ZOR" settings --keys | grep -qx "${setting%%=*}" ||
    { echo "--set: \"${setting%%=*}\" is no setting (zor settings lists them)" >&2; exit 2; }
done
{
  echo "[settings]"
  for setting in "${SETTINGS[@]}"; do echo "$setting"; done
} >"$PROFILE"

# Band of a test: half the first true frequency of the default band to the last one plus 10 %.
band_of() {
  jq -r '[.modes[] | select(.inDefaultBand != false) | .frequency]
         | if length == 0 then "" else "\(0.5 * first):\(1.1 * last)" end' "$1"
}

# "T f ζ snr best" per true mode of the default band, then "F f ζ" per found mode.
mode_lines() {  # mode_lines TRUTH FOUND
  jq -r '[.records[].noiseLevel] as $noise
    | ($noise | map(. * .) | add) as $noisePower
    | .modes[] | select(.inDefaultBand != false)
    | ([.peakResponse[] | . * .] | add) as $peakPower
    | [range(0; $noise | length) as $i
       | if $noise[$i] > 0 then .peakResponse[$i] / $noise[$i] else null end] as $ratios
    | "T \(.frequency) \(.damping) "
      + (if $noisePower > 0 then "\(($peakPower / $noisePower) | sqrt)" else "inf" end) + " "
      + (if ($ratios | map(select(. != null)) | length) > 0
         then "\($ratios | map(select(. != null)) | max)" else "inf" end)' "$1"
  jq -r '.modes[] | "F \(.frequency) \(.damping)"' "$2"
}

# Lab tests: "T f ζ vis vis" per true mode of the default band above the noise, then "F f ζ".
lab_mode_lines() {  # lab_mode_lines TRUTH FOUND
  jq -r '.modes[] | select(.inDefaultBand != false and .aboveNoise != false)
    | "T \(.frequency) \(.damping) \(.visibility // "inf") \(.visibility // "inf")"' "$1"
  jq -r '.modes[] | "F \(.frequency) \(.damping)"' "$2"
}

# compare TRUTH FOUND [lab] -> "matched/true extra df% dz% allowed missed..."; with lab, a
# missed true mode within 0.5 % of a matched one is allowed (once per matched mode).
compare() {
  local lines=mode_lines
  [ "${3:-}" = lab ] && lines=lab_mode_lines
  "$lines" "$1" "$2" |
    awk '
      $1 == "T" { nt++; tf[nt] = $2; tz[nt] = $3; ts[nt] = $4; tb[nt] = $5 }
      $1 == "F" { nf++; ff[nf] = $2; fz[nf] = $3 }
      function abs(x) { return x < 0 ? -x : x }
      function ratio(x) { return x == "inf" ? x : sprintf("%.3g", x) }
      END {
        matched = 0; wf = 0; wz = 0
        while (1) {
          best = 0.02; bi = 0; bj = 0
          for (i = 1; i <= nt; i++) if (!ut[i])
            for (j = 1; j <= nf; j++) if (!uf[j]) {
              e = abs(ff[j] / tf[i] - 1)
              if (e < best) { best = e; bi = i; bj = j }
            }
          if (bi == 0) break
          ut[bi] = 1; uf[bj] = 1; matched++
          e = abs(ff[bj] / tf[bi] - 1); if (e > wf) wf = e
          e = abs(fz[bj] / tz[bi] - 1); if (e > wz) wz = e
        }
        missed = ""; allowed = 0
        for (i = 1; i <= nt; i++) if (!ut[i]) {
          pair = ""
          if (lab) for (j = 1; j <= nt; j++)
            if (ut[j] && !excuse[j] && abs(tf[j] / tf[i] - 1) < 0.005) {
              excuse[j] = 1; allowed++; pair = " pair"; break
            }
          missed = missed (missed == "" ? "" : "; ") sprintf("%.2f Hz SNR %s (%s)%s", tf[i],
                   ratio(ts[i]), ratio(tb[i]), pair)
        }
        printf "%d/%d %d %.4f %.2f %d %s\n", matched, nt, nf - matched, 100 * wf, 100 * wz,
               allowed, missed
      }' lab="$([ "${3:-}" = lab ] && echo 1 || echo 0)"
}

row() {  # row NAME FOUND EXTRA DF DZ ERRF TIME CPU MISSED
  printf "%-33s %7s %5s %9s %8s %8s %7s %7s  %s\n" "$@"
}

# analyze_case NAME DIR TEST.ini WAY BAND [lab] -> the case's table line: the timed analysis of
# the simulated test, compared with its truth (lab: as a lab case)
analyze_case() {
  local name=$1 dir=$2 ini=$3 way=$4 band=$5 kind=${6:-}
  local status TIMEFORMAT='%R %U %S'
  { time "$ZOR" analyze "$ini" "--$way" --band "$band" --json \
    --profile "$PROFILE" "${THREADS[@]}" >"$dir.out" 2>"$dir.log"; } 2>"$dir.time"
  status=$?
  local wall cpu
  read -r wall cpu < <(awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$dir.time")
  if [ $status -ne 0 ]; then
    printf "%-33s analyze exit %d: %s\n" "$name" $status "$(tail -1 "$dir.log")"
    return
  fi
  local cmp errf
  cmp=$(compare "$dir/truth.json" "$dir.out" $kind)
  errf=$(jq -r '100 * .fitErrorF' "$dir.out")
  set -- $cmp
  local missed=${*:6}
  row "$name" "$1" "$2" "$3" "$4" "$(printf %.3f "$errf")" "$wall" "$cpu" "${missed:--}"
}

# run_lab_case NAME SIMULATE-OPTION... -> one table line (NAME with "_" for spaces)
run_lab_case() {
  local name="lab ${1//_/ }"
  shift
  local dir="$WORK/${name// /_}"
  if ! "$ZOR" simulate freeplate "$dir" --seed "$SEED" "$@" >/dev/null \
    2>"$dir.sim.log"; then
    printf "%-33s simulate failed: %s\n" "$name" "$(tail -1 "$dir.sim.log")"
    return
  fi
  local band way=classical
  case " $* " in *" --oma "*) way=oma ;; esac
  band=$(band_of "$dir/truth.json")
  analyze_case "$name" "$dir" "$dir/freeplate.ini" "$way" "$band" lab
}

# run_case WAY STRUCTURE RESPONSE NOISE INPUTS -> one table line
run_case() {
  if [ "$1" = lab ]; then
    shift
    run_lab_case "$@"
    return
  fi
  local way=$1 structure=$2 response=$3 noise=$4 inputs=$5
  local name dir
  if [ "$way" = oma ]; then
    name="oma $structure i$inputs"
  else
    name="classical $structure r$response n$noise i$inputs"
  fi
  dir="$WORK/${name// /_}"
  local sim=("$ZOR" simulate "$structure" "$dir" --inputs "$inputs" --seed "$SEED")
  if [ "$way" = oma ]; then
    sim+=(--oma)
  else
    sim+=(--response "$response")
    [ "$noise" != 0 ] && sim+=(--noise "$noise")
    [ "$SPREAD" != 0 ] && sim+=(--damping-spread "$SPREAD")
  fi
  if ! "${sim[@]}" >/dev/null 2>"$dir.sim.log"; then
    printf "%-33s simulate failed: %s\n" "$name" "$(tail -1 "$dir.sim.log")"
    return
  fi
  local band
  band=$(band_of "$dir/truth.json")
  if [ -z "$band" ]; then
    printf "%-33s no true mode in the default band\n" "$name"
    return
  fi
  analyze_case "$name" "$dir" "$dir/$structure.ini" "$way" "$band"
}

cases() {
  if [ $QUICK -eq 1 ]; then
    printf '%s\n' "classical beam 2 0 1" "classical beam 2 0.01 1" "classical plate 2 0 2" \
      "classical plate 2 0.01 2" "classical cantilever 2 0 1" "classical cantilever 0 0.01 1" \
      "oma beam 2 0 1"
    return
  fi
  local structure response noise inputs
  for structure in beam plate cantilever; do
    for response in 0 1 2; do
      for noise in 0 0.001 0.01 0.03; do
        for inputs in 1 2; do
          echo "classical $structure $response $noise $inputs"
        done
      done
    done
  done
  echo "oma beam 2 0 1"
  echo "oma plate 2 0 2"
  if [ $LAB -eq 1 ]; then
    local lab="--estimate h1 --noise 0.01 --force-noise 0.01"
    echo "lab shaker1_a60 --averages 60 $lab"
    echo "lab shaker1_a4 --averages 4 $lab"
    echo "lab shaker3_a30 --shakers 3 --averages 30 $lab"
    echo "lab shaker4_a30 --shakers 4 --averages 30 $lab"
    echo "lab hammer_a5 --excitation hammer --averages 5 --window 1.5 $lab"
    echo "lab shaker1_a30_n0.03 --estimate h1 --averages 30 --noise 0.03 --force-noise 0.01"
    echo "lab shaker1_a30_n0.1 --estimate h1 --averages 30 --noise 0.1 --force-noise 0.01"
    echo "lab oma_300s --oma --max-frequency 400 --modes 18 --blocks 469 --noise 0.02"
  fi
}

# Keeps the cases whose printed name matches --only.
selected() {
  local way structure response noise inputs name
  while read -r way structure response noise inputs; do
    if [ "$way" = oma ]; then name="oma $structure i$inputs"
    elif [ "$way" = lab ]; then name="lab ${structure//_/ }"
    else name="classical $structure r$response n$noise i$inputs"; fi
    if [ -z "$ONLY" ] || printf '%s\n' "$name" | grep -Eq -- "$ONLY"; then
      echo "$way $structure $response $noise $inputs"
    fi
  done
}

run_parallel() {  # one case per line on stdin; the lines come out in input order
  local i=0 line
  mkdir -p "$WORK/rows"
  while read -r line; do
    i=$((i + 1))
    # shellcheck disable=SC2086
    ( run_case $line >"$WORK/rows/$(printf %03d $i)" ) &
    while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n; done
  done
  wait
  cat "$WORK"/rows/* 2>/dev/null
  rm -rf "$WORK/rows"
}

echo "zor acceptance matrix: $ZOR"
echo "work folder: $WORK, $JOBS job(s), simulation seed $SEED"
[ "$SPREAD" != 0 ] && echo "Classical cases with --damping-spread $SPREAD (complex modes)"
[ ${#SETTINGS[@]} -gt 0 ] && echo "settings: ${SETTINGS[*]}"
[ ${#THREADS[@]} -gt 0 ] && echo "analyses with ${THREADS[*]}"
echo
list=$(cases | selected)
if [ -z "$list" ]; then
  echo "no case matches --only $ONLY" >&2
  exit 2
fi
row case found extra "df(%)" "dz(%)" "errF(%)" "time" "cpu" "missed: true f, SNR (best record)"
table=$(printf '%s\n' "$list" | run_parallel)
printf '%s\n' "$table"
echo
printf '%s\n' "$table" | awk -v total="$(printf '%s\n' "$list" | grep -vc '^lab ')" '
  $1 != "lab" {
    for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+\/[0-9]+$/) {
      split($i, part, "/"); matched += part[1]; all += part[2]; extra += $(i + 1)
      if (part[1] == part[2] && $(i + 1) == 0) clean++
      ran++
      break
    }
  }
  END {
    if (total > 0)
      printf "%d of %d cases ran; %d found every true mode and nothing else; %d of %d true modes found, %d extra\n",
        ran, total, clean, matched, all, extra
  }'
labs=$(printf '%s\n' "$list" | grep -c '^lab ')
if [ "$labs" -gt 0 ]; then
  printf '%s\n' "$table" | awk -v total="$labs" '
    $1 == "lab" {
      for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+\/[0-9]+$/) {
        split($i, part, "/"); matched += part[1]; all += part[2]; extra += $(i + 1)
        allowed = gsub(/ pair/, " pair")
        if (part[1] + allowed == part[2] && $(i + 1) == 0 && $(i + 2) <= 0.1) met++
        ran++
        break
      }
    }
    END {
      printf "%d of %d lab cases ran; %d met the acceptance (every mode above the noise but at most one of a pair closer than 0.5 %%, 0 extra, frequency error at most 0.1 %%); %d of %d true modes found, %d extra\n",
        ran, total, met, matched, all, extra
    }'
fi

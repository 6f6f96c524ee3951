#!/usr/bin/env bash
# How the Classical analysis grows with the number of measured points: simulated plates of
# 24 … 1536 points (1025 lines, the simulator's defaults otherwise) analysed on one thread,
# with the time of the pipeline, of the automatic analysis and of one optimization trial (the
# mean time from a "No. k Optimization" line of the log to the next line, over the trials),
# and the exponents of a least-squares fit time ∝ points^e over the sweep.
#
#   bench/points_sweep.sh ZOR_BINARY [-o WORKDIR] [--points "24 48 …"] [--threads N]
#
# Needs bash, awk, jq and python3 (to time the log's lines); run by hand on a quiet machine
# (the times are wall times).

set -u
[ $# -ge 1 ] || { echo "usage: $0 ZOR_BINARY [-o WORKDIR] [--points LIST] [--threads N]" >&2; exit 2; }
ZOR=$(readlink -f "$1")
shift
WORK=""
POINTS="24 48 96 192 384 768 1536"
THREADS=1
while [ $# -gt 0 ]; do
  case $1 in
    -o) WORK=$2; shift 2 ;;
    --points) POINTS=$2; shift 2 ;;
    --threads) THREADS=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[ -n "$WORK" ] || WORK=$(mktemp -d "${TMPDIR:-/tmp}/zor-points.XXXXXX")
mkdir -p "$WORK" || exit 2
echo "[settings]" >"$WORK/profile.ini"

# stage TIMINGS NAME -> the stage's seconds in a --timings report
stage() { awk -v name="$2" 'index($0, "  " name " ") == 1 { print $(NF - 3) }' "$1"; }

printf "%7s %9s %10s %10s %7s %10s %9s\n" points pipeline automatic optimize trials "s/trial" total
: >"$WORK/table"
for p in $POINTS; do
  dir=$WORK/plate$p
  if [ ! -f "$dir/plate.ini" ]; then
    "$ZOR" simulate plate "$dir" --points "$p" >/dev/null 2>"$dir.sim.log" ||
      { echo "$p: simulate failed: $(tail -1 "$dir.sim.log")"; continue; }
  fi
  band=$(jq -r '[.modes[] | select(.inDefaultBand != false) | .frequency]
               | "\(0.5 * first):\(1.1 * last)"' "$dir/truth.json")
  # Every line of the log with the seconds since the start.
  "$ZOR" analyze "$dir/plate.ini" --classical --band "$band" --json --timings \
    --threads "$THREADS" --profile "$WORK/profile.ini" 2>&1 >"$dir.out" |
    python3 -u -c 'import sys, time
start = time.monotonic()
for line in sys.stdin: sys.stdout.write("%.4f %s" % (time.monotonic() - start, line))' \
      >"$dir.stamped"
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "$p: analyze failed: $(tail -1 "$dir.stamped")"; continue; }
  cut -d' ' -f2- "$dir.stamped" >"$dir.log"
  pipeline=$(stage "$dir.log" pipeline)
  automatic=$(stage "$dir.log" "automatic analysis")
  optimize=$(stage "$dir.log" optimization)
  total=$(awk '/^timings: total/ { print $3 }' "$dir.log")
  trials=$(grep -c "^No\. [0-9]* Optimization" "$dir.log")
  perTrial=$(awk '{ if (open) { sum += $1 - since; open = 0 }
                    if ($2 == "No." && $4 == "Optimization") { open = 1; since = $1; ++n } }
                  END { printf "%.4f", (n > 0 ? sum / n : 0) }' "$dir.stamped")
  printf "%7d %9.3f %10.3f %10.3f %7d %10.4f %9.3f\n" "$p" "$pipeline" "$automatic" "$optimize" \
    "$trials" "$perTrial" "$total"
  echo "$p $pipeline $automatic $perTrial $total" >>"$WORK/table"
done

# Least-squares slope of log t over log points, per column.
awk '{ for (c = 2; c <= 5; ++c) if ($c > 0) { x = log($1); y = log($c);
         n[c]++; sx[c] += x; sy[c] += y; sxx[c] += x * x; sxy[c] += x * y } }
     END { split("pipeline automatic s/trial total", name, " ");
           printf "exponents:";
           for (c = 2; c <= 5; ++c)
             if (n[c] > 1)
               printf " %s %.2f", name[c - 1],
                 (n[c] * sxy[c] - sx[c] * sy[c]) / (n[c] * sxx[c] - sx[c] * sx[c]);
           printf "\n" }' "$WORK/table"
echo "(folders in $WORK)"

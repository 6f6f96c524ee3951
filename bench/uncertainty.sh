#!/usr/bin/env bash
# Monte Carlo check of the runner's standard deviations of frequency and damping: every case is
# simulated with SEEDS noise seeds and analysed; per true mode the table sets the spread of the
# estimates beside the σ the runner predicted for them.
#
#   bench/uncertainty.sh ZOR_BINARY [-j JOBS] [-n SEEDS] [-o WORKDIR] [--only REGEX]
#                        [--noise "0.01 0.03"] [--keep]
#
# Cases: the beam with one and two inputs, the plate (its close pairs) with one and two inputs,
# and the OMA beam, at each noise level (the OMA beam's excitation is random as well). The band
# is the acceptance matrix's (half the first true frequency to the last one plus 10 %), the
# settings the defaults.
#
# Columns per true mode: runs in which it was found (within 2 %, nearest pairs first), the
# standard deviation of the found frequencies (Hz) and the RMS of their predicted σ, their
# ratio (predicted over observed), the share of runs whose ±2σ holds the true frequency, and
# the same for the damping ratio (in %). Last line: how many modes have both ratios within a
# factor 1.5 and both coverages at least 90 %.
#
# Needs bash, jq, python3 and the zor binary; run by hand, not by CI.

set -u

usage() {
  echo "usage: $0 ZOR_BINARY [-j JOBS] [-n SEEDS] [-o WORKDIR] [--only REGEX]" \
    "[--noise LEVELS] [--keep]" >&2
  exit 2
}

[ $# -ge 1 ] || usage
ZOR=$1
shift
JOBS=4
SEEDS=50
WORK=""
ONLY=""
NOISES="0.01 0.03"
KEEP=0
while [ $# -gt 0 ]; do
  case $1 in
    -j) [ $# -ge 2 ] || usage; JOBS=$2; shift 2 ;;
    -n) [ $# -ge 2 ] || usage; SEEDS=$2; shift 2 ;;
    -o) [ $# -ge 2 ] || usage; WORK=$2; shift 2 ;;
    --only) [ $# -ge 2 ] || usage; ONLY=$2; shift 2 ;;
    --noise) [ $# -ge 2 ] || usage; NOISES=$2; shift 2 ;;
    --keep) KEEP=1; shift ;;
    *) usage ;;
  esac
done
[ -x "$ZOR" ] || { echo "not an executable: $ZOR" >&2; exit 2; }
command -v jq >/dev/null || { echo "jq is missing (Debian package jq)" >&2; exit 2; }
ZOR=$(cd "$(dirname "$ZOR")" && pwd)/$(basename "$ZOR")
[ -n "$WORK" ] || WORK=$(mktemp -d "${TMPDIR:-/tmp}/zor-uncertainty.XXXXXX")
mkdir -p "$WORK" || exit 2
WORK=$(cd "$WORK" && pwd)
PROFILE=$WORK/profile.ini
echo "[settings]" >"$PROFILE"

# One run: simulate CASE at NOISE with SEED, analyse it, keep truth.json and the JSON.
run_one() {  # run_one WAY STRUCTURE INPUTS NOISE SEED
  local way=$1 structure=$2 inputs=$3 noise=$4 seed=$5
  local name="${way}_${structure}_i${inputs}_n${noise}"
  local dir="$WORK/$name/s$seed"
  mkdir -p "$WORK/$name"
  local sim=("$ZOR" simulate "$structure" "$dir" --inputs "$inputs" --seed "$seed" --noise "$noise")
  [ "$way" = oma ] && sim+=(--oma)
  "${sim[@]}" >/dev/null 2>"$dir.sim.log" || { echo "$name s$seed: simulate failed" >&2; return; }
  local band
  band=$(jq -r '[.modes[] | select(.inDefaultBand != false) | .frequency]
         | if length == 0 then "" else "\(0.5 * first):\(1.1 * last)" end' "$dir/truth.json")
  "$ZOR" analyze "$dir/$structure.ini" "--$way" --band "$band" --json --profile "$PROFILE" \
    --threads 1 >"$dir.json" 2>"$dir.log" || echo "$name s$seed: analyze failed" >&2
  cp "$dir/truth.json" "$dir.truth.json"
  [ "$KEEP" = 1 ] || rm -rf "$dir"
}
export -f run_one
export ZOR WORK PROFILE KEEP

CASES=()
for noise in $NOISES; do
  for c in "classical beam 1" "classical beam 2" "classical plate 1" "classical plate 2" \
    "oma beam 1"; do
    set -- $c
    name="$1 $2 i$3 n$noise"
    if [ -n "$ONLY" ] && ! [[ $name =~ $ONLY ]]; then continue; fi
    CASES+=("$1 $2 $3 $noise")
  done
done
for c in "${CASES[@]}"; do
  for seed in $(seq 1 "$SEEDS"); do echo "$c $seed"; done
done | xargs -P "$JOBS" -L 1 bash -c 'run_one "$@"' _

python3 - "$WORK" "${CASES[@]}" <<'EOF'
import json, math, os, sys

work, cases = sys.argv[1], sys.argv[2:]

def rms(values):
    return math.sqrt(sum(v * v for v in values) / len(values)) if values else float("nan")

def deviation(values):
    if len(values) < 2:
        return float("nan")
    mean = sum(values) / len(values)
    return math.sqrt(sum((v - mean) ** 2 for v in values) / (len(values) - 1))

print("%-28s %9s %4s %10s %10s %6s %5s %9s %9s %6s %5s" % (
    "case", "f (Hz)", "runs", "sd f", "σ f", "ratio", "cov", "sd ζ(%)", "σ ζ(%)", "ratio", "cov"))
good = total = 0
for case in cases:
    way, structure, inputs, noise = case.split()
    name = "%s_%s_i%s_n%s" % (way, structure, inputs, noise)
    folder = os.path.join(work, name)
    per_mode = {}
    runs = 0
    for entry in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        if not entry.endswith(".truth.json"):
            continue
        stem = entry[: -len(".truth.json")]
        try:
            truth = json.load(open(os.path.join(folder, entry)))
            found = json.load(open(os.path.join(folder, stem + ".json")))
        except (OSError, ValueError):
            continue
        runs += 1
        true_modes = [m for m in truth["modes"] if m.get("inDefaultBand", True) is not False]
        pairs = sorted(
            (abs(f["frequency"] / t["frequency"] - 1), ti, fi)
            for ti, t in enumerate(true_modes)
            for fi, f in enumerate(found["modes"])
            if abs(f["frequency"] / t["frequency"] - 1) <= 0.02)
        used_t, used_f = set(), set()
        for _, ti, fi in pairs:
            if ti in used_t or fi in used_f:
                continue
            used_t.add(ti)
            used_f.add(fi)
            t, f = true_modes[ti], found["modes"][fi]
            per_mode.setdefault(ti, (t, []))[1].append(f)
    label = "%s %s i%s n%s" % (way, structure, inputs, noise)
    for ti in sorted(per_mode):
        t, hits = per_mode[ti]
        fs = [h["frequency"] for h in hits]
        zs = [h["damping"] for h in hits]
        sf = [h.get("sigmaFrequency") for h in hits]
        sz = [h.get("sigmaDamping") for h in hits]
        if any(v is None for v in sf + sz):
            print("%-28s %9.3f %4d  (no σ in some runs)" % (label, t["frequency"], len(hits)))
            total += 1
            continue
        sd_f, sd_z = deviation(fs), deviation(zs)
        pf, pz = rms(sf), rms(sz)
        rf = pf / sd_f if sd_f > 0 else float("nan")
        rz = pz / sd_z if sd_z > 0 else float("nan")
        cf = sum(abs(f - t["frequency"]) <= 2 * s for f, s in zip(fs, sf)) / len(hits)
        cz = sum(abs(z - t["damping"]) <= 2 * s for z, s in zip(zs, sz)) / len(hits)
        ok = all(1 / 1.5 <= r <= 1.5 for r in (rf, rz)) and cf >= 0.9 and cz >= 0.9
        good += ok
        total += 1
        print("%-28s %9.3f %4d %10.2e %10.2e %6.2f %5.2f %9.2e %9.2e %6.2f %5.2f%s" % (
            label, t["frequency"], len(hits), sd_f, pf, rf, cf, 100 * sd_z, 100 * pz, rz, cz,
            "" if ok else "  *"))
    if runs == 0:
        print("%-28s no runs" % label)
print("%d of %d modes: both ratios within 1.5 and both coverages at least 90 %%" % (good, total))
EOF
[ "$KEEP" = 1 ] || echo "(JSON and truth files in $WORK)"

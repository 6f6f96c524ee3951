#!/usr/bin/env python3
"""Compares the --json outputs of two runs of `zor analyze`, mode by mode.

    compare_runs.py A.json B.json             two files
    compare_runs.py DIR_A DIR_B               every *.out of an acceptance work folder

Prints, per pair, the mode counts, the largest relative difference of the frequencies and
of the damping ratios (modes paired in ascending frequency), and the fitting errors' largest
relative difference; exits 1 when a count differs or a frequency differs by more than
--tolerance (relative, 1e-9 unless given)."""
import argparse, json, os, sys


def rel(a, b):
    if a == b:
        return 0.0
    return abs(a - b) / max(abs(a), abs(b))


def compare(a_path, b_path, tolerance):
    with open(a_path) as f:
        a = json.load(f)
    with open(b_path) as f:
        b = json.load(f)
    fa = [m["frequency"] for m in a["modes"]]
    fb = [m["frequency"] for m in b["modes"]]
    za = [m["damping"] for m in a["modes"]]
    zb = [m["damping"] for m in b["modes"]]
    if len(fa) != len(fb):
        return False, f"modes {len(fa)} vs {len(fb)}"
    df = max((rel(x, y) for x, y in zip(fa, fb)), default=0.0)
    dz = max((rel(x, y) for x, y in zip(za, zb)), default=0.0)
    de = max(rel(a["fitErrorF"], b["fitErrorF"]), rel(a["fitErrorT"], b["fitErrorT"]))
    ok = df <= tolerance
    return ok, f"modes {len(fa)}  df {df:.1e}  dz {dz:.1e}  dErr {de:.1e}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--tolerance", type=float, default=1e-9)
    args = parser.parse_args()
    if os.path.isdir(args.a):
        names = sorted(n for n in os.listdir(args.a) if n.endswith(".out"))
        pairs = [(n[:-4], os.path.join(args.a, n), os.path.join(args.b, n)) for n in names]
    else:
        pairs = [(os.path.basename(args.a), args.a, args.b)]
    failed = 0
    for name, pa, pb in pairs:
        if not os.path.exists(pb) or os.path.getsize(pa) == 0 or os.path.getsize(pb) == 0:
            print(f"{name:36s} missing or empty output")
            failed += 1
            continue
        ok, text = compare(pa, pb, args.tolerance)
        failed += not ok
        print(f"{name:36s} {'same' if ok else 'DIFF'}  {text}")
    print(f"{len(pairs) - failed} of {len(pairs)} within {args.tolerance:g}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""numpy's time for the averaged cross spectra the OMA half spectra start from.

    /usr/bin/python3 bench/oma_cross_spectra.py TEST_FOLDER [--repeat R]

Reads a simulated OMA test (zor simulate ... --oma): the groups file, every series' header and
samples. For every series it cuts the half-overlapping segments of 2N = 2048 samples (hop N),
transforms each zero-padded to 4N with numpy's rfft, and averages over the segments the cross
spectrum Y·conj(X) against each reference of its group and its own auto spectrum, lines 0 … 2N,
as the half spectra do before their inverse transforms. Prints the seconds of reading the
series and of the spectra (best of R runs, wall and CPU time), one thread (numpy's FFT runs
on one).
"""

import argparse
import glob
import os
import time

import numpy as np

BLOCK = 1024  # N


def read_groups(folder):
    """[(names, is_reference)] per group, from the test's .grp file."""
    path = glob.glob(os.path.join(folder, "*.grp"))[0]
    with open(path) as f:
        words = f.read().split()
    groups, at = [], 1
    for _ in range(int(words[0])):
        count = int(words[at])
        at += 1
        names, references = [], []
        for _ in range(count):
            names.append(words[at])
            references.append(words[at + 1] == "1")
            at += 3
        groups.append((names, references))
    return groups, os.path.basename(path)[: -len("#.grp")]


def read_series(folder, prefix, name):
    with open(os.path.join(folder, f"{prefix}#{name}.tsp")) as f:
        fields = f.read().split(",")
    dtype = {1: "<i2", 2: "<i4", 3: "<f4", 4: "<f8"}[int(fields[1])]
    divisor = float(fields[5]) * float(fields[7])
    x = np.fromfile(os.path.join(folder, f"{prefix}#{name}.sts"), dtype=dtype).astype(float)
    x /= divisor
    return x - x.mean()


def segment_spectra(x, count):
    """rfft of the count segments x[s·N : s·N + 2N], each zero-padded to 4N: lines 0 … 2N."""
    view = np.lib.stride_tricks.sliding_window_view(x, 2 * BLOCK)[::BLOCK][:count]
    return np.fft.rfft(view, n=4 * BLOCK, axis=1)


def cross_spectra(groups, series):
    out = []
    for names, references in groups:
        count = min(len(series[n]) for n in names) // BLOCK - 2
        refs = [segment_spectra(series[n], count) for n, r in zip(names, references) if r]
        for n in names:
            y = segment_spectra(series[n], count)
            auto = np.mean(np.abs(y) ** 2, axis=0)
            for x in refs:
                out.append((np.mean(y * np.conj(x), axis=0), auto))
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    groups, prefix = read_groups(args.folder)
    start = time.perf_counter()
    series = {n: read_series(args.folder, prefix, n) for names, _ in groups for n in names}
    reading = time.perf_counter() - start
    best = cpu = float("inf")
    for _ in range(args.repeat):
        start, startCpu = time.perf_counter(), time.process_time()
        rows = cross_spectra(groups, series)
        best = min(best, time.perf_counter() - start)
        cpu = min(cpu, time.process_time() - startCpu)
    print(f"series {len(series)}, rows {len(rows)}, lines {len(rows[0][0])}")
    print(f"reading {reading:.3f} s, averaged cross spectra {best:.3f} s, CPU {cpu:.3f} s "
          f"(best of {args.repeat})")


if __name__ == "__main__":
    main()

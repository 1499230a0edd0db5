#!/usr/bin/python3
"""Reference timings for bench-numerics: numpy.polyfit (degree 1) and
scipy.optimize.curve_fit (method "lm") on the same data as the toolkit.

Usage: reference_fits.py DATAFILE B1 B2 B3
DATAFILE holds one "t y" pair per line; B1..B3 are the starting values of
y = B1 exp(-B2 t) + B3. Prints key=value lines: times in microseconds (best of
several batches, CPU time of the calling thread), the fitted parameters, and curve_fit's evaluation count.
"""
import sys
import time

import numpy as np
from scipy.optimize import curve_fit


def relax(t, b1, b2, b3):
    return b1 * np.exp(-b2 * t) + b3


def best_time_us(fn, min_batch_s=0.05, batches=5):
    # CPU time of this thread, as bench-numerics measures its own side.
    # Repeat until one batch lasts min_batch_s, then keep the best batch.
    n = 1
    while True:
        t0 = time.thread_time()
        for _ in range(n):
            fn()
        dt = time.thread_time() - t0
        if dt >= min_batch_s:
            break
        n *= 2
    best = dt / n
    for _ in range(batches - 1):
        t0 = time.thread_time()
        for _ in range(n):
            fn()
        best = min(best, (time.thread_time() - t0) / n)
    return best * 1e6


def main():
    data = np.loadtxt(sys.argv[1])
    t, y = data[:, 0].copy(), data[:, 1].copy()
    p0 = [float(x) for x in sys.argv[2:5]]

    line = np.polyfit(t, y, 1)
    print("polyfit_us=%.6g" % best_time_us(lambda: np.polyfit(t, y, 1)))
    print("polyfit_params=%.17g %.17g" % (line[0], line[1]))

    popt, _, info, _, _ = curve_fit(relax, t, y, p0=p0, method="lm", full_output=True)
    print("curvefit_us=%.6g" % best_time_us(lambda: curve_fit(relax, t, y, p0=p0, method="lm")))
    print("curvefit_params=%.17g %.17g %.17g" % tuple(popt))
    print("curvefit_nfev=%d" % info["nfev"])


if __name__ == "__main__":
    main()

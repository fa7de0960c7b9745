#!/usr/bin/env python3
"""Writes the bundled two-level example: eigenvalue1.dat, eigenvalue2.dat and JQanticrossing.in.

Model: two bare lines that cross at h = -0.5, between two samples,
    e1(h) = A1 + B1 h,    e2(h) = A2 + B2 h,
coupled with a constant coupling G0. The two eigenvalues of the 2 x 2 problem are
    E1/E2 = (e1 + e2)/2 +/- sqrt(((e1 - e2)/2)^2 + G0^2),
sampled at the whole values h = H_FIRST, ..., H_LAST. eigenvalue1.dat holds (h, E1), the upper
curve; eigenvalue2.dat holds (h, E2), the lower one. The closest approach of the two curves is
2 G0 at h = -0.5, so the coupling search should find g close to G0, and the bare eigenvalues with
g = G0 are max(e1, e2) and min(e1, e2).

Run it from this directory: python3 make_example.py
"""

import math

A1, B1 = 1.005, 0.01
A2, B2 = 0.995, -0.01
G0 = 0.2
H_FIRST, H_LAST = -50, 50


def main():
    samples = []
    for h in range(H_FIRST, H_LAST + 1):
        e1 = A1 + B1 * h
        e2 = A2 + B2 * h
        mean = (e1 + e2) / 2
        half_gap = math.sqrt(((e1 - e2) / 2) ** 2 + G0 ** 2)
        samples.append((h, mean + half_gap, mean - half_gap))

    with open("eigenvalue1.dat", "w") as f:
        for h, upper, _ in samples:
            f.write(f"{h:6d}  {upper!r}\n")
    with open("eigenvalue2.dat", "w") as f:
        for h, _, lower in samples:
            f.write(f"{h:6d}  {lower!r}\n")
    with open("JQanticrossing.in", "w") as f:
        f.write(f"Nh = {len(samples)}\n")
        f.write("NhToSolveAnticrossingEquation = 0\n")
        f.write("PolynomialDegreeg = 6\n")
        f.write("PolynomialDegreeConcavity = 4\n")
        f.write("Nintervals = 4097\n")


if __name__ == "__main__":
    main()

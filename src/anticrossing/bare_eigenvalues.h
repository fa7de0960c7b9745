#pragma once
// The bare eigenvalues: the double anticrossing equation over a central window of samples.

#include <vector>

// The window of nh_to_solve samples centred in npoints samples, counted from 1:
// first = (npoints - nh_to_solve) / 2 + 1 and last = nh_to_solve + first - 1 in 32-bit
// integer arithmetic, then clamped to the samples 1 to npoints. Empty when first > last.
struct sample_window {
  int first = 1;
  int last = 0;
};
sample_window solution_window(int npoints, int nh_to_solve);

// Solves the double anticrossing equation at each sample of the window: with
// D = (E1 - E2)^2 - (4 g) g, the roots sqrt(D)/2 + (E1 + E2)/2 and (E1 + E2)/2 - sqrt(D)/2 when
// D >= 0. Prints the window line, writes "eigenvalue1-bare.dat" (larger roots) and
// "eigenvalue2-bare.dat" (smaller roots), each emptied first and holding one line "h value" per
// sample with a real root, and prints the closing lines. Throws run_error when the window is
// empty (naming nh_to_solve) before any file is opened, and when a file cannot be opened or
// written.
void solve_double_anticrossing_equation(int npoints, int nh_to_solve, double g,
                                        const std::vector<double>& h,
                                        const std::vector<double>& eigv1,
                                        const std::vector<double>& eigv2);

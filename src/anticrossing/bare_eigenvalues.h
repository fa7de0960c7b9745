#pragma once
// The bare eigenvalues: the double anticrossing equation over a central window of samples.

#include <vector>

// The window of nh_to_solve samples centred in npoints samples, counted from 1:
// first = (npoints - nh_to_solve) / 2 + 1 and last = nh_to_solve + first - 1 in integer
// arithmetic with the division truncating toward zero, then clamped to the samples 1 to
// npoints. The arithmetic is carried out wide enough never to overflow, so it gives the 32-bit
// result wherever that one is defined. An empty window (nh_to_solve or npoints not positive)
// is returned as first = 1, last = 0.
struct sample_window {
  int first = 1;
  int last = 0;
  bool empty() const { return first > last; }
  int count() const { return empty() ? 0 : last - first + 1; }
};
sample_window solution_window(int npoints, int nh_to_solve);

// Solves the double anticrossing equation at each sample of the window: with
// D = (E1 - E2)^2 - (4 g) g, the roots sqrt(D)/2 + (E1 + E2)/2 and (E1 + E2)/2 - sqrt(D)/2 when
// D >= 0 (a sample with D < 0 or a NaN D has no real root and is left out of both files).
// Prints the window line, writes "eigenvalue1-bare.dat" (larger roots) and then
// "eigenvalue2-bare.dat" (smaller roots), each emptied on opening and holding one free-format
// line "h value" per sample with a real root, and prints the closing lines once both files are
// written. Throws run_error when the window is empty (naming the setting) before anything is
// printed or opened, and when a result file cannot be opened or written (naming the file and
// the reason). h, eigv1 and eigv2 must hold at least npoints elements.
void solve_double_anticrossing_equation(int npoints, int nh_to_solve, double g,
                                        const std::vector<double>& h,
                                        const std::vector<double>& eigv1,
                                        const std::vector<double>& eigv2);

#pragma once
// The bare eigenvalues: the double anticrossing equation over a central window of samples.

#include <ostream>
#include <string>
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

// One sample of the window: its h and, when the double anticrossing equation has a real root
// there, the two roots.
struct bare_row {
  double h = 0.0;
  double upper = 0.0;  // sqrt(D)/2 + (E1 + E2)/2
  double lower = 0.0;  // (E1 + E2)/2 - sqrt(D)/2
  bool has_root = false;
};

// The bare eigenvalues of a run.
struct bare_solution {
  sample_window window;
  std::vector<bare_row> rows;  // one per sample of the window, in order
  int without_root = 0;        // the rows without a real root
};

// Solves the double anticrossing equation at each sample of the window: with
// D = (E1 - E2)^2 - (4 g) g, the roots sqrt(D)/2 + (E1 + E2)/2 and (E1 + E2)/2 - sqrt(D)/2 when
// D >= 0 (a sample with D < 0 or a NaN D has no real root). Prints and writes nothing. Throws
// run_error naming the setting when the window is empty. h, eigv1 and eigv2 must hold at least
// npoints elements.
bare_solution solve_bare_eigenvalues(int npoints, int nh_to_solve, double g,
                                     const std::vector<double>& h,
                                     const std::vector<double>& eigv1,
                                     const std::vector<double>& eigv2);

// The window line "   Now solving the double anticrossing equation ( between h = ... and h =
// ...)" with h of the first and last sample in general fields of width 11 with 4 digits, between
// two empty lines.
void print_window_lines(std::ostream& out, const bare_solution& bare);

// The text of a result file: one free-format line "h value" per row with a real root, the
// larger root for `larger` and the smaller otherwise.
std::string bare_file_text(const bare_solution& bare, bool larger);

// Replaces "eigenvalue1-bare.dat" (larger roots) and "eigenvalue2-bare.dat" (smaller roots)
// whole and together (file_replacement): after a failure both keep their earlier contents.
// Throws run_error naming the file and the reason.
void write_bare_files(const bare_solution& bare);

// The warning on standard error that counts the samples of the window left out for want of a
// real root (nothing when there is none).
void warn_samples_without_root(const bare_solution& bare, double g);

// The closing lines of a run.
void print_closing_lines(std::ostream& out);

// The run's stage: solve_bare_eigenvalues, the window lines, both result files, the warning,
// the closing lines. Throws run_error when the window is empty (naming the setting) before
// anything is printed or written, and when a result file cannot be written.
void solve_double_anticrossing_equation(int npoints, int nh_to_solve, double g,
                                        const std::vector<double>& h,
                                        const std::vector<double>& eigv1,
                                        const std::vector<double>& eigv2);

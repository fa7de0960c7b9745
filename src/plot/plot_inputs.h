#pragma once
// What the plot shows, gathered from the files of a finished anticrossing run in the current
// directory: the settings, the two eigenvalue curves, their fits recomputed with the run's own
// fitter, the coupling (searched for again with the run's own search when the settings ask
// for it), the window of the bare eigenvalues, the two bare curves and, when the concavity
// step has run, the two concavity curves. Nothing here writes a file.

#include <optional>
#include <string>
#include <vector>

#include "anticrossing/bare_eigenvalues.h"
#include "anticrossing/coupling_search.h"
#include "settings/settings_file.h"

// The samples of a curve of two columns (h, value), in file order.
struct sampled_curve {
  std::vector<double> h;
  std::vector<double> value;
};

// The lines of a concavity file: h, fitted value, slope, concavity, its one-sigma uncertainty.
struct concavity_curve {
  std::vector<double> h;
  std::vector<double> fitted;
  std::vector<double> slope;
  std::vector<double> concavity;
  std::vector<double> sigma;
};

// One fitted eigenvalue curve.
struct fitted_curve {
  std::vector<double> coefs;  // degree_g + 1 coefficients, the constant term first
  double rsquared = 0.0;
  int rank_deficiency = 0;  // dgels' positive INFO, 0 for a fit of full rank
};

struct plot_inputs {
  run_settings settings;  // nh_to_solve normalised, as the run uses it
  std::vector<double> h, eigv1, eigv2;
  fitted_curve fit1, fit2;
  double g = 0.0;           // the coupling the run used
  bool g_searched = false;  // true when the run searched for it (settings g below -0.1)
  closest_pair pair;        // the closest pair of the search, when g_searched
  sample_window window;     // the samples of the bare eigenvalues, from 1
  sampled_curve bare1, bare2;
  std::optional<concavity_curve> concavity1, concavity2;
};

// The file names the plot reads.
inline constexpr const char* settings_file = "JQanticrossing.in";
inline constexpr const char* eigenvalue1_file = "eigenvalue1.dat";
inline constexpr const char* eigenvalue2_file = "eigenvalue2.dat";
inline constexpr const char* bare1_file = "eigenvalue1-bare.dat";
inline constexpr const char* bare2_file = "eigenvalue2-bare.dat";
inline constexpr const char* concavity1_file = "eigenvalue1-concavity.dat";
inline constexpr const char* concavity2_file = "eigenvalue2-concavity.dat";

// Throws run_error "<name> not found: run anticrossing first" when no file `name` exists in
// the current directory.
void require_input_file(const std::string& name);

// Every sample (h, value) of `filename` up to the end of the file, with the free-format reader
// and its messages. Throws run_error when the file cannot be opened or read.
sampled_curve read_sampled_curve(const std::string& filename);

// Every line " h fitted slope concavity sigma" of `filename`; empty lines are passed over.
// Throws run_error naming the file and the line for a line that does not hold exactly five
// numbers, and when the file cannot be opened or read.
concavity_curve read_concavity_curve(const std::string& filename);

// Gathers everything from the current directory. First makes sure that the settings file, both
// eigenvalue files and both bare files exist (so that the readers never create a missing
// file), then reads and computes in the order of the run. The concavity files are optional.
// Throws run_error for a missing or unreadable input and for whatever the run's own stages
// refuse.
plot_inputs read_plot_inputs();

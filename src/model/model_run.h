#pragma once
// The model step, run in the directory of the eigenvalue files: fits the two-level model to both
// curves (h exactly as written), reports g with its uncertainty, the crossing of the bare states
// and the bare slopes and curvatures there, compares the run's own g with the model's, and
// writes the model at every sample to "eigenvalue1-model.dat" and "eigenvalue2-model.dat".

#include <optional>
#include <ostream>
#include <string>

#include "curves/eigenvalue_files.h"
#include "model/two_level_fit.h"
#include "settings/settings_file.h"

// The setting PolynomialDegreeModel (an integer field of width 3, default 2). Throws run_error
// naming the file and the line for a value that is not a whole number, and naming the setting
// for a degree outside 1 .. 10.
int read_model_degree(const tool_setting& setting);

// The run's own estimate of g for the same inputs, beside the model's.
struct run_estimate {
  bool available = false;
  std::string unavailable_reason;  // why not, when the run's analysis stops
  bool searched = false;           // the run searched for g; otherwise the settings give it
  double g = 0.0;
  int nintervals = 0;              // the grid of the search
  int degree_g = 0;                // the degree of the run's fits
  double half_vertical_gap = 0.0;  // half the smallest vertical gap of the run's fits
};

// The run's estimate: the analysis of the run (h rounded as the run rounds it) and half the
// smallest vertical gap of its fits. Never throws: when the run would stop, the reason is kept.
run_estimate estimate_of_the_run(const run_settings& settings, const eigenvalue_samples& samples);

// How the run's g lies against the model's.
struct g_comparison {
  double difference = 0.0;  // run - model
  double percent = 0.0;     // 100 (run - model) / model
  double sigmas = 0.0;      // (run - model) / sigma of the model's g
  bool differs = false;     // by more than 3 sigma and more than 1 %
  std::string reason;       // the likely reason when it differs ("" otherwise)
};

// Compares the run's g with the model's. The likely reason of a difference: a g from the
// settings that is another than the model's; a searched g below half the fits' smallest vertical
// gap (the closest pair is not vertical, so the distance mixes the units of h and E); or fits of
// degree PolynomialDegreeg that flatten (or sharpen) the anticrossing, their smallest vertical gap
// being another than the model's 2 g.
g_comparison compare_with_model(const run_estimate& run, const two_level_fit& model);

// The settings line that takes the model's g out with the run: "g = 0.2" with a decimal point,
// at most 18 characters of value so that the whole value is read.
std::string settings_line_for(double g);

// The text of a model file: one free-format line per sample, in file order: h, the model's
// eigenvalue, the bare state's value, its slope, its curvature, the curvature's sigma, for state
// 1 (eigenvalue1-model.dat) or 2.
std::string model_file_text(const two_level_fit& fit, const std::vector<double>& h, int state);

// The console report of the model and its comparison with the run.
void print_model_report(std::ostream& out, const two_level_fit& fit, const run_estimate& run);

// The run's check of its searched g against the two-level model (fitted to the run's samples,
// degree PolynomialDegreeModel or its default): a warning on standard error that gives both values
// and names anticrossing-model when they differ by more than 3 sigma and more than 1 %. A model
// that cannot be fitted gives no warning; nothing is thrown.
void warn_if_model_disagrees(const run_settings& settings, const std::vector<double>& h,
                             const std::vector<double>& eigv1, const std::vector<double>& eigv2,
                             const std::vector<double>& fitting_coefs_eigv1,
                             const std::vector<double>& fitting_coefs_eigv2, double g,
                             int nintervals);

// The whole step in the current directory: the settings (quietly), both eigenvalue files with h
// as written, the fit, the run's estimate, the report on standard output, the warnings of the
// fit on standard error, and both model files replaced together. Throws run_error (no file
// touched then).
void run_model();

#pragma once
// What the plot shows: the analysis of the run in the current directory (settings, samples, both
// fits, the coupling with its closest pair, the window), computed by the run's own analysis, and
// the result files there: the two bare curves and, when the concavity step has run, the two
// concavity curves. Nothing here writes a file.

#include <optional>
#include <string>
#include <vector>

#include "analysis/run_analysis.h"
#include "concavity/bare_states.h"
#include "model/two_level_fit.h"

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

struct plot_inputs {
  run_analysis run;
  sampled_curve bare1, bare2;
  // The bare states behind the two bare files, followed through their crossing as the
  // concavity step follows them; empty when that cannot be done, with the reason in states_note.
  std::optional<bare_states> states;
  std::string states_note;
  std::optional<concavity_curve> concavity1, concavity2;
  // The two-level model, fitted as anticrossing-model fits it (h as written), when that step has
  // run (its files exist); empty otherwise, or when it cannot be fitted (the reason in
  // model_note).
  std::optional<two_level_fit> model;
  std::string model_note;
};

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
// file), then analyses the run, reads the result files and follows the bare states through
// their crossing (PolynomialDegreeConcavity, BareStatesCross). The concavity files are optional;
// when the model files exist, the two-level model is fitted too (PolynomialDegreeModel).
// Throws run_error for a missing or unreadable input and for whatever the run's analysis
// refuses.
plot_inputs read_plot_inputs();

#pragma once
// The concavity step, run in the directory of a finished anticrossing run: it fits each bare
// eigenvalue curve ("eigenvalue1-bare.dat", "eigenvalue2-bare.dat") with a polynomial of
// degree PolynomialDegreeConcavity, writes the fit and its concavity with the concavity's
// uncertainty at every sample ("eigenvalue1-concavity.dat", "eigenvalue2-concavity.dat") and
// prints a short report per curve.

#include <ostream>
#include <string>
#include <vector>

#include "concavity/bare_states.h"
#include "concavity/concavity_fit.h"
#include "settings/settings_file.h"

// The samples of one bare curve in file order.
struct bare_curve {
  std::vector<double> h;
  std::vector<double> value;
};

// Reads every sample (h, bare eigenvalue) of `filename` with the free-format reader, up to the
// end of the file. Throws run_error "<filename> not found: run anticrossing first" when the
// file does not exist, the reader's message (file and line) for text that cannot be read, and
// a message with file and line for an h that is not finite.
bare_curve read_bare_curve(const std::string& filename);

// The text of a concavity file: one free-format line " h fitted slope concavity sigma" per
// sample of `curve`, in file order.
std::string concavity_file_text(const concavity_fit& fit, const bare_curve& curve);

// Replaces `filename` whole with concavity_file_text. Throws run_error naming the file when it
// cannot be written.
void write_concavity_file(const std::string& filename, const concavity_fit& fit,
                          const bare_curve& curve);

// The console report of one fitted curve: the bare file, degree, number of points, window,
// R-squared, the coefficients in the scaled variable, the concavity at the centre of the
// window with its uncertainty and verdict, and the file written.
void print_concavity_report(std::ostream& out, const std::string& bare_name,
                            const std::string& concavity_name, const concavity_fit& fit);

// The setting BareStatesCross: auto (also when not given), yes or no, in any case. Throws
// run_error naming the file, the line and the value for anything else.
bare_states_cross read_bare_states_cross(const tool_setting& setting);

// The step with a given degree, in the current directory: reads both bare files, follows the
// bare states through their crossing as `choice` asks and fits both (so that a fault is found
// before anything is written), then prints the reading taken, replaces both concavity files
// together (state 1 in eigenvalue1-concavity.dat, state 2 in eigenvalue2-concavity.dat) and
// prints the report of each state. Returns the states. Throws run_error as the parts above do,
// and for a negative degree before any file is read.
bare_states run_concavity_step(int degree_concavity,
                               bare_states_cross choice = bare_states_cross::automatic);

// The whole step: reads PolynomialDegreeConcavity from "JQanticrossing.in" without printing
// the settings, then runs run_concavity_step. A missing settings file is a run_error here
// ("JQanticrossing.in not found: ...").
void run_concavity();

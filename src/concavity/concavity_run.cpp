/*
 * Turns two files of bare eigenvalue samples into two files of fitted values and derivatives, with
 * a console report. run_concavity loads the settings and hands the degree and the crossing choice
 * to run_concavity_step, which reads both curves, passes them to follow_bare_states and works from
 * the states and fits that come back. Failures travel as exceptions, so a failed read or fit ends
 * the step while the output files are still untouched.
 */
#include "concavity/concavity_run.h"

#include <cmath>
#include <iostream>
#include <memory>
#include <string_view>

#include "files/directory_lock.h"
#include "files/file_replacement.h"
#include "files/input_file.h"
#include "files/run_files.h"
#include "report/free_format.h"
#include "report/message_text.h"
#include "report/run_error.h"
#include "settings/settings_file.h"
#include "text_input/free_format_reader.h"

namespace {

struct curve_files {
  const char* bare;
  const char* concavity;
};

// Row i names the file read into samples[i] and the file that receives state i + 1, so the order
// of the rows decides which state lands in which output.
constexpr curve_files curves[] = {
    {run_files::bare1, run_files::concavity1},
    {run_files::bare2, run_files::concavity2},
};

}  // namespace

bare_curve read_bare_curve(const std::string& filename) {
  // give_nothing yields a null pointer for a missing file, which the next line turns into a
  // message.
  const std::unique_ptr<input_file> file = open_input_file(filename, when_missing::give_nothing);
  if (!file) throw run_error(filename + " not found: run anticrossing first");
  bare_curve curve;
  free_format_reader reader(*file, filename, {"h", "bare eigenvalue"});
  double h = 0.0;
  double value = 0.0;
  // Only the end of the file stops this loop; sample counts from 1 and serves the messages alone.
  // A file without samples gives an empty curve, not an error here.
  for (std::size_t sample = 1;; ++sample) {
    if (!reader.read_pair(h, value, "sample " + std::to_string(sample))) break;
    if (!std::isfinite(h)) {
      throw run_error(filename + ", line " + std::to_string(reader.first_line_number()) +
                      ": h = " + free_number(h) + " is not finite (sample " +
                      std::to_string(sample) + ")");
    }
    curve.h.push_back(h);
    curve.value.push_back(value);
  }
  file->close();
  return curve;
}

std::string concavity_file_text(const concavity_fit& fit, const bare_curve& curve) {
  std::string text;
  for (double h : curve.h) {
    // Only h is taken from the curve; the other columns come from the fit. With h_mid = 5, h_half
    // = 5 and coefficients 1, 0, 3, h = 10 gives x = 1, fitted 4, slope 6 / 5 = 1.2 and concavity
    // 6 / 25 = 0.24.
    const concavity_point p = evaluate_concavity(fit, h);
    text += free_format_line({p.h, p.fitted, p.slope, p.concavity, p.sigma});
    text += '\n';
  }
  return text;
}

void write_concavity_file(const std::string& filename, const concavity_fit& fit,
                          const bare_curve& curve) {
  replace_file(filename, concavity_file_text(fit, curve));
}

void print_concavity_report(std::ostream& out, const std::string& bare_name,
                            const std::string& concavity_name, const concavity_fit& fit) {
  // At h_mid the scaled variable is 0, so only the quadratic coefficient reaches the concavity: 2
  // c_2 / h_half^2, or 0 when the degree is below 2.
  const concavity_point centre = evaluate_concavity(fit, fit.h_mid);
  write_free_line(out, {});
  write_free_line(out, {"  ", std::string_view(bare_name), ": degree ", fit.degree, ", ",
                        fit.npoints, " points from h = ", fit.h_min, " to ", fit.h_max,
                        ", R-squared = ", fit.rsquared});
  write_free_line(out, {"  Scaled variable x = (h - h_mid) / h_half with h_mid = ", fit.h_mid,
                        " and h_half = ", fit.h_half});
  // The number of coefficients depends on the degree, so they are joined into one string before
  // the line is written.
  std::string coefficients = "  Coefficients in x, constant term first:";
  for (double c : fit.coefs) {
    coefficients += ' ';
    coefficients += free_number(c);
  }
  write_free_line(out, {std::string_view(coefficients)});
  const std::string verdict = concavity_verdict(centre.concavity, centre.sigma);
  write_free_line(out, {"  Concavity at the centre h = ", centre.h, ": ", centre.concavity,
                        " +/- ", centre.sigma, ", ", std::string_view(verdict)});
  write_free_line(out, {"  Written to ", std::string_view(concavity_name),
                        ": h, fitted value, slope, concavity, its uncertainty"});
}

bare_states_cross read_bare_states_cross(const tool_setting& setting) {
  if (!setting.given()) return bare_states_cross::automatic;
  std::string value;
  for (char c : setting.value) {
    // Lowers ASCII letters only, whatever the locale, so "YES" matches "yes"; the error message
    // below still quotes the value as given.
    value += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (value == "auto") return bare_states_cross::automatic;
  if (value == "yes") return bare_states_cross::yes;
  if (value == "no") return bare_states_cross::no;
  throw run_error(std::string(run_files::settings) + ", line " + std::to_string(setting.line) +
                  ": the value \"" + escaped_text(setting.value) + "\" of " + setting.key +
                  " is none of auto, yes and no");
}

bare_states run_concavity_step(int degree_concavity, bare_states_cross choice) {
  // Checked first, so a negative degree is reported even when the bare files are missing.
  check_concavity_degree(degree_concavity);
  bare_curve samples[2];
  {
    // Both bare files are read under one lock, so that a run writing them meanwhile cannot
    // hand over one old and one new file.
    const directory_lock reading(directory_lock::kind::shared);
    for (int i = 0; i < 2; ++i) samples[i] = read_bare_curve(curves[i].bare);
  }
  // The two bare states, followed through their crossing, and their fits: every check is made
  // before anything is printed or written.
  const bare_states states =
      follow_bare_states({curves[0].bare, samples[0].h, samples[0].value},
                         {curves[1].bare, samples[1].h, samples[1].value}, degree_concavity,
                         choice);
  // The rows written come from the followed states, not from the raw samples, so each file matches
  // the fit it is evaluated with.
  const bare_curve state_curves[2] = {{states.state1.h, states.state1.value},
                                      {states.state2.h, states.state2.value}};
  const concavity_fit* fits[2] = {&states.fit1, &states.fit2};

  write_free_line(std::cout, {});
  write_free_line(std::cout, {"  Concavity of the bare eigenvalue curves, polynomial degree ",
                              degree_concavity, " (PolynomialDegreeConcavity)"});
  print_bare_states_report(std::cout, states);
  // Both concavity files are replaced together, before the report says they are written.
  {
    file_replacement files;
    for (int i = 0; i < 2; ++i) {
      // If building the second text throws, commit is never reached.
      files.stage(curves[i].concavity, concavity_file_text(*fits[i], state_curves[i]));
    }
    files.commit();
  }
  for (int i = 0; i < 2; ++i) {
    print_concavity_report(std::cout, bare_state_name(states, i + 1), curves[i].concavity,
                           *fits[i]);
  }
  write_free_line(std::cout, {});
  return states;
}

void run_concavity() {
  run_settings settings;
  try {
    // Only a missing settings file gets the message below; other errors from the reading pass
    // through unchanged.
    settings = read_settings_quietly();
  } catch (const missing_settings_file&) {
    throw run_error(std::string(run_files::settings) +
                    " not found: the concavity step reads PolynomialDegreeConcavity from it; "
                    "run it in the directory of the anticrossing run");
  }
  run_concavity_step(settings.degree_concavity,
                     read_bare_states_cross(settings.bare_states_cross));
}

/*
 * Fits the two-level model to both eigenvalue curves, sets its g beside the run's and delivers the
 * result as two files, a console report and warnings. run_model leads the way: settings, samples
 * and fit come first, then estimate_of_the_run repeats the run's analysis, and the files are
 * replaced before the report is printed. warn_if_model_disagrees is a separate way in, for a
 * caller that already has a searched g and its fits. Both ways judge the difference through
 * compare_with_model, so report and warning apply the same limits. Fit and estimate are passed as
 * values and references, with no state kept between calls.
 */
#include "model/model_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>

#include "analysis/run_analysis.h"
#include "anticrossing/vertical_gap.h"
#include "files/file_replacement.h"
#include "files/run_files.h"
#include "report/free_format.h"
#include "report/run_error.h"
#include "report/warnings.h"
#include "settings/settings_fields.h"

namespace {

// A number for the report with two significant digits: uncertainties and percentages.
std::string two_digits(double value) {
  // NaN and infinities go through free_number, so that they read here as they do elsewhere in the
  // report.
  if (!std::isfinite(value)) return free_number(value);
  char text[32];
  std::snprintf(text, sizeof text, "%.2g", value);
  return text;
}

// A percentage: two significant digits, whole from 100 on ("0.74", "87", "770").
std::string percent_text(double percent) {
  // The negated test also sends NaN to two_digits. From 100 on, %.2g would switch to an exponent:
  // 770 would read 7.7e+02.
  if (!(std::fabs(percent) >= 100.0)) return two_digits(percent);
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", percent);
  return text;
}

// A value with its uncertainty: "0.2 +/- 9.3e-18".
std::string with_sigma(double value, double sigma) {
  return free_number(value) + " +/- " + two_digits(sigma);
}

// The largest |E| of the fit's data, for the rounding of a curvature: a curvature whose effect
// over the half-width of the range is within a few units in the last place of E is zero to the
// precision of the data.
double rounding_curvature(const two_level_fit& fit, double largest_e) {
  // The bound grows with the inverse square of the half-width, since a curvature acts on E through
  // the square of the distance in h. With largest_e = 1 and h_half = 0.5 it is 16 * 2.2e-16 /
  // 0.25, about 1.4e-14. h_half must not be zero.
  return 16.0 * std::numeric_limits<double>::epsilon() * largest_e / (fit.h_half * fit.h_half);
}

// The note is only added to the text: the value and its sigma are still printed, so the reader can
// judge them. A NaN curvature fails the comparison and gets no note.
std::string curvature_text(const model_state& state, double rounding) {
  std::string text = "curvature " + with_sigma(state.curvature, state.curvature_sigma);
  if (std::fabs(state.curvature) <= rounding) text += " (zero to the precision of the data)";
  return text;
}

// The largest |E| the model gives over the range, sampled at its ends and centre.
double largest_eigenvalue(const two_level_fit& fit) {
  // Three points are enough because the result only sets the scale of a rounding bound. Magnitudes
  // are compared, so eigenvalues of -3 and 1 give 3.
  double largest = 0.0;
  for (double h : {fit.h_min, fit.h_mid, fit.h_max}) {
    const model_point p = evaluate_two_level_model(fit, h);
    largest = std::max({largest, std::fabs(p.state1.eigenvalue), std::fabs(p.state2.eigenvalue)});
  }
  return largest;
}

}  // namespace

// A setting that is not given leaves the default degree, which then passes the same range check as
// a value from the file.
int read_model_degree(const tool_setting& setting) {
  int degree = default_model_degree;
  if (setting.given()) {
    const std::string file = run_files::settings;
    degree = read_integer_field(value_place{file, setting.line, setting.key, setting.value}, 3);
  }
  check_model_degree(degree);
  return degree;
}

run_estimate estimate_of_the_run(const run_settings& settings, const eigenvalue_samples& samples) {
  run_estimate estimate;
  try {
    // The run rounds h to whole numbers.
    eigenvalue_samples rounded = samples;
    // The rounding works on a copy, because the caller still needs h as written for the model
    // files. The sample number in the error text counts from 1.
    for (std::size_t i = 0; i < rounded.h.size(); ++i) {
      rounded.h[i] = round_control_parameter(
          samples.h[i], std::string(run_files::eigenvalue1) + ", sample " + std::to_string(i + 1));
    }
    const run_analysis run = analyse_run(settings, rounded);
    estimate.available = true;
    estimate.searched = run.coupling.search.has_value();
    estimate.g = run.coupling.g;
    estimate.degree_g = settings.degree_g;
    // The grid and the gap are filled for a searched g alone; compare_with_model settles a given g
    // before it looks at the gap. The gap is halved to be comparable with g, as the model's
    // smallest gap is 2 g.
    if (estimate.searched) {
      estimate.nintervals = run.coupling.search->nintervals;
      const double lo = rounded.h.front(), hi = rounded.h.back();
      estimate.half_vertical_gap =
          smallest_vertical_gap(run.fit1.coefs, run.fit2.coefs, lo, hi).gap / 2.0;
    }
  } catch (const run_error& e) {
    // The flag may already be true when the search for the smallest gap throws, so it has to be
    // reset here.
    estimate.available = false;
    estimate.unavailable_reason = e.what();
  }
  return estimate;
}

// Both limits must be passed. A model g of 0.2 with sigma 0.00001 puts a run's 0.201 at 100 sigma
// but only 0.5 %, which does not count; 0.21 with sigma 0.001 is 5 % and 10 sigma, which does.
// Equal values with a sigma of zero give NaN sigmas, and the comparison is then false.
g_comparison compare_with_model(const run_estimate& run, const two_level_fit& model) {
  g_comparison c;
  c.difference = run.g - model.g;
  c.percent = 100.0 * c.difference / model.g;
  c.sigmas = c.difference / model.g_sigma;
  c.differs = std::fabs(c.sigmas) > 3.0 && std::fabs(c.percent) > 1.0;
  if (!c.differs) return c;
  // The order matters: a given g has no fits to blame, and the slope is tested before the degree,
  // so the last branch is reached only when half the gap is at most 1 % above the run's g. For g =
  // 0.2, half a gap of 0.25 exceeds 0.202 and names the slope.
  if (!run.searched) {
    c.reason = "the g of JQanticrossing.in is not the model's";
  } else if (run.half_vertical_gap > 1.01 * run.g) {
    c.reason = "the curves are sloped at their closest approach, so the distance of the search "
               "mixes the units of h and E (half the smallest vertical gap of the run's fits is " +
               free_number(run.half_vertical_gap) + ")";
  } else {
    // Half a gap of 0.23 against a model g of 0.2 means that the fits hold the curves too far
    // apart, hence "flatten"; 0.17 gives "sharpen".
    const bool flatter = run.half_vertical_gap > model.g;
    c.reason = "the run's fits of degree PolynomialDegreeg = " + std::to_string(run.degree_g) +
               (flatter ? " flatten" : " sharpen") +
               " the anticrossing: half their smallest vertical gap is " +
               free_number(run.half_vertical_gap);
  }
  return c;
}

// Digits are dropped one at a time until the text fits. For 0.00012345678901234567 the first to
// fit is 13 digits, 0.0001234567890123, which is exactly 18 characters; 14 digits would take 19.
std::string settings_line_for(double g) {
  // The shortest text that reads back to g, with a decimal point (a value without one has its
  // last eight digits taken as decimals), within the 18 characters of the field.
  for (int digits = 17; digits >= 1; --digits) {
    std::string text;
    if (digits == 17) {
      text = free_number(g);
    } else {
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "%.*g", digits, g);
      text = buffer;
    }
    // The point goes before an exponent, so 1e-05 becomes 1.0e-05 and 3 becomes 3.0. The length is
    // tested afterwards because this adds two characters.
    if (text.find('.') == std::string::npos) {
      const std::size_t e = text.find_first_of("eE");
      text.insert(e == std::string::npos ? text.size() : e, ".0");
    }
    if (text.size() <= 18) return "g = " + text;
  }
  return "g = " + free_number(g);
}

// Each entry of h gives one line, repeated values included, and an empty h gives an empty text. A
// state other than 1 selects the second one.
std::string model_file_text(const two_level_fit& fit, const std::vector<double>& h, int state) {
  std::string text;
  for (double x : h) {
    const model_point p = evaluate_two_level_model(fit, x);
    const model_state& s = state == 1 ? p.state1 : p.state2;
    text += free_format_line({x, s.eigenvalue, s.bare, s.slope, s.curvature, s.curvature_sigma});
    text += '\n';
  }
  return text;
}

void print_model_report(std::ostream& out, const two_level_fit& fit, const run_estimate& run) {
  const double rounding = rounding_curvature(fit, largest_eigenvalue(fit));
  write_free_line(out, {});
  write_free_line(out, {"  Two-level model, polynomial degree ", fit.degree,
                        " (PolynomialDegreeModel), ", fit.npoints, " samples from h = ", fit.h_min,
                        " to ", fit.h_max, " (h as written)"});
  // The view points into a temporary string that lives until the end of this statement, long
  // enough for the call; it must not be stored in a named view first.
  write_free_line(out, {"  g = ", std::string_view(with_sigma(fit.g, fit.g_sigma))});

  // Exactly one of the two branches fills this point: the crossing is evaluated only when it lies
  // in the range, otherwise the smallest gap takes its place. The state pointers below refer into
  // it.
  model_point at;
  std::string where;
  if (fit.crosses_in_range) {
    write_free_line(out, {"  The bare states cross at h_c = ",
                          std::string_view(with_sigma(fit.h_cross, fit.h_cross_sigma))});
    at = two_level_model_at_crossing(fit);
    where = "At h_c";
  } else {
    write_free_line(out, {"  The bare states do not cross inside the sampled range: g is an "
                          "extrapolation; the model's gap is smallest at h = ",
                          fit.h_smallest_gap});
    at = evaluate_two_level_model(fit, fit.h_smallest_gap);
    where = "At the smallest gap";
  }
  const model_state* states[2] = {&at.state1, &at.state2};
  for (int k = 0; k < 2; ++k) {
    const std::string name = k == 0 ? "bare state 1 (the upper one at h = " +
                                          free_number(fit.h_first) + ")"
                                    : "bare state 2";
    write_free_line(out, {"  ", std::string_view(where), ", ", std::string_view(name), ": slope ",
                          std::string_view(with_sigma(states[k]->slope, states[k]->slope_sigma)),
                          ", ", std::string_view(curvature_text(*states[k], rounding))});
  }
  // R-squared divides by the spread of the data about its mean, which vanishes when the sum is
  // constant, as for E1 = 0.5 and E2 = -0.5 at one sample and 0.7 and -0.7 at the next.
  if (std::isnan(fit.sum_fit.rsquared)) {
    write_free_line(out, {"  Fit of E1 + E2: RMS residual ", fit.sum_fit.rms_residual,
                          ", R-squared undefined (E1 + E2 is constant to the rounding of its "
                          "values)"});
  } else {
    write_free_line(out, {"  Fit of E1 + E2: RMS residual ", fit.sum_fit.rms_residual,
                          ", R-squared = ", fit.sum_fit.rsquared});
  }
  write_free_line(out, {"  Fit of E1 - E2: RMS residual ", fit.difference_fit.rms_residual,
                        ", R-squared = ", fit.difference_fit.rsquared, ", ", fit.iterations,
                        " iterations"});

  if (!run.available) {
    write_free_line(out, {"  The run's own g: not available (",
                          std::string_view(run.unavailable_reason), ")"});
  } else {
    const g_comparison c = compare_with_model(run, fit);
    std::string how = run.searched ? "searched with fits of degree " +
                                         std::to_string(run.degree_g) + " on " +
                                         std::to_string(run.nintervals) + " grid points"
                                   : "given in JQanticrossing.in";
    // The word carries the sign, so both numbers are printed as magnitudes: a run's 0.25 against
    // 0.2 with sigma 0.001 reads 25 % above the model's, 50 sigma.
    std::string verdict = percent_text(std::fabs(c.percent)) + " % " +
                          (c.difference >= 0 ? "above" : "below") + " the model's, " +
                          two_digits(std::fabs(c.sigmas)) + " sigma";
    write_free_line(out, {"  The run's own g = ", run.g, " (", std::string_view(how), "): ",
                          std::string_view(verdict)});
    if (c.differs) {
      write_free_line(out, {"  The run's g differs from the model's, likely because ",
                            std::string_view(c.reason)});
    }
  }
  write_free_line(out, {"  To take the model's g out with the run, set in JQanticrossing.in:   ",
                        std::string_view(settings_line_for(fit.g))});
  write_free_line(out, {"  Written to eigenvalue1-model.dat and eigenvalue2-model.dat: h, model "
                        "eigenvalue, bare state, slope, curvature, its uncertainty"});
  write_free_line(out, {});
}

void warn_if_model_disagrees(const run_settings& settings, const std::vector<double>& h,
                             const std::vector<double>& eigv1, const std::vector<double>& eigv2,
                             const std::vector<double>& fitting_coefs_eigv1,
                             const std::vector<double>& fitting_coefs_eigv2, double g,
                             int nintervals) {
  // The model is a check here, not a stage: a setting it cannot use or data it cannot fit leave
  // the run as it is.
  two_level_fit model;
  // The inner handler keeps the default degree when the setting cannot be used, so the check still
  // takes place; the outer one gives up without a message when the fit itself fails.
  try {
    int degree = default_model_degree;
    try {
      degree = read_model_degree(settings.degree_model);
    } catch (const run_error&) {
    }
    model = fit_two_level_model(h, eigv1, eigv2, degree);
  } catch (const run_error&) {
    return;
  }
  // The estimate is built from the caller's results instead of repeating the analysis as
  // estimate_of_the_run does. It is marked as searched, so the reason can only be the slope or the
  // degree of the fits.
  run_estimate run;
  run.available = true;
  run.searched = true;
  run.g = g;
  run.nintervals = nintervals;
  run.degree_g = settings.degree_g;
  run.half_vertical_gap =
      smallest_vertical_gap(fitting_coefs_eigv1, fitting_coefs_eigv2, h.front(), h.back()).gap /
      2.0;
  const g_comparison c = compare_with_model(run, model);
  if (!c.differs) return;
  warn("the searched g = " + free_number(g) + " lies " + percent_text(std::fabs(c.percent)) + " % " +
       (c.difference >= 0 ? "above" : "below") + " the two-level model's g = " +
       with_sigma(model.g, model.g_sigma) + " (" + two_digits(std::fabs(c.sigmas)) +
       " sigma), likely because " + c.reason +
       "; anticrossing-model reports the model's g with the crossing and the bare states");
}

void run_model() {
  run_settings settings;
  // A missing settings file is caught apart from other errors to tell the user what this program
  // needs from it.
  try {
    settings = read_settings_quietly();
  } catch (const missing_settings_file&) {
    throw run_error(std::string(run_files::settings) +
                    " not found: it is your settings file (the number of samples Nh, and "
                    "PolynomialDegreeModel); run anticrossing-model in the directory of your data");
  }
  normalise_nh_to_solve(settings.npoints, settings.nh_to_solve);
  // The degree is checked before the eigenvalue files are read, so a bad setting is reported
  // first.
  const int degree = read_model_degree(settings.degree_model);
  const eigenvalue_samples samples =
      read_eigenvalue_samples(settings.npoints, control_parameter::as_written);
  const two_level_fit fit = fit_two_level_model(samples.h, samples.eigv1, samples.eigv2, degree);
  const run_estimate run = estimate_of_the_run(settings, samples);

  // Both files are complete before the report says they are written.
  {
    // Both texts are staged before the one commit, so an error while building the second leaves
    // the first file unreplaced too. The block ends the replacement object's life before the
    // report.
    file_replacement files;
    files.stage(run_files::model1, model_file_text(fit, samples.h, 1));
    files.stage(run_files::model2, model_file_text(fit, samples.h, 2));
    files.commit();
  }
  print_model_report(std::cout, fit, run);
  for (const std::string& line : fit.warnings) warn(line);
}

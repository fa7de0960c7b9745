#include "concavity/concavity_run.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string_view>
#include <system_error>

#include "curves/eigenvalue_files.h"
#include "report/free_format.h"
#include "report/run_error.h"
#include "settings/settings_file.h"

namespace {

const char* const settings_file_name = "JQanticrossing.in";

struct curve_files {
  const char* bare;
  const char* concavity;
};

constexpr curve_files curves[] = {
    {"eigenvalue1-bare.dat", "eigenvalue1-concavity.dat"},
    {"eigenvalue2-bare.dat", "eigenvalue2-concavity.dat"},
};

std::string failure_reason(int error_number) {
  return error_number != 0 ? std::strerror(error_number) : "unknown reason";
}

}  // namespace

bare_curve read_bare_curve(const std::string& filename) {
  std::error_code ec;
  const auto status = std::filesystem::status(filename, ec);
  if (!std::filesystem::exists(status)) {
    throw run_error(filename + " not found: run anticrossing first");
  }
  if (std::filesystem::is_directory(status)) {
    throw run_error(filename + ": cannot be read: it is a directory");
  }
  errno = 0;
  std::ifstream in(filename, std::ios::in | std::ios::binary);
  if (!in.is_open()) {
    throw run_error(filename + ": cannot be opened: " + failure_reason(errno));
  }

  bare_curve curve;
  free_format_reader reader(in, filename, "h", "bare eigenvalue");
  double h = 0.0;
  double value = 0.0;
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
  if (in.bad()) throw run_error(filename + ": cannot be read: " + failure_reason(errno));
  return curve;
}

void write_concavity_file(const std::string& filename, const concavity_fit& fit,
                          const bare_curve& curve) {
  errno = 0;
  std::ofstream out(filename, std::ios::out | std::ios::trunc);
  if (!out.is_open()) {
    throw run_error(filename + ": cannot open the file for writing: " + failure_reason(errno));
  }
  for (double h : curve.h) {
    const concavity_point p = evaluate_concavity(fit, h);
    write_free_line(out, {p.h, p.fitted, p.slope, p.concavity, p.sigma});
    if (!out) break;
  }
  out.flush();
  if (!out) throw run_error(filename + ": cannot write the file: " + failure_reason(errno));
  out.close();
  if (!out) throw run_error(filename + ": cannot close the file: " + failure_reason(errno));
}

void print_concavity_report(std::ostream& out, const std::string& bare_name,
                            const std::string& concavity_name, const concavity_fit& fit) {
  const concavity_point centre = evaluate_concavity(fit, fit.h_mid);
  write_free_line(out, {});
  write_free_line(out, {"  ", std::string_view(bare_name), ": degree ", fit.degree, ", ",
                        fit.npoints, " points from h = ", fit.h_min, " to ", fit.h_max,
                        ", R-squared = ", fit.rsquared});
  write_free_line(out, {"  Scaled variable x = (h - h_mid) / h_half with h_mid = ", fit.h_mid,
                        " and h_half = ", fit.h_half});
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

void run_concavity_step(int degree_concavity) {
  check_concavity_degree(degree_concavity);
  bare_curve samples[2];
  concavity_fit fits[2];
  for (int i = 0; i < 2; ++i) {
    samples[i] = read_bare_curve(curves[i].bare);
    fits[i] = fit_concavity(samples[i].h, samples[i].value, degree_concavity, curves[i].bare);
  }
  write_free_line(std::cout, {});
  write_free_line(std::cout, {"  Concavity of the bare eigenvalue curves, polynomial degree ",
                              degree_concavity, " (PolynomialDegreeConcavity)"});
  for (int i = 0; i < 2; ++i) {
    write_concavity_file(curves[i].concavity, fits[i], samples[i]);
    print_concavity_report(std::cout, curves[i].bare, curves[i].concavity, fits[i]);
  }
  write_free_line(std::cout, {});
}

void run_concavity() {
  run_settings settings;
  try {
    settings = read_settings_quietly();
  } catch (const missing_settings_file&) {
    throw run_error(std::string(settings_file_name) +
                    " not found: the concavity step reads PolynomialDegreeConcavity from it; "
                    "run it in the directory of the anticrossing run");
  }
  run_concavity_step(settings.degree_concavity);
}

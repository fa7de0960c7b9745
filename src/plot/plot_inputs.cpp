#include "plot/plot_inputs.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "curves/eigenvalue_files.h"
#include "fitting/least_squares_lapack.h"
#include "report/message_text.h"
#include "report/run_error.h"

namespace {

std::ifstream open_for_reading(const std::string& filename) {
  std::error_code ec;
  if (std::filesystem::is_directory(filename, ec)) {
    throw run_error(filename + ": cannot be read: it is a directory");
  }
  errno = 0;
  std::ifstream in(filename, std::ios::binary);
  if (!in) {
    const int error = errno;
    throw run_error(filename + ": cannot be opened" +
                    (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
  }
  return in;
}

// The items of a concavity line: separated by blanks, tabs or commas.
std::vector<std::string_view> split_items(std::string_view line) {
  std::vector<std::string_view> items;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == ',')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ',') ++i;
    if (i > start) items.push_back(line.substr(start, i - start));
  }
  return items;
}

}  // namespace

void require_input_file(const std::string& name) {
  std::error_code ec;
  if (!std::filesystem::exists(name, ec)) {
    throw run_error(name + " not found: run anticrossing first");
  }
}

sampled_curve read_sampled_curve(const std::string& filename) {
  std::ifstream in = open_for_reading(filename);
  free_format_reader reader(in, filename, "control parameter", "bare eigenvalue");
  sampled_curve curve;
  double x = 0.0;
  double y = 0.0;
  while (reader.read_pair(x, y, "sample " + std::to_string(curve.h.size() + 1))) {
    curve.h.push_back(x);
    curve.value.push_back(y);
  }
  if (in.bad()) throw run_error(filename + ": cannot be read");
  return curve;
}

concavity_curve read_concavity_curve(const std::string& filename) {
  std::ifstream in = open_for_reading(filename);
  concavity_curve curve;
  std::string line;
  int line_number = 0;
  while (std::getline(in, line)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string_view> items = split_items(line);
    if (items.empty()) continue;
    const std::string where = filename + ", line " + std::to_string(line_number) + ": ";
    if (items.size() != 5) {
      throw run_error(where + "expected 5 numbers (h, fitted value, slope, concavity, sigma), "
                      "found " + std::to_string(items.size()) + " items");
    }
    double numbers[5];
    for (std::size_t k = 0; k < 5; ++k) {
      if (!parse_free_number(items[k], numbers[k])) {
        throw run_error(where + "\"" + escaped_text(items[k]) + "\" is not a number");
      }
    }
    curve.h.push_back(numbers[0]);
    curve.fitted.push_back(numbers[1]);
    curve.slope.push_back(numbers[2]);
    curve.concavity.push_back(numbers[3]);
    curve.sigma.push_back(numbers[4]);
  }
  if (in.bad()) throw run_error(filename + ": cannot be read");
  return curve;
}

plot_inputs read_plot_inputs() {
  // Every reader below would create a missing file or fail obscurely: check first.
  for (const char* name : {settings_file, eigenvalue1_file, eigenvalue2_file, bare1_file,
                           bare2_file}) {
    require_input_file(name);
  }

  plot_inputs in;
  try {
    in.settings = read_settings_quietly();
  } catch (const missing_settings_file&) {
    throw run_error(std::string(settings_file) + " not found: run anticrossing first");
  }
  const run_settings& s = in.settings;

  const std::size_t n = s.npoints > 0 ? static_cast<std::size_t>(s.npoints) : 0u;
  in.h.assign(n, 0.0);
  in.eigv1.assign(n, 0.0);
  in.eigv2.assign(n, 0.0);
  read_eigenvalue_files(s.npoints, in.h, in.eigv1, in.eigv2);

  const std::size_t ncoefs = s.degree_g >= 0 ? static_cast<std::size_t>(s.degree_g) + 1u : 0u;
  std::vector<double> yfit(n, 0.0);
  in.fit1.coefs.assign(ncoefs, 0.0);
  in.fit1.rank_deficiency =
      fit_polynomial_lapack(s.npoints, in.h, in.eigv1, s.degree_g, in.fit1.coefs, yfit);
  in.fit1.rsquared = rsquared_of(s.npoints, in.eigv1, yfit);
  in.fit2.coefs.assign(ncoefs, 0.0);
  in.fit2.rank_deficiency =
      fit_polynomial_lapack(s.npoints, in.h, in.eigv2, s.degree_g, in.fit2.coefs, yfit);
  in.fit2.rsquared = rsquared_of(s.npoints, in.eigv2, yfit);

  // The run's decision: below -0.1 the coupling is searched for, otherwise used as given.
  in.g = s.g;
  if (s.g < -0.1) {
    in.g_searched = true;
    const double lo = in.h.front();
    const double hi = in.h.back();
    in.pair = search_closest_pair(grid_size(s.nintervals), lo, hi, in.fit1.coefs, in.fit2.coefs);
    if (!in.pair.found) {
      throw run_error("the coupling g could not be estimated: no pair of points on the two "
                      "fitted curves has a finite distance");
    }
    in.g = std::sqrt(in.pair.squared_distance) / 2.0;
  }

  in.window = solution_window(s.npoints, s.nh_to_solve);

  in.bare1 = read_sampled_curve(bare1_file);
  in.bare2 = read_sampled_curve(bare2_file);

  std::error_code ec;
  if (std::filesystem::exists(concavity1_file, ec)) {
    in.concavity1 = read_concavity_curve(concavity1_file);
  }
  if (std::filesystem::exists(concavity2_file, ec)) {
    in.concavity2 = read_concavity_curve(concavity2_file);
  }
  return in;
}

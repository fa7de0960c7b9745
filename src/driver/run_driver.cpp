#include "driver/run_driver.h"

#include <iostream>
#include <vector>

#include "anticrossing/bare_eigenvalues.h"
#include "anticrossing/coupling_search.h"
#include "curves/eigenvalue_files.h"
#include "fitting/least_squares_lapack.h"
#include "model/model_run.h"
#include "files/run_files.h"
#include "report/free_format.h"
#include "report/warnings.h"
#include "settings/settings_file.h"

namespace {

// An array of `count` doubles; a count of zero or less gives an empty array.
std::vector<double> create_array(int count) {
  return std::vector<double>(count > 0 ? static_cast<std::size_t>(count) : 0u);
}

// The search replaces a grid size outside 100 .. 99999999 by 4097: say so when the file gave one.
void warn_if_grid_replaced(const run_settings& settings) {
  const tool_setting& line = settings.nintervals_line;
  if (!line.given() || grid_size(settings.nintervals) == settings.nintervals) return;
  warn(std::string(run_files::settings) + ", line " + std::to_string(line.line) + ": " + line.key +
       " = " + std::to_string(settings.nintervals) +
       " is outside 100 .. 99999999: the search for g uses 4097 grid points instead");
}

}  // namespace

void run_driver() {
  // The settings as read_input_file leaves them; degree_concavity reaches no computation of the
  // run (it is echoed, and read again by the concavity step).
  const run_settings settings = read_input_file();
  const int npoints = settings.npoints;
  const int degree_g = settings.degree_g;
  const int nh_to_solve = settings.nh_to_solve;
  int nintervals = settings.nintervals;  // replaced by the search when out of its range
  double g = settings.g;                 // set by the search when it runs
  double rsquared = 0.0;
  warn_about_settings(settings);

  std::vector<double> yfit = create_array(npoints);
  std::vector<double> h = create_array(npoints);
  std::vector<double> eigv1 = create_array(npoints);
  std::vector<double> eigv2 = create_array(npoints);
  std::vector<double> fitting_coefs_eigv1 = create_array(degree_g + 1);
  std::vector<double> fitting_coefs_eigv2 = create_array(degree_g + 1);

  read_eigenvalue_files(npoints, h, eigv1, eigv2);

  write_free_line(std::cout, {"  Now calculating the coupling coefficients as a function of the "
                              "distances between eigenvalue curves."});

  least_squares_lapack(npoints, h, eigv1, degree_g, fitting_coefs_eigv1, yfit, rsquared);
  least_squares_lapack(npoints, h, eigv2, degree_g, fitting_coefs_eigv2, yfit, rsquared);

  if (coupling_source_of(g) == coupling_source::searched) {
    warn_if_grid_replaced(settings);
    find_g(npoints, degree_g, nintervals, h, fitting_coefs_eigv1, fitting_coefs_eigv2, g);
    warn_if_distance_mixes_units(fitting_coefs_eigv1, fitting_coefs_eigv2, h.front(), h.back(), g);
    warn_if_model_disagrees(settings, h, eigv1, eigv2, fitting_coefs_eigv1, fitting_coefs_eigv2, g,
                            nintervals);
  }

  solve_double_anticrossing_equation(npoints, nh_to_solve, g, h, eigv1, eigv2);
}

#include "driver/run_driver.h"

#include <iostream>
#include <vector>

#include "anticrossing/bare_eigenvalues.h"
#include "anticrossing/coupling_search.h"
#include "curves/eigenvalue_files.h"
#include "fitting/least_squares_lapack.h"
#include "report/free_format.h"
#include "settings/settings_file.h"

namespace {

// An array of `count` doubles; a count of zero or less gives an empty array.
std::vector<double> create_array(int count) {
  return std::vector<double>(count > 0 ? static_cast<std::size_t>(count) : 0u);
}

}  // namespace

void run_driver() {
  int npoints = 0;
  int degree_g = 0;
  int degree_concavity = 0;
  int nh_to_solve = 0;
  int nintervals = 0;
  double g = 0.0;
  double rsquared = 0.0;

  read_input_file(npoints, degree_g, degree_concavity, nh_to_solve, nintervals, g);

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
    find_g(npoints, degree_g, nintervals, h, fitting_coefs_eigv1, fitting_coefs_eigv2, g);
  }

  solve_double_anticrossing_equation(npoints, nh_to_solve, g, h, eigv1, eigv2);
}

#include "anticrossing/coupling_search.h"

#include <cmath>
#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

#include "anticrossing/closest_pair_search.h"
#include "report/free_format.h"
#include "report/run_error.h"

int grid_size(int nintervals) {
  if (nintervals < 100 || nintervals > 99999999) return 4097;
  return nintervals;
}

bool at_limit(double x, double limit) {
  const double tau = static_cast<double>(1e-4f);
  // The relative deviation from a limit of 0 is never small; there the deviation is absolute.
  if (limit == 0.0) return std::fabs(x) < tau;
  return std::fabs((x - limit) / limit) < tau;
}

namespace {

bool all_finite(const std::vector<double>& values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Why no pair of grid points gave a finite distance.
std::string no_distance_reason(double lo, double hi, const std::vector<double>& c1,
                               const std::vector<double>& c2) {
  const std::string start =
      "the coupling g could not be estimated: no pair of points of the two fitted curves has a "
      "finite distance ";
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    return start + "(the range of h, from " + free_number(lo) + " to " + free_number(hi) +
           ", is not finite)";
  }
  if (!all_finite(c1) || !all_finite(c2)) {
    return start + "(the fitted coefficients are not all finite numbers)";
  }
  return start +
         "(the values of the fitted curves or their squared distances exceed the range of double "
         "precision)";
}

}  // namespace

void find_g(int npoints, int degree_g, int& nintervals, const std::vector<double>& h,
            const std::vector<double>& fitting_coefs_eigv1,
            const std::vector<double>& fitting_coefs_eigv2, double& g) {
  nintervals = grid_size(nintervals);
  const int n = nintervals;

  if (npoints < 1 || h.size() < static_cast<std::size_t>(npoints)) {
    throw run_error("the coupling g could not be estimated: there are no samples of h to search (" +
                    std::to_string(npoints) + " samples)");
  }
  const std::size_t ncoefs = degree_g >= 0 ? static_cast<std::size_t>(degree_g) + 1u : 0u;
  if (fitting_coefs_eigv1.size() != ncoefs || fitting_coefs_eigv2.size() != ncoefs) {
    throw run_error(
        "the coupling g could not be estimated: the fitted coefficient arrays do not "
        "hold degree_g + 1 = " +
        std::to_string(ncoefs) + " coefficients each");
  }

  const double lo = h[0];
  const double hi = h[static_cast<std::size_t>(npoints) - 1u];

  const closest_pair best =
      search_closest_pair(n, lo, hi, fitting_coefs_eigv1, fitting_coefs_eigv2);
  if (!best.found)
    throw run_error(no_distance_reason(lo, hi, fitting_coefs_eigv1, fitting_coefs_eigv2));

  const double distance = std::sqrt(best.squared_distance);
  g = distance / 2.0;

  write_free_line(std::cout,
                  {"  The minimum distance is ", distance, " at x1=", best.x1, ", x2=", best.x2});
  write_free_line(std::cout, {"  Hence    g = ", g});

  for (double x : {best.x1, best.x2}) {
    if (at_limit(x, lo) || at_limit(x, hi)) {
      write_free_line(std::cout, {" WARNING: The h for the calculation of g is at the limit of the "
                                  "range given for h. "});
      write_free_line(std::cout, {" Include larger ranges of h in the eigenvalue files "
                                  "(eigenvalue1.dat, ...) for . "});
      write_free_line(std::cout, {" better accuracy."});
      write_free_line(std::cout, {});
    }
  }
}

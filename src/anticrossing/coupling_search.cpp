/*
 * Estimates the coupling g of two fitted polynomial curves as half the distance between their
 * closest points in the (h, E) plane. The ends of the sampled h range and a normalized grid size
 * go to the closest-pair search, and its result becomes a record holding the distance, g and flags
 * for points near an end of the range. Searching and printing are separate steps, joined by the
 * stage function at the end. A further check compares g with half the smallest vertical gap and
 * warns when the two disagree.
 */
#include "anticrossing/coupling_search.h"

#include <cmath>
#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

#include "anticrossing/closest_pair_search.h"
#include "anticrossing/vertical_gap.h"
#include "report/free_format.h"
#include "report/run_error.h"
#include "report/warnings.h"

// Applying this twice changes nothing, since 4097 is itself in range; find_g and estimate_coupling
// rely on that, as both call it. For example 99 gives 4097, while 100 stays 100.
int grid_size(int nintervals) {
  if (nintervals < 100 || nintervals > 99999999) return 4097;
  return nintervals;
}

bool at_limit(double x, double limit) {
  const double tau = static_cast<double>(1e-4f);
  // The relative deviation from a limit of 0 is never small; there the deviation is absolute.
  if (limit == 0.0) return std::fabs(x) < tau;
  // The outer fabs makes the test work for negative limits too. With limit 5, x = 4.9996 deviates
  // by 8e-5 and counts as at the limit; x = 4.999 deviates by 2e-4 and does not.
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
  // The causes are tested from the inputs onward, so the last message is reached by elimination,
  // once range and coefficients are known to be finite.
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

coupling_estimate estimate_coupling(int npoints, int degree_g, int nintervals,
                                    const std::vector<double>& h,
                                    const std::vector<double>& fitting_coefs_eigv1,
                                    const std::vector<double>& fitting_coefs_eigv2) {
  coupling_estimate estimate;
  estimate.nintervals = grid_size(nintervals);

  // The test for npoints < 1 must come first: a negative count cast to size_t would become huge,
  // and h[npoints - 1] below needs at least one sample.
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

  // The ends are taken by position; h is neither sorted nor checked for order here.
  const double lo = h[0];
  const double hi = h[static_cast<std::size_t>(npoints) - 1u];
  estimate.pair =
      search_closest_pair(estimate.nintervals, lo, hi, fitting_coefs_eigv1, fitting_coefs_eigv2);
  if (!estimate.pair.found) {
    throw run_error(no_distance_reason(lo, hi, fitting_coefs_eigv1, fitting_coefs_eigv2));
  }
  estimate.distance = std::sqrt(estimate.pair.squared_distance);
  estimate.g = estimate.distance / 2.0;
  estimate.x1_at_limit = at_limit(estimate.pair.x1, lo) || at_limit(estimate.pair.x1, hi);
  estimate.x2_at_limit = at_limit(estimate.pair.x2, lo) || at_limit(estimate.pair.x2, hi);
  return estimate;
}

void print_coupling_report(std::ostream& out, const coupling_estimate& estimate) {
  write_free_line(out, {"  The minimum distance is ", estimate.distance, " at x1=",
                        estimate.pair.x1, ", x2=", estimate.pair.x2});
  write_free_line(out, {"  Hence    g = ", estimate.g});
  // The block names neither point, so it appears twice when both flags are set.
  for (const bool at_a_limit : {estimate.x1_at_limit, estimate.x2_at_limit}) {
    if (!at_a_limit) continue;
    write_free_line(out, {" WARNING: The h for the calculation of g is at the limit of the "
                          "range given for h. "});
    write_free_line(out, {" Include larger ranges of h in the eigenvalue files "
                          "(eigenvalue1.dat, ...) for . "});
    write_free_line(out, {" better accuracy."});
    write_free_line(out, {});
  }
}

void warn_if_distance_mixes_units(const std::vector<double>& fitting_coefs_eigv1,
                                  const std::vector<double>& fitting_coefs_eigv2, double lo,
                                  double hi, double g) {
  const vertical_gap vertical =
      smallest_vertical_gap(fitting_coefs_eigv1, fitting_coefs_eigv2, lo, hi);
  const double half = vertical.gap / 2.0;
  // Written as a negated comparison so that a NaN on either side returns silently. For parallel
  // lines of slope 1 with vertical gap 2, the distance is 1.414 and g = 0.707; half the gap is 1,
  // above 0.714, so the warning is given.
  if (!(half > 1.01 * g)) return;
  warn("the searched g = " + free_number(g) +
       " is half the distance of the closest pair of the fits in the (h, E) plane, but half their "
       "smallest vertical gap is " + free_number(half) + " (at h = " + free_number(vertical.h) +
       "): the closest pair is not vertical, so the distance mixes the units of h and E; "
       "anticrossing-model fits the two-level model for g");
}

void find_g(int npoints, int degree_g, int& nintervals, const std::vector<double>& h,
            const std::vector<double>& fitting_coefs_eigv1,
            const std::vector<double>& fitting_coefs_eigv2, double& g) {
  // The caller's nintervals is replaced before the search, so it stays changed even if
  // estimate_coupling throws, whereas g is then left untouched.
  nintervals = grid_size(nintervals);
  const coupling_estimate estimate =
      estimate_coupling(npoints, degree_g, nintervals, h, fitting_coefs_eigv1, fitting_coefs_eigv2);
  g = estimate.g;
  print_coupling_report(std::cout, estimate);
}

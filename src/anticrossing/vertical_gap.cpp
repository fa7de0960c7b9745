#include "anticrossing/vertical_gap.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_poly.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/polynomial.h"

namespace {

// The real parts of the roots of the polynomial `c` (constant term first) whose imaginary part
// is small against their size; the highest zero coefficients are dropped first.
std::vector<double> real_roots(std::vector<double> c) {
  while (!c.empty() && c.back() == 0.0) c.pop_back();
  std::vector<double> roots;
  if (c.size() < 2) return roots;
  if (c.size() == 2) {
    roots.push_back(-c[0] / c[1]);
    return roots;
  }
  const std::size_t degree = c.size() - 1;
  std::vector<double> z(2 * degree);
  gsl_poly_complex_workspace* w = gsl_poly_complex_workspace_alloc(c.size());
  // GSL's default handler aborts the process; a failure here only means no roots to look at.
  gsl_error_handler_t* previous = gsl_set_error_handler_off();
  const int status = gsl_poly_complex_solve(c.data(), c.size(), w, z.data());
  gsl_set_error_handler(previous);
  gsl_poly_complex_workspace_free(w);
  if (status != GSL_SUCCESS) return roots;
  for (std::size_t k = 0; k < degree; ++k) {
    const double re = z[2 * k], im = z[2 * k + 1];
    // A double root of a nearly touching gap comes out as a pair with a small imaginary part.
    if (std::fabs(im) <= 1e-6 * (1.0 + std::fabs(re))) roots.push_back(re);
  }
  return roots;
}

}  // namespace

vertical_gap smallest_vertical_gap(const std::vector<double>& c1, const std::vector<double>& c2,
                                   double lo, double hi) {
  const double a = std::min(lo, hi), b = std::max(lo, hi);
  std::vector<double> difference(std::max(c1.size(), c2.size()), 0.0);
  for (std::size_t k = 0; k < c1.size(); ++k) difference[k] += c1[k];
  for (std::size_t k = 0; k < c2.size(); ++k) difference[k] -= c2[k];
  std::vector<double> derivative;
  for (std::size_t k = 1; k < difference.size(); ++k) {
    derivative.push_back(static_cast<double>(k) * difference[k]);
  }

  std::vector<double> places = {lo, hi};
  for (const std::vector<double>* p : {&difference, &derivative}) {
    bool finite = true;
    for (double v : *p) finite = finite && std::isfinite(v);
    if (!finite) continue;
    for (double r : real_roots(*p)) {
      if (r > a && r < b) places.push_back(r);
    }
  }
  vertical_gap best{std::numeric_limits<double>::infinity(), lo};
  bool any = false;
  for (double h : places) {
    const double gap = std::fabs(polynomial_value(c1, h) - polynomial_value(c2, h));
    if (std::isnan(gap)) continue;
    if (!any || gap < best.gap) best = {gap, h};
    any = true;
  }
  if (!any) best = {std::numeric_limits<double>::quiet_NaN(), lo};
  return best;
}

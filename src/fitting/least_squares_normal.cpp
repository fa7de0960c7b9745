#include "fitting/least_squares_normal.h"

#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

#include "report/field_layout.h"
#include "report/free_format.h"
#include "numerics/polynomial.h"
#include "report/run_error.h"

// The work arrays are sized by the degree, each to exactly the entries it uses, so any number
// of points is safe. A degree below 0 makes every array empty: no equations, no coefficients,
// and Horner's scheme over no coefficients gives 0 at every point. With no points (npoints < 1)
// the sums are 0 and N(0, 0) is npoints, so the coefficients come out as the divisions by zero
// give them (NaN for npoints = 0) and are printed; the table has no rows and yfit is not
// touched.
void least_squares_normal(int npoints, const std::vector<double>& h, const std::vector<double>& y,
                          int degree, std::vector<double>& yfit) {
  const std::size_t n = npoints > 0 ? static_cast<std::size_t>(npoints) : 0u;
  if (h.size() < n || y.size() < n || yfit.size() < n) {
    throw run_error("internal error: the arrays of the normal-equations fit are smaller than "
                    "its " + std::to_string(npoints) + " points");
  }
  // Indices 0 to d are the powers 0 to degree; d + 1 = 0 entries when degree < 0.
  const std::size_t ncoefs = degree >= 0 ? static_cast<std::size_t>(degree) + 1 : 0u;
  const std::size_t d = ncoefs > 0 ? ncoefs - 1 : 0u;  // the degree, when there is one
  const std::size_t npowers = ncoefs > 0 ? 2 * d + 1 : 0u;  // S(0) unused, S(1) to S(2 d)

  std::vector<double> coefs(ncoefs);                // A(k), k = 0 to degree
  std::vector<double> normal_rhs(ncoefs);           // R(j), j = 0 to degree
  std::vector<double> normal_matrix(ncoefs * ncoefs);  // N(j, k) at j * ncoefs + k
  std::vector<double> power_sums(npowers);          // S(p), p = 1 to 2 degree
  std::vector<double> power_sums_y(ncoefs);         // T(p), p = 1 to degree

  if (ncoefs > 0) {
    for (std::size_t p = 1; p <= 2 * d; ++p) {
      double sum = 0.0;
      for (std::size_t i = 0; i < n; ++i) sum = sum + integer_power(h[i], static_cast<int>(p));
      power_sums[p] = sum;
    }
    double ysum = 0.0;
    for (std::size_t i = 0; i < n; ++i) ysum = ysum + y[i];
    for (std::size_t p = 1; p <= d; ++p) {
      double sum = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        sum = sum + integer_power(h[i], static_cast<int>(p)) * y[i];
      }
      power_sums_y[p] = sum;
    }

    auto N = [&](std::size_t j, std::size_t k) -> double& {
      return normal_matrix[j * ncoefs + k];
    };
    for (std::size_t j = 0; j <= d; ++j) {
      for (std::size_t k = 0; k <= d; ++k) {
        N(j, k) = (j == 0 && k == 0) ? static_cast<double>(npoints) : power_sums[j + k];
      }
    }
    normal_rhs[0] = ysum;
    for (std::size_t j = 1; j <= d; ++j) normal_rhs[j] = power_sums_y[j];

    // Gaussian elimination without pivoting and without a test of the pivot.
    for (std::size_t k = 0; k < d; ++k) {
      for (std::size_t j = k + 1; j <= d; ++j) {
        const double f = N(j, k) / N(k, k);
        normal_rhs[j] = normal_rhs[j] - f * normal_rhs[k];
        for (std::size_t l = k + 1; l <= d; ++l) N(j, l) = N(j, l) - f * N(k, l);
      }
    }

    // Back substitution.
    coefs[d] = normal_rhs[d] / N(d, d);
    for (std::size_t j = d; j-- > 0;) {
      double s = 0.0;
      for (std::size_t l = j + 1; l <= d; ++l) s = s + coefs[l] * N(j, l);
      coefs[j] = (normal_rhs[j] - s) / N(j, j);
    }
  }

  std::ostream& out = std::cout;
  write_free_line(out, {" "});
  out << "  Polynomial approximation of degree " << integer_field(degree, 2) << " ("
      << integer_field(npoints, 2) << " points)\n\n";
  write_free_line(out, {" Coefficients of polynomial:"});
  for (std::size_t k = 0; k < ncoefs; ++k) {
    out << "    A(" << integer_field(static_cast<long long>(k), 4) << ") = "
        << fixed_field(coefs[k], 15, 9) << '\n';
  }
  write_free_line(out, {" "});
  write_free_line(out, {" Approximated function:"});
  write_free_line(out, {"       X           Y  "});
  for (std::size_t i = 0; i < n; ++i) {
    double v = 0.0;
    for (std::size_t k = ncoefs; k-- > 0;) v = h[i] * v + coefs[k];
    out << fixed_field(h[i], 12, 6) << fixed_field(v, 12, 6) << '\n';
    yfit[i] = v;
  }
  write_free_line(out, {" "});
  write_free_line(out, {" "});
}

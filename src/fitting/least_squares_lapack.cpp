/*
 * Fits a polynomial in h to the samples y with LAPACK's dgels and measures the fit by R-squared.
 * fit_polynomial_lapack does the work for two callers: fit_polynomial returns everything in a
 * struct and prints nothing, while least_squares_lapack fills the caller's arrays, warns about
 * rank deficiency and prints R-squared. Counts are tested before array sizes, and both before
 * dgels is called. A positive INFO is passed back as a result; unusable counts or arrays throw.
 */
#include "fitting/least_squares_lapack.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

#include "numerics/lapack.h"
#include "report/free_format.h"
#include "numerics/polynomial.h"
#include "report/run_error.h"
#include "report/warnings.h"

namespace {

// The limits of the fit, tested before dgels sees its arguments: reference LAPACK stops the
// whole process, with a success status, when it meets an illegal argument. Returns the
// workspace length 4 * npoints * (degree + 1).
int checked_workspace_length(int npoints, int degree) {
  if (degree < 0) {
    throw run_error("PolynomialDegreeg = " + std::to_string(degree) +
                    " is negative: the degree of the fitted polynomials must be 0 or more");
  }
  if (npoints < 1) {
    throw run_error("Nh = " + std::to_string(npoints) + ": the fit needs at least one sample");
  }
  // Widened before adding 1, since a degree of INT_MAX would overflow an int. Degree 3 gives 4
  // coefficients and so needs 4 samples.
  const long long ncoefs = static_cast<long long>(degree) + 1;
  if (npoints < ncoefs) {
    throw run_error("PolynomialDegreeg = " + std::to_string(degree) + " needs at least " +
                    std::to_string(ncoefs) + " samples, but Nh = " + std::to_string(npoints));
  }
  // Both factors are at most INT_MAX here, so the product stays below 2^64.
  const unsigned long long lwork = 4ull * static_cast<unsigned long long>(npoints) *
                                   static_cast<unsigned long long>(ncoefs);
  // dgels takes the length as a 32-bit int. For 201 samples and degree 4 it is 4 x 201 x 5 = 4020,
  // well above the minimum of twice the number of coefficients.
  if (lwork > static_cast<unsigned long long>(INT_MAX)) {
    throw run_error("PolynomialDegreeg = " + std::to_string(degree) + " and Nh = " +
                    std::to_string(npoints) +
                    " need a fit workspace of 4 x Nh x (PolynomialDegreeg + 1) = " +
                    std::to_string(lwork) + " doubles, more than the largest length LAPACK " +
                    "accepts (" + std::to_string(INT_MAX) + ")");
  }
  return static_cast<int>(lwork);
}

// The arrays handed in must hold what the counts promise; anything else is a fault of the
// caller, not of the data.
void check_array_sizes(int npoints, const std::vector<double>& h, const std::vector<double>& y,
                       int degree, const std::vector<double>& coefs,
                       const std::vector<double>& yfit) {
  // Relies on checked_workspace_length having run first: a negative count would turn into a huge
  // unsigned number here.
  const std::size_t n = static_cast<std::size_t>(npoints);
  const std::size_t ncoefs = static_cast<std::size_t>(degree) + 1;
  if (h.size() < n || y.size() < n || yfit.size() < n || coefs.size() < ncoefs) {
    throw run_error("internal error: the arrays of the fit are smaller than Nh = " +
                    std::to_string(npoints) + " and PolynomialDegreeg = " +
                    std::to_string(degree) + " require");
  }
}

}  // namespace

// Fills coefs and yfit and returns dgels' INFO, 0 or positive. coefs[k] belongs to the power k of
// h, the constant term first.
int fit_polynomial_lapack(int npoints, const std::vector<double>& h, const std::vector<double>& y,
                          int degree, std::vector<double>& coefs, std::vector<double>& yfit) {
  const int lwork = checked_workspace_length(npoints, degree);
  check_array_sizes(npoints, h, y, degree, coefs, yfit);
  const int ncoefs = degree + 1;
  const std::size_t rows = static_cast<std::size_t>(npoints);

  std::vector<double> a(rows * static_cast<std::size_t>(ncoefs));
  std::vector<double> b(rows);
  std::vector<double> work(static_cast<std::size_t>(lwork));

  // The design matrix, column after column: a(i, j) = h(i)^(j-1).
  for (std::size_t i = 0; i < rows; ++i) {
    for (int j = 0; j < ncoefs; ++j) {
      // Each column takes npoints consecutive places: with 3 samples, row 1 of column 2 (both from
      // 0) is element 2 x 3 + 1 = 7.
      a[static_cast<std::size_t>(j) * rows + i] = integer_power(h[i], j);
    }
  }
  // dgels overwrites its right-hand side with the solution, so it works on a copy and y stays as
  // given.
  for (std::size_t i = 0; i < rows; ++i) b[i] = y[i];

  // npoints serves as both leading dimensions; that is long enough for b because there are at
  // least as many samples as coefficients.
  const int info = lapack::dgels(npoints, ncoefs, a.data(), npoints, b.data(), npoints,
                                work.data(), lwork);
  // A positive INFO does not stop here: the coefficients are then whatever b holds, and the caller
  // learns of it from the return value.
  if (info < 0) {
    throw run_error("internal error: dgels rejected argument " + std::to_string(-info));
  }

  for (int k = 0; k < ncoefs; ++k) {
    coefs[static_cast<std::size_t>(k)] = b[static_cast<std::size_t>(k)];
  }

  // The fitted values from the solution and fresh powers of h (a holds the factorisation now).
  for (std::size_t i = 0; i < rows; ++i) {
    double sum = 0.0;
    for (int j = 0; j < ncoefs; ++j) {
      sum = sum + b[static_cast<std::size_t>(j)] * integer_power(h[i], j);
    }
    yfit[i] = sum;
  }
  return info;
}

// One minus the squared residuals over the squared deviations from the mean. For y = 1, 2, 3 and
// yfit = 1, 2, 4 the mean is 2, total is 2, residual is 1 and the result 0.5. The y values must
// vary, as total is the divisor.
double rsquared_of(int npoints, const std::vector<double>& y, const std::vector<double>& yfit) {
  const std::size_t n = npoints > 0 ? static_cast<std::size_t>(npoints) : 0u;
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum = sum + y[i];
  const double mean = sum / static_cast<double>(npoints);
  double total = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double deviation = y[i] - mean;
    total = total + deviation * deviation;
  }
  double residual = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double deviation = y[i] - yfit[i];
    residual = residual + deviation * deviation;
  }
  return 1.0 - residual / total;
}

polynomial_fit fit_polynomial(int npoints, const std::vector<double>& h,
                              const std::vector<double>& y, int degree) {
  polynomial_fit fit;
  // A negative degree or count gives an empty array, so that the call below reports it with its
  // own message.
  fit.coefs.assign(degree >= 0 ? static_cast<std::size_t>(degree) + 1 : 0u, 0.0);
  fit.yfit.assign(npoints > 0 ? static_cast<std::size_t>(npoints) : 0u, 0.0);
  fit.rank_deficiency = fit_polynomial_lapack(npoints, h, y, degree, fit.coefs, fit.yfit);
  fit.rsquared = rsquared_of(npoints, y, fit.yfit);
  return fit;
}

// Works on a sorted copy, since std::unique drops only neighbouring repeats and h must keep its
// file order: 3, 1, 3 gives 2.
int distinct_values(int npoints, const std::vector<double>& h) {
  std::vector<double> sorted(h.begin(), h.begin() + (npoints > 0 ? npoints : 0));
  std::sort(sorted.begin(), sorted.end());
  return static_cast<int>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
}

void warn_if_rank_deficient(int rank_deficiency, int degree, int npoints,
                            const std::vector<double>& h) {
  // Not an error: the run goes on with what dgels left, but the user should know.
  const int distinct = distinct_values(npoints, h);
  // Both signs are tested because rounding can leave a tiny non-zero diagonal element, and so INFO
  // = 0, although h has too few distinct values. With h = 1, 1, 2 and degree 2 there are 2 values
  // for 3 coefficients.
  if (rank_deficiency <= 0 && distinct > degree) return;
  std::string why = rank_deficiency > 0 ? "INFO = " + std::to_string(rank_deficiency) : "";
  if (distinct <= degree) {
    if (!why.empty()) why += "; ";
    why += "only " + std::to_string(distinct) + " distinct values of h for " +
           std::to_string(degree + 1) + " coefficients";
  }
  warn("the fit of degree " + std::to_string(degree) + " is rank-deficient (" + why +
       "): its coefficients are not meaningful; give more distinct values of h (rescale h to "
       "whole steps) or lower PolynomialDegreeg");
}

void least_squares_lapack(int npoints, const std::vector<double>& h, const std::vector<double>& y,
                          int degree, std::vector<double>& coefs, std::vector<double>& yfit,
                          double& rsquared) {
  // The fit runs while the arguments are evaluated, so when it throws, neither the warning nor the
  // R-squared line appears.
  warn_if_rank_deficient(fit_polynomial_lapack(npoints, h, y, degree, coefs, yfit), degree,
                         npoints, h);
  calculate_rsquared(npoints, y, yfit, rsquared);
}

// Keeps the printing apart from rsquared_of, which fit_polynomial uses silently.
void calculate_rsquared(int npoints, const std::vector<double>& y, const std::vector<double>& yfit,
                        double& rsquared) {
  rsquared = rsquared_of(npoints, y, yfit);
  write_free_line(std::cout, {"  R-squared = ", rsquared});
}

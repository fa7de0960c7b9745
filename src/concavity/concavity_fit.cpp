#include "concavity/concavity_fit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "numerics/lapack.h"
#include "report/free_format.h"
#include "numerics/polynomial.h"
#include "report/run_error.h"

namespace {

// "1 sample" or "5 samples".
std::string count_of(std::size_t n, const std::string& singular, const std::string& plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

[[noreturn]] void lapack_failure(const std::string& routine, int info,
                                 const std::string& curve_name) {
  throw run_error("internal error: LAPACK " + routine + " returned INFO = " +
                  std::to_string(info) + " in the concavity fit of " + curve_name);
}

// The best workspace length that a LAPACK query left in work[0], at least `minimum`.
int workspace_length(double queried, int minimum) {
  if (!(queried >= static_cast<double>(minimum))) return minimum;
  if (queried >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(queried);
}

// The checks on the samples, in the order the messages are most useful in.
void check_samples(const std::vector<double>& h, const std::vector<double>& y, int degree,
                   const std::string& curve_name) {
  check_concavity_degree(degree);
  if (h.size() != y.size()) {
    throw run_error("internal error: " + curve_name + " gives " + std::to_string(h.size()) +
                    " values of h but " + std::to_string(y.size()) + " values of the curve");
  }
  const std::size_t n = h.size();
  const std::size_t needed = static_cast<std::size_t>(degree) + 2;
  if (n < needed) {
    throw run_error(curve_name + " holds " + count_of(n, "sample", "samples") +
                    ", too few for PolynomialDegreeConcavity = " + std::to_string(degree) +
                    ": the concavity fit needs at least " + std::to_string(needed) +
                    " (the degree + 2)");
  }
  if (n > static_cast<std::size_t>(INT_MAX)) {
    throw run_error(curve_name + " holds " + std::to_string(n) +
                    " samples, more than LAPACK can take (" + std::to_string(INT_MAX) + ")");
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(h[i])) {
      throw run_error(curve_name + ": h = " + free_number(h[i]) + " at sample " +
                      std::to_string(i + 1) + " is not finite");
    }
  }
}

}  // namespace

void check_concavity_degree(int degree) {
  if (degree < 0) {
    throw run_error("PolynomialDegreeConcavity = " + std::to_string(degree) +
                    " is negative: the degree of the concavity fit must be 0 or more");
  }
}

concavity_fit fit_concavity(const std::vector<double>& h, const std::vector<double>& y,
                            int degree, const std::string& curve_name) {
  check_samples(h, y, degree, curve_name);
  const std::size_t n = h.size();
  const int m = static_cast<int>(n);
  const int ncoefs = degree + 1;
  const std::size_t nc = static_cast<std::size_t>(ncoefs);

  // The window and the scaled variable.
  const auto [low, high] = std::minmax_element(h.begin(), h.end());
  const double hmin = *low;
  const double hmax = *high;
  concavity_fit fit;
  fit.degree = degree;
  fit.npoints = m;
  fit.h_min = hmin;
  fit.h_max = hmax;
  fit.h_mid = (hmax + hmin) / 2.0;
  fit.h_half = (hmax - hmin) / 2.0;
  if (fit.h_half == 0.0) {
    throw run_error(curve_name + ": every sample has h = " + free_number(hmin) +
                    ": the concavity fit needs at least two different values of h");
  }
  if (!std::isfinite(fit.h_half) || !std::isfinite(fit.h_mid)) {
    throw run_error(curve_name + ": the range of h from " + free_number(hmin) + " to " +
                    free_number(hmax) + " is too wide for the concavity fit");
  }
  {
    std::vector<double> sorted(h);
    std::sort(sorted.begin(), sorted.end());
    const std::size_t distinct = static_cast<std::size_t>(
        std::unique(sorted.begin(), sorted.end()) - sorted.begin());
    if (distinct < nc) {
      throw run_error(curve_name + ": only " + std::to_string(distinct) +
                      " different values of h, too few for PolynomialDegreeConcavity = " +
                      std::to_string(degree) + ": the concavity fit needs at least " +
                      std::to_string(nc) + " (the degree + 1)");
    }
  }

  // The design matrix, column after column: a(i, k) = x_i^k.
  std::vector<double> a(n * nc);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = (h[i] - fit.h_mid) / fit.h_half;
    for (std::size_t k = 0; k < nc; ++k) a[k * n + i] = integer_power(x, static_cast<int>(k));
  }
  std::vector<double> qty(y);  // becomes Q^T y
  std::vector<double> tau(nc);

  // A = Q R.
  double query = 0.0;
  int info = lapack::dgeqrf(m, ncoefs, a.data(), m, tau.data(), &query, -1);
  if (info != 0) lapack_failure("dgeqrf", info, curve_name);
  std::vector<double> work(static_cast<std::size_t>(workspace_length(query, ncoefs)));
  info = lapack::dgeqrf(m, ncoefs, a.data(), m, tau.data(), work.data(),
                                  static_cast<int>(work.size()));
  if (info != 0) lapack_failure("dgeqrf", info, curve_name);

  // Q^T y: its first p + 1 elements give the coefficients, the rest the residual.
  info = lapack::dormqr_left_transposed(m, 1, ncoefs, a.data(), m, tau.data(),
                                                  qty.data(), m, &query, -1);
  if (info != 0) lapack_failure("dormqr", info, curve_name);
  work.assign(static_cast<std::size_t>(workspace_length(query, 1)), 0.0);
  info = lapack::dormqr_left_transposed(m, 1, ncoefs, a.data(), m, tau.data(),
                                                  qty.data(), m, work.data(),
                                                  static_cast<int>(work.size()));
  if (info != 0) lapack_failure("dormqr", info, curve_name);

  double rss = 0.0;
  for (std::size_t i = nc; i < n; ++i) rss = rss + qty[i] * qty[i];

  // R c = (Q^T y)(1 .. p + 1).
  info = lapack::dtrtrs_upper(ncoefs, a.data(), m, qty.data(), m);
  if (info > 0) {
    throw run_error(curve_name + ": the concavity fit is singular (diagonal element " +
                    std::to_string(info) + " of its triangular factor is zero)");
  }
  if (info != 0) lapack_failure("dtrtrs", info, curve_name);
  fit.coefs.assign(qty.begin(), qty.begin() + static_cast<std::ptrdiff_t>(nc));

  // R^-1, from the upper triangle of the factorisation.
  fit.r_inverse.assign(nc * nc, 0.0);
  for (std::size_t j = 0; j < nc; ++j) {
    for (std::size_t i = 0; i <= j; ++i) fit.r_inverse[j * nc + i] = a[j * n + i];
  }
  info = lapack::dtrtri_upper(ncoefs, fit.r_inverse.data(), ncoefs);
  if (info > 0) {
    throw run_error(curve_name + ": the concavity fit is singular (diagonal element " +
                    std::to_string(info) + " of its triangular factor is zero)");
  }
  if (info != 0) lapack_failure("dtrtri", info, curve_name);

  // s^2 and the covariance s^2 R^-1 R^-T.
  fit.rss = rss;
  fit.residual_variance = rss / static_cast<double>(n - nc);
  fit.covariance.assign(nc * nc, 0.0);
  for (std::size_t j = 0; j < nc; ++j) {
    for (std::size_t i = 0; i < nc; ++i) {
      // (R^-1 R^-T)(i, j) = sum over l of R^-1(i, l) R^-1(j, l); R^-1 is zero below its
      // diagonal, so only l >= max(i, j) counts.
      double sum = 0.0;
      for (std::size_t l = std::max(i, j); l < nc; ++l) {
        sum = sum + fit.r_inverse[l * nc + i] * fit.r_inverse[l * nc + j];
      }
      fit.covariance[j * nc + i] = fit.residual_variance * sum;
    }
  }

  // R-squared against the sum of squares about the mean (two passes).
  double mean = 0.0;
  for (std::size_t i = 0; i < n; ++i) mean = mean + y[i];
  mean = mean / static_cast<double>(n);
  double tss = 0.0;
  for (std::size_t i = 0; i < n; ++i) tss = tss + (y[i] - mean) * (y[i] - mean);
  fit.rsquared = 1.0 - rss / tss;
  return fit;
}

concavity_point evaluate_concavity(const concavity_fit& fit, double h) {
  const std::size_t nc = fit.coefs.size();
  const double x = (h - fit.h_mid) / fit.h_half;
  const double h_half_squared = fit.h_half * fit.h_half;

  concavity_point point;
  point.h = h;
  point.fitted = polynomial_value(fit.coefs, x);

  // dy/dx and d2y/dx2 as running sums, like the value.
  double dydx = 0.0;
  double d2ydx2 = 0.0;
  for (std::size_t k = 1; k < nc; ++k) {
    const double dk = static_cast<double>(k);
    dydx = dydx + dk * integer_power(x, static_cast<int>(k - 1)) * fit.coefs[k];
  }
  for (std::size_t k = 2; k < nc; ++k) {
    const double dk = static_cast<double>(k);
    d2ydx2 = d2ydx2 + dk * (dk - 1.0) * integer_power(x, static_cast<int>(k - 2)) * fit.coefs[k];
  }
  point.slope = dydx / fit.h_half;
  point.concavity = d2ydx2 / h_half_squared;

  // The gradient of d2y/dh2 with respect to the coefficients is g = gx / h_half^2 with
  // gx_k = k (k - 1) x^(k - 2); g^T Cov g = s^2 |R^-T g|^2, and (R^-T gx)_j is the sum over
  // l <= j of R^-1(l, j) gx_l.
  std::vector<double> gx(nc, 0.0);
  for (std::size_t k = 2; k < nc; ++k) {
    const double dk = static_cast<double>(k);
    gx[k] = dk * (dk - 1.0) * integer_power(x, static_cast<int>(k - 2));
  }
  double norm_squared = 0.0;
  for (std::size_t j = 0; j < nc; ++j) {
    double u = 0.0;
    for (std::size_t l = 0; l <= j; ++l) u = u + fit.r_inverse[j * nc + l] * gx[l];
    norm_squared = norm_squared + u * u;
  }
  point.sigma = std::sqrt(fit.residual_variance * norm_squared) / h_half_squared;
  return point;
}

std::string concavity_verdict(double concavity, double sigma) {
  if (std::isnan(concavity) || std::isnan(sigma)) return "undetermined (NaN)";
  const char* sign = concavity > 0.0 ? "concave up" : "concave down";
  if (sigma == 0.0) {
    if (concavity == 0.0) return "no concavity, exact fit (zero uncertainty)";
    return std::string(sign) + ", exact fit (zero uncertainty)";
  }
  // The decision is taken on t as shown, to one decimal, so that "2.0 sigma" is always
  // significant and "1.9 sigma" never.
  double t = std::fabs(concavity) / sigma;
  if (std::isnan(t)) return "undetermined (NaN)";
  char text[64];
  if (t < 1.0e4) {
    t = std::round(t * 10.0) / 10.0;
    std::snprintf(text, sizeof text, "%.1f", t);
  } else {
    std::snprintf(text, sizeof text, "%.1e", t);
  }
  if (t < 2.0) return std::string("not significant (") + text + " sigma)";
  return std::string(sign) + ", " + text + " sigma";
}

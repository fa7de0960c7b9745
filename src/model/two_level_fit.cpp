#include "model/two_level_fit.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "numerics/lapack.h"
#include "numerics/polynomial.h"
#include "report/free_format.h"
#include "report/run_error.h"

namespace {

const std::string upper_file = "eigenvalue1.dat";
const std::string lower_file = "eigenvalue2.dat";
const std::string both_files = "eigenvalue1.dat and eigenvalue2.dat";

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// The nonlinear fit has converged when a step moves every parameter by no more than this part
// of its value, or by no more than step_floor in the units of the normalised gap (about the
// rounding of the gap itself).
constexpr double step_tolerance = 1.0e-12;
constexpr double step_floor = 1.0e-15;

// The grid on which q is searched for sign changes and the gap for its smallest value: 1024
// intervals of x over [-1, 1] (x_j = -1 + j / 512 exactly). Two crossings closer than one
// interval (1/1024 of the range of h) are taken for none.
constexpr int grid_intervals = 1024;

// "1 sample" or "5 samples".
std::string count_of(std::size_t n, const std::string& singular, const std::string& plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

[[noreturn]] void lapack_failure(const std::string& routine, int info) {
  throw run_error("internal error: LAPACK " + routine + " returned INFO = " +
                  std::to_string(info) + " in the model fit of " + both_files);
}

[[noreturn]] void gsl_failure(const std::string& routine, int status) {
  throw run_error("internal error: GSL " + routine + " failed (" + gsl_strerror(status) +
                  ") in the model fit of " + both_files);
}

// The best workspace length that a LAPACK query left in work[0], at least `minimum`.
int workspace_length(double queried, int minimum) {
  if (!(queried >= static_cast<double>(minimum))) return minimum;
  if (queried >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(queried);
}

// d^m/dx^m of x^k: k (k - 1) ... (k - m + 1) x^(k - m), zero for k < m.
double power_derivative(std::size_t k, int m, double x) {
  const std::size_t order = static_cast<std::size_t>(m);
  if (k < order) return 0.0;
  double factor = 1.0;
  for (std::size_t j = 0; j < order; ++j) factor = factor * static_cast<double>(k - j);
  return factor * integer_power(x, static_cast<int>(k - order));
}

// d^m/dx^m of the polynomial with coefficients c at x, as the running sum over k in order.
double polynomial_derivative(const std::vector<double>& c, int m, double x) {
  double sum = 0.0;
  for (std::size_t k = 0; k < c.size(); ++k) sum = sum + power_derivative(k, m, x) * c[k];
  return sum;
}

// v^T C v for the column-major m-by-m matrix C; never below 0 (rounding of a quadratic form of
// a covariance).
double quadratic_form(const std::vector<double>& c, const double* v, std::size_t m) {
  double total = 0.0;
  for (std::size_t j = 0; j < m; ++j) {
    double column = 0.0;
    for (std::size_t i = 0; i < m; ++i) column = column + c[j * m + i] * v[i];
    total = total + v[j] * column;
  }
  return total > 0.0 ? total : 0.0;
}

double quadratic_form(const std::vector<double>& c, const std::vector<double>& v) {
  return quadratic_form(c, v.data(), v.size());
}

// 1 - RSS / (sum of squares of y about its mean), the mean and the sum in two passes; NaN when
// y is constant to the rounding of its values, sum of squares at most n (4 epsilon max |y|)^2
// (as the sum E1 + E2 of a symmetric anticrossing is), where the ratio would only compare
// roundings.
double r_squared(const std::vector<double>& y, double rss) {
  double mean = 0.0, largest = 0.0;
  for (double v : y) {
    mean = mean + v;
    largest = std::max(largest, std::fabs(v));
  }
  mean = mean / static_cast<double>(y.size());
  double tss = 0.0;
  for (double v : y) tss = tss + (v - mean) * (v - mean);
  const double rounding = 4.0 * std::numeric_limits<double>::epsilon() * largest;
  if (tss <= static_cast<double>(y.size()) * rounding * rounding) return not_a_number;
  return 1.0 - rss / tss;
}

model_fit_quality quality_of(const std::vector<double>& y, double rss, std::size_t nparameters) {
  model_fit_quality quality;
  quality.rss = rss;
  quality.residual_variance = rss / static_cast<double>(y.size() - nparameters);
  quality.rms_residual = std::sqrt(rss / static_cast<double>(y.size()));
  quality.rsquared = r_squared(y, rss);
  return quality;
}

// --- the checks on the samples ---------------------------------------------------------------

void check_samples(const std::vector<double>& h, const std::vector<double>& e_upper,
                   const std::vector<double>& e_lower, int degree, int max_iterations) {
  check_model_degree(degree);
  if (h.size() != e_upper.size() || h.size() != e_lower.size()) {
    throw run_error("internal error: the model fit is given " + std::to_string(h.size()) +
                    " values of h, " + std::to_string(e_upper.size()) + " of " + upper_file +
                    " and " + std::to_string(e_lower.size()) + " of " + lower_file);
  }
  if (max_iterations < 1) {
    throw run_error("internal error: the model fit is allowed " + std::to_string(max_iterations) +
                    " iterations");
  }
  const std::size_t n = h.size();
  const std::size_t needed = static_cast<std::size_t>(degree) + 3;
  if (n < needed) {
    throw run_error(both_files + " hold " + count_of(n, "sample", "samples") +
                    ", too few for PolynomialDegreeModel = " + std::to_string(degree) +
                    ": the model fit needs at least " + std::to_string(needed) +
                    " (the degree + 3)");
  }
  if (n > static_cast<std::size_t>(INT_MAX)) {
    throw run_error(both_files + " hold " + std::to_string(n) +
                    " samples, more than LAPACK can take (" + std::to_string(INT_MAX) + ")");
  }
  for (std::size_t i = 0; i < n; ++i) {
    const auto sample = [i] { return " at sample " + std::to_string(i + 1) + " is not finite"; };
    if (!std::isfinite(h[i])) {
      throw run_error(upper_file + ": h = " + free_number(h[i]) + sample());
    }
    if (!std::isfinite(e_upper[i])) {
      throw run_error(upper_file + ": the eigenvalue " + free_number(e_upper[i]) + sample());
    }
    if (!std::isfinite(e_lower[i])) {
      throw run_error(lower_file + ": the eigenvalue " + free_number(e_lower[i]) + sample());
    }
    if (!std::isfinite(e_upper[i] + e_lower[i]) || !std::isfinite(e_upper[i] - e_lower[i])) {
      throw run_error(both_files + ": the sum or the difference of the eigenvalues " +
                      free_number(e_upper[i]) + " and " + free_number(e_lower[i]) +
                      " at sample " + std::to_string(i + 1) + " overflows");
    }
  }
}

// --- linear least squares in the powers of x, by QR ------------------------------------------

// The QR factorisation A = Q R (dgeqrf) of the design matrix a(i, k) = x_i^k, k < ncoefs: the
// fit of the sum E1 + E2 and its covariance, and R for the orthogonal basis of q.
class power_design {
 public:
  // The design matrix of the samples x_i, x_i^k built by repeated multiplication.
  power_design(const std::vector<double>& x, std::size_t ncoefs)
      : n_(x.size()), nc_(ncoefs), a_(x.size() * ncoefs), tau_(ncoefs) {
    for (std::size_t i = 0; i < n_; ++i) {
      double power = 1.0;
      for (std::size_t k = 0; k < nc_; ++k) {
        a_[k * n_ + i] = power;
        power = power * x[i];
      }
    }
    double query = 0.0;
    int info = lapack::dgeqrf(m(), nc(), a_.data(), m(), tau_.data(), &query, -1);
    if (info != 0) lapack_failure("dgeqrf", info);
    std::vector<double> work(static_cast<std::size_t>(workspace_length(query, nc())));
    info = lapack::dgeqrf(m(), nc(), a_.data(), m(), tau_.data(), work.data(),
                          static_cast<int>(work.size()));
    if (info != 0) lapack_failure("dgeqrf", info);
  }

  // The coefficients c that minimise |y - A c| (Q^T y by dormqr, then R c = (Q^T y)(1 .. nc) by
  // dtrtrs); the residual sum of squares, from the rest of Q^T y, in `rss`.
  std::vector<double> solve(const std::vector<double>& y, double* rss) const {
    std::vector<double> qty(y);
    double query = 0.0;
    int info = lapack::dormqr_left_transposed(m(), 1, nc(), a_.data(), m(), tau_.data(),
                                              qty.data(), m(), &query, -1);
    if (info != 0) lapack_failure("dormqr", info);
    std::vector<double> work(static_cast<std::size_t>(workspace_length(query, 1)));
    info = lapack::dormqr_left_transposed(m(), 1, nc(), a_.data(), m(), tau_.data(), qty.data(),
                                          m(), work.data(), static_cast<int>(work.size()));
    if (info != 0) lapack_failure("dormqr", info);
    double sum = 0.0;
    for (std::size_t i = nc_; i < n_; ++i) sum = sum + qty[i] * qty[i];
    *rss = sum;
    info = lapack::dtrtrs_upper(nc(), a_.data(), m(), qty.data(), m());
    if (info > 0) singular(info);
    if (info != 0) lapack_failure("dtrtrs", info);
    qty.resize(nc_);
    return qty;
  }

  // R^-1 (dtrtri), column-major, zero below its diagonal.
  std::vector<double> r_inverse() const {
    std::vector<double> result(nc_ * nc_, 0.0);
    for (std::size_t j = 0; j < nc_; ++j) {
      for (std::size_t i = 0; i <= j; ++i) result[j * nc_ + i] = a_[j * n_ + i];
    }
    const int info = lapack::dtrtri_upper(nc(), result.data(), nc());
    if (info > 0) singular(info);
    if (info != 0) lapack_failure("dtrtri", info);
    return result;
  }

  // R b.
  std::vector<double> times_r(const std::vector<double>& b) const {
    std::vector<double> result(nc_, 0.0);
    for (std::size_t i = 0; i < nc_; ++i) {
      for (std::size_t j = i; j < nc_; ++j) result[i] = result[i] + a_[j * n_ + i] * b[j];
    }
    return result;
  }

  // The covariance variance * (R^T R)^-1 = variance * R^-1 R^-T, column-major.
  std::vector<double> covariance(double variance) const {
    const std::vector<double> r_inverse = this->r_inverse();
    std::vector<double> result(nc_ * nc_, 0.0);
    for (std::size_t j = 0; j < nc_; ++j) {
      for (std::size_t i = 0; i < nc_; ++i) {
        // R^-1 is zero below its diagonal: only l >= max(i, j) counts.
        double sum = 0.0;
        for (std::size_t l = std::max(i, j); l < nc_; ++l) {
          sum = sum + r_inverse[l * nc_ + i] * r_inverse[l * nc_ + j];
        }
        result[j * nc_ + i] = variance * sum;
      }
    }
    return result;
  }

 private:
  int m() const { return static_cast<int>(n_); }
  int nc() const { return static_cast<int>(nc_); }
  [[noreturn]] static void singular(int info) {
    throw run_error(both_files + ": the fit of E1 + E2 is singular (diagonal element " +
                    std::to_string(info) + " of its triangular factor is zero)");
  }

  std::size_t n_;
  std::size_t nc_;
  std::vector<double> a_;  // R in the upper triangle, the reflectors below
  std::vector<double> tau_;
};

// --- the difference: a nonlinear least-squares fit by GSL --------------------------------------

// The difference fit works on the gap divided by a power of two near its largest magnitude (an
// exact scaling), so that its parameters are of order one whatever the units of the energies.
// q is written in a basis of polynomials u_j(x) that are orthogonal over the samples,
// q = sum_j c_j u_j, so that the steps are well conditioned for any degree: u_j(x_i) =
// sqrt(n) (X R^-1)_ij, with X R^-1 = Q from the QR factorisation of the design matrix
// X_ik = x_i^k of the sum fit; the coefficients in powers of x are then b = sqrt(n) R^-1 c.
// Parameters: c_0 .. c_p, then t = g / g_scale. Residual f_i = sqrt(q(x_i)^2 + 4 g^2) - d_i;
// Jacobian df_i/dc_j = q(x_i) u_j(x_i) / r_i and df_i/dt = g_scale 4 g / r_i with
// r_i = sqrt(q^2 + 4 g^2) (zero where r_i = 0, the one point where the root is not
// differentiable).
struct gap_problem {
  std::size_t n = 0;
  std::size_t nc = 0;             // q's coefficients; the parameters are nc + 1
  const double* basis = nullptr;  // u_j(x_i), n rows of nc
  const double* gap = nullptr;    // d_i, the normalised E1 - E2
  double g_scale = 1.0;           // g = g_scale t, t the last parameter
};

double parameter(const gsl_vector* p, std::size_t k) { return p->data[k * p->stride]; }

int gap_residuals(const gsl_vector* p, void* data, gsl_vector* f) {
  const gap_problem& problem = *static_cast<const gap_problem*>(data);
  const std::size_t nc = problem.nc;
  const double g = problem.g_scale * parameter(p, nc);
  const double four_g_squared = 4.0 * g * g;
  for (std::size_t i = 0; i < problem.n; ++i) {
    const double* row = problem.basis + i * nc;
    double q = 0.0;
    for (std::size_t k = 0; k < nc; ++k) q = q + row[k] * parameter(p, k);
    f->data[i * f->stride] = std::sqrt(q * q + four_g_squared) - problem.gap[i];
  }
  return GSL_SUCCESS;
}

int gap_jacobian(const gsl_vector* p, void* data, gsl_matrix* jacobian) {
  const gap_problem& problem = *static_cast<const gap_problem*>(data);
  const std::size_t nc = problem.nc;
  const double g = problem.g_scale * parameter(p, nc);
  const double four_g_squared = 4.0 * g * g;
  const double dg_dt = problem.g_scale;
  for (std::size_t i = 0; i < problem.n; ++i) {
    const double* row = problem.basis + i * nc;
    double q = 0.0;
    for (std::size_t k = 0; k < nc; ++k) q = q + row[k] * parameter(p, k);
    const double r = std::sqrt(q * q + four_g_squared);
    double* out = jacobian->data + i * jacobian->tda;
    if (r > 0.0) {
      const double q_over_r = q / r;
      for (std::size_t k = 0; k < nc; ++k) out[k] = q_over_r * row[k];
      out[nc] = dg_dt * (4.0 * g / r);
    } else {
      for (std::size_t k = 0; k <= nc; ++k) out[k] = 0.0;
    }
  }
  return GSL_SUCCESS;
}

// GSL reports errors through a handler that aborts the process by default; while one of these
// lives, GSL functions return their status instead, which the fit turns into run_error.
class gsl_status_returned {
 public:
  gsl_status_returned() : previous_(gsl_set_error_handler_off()) {}
  ~gsl_status_returned() { gsl_set_error_handler(previous_); }
  gsl_status_returned(const gsl_status_returned&) = delete;
  gsl_status_returned& operator=(const gsl_status_returned&) = delete;

 private:
  gsl_error_handler_t* previous_;
};

struct workspace_deleter {
  void operator()(gsl_multifit_nlinear_workspace* w) const { gsl_multifit_nlinear_free(w); }
};
struct matrix_deleter {
  void operator()(gsl_matrix* m) const { gsl_matrix_free(m); }
};

struct gap_fit {
  bool converged = false;
  std::vector<double> parameters;  // c_0 .. c_p, t (for the normalised gap)
  std::vector<double> inverse_normal_matrix;  // (J^T J)^-1, column-major (symmetric)
  std::vector<bool> undetermined;  // parameters whose column of J is dependent on the others
  double rss = 0.0;                // normalised
  int iterations = 0;
};

// The normal matrix J^T J of the difference fit at a point, its Cholesky factor, the
// Gauss-Newton step -(J^T J)^-1 J^T f from there and its length in the metric of the
// covariance: g^T (J^T J)^-1 g / s^2 with g = J^T f and s^2 = |f|^2 / (n - p). In the
// orthogonal basis of q, J^T J is well conditioned, so that the normal equations lose nothing
// that matters.
struct normal_equations {
  bool positive_definite = false;
  std::vector<double> cholesky;  // L with J^T J = L L^T, row-major, lower triangle
  std::vector<double> gauss_newton_step;
  double cost = 0.0;             // |f|^2
  double step_in_sigmas_squared = 0.0;
};

// The largest number of parameters of the difference fit: q's coefficients and g.
constexpr std::size_t max_parameters = static_cast<std::size_t>(max_model_degree) + 2;

// From the rows of J and the residuals: row(i, r) writes row i of J to r and returns f_i.
template <typename Row>
normal_equations normal_equations_of(std::size_t n, std::size_t np, Row row_of) {
  // J^T J (its lower triangle, row-major) and J^T f, summed row by row into local arrays.
  double sums[max_parameters * max_parameters] = {};
  double gradient[max_parameters] = {};
  normal_equations result;
  for (std::size_t i = 0; i < n; ++i) {
    double row[max_parameters];
    const double fi = row_of(i, row);
    for (std::size_t a = 0; a < np; ++a) {
      const double ra = row[a];
      for (std::size_t b = 0; b <= a; ++b) sums[a * max_parameters + b] += ra * row[b];
      gradient[a] += ra * fi;
    }
    result.cost = result.cost + fi * fi;
  }
  result.cholesky.assign(np * np, 0.0);
  std::vector<double>& l = result.cholesky;
  for (std::size_t a = 0; a < np; ++a) {
    for (std::size_t b = 0; b <= a; ++b) {
      double sum = sums[a * max_parameters + b];
      for (std::size_t k = 0; k < b; ++k) sum = sum - l[a * np + k] * l[b * np + k];
      if (a == b) {
        if (!(sum > 0.0)) return result;
        l[a * np + a] = std::sqrt(sum);
      } else {
        l[a * np + b] = sum / l[b * np + b];
      }
    }
  }
  result.positive_definite = true;
  // L y = g, g^T (J^T J)^-1 g = |y|^2, and L^T step = -y.
  double distance = 0.0;
  std::vector<double> y(np);
  for (std::size_t a = 0; a < np; ++a) {
    double sum = gradient[a];
    for (std::size_t k = 0; k < a; ++k) sum = sum - l[a * np + k] * y[k];
    y[a] = sum / l[a * np + a];
    distance = distance + y[a] * y[a];
  }
  result.gauss_newton_step.assign(np, 0.0);
  for (std::size_t a = np; a-- > 0;) {
    double sum = -y[a];
    for (std::size_t k = a + 1; k < np; ++k) {
      sum = sum - l[k * np + a] * result.gauss_newton_step[k];
    }
    result.gauss_newton_step[a] = sum / l[a * np + a];
  }
  result.step_in_sigmas_squared = distance / (result.cost / static_cast<double>(n - np));
  return result;
}

// At GSL's current point, from its J and f.
normal_equations normal_equations_at(const gsl_matrix* jacobian, const gsl_vector* f) {
  const std::size_t np = jacobian->size2;
  return normal_equations_of(jacobian->size1, np, [&](std::size_t i, double* row) {
    const double* j = jacobian->data + i * jacobian->tda;
    for (std::size_t a = 0; a < np; ++a) row[a] = j[a];
    return f->data[i * f->stride];
  });
}

// At the parameters p, from the residuals and the Jacobian computed row by row as in
// gap_residuals and gap_jacobian, without storing them.
normal_equations normal_equations_at(const gap_problem& problem, const std::vector<double>& p) {
  const std::size_t nc = problem.nc;
  const double g = problem.g_scale * p[nc];
  const double four_g_squared = 4.0 * g * g;
  return normal_equations_of(problem.n, nc + 1, [&](std::size_t i, double* row) {
    const double* u = problem.basis + i * nc;
    double q = 0.0;
    for (std::size_t k = 0; k < nc; ++k) q = q + u[k] * p[k];
    const double r = std::sqrt(q * q + four_g_squared);
    if (r > 0.0) {
      const double q_over_r = q / r;
      for (std::size_t k = 0; k < nc; ++k) row[k] = q_over_r * u[k];
      row[nc] = problem.g_scale * (4.0 * g / r);
    } else {
      for (std::size_t k = 0; k <= nc; ++k) row[k] = 0.0;
    }
    return r - problem.gap[i];
  });
}

// The fit is at its minimum when the Gauss-Newton step from it is shorter than 1e-5 of one
// standard error in every direction (its square below 1e-10), far within the uncertainty; for
// many samples no closer than the rounding of the residual sum lets a step be seen to lower it
// (64 n epsilon).
bool at_minimum(const normal_equations& normal, std::size_t n) {
  const double tolerance =
      std::max(1.0e-10, 64.0 * static_cast<double>(n) * std::numeric_limits<double>::epsilon());
  return normal.positive_definite && normal.step_in_sigmas_squared <= tolerance;
}

// Close enough to the minimum to finish with one Gauss-Newton step: a step shorter than 1e-2
// of one standard error.
bool near_minimum(const normal_equations& normal) {
  return normal.positive_definite && normal.step_in_sigmas_squared <= 1.0e-4;
}

// The covariance (J^T J)^-1 of the parameters, column-major, by gsl_multifit_nlinear_covar of
// a triangular factor R of J^T J = R^T R: the Cholesky factor L^T, or, when J^T J is not
// positive definite (then `jacobian` is J at the point of `normal`), the R of J = Q R (LAPACK
// dgeqrf on a column-major copy of J), so that a dependent column shows. epsrel = 0: only a
// column that is exactly dependent on the others is dropped (its row and column are then zero,
// and the parameter is marked undetermined); an ill-determined parameter keeps its large
// variance.
void covariance_of(const gsl_matrix* jacobian, const normal_equations& normal, gap_fit& fit) {
  const std::size_t n = jacobian->size1;
  const std::size_t np = jacobian->size2;
  const std::unique_ptr<gsl_matrix, matrix_deleter> r(gsl_matrix_calloc(np, np));
  const std::unique_ptr<gsl_matrix, matrix_deleter> covar(gsl_matrix_alloc(np, np));
  if (!r || !covar) gsl_failure("gsl_matrix_alloc", GSL_ENOMEM);
  if (normal.positive_definite) {
    for (std::size_t j = 0; j < np; ++j) {
      for (std::size_t i = 0; i <= j; ++i) {
        gsl_matrix_set(r.get(), i, j, normal.cholesky[j * np + i]);
      }
    }
  } else {
    const int m = static_cast<int>(n);
    const int p = static_cast<int>(np);
    std::vector<double> a(n * np);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = 0; k < np; ++k) a[k * n + i] = jacobian->data[i * jacobian->tda + k];
    }
    std::vector<double> tau(np);
    double query = 0.0;
    int info = lapack::dgeqrf(m, p, a.data(), m, tau.data(), &query, -1);
    if (info != 0) lapack_failure("dgeqrf", info);
    std::vector<double> work(static_cast<std::size_t>(workspace_length(query, p)));
    info = lapack::dgeqrf(m, p, a.data(), m, tau.data(), work.data(),
                          static_cast<int>(work.size()));
    if (info != 0) lapack_failure("dgeqrf", info);
    for (std::size_t j = 0; j < np; ++j) {
      for (std::size_t i = 0; i <= j; ++i) gsl_matrix_set(r.get(), i, j, a[j * n + i]);
    }
  }
  const int status = gsl_multifit_nlinear_covar(r.get(), 0.0, covar.get());
  if (status != GSL_SUCCESS) gsl_failure("gsl_multifit_nlinear_covar", status);
  fit.inverse_normal_matrix.assign(np * np, 0.0);
  fit.undetermined.assign(np, false);
  for (std::size_t j = 0; j < np; ++j) {
    for (std::size_t i = 0; i < np; ++i) {
      fit.inverse_normal_matrix[j * np + i] = gsl_matrix_get(covar.get(), i, j);
    }
    if (!(gsl_matrix_get(covar.get(), j, j) > 0.0)) fit.undetermined[j] = true;
  }
}

// The difference fit from `start` by GSL's trust-region Levenberg-Marquardt (the identity
// scaling of Levenberg, the parameters being scaled alike; the normal equations by Cholesky for
// the steps). It has converged when the Gauss-Newton step is negligible (at_minimum); when,
// near the minimum, the Gauss-Newton step leads to a point where it is (a last step of our
// own, which spares GSL an iteration); when a step moves every parameter by no more than
// step_tolerance of its value or step_floor (a gap without noise, whose residuals are only
// rounding); or when no step lowers the residual any more, not even the shortest
// (GSL_ENOPROG: the minimum to the rounding of the residuals). Not converged
// after `max_iterations` iterations: only `converged` and `iterations` are set then.
gap_fit fit_gap(const gap_problem& problem, const std::vector<double>& start,
                int max_iterations) {
  const gsl_status_returned status_returned;
  const std::size_t np = problem.nc + 1;

  gsl_multifit_nlinear_fdf fdf;
  fdf.f = gap_residuals;
  fdf.df = gap_jacobian;
  fdf.fvv = nullptr;
  fdf.n = problem.n;
  fdf.p = np;
  fdf.params = const_cast<gap_problem*>(&problem);

  gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
  params.trs = gsl_multifit_nlinear_trs_lm;
  params.scale = gsl_multifit_nlinear_scale_levenberg;
  params.solver = gsl_multifit_nlinear_solver_cholesky;
  const std::unique_ptr<gsl_multifit_nlinear_workspace, workspace_deleter> w(
      gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, problem.n, np));
  if (!w) gsl_failure("gsl_multifit_nlinear_alloc", GSL_ENOMEM);

  std::vector<double> x0(start);
  const gsl_vector_view x0_view = gsl_vector_view_array(x0.data(), np);
  int status = gsl_multifit_nlinear_init(&x0_view.vector, &fdf, w.get());
  if (status != GSL_SUCCESS) gsl_failure("gsl_multifit_nlinear_init", status);

  // A last Gauss-Newton step of our own, when it leads to the minimum.
  std::vector<double> last_point;
  normal_equations normal;
  const auto finished = [&]() {
    if (at_minimum(normal, problem.n)) return true;
    if (!near_minimum(normal)) return false;
    std::vector<double> point(np);
    for (std::size_t k = 0; k < np; ++k) {
      point[k] = gsl_vector_get(w->x, k) + normal.gauss_newton_step[k];
    }
    normal_equations last = normal_equations_at(problem, point);
    if (!(last.cost <= normal.cost) || !at_minimum(last, problem.n)) return false;
    normal = std::move(last);
    last_point = std::move(point);
    return true;
  };

  gap_fit fit;
  for (;;) {
    if (fit.iterations == max_iterations) return fit;
    status = gsl_multifit_nlinear_iterate(w.get());
    ++fit.iterations;
    if (status == GSL_ENOPROG) {
      // x has not moved since the last normal equations (or since the start).
      if (fit.iterations == 1) normal = normal_equations_at(w->J, w->f);
      break;
    }
    if (status != GSL_SUCCESS) gsl_failure("gsl_multifit_nlinear_iterate", status);
    bool small = true;
    for (std::size_t k = 0; k < np; ++k) {
      const double step = std::fabs(gsl_vector_get(w->dx, k));
      const double value = std::fabs(gsl_vector_get(w->x, k));
      if (!(step <= step_tolerance * value + step_floor)) small = false;
    }
    normal = normal_equations_at(w->J, w->f);
    if (small || finished()) break;
  }

  fit.converged = true;
  if (last_point.empty()) {
    fit.parameters.resize(np);
    for (std::size_t k = 0; k < np; ++k) fit.parameters[k] = gsl_vector_get(w->x, k);
  } else {
    fit.parameters = last_point;
  }
  fit.rss = normal.cost;
  covariance_of(w->J, normal, fit);
  return fit;
}

// --- the crossing ----------------------------------------------------------------------------

// The root of the m-th derivative of the polynomial c between lo and hi, where it has opposite
// signs at the two ends, by bisection down to adjacent doubles.
double bisect(const std::vector<double>& c, int m, double lo, double hi) {
  double f_lo = polynomial_derivative(c, m, lo);
  for (int step = 0; step < 200; ++step) {
    const double mid = lo + (hi - lo) / 2.0;
    if (!(mid > lo && mid < hi)) break;
    const double f_mid = polynomial_derivative(c, m, mid);
    if (f_mid == 0.0) return mid;
    if ((f_mid < 0.0) == (f_lo < 0.0)) {
      lo = mid;
      f_lo = f_mid;
    } else {
      hi = mid;
    }
  }
  const double f_hi = polynomial_derivative(c, m, hi);
  return std::fabs(f_lo) <= std::fabs(f_hi) ? lo : hi;
}

double grid_point(int j) {
  return -1.0 + static_cast<double>(j) * (2.0 / static_cast<double>(grid_intervals));
}

bool opposite_signs(double a, double b) { return (a < 0.0 && b > 0.0) || (a > 0.0 && b < 0.0); }

// Where q changes sign in [-1, 1] (zeros on the grid count), and where |q| is smallest.
struct crossing_search {
  std::vector<double> roots;  // in x, increasing
  double x_smallest_gap = 0.0;
  bool smallest_gap_inside = false;  // not at x = -1 or 1
};

crossing_search search_crossings(const std::vector<double>& q) {
  std::vector<double> values(static_cast<std::size_t>(grid_intervals) + 1);
  for (int j = 0; j <= grid_intervals; ++j) {
    values[static_cast<std::size_t>(j)] = polynomial_value(q, grid_point(j));
  }
  crossing_search found;
  std::size_t smallest = 0;
  for (std::size_t j = 0; j < values.size(); ++j) {
    const int jj = static_cast<int>(j);
    if (values[j] == 0.0) found.roots.push_back(grid_point(jj));
    if (j + 1 < values.size() && opposite_signs(values[j], values[j + 1])) {
      found.roots.push_back(bisect(q, 0, grid_point(jj), grid_point(jj + 1)));
    }
    if (std::fabs(values[j]) < std::fabs(values[smallest])) smallest = j;
  }
  if (!found.roots.empty()) {
    found.smallest_gap_inside = true;
    return found;
  }
  const int js = static_cast<int>(smallest);
  found.x_smallest_gap = grid_point(js);
  if (js == 0 || js == grid_intervals) return found;
  found.smallest_gap_inside = true;
  // |q| has a local minimum near the grid point: q' changes sign beside it.
  const double lo = grid_point(js - 1), hi = grid_point(js + 1);
  if (opposite_signs(polynomial_derivative(q, 1, lo), polynomial_derivative(q, 1, hi))) {
    found.x_smallest_gap = bisect(q, 1, lo, hi);
  }
  return found;
}

std::string parameter_name(std::size_t k, std::size_t nc) {
  if (k == nc) return "g";
  return "the coefficient of x^" + std::to_string(k) + " of e1 - e2";
}

// --- the evaluation ---------------------------------------------------------------------------

// A quantity of the model with its gradients with respect to s's coefficients (sum, nc of them)
// and to (q's coefficients, g) (difference, nc + 1), and its derivative with respect to x.
struct model_quantity {
  double value = 0.0;
  double d_dx = 0.0;
  double sum[max_parameters] = {};
  double difference[max_parameters] = {};
};

double sigma_of(const two_level_fit& fit, const model_quantity& q, std::size_t nc) {
  return std::sqrt(quadratic_form(fit.sum_covariance, q.sum, nc) +
                   quadratic_form(fit.difference_covariance, q.difference, nc + 1));
}

// The powers of x and their first three derivatives, p[m][k] = d^m/dx^m x^k, and the
// polynomials s and q with their derivatives at x.
struct evaluation_point {
  double p[4][max_parameters] = {};
  double s[4] = {};
  double q[4] = {};
};

evaluation_point evaluation_at(const two_level_fit& fit, double x) {
  const std::size_t nc = fit.sum_coefs.size();
  evaluation_point e;
  double powers[max_parameters];
  for (std::size_t k = 0; k < nc; ++k) powers[k] = integer_power(x, static_cast<int>(k));
  for (int m = 0; m < 4; ++m) {
    const std::size_t order = static_cast<std::size_t>(m);
    for (std::size_t k = order; k < nc; ++k) {
      double factor = 1.0;
      for (std::size_t j = 0; j < order; ++j) factor = factor * static_cast<double>(k - j);
      e.p[m][k] = factor * powers[k - order];
    }
    for (std::size_t k = 0; k < nc; ++k) {
      e.s[m] = e.s[m] + e.p[m][k] * fit.sum_coefs[k];
      e.q[m] = e.q[m] + e.p[m][k] * fit.difference_coefs[k];
    }
  }
  return e;
}

// State 1 (sign +1) or 2 (sign -1). At the crossing, x = x_c moves with q's coefficients,
// dx_c/db_k = -x_c^k / q'(x_c), and each gradient gains (d/dx of the quantity) dx_c/db_k.
// With `same_sigmas`, the sigmas are taken from it instead of being computed.
model_state state_at(const two_level_fit& fit, const evaluation_point& e, double sign,
                     bool at_crossing, const model_state* same_sigmas) {
  const std::size_t nc = fit.sum_coefs.size();
  const double g = fit.g;
  const double r = std::sqrt(e.q[0] * e.q[0] + 4.0 * g * g);
  const double q_over_r = r > 0.0 ? e.q[0] / r : 0.0;
  const double slope_scale = 2.0 * fit.h_half;
  const double curvature_scale = 2.0 * fit.h_half * fit.h_half;

  model_quantity eigenvalue, bare, slope, curvature;
  eigenvalue.value = (e.s[0] + sign * r) / 2.0;
  eigenvalue.d_dx = (e.s[1] + sign * q_over_r * e.q[1]) / 2.0;
  bare.value = (e.s[0] + sign * e.q[0]) / 2.0;
  bare.d_dx = (e.s[1] + sign * e.q[1]) / 2.0;
  slope.value = (e.s[1] + sign * e.q[1]) / slope_scale;
  slope.d_dx = (e.s[2] + sign * e.q[2]) / slope_scale;
  curvature.value = (e.s[2] + sign * e.q[2]) / curvature_scale;
  curvature.d_dx = (e.s[3] + sign * e.q[3]) / curvature_scale;
  for (std::size_t k = 0; k < nc; ++k) {
    eigenvalue.sum[k] = e.p[0][k] / 2.0;
    eigenvalue.difference[k] = sign * q_over_r * e.p[0][k] / 2.0;
    bare.sum[k] = e.p[0][k] / 2.0;
    bare.difference[k] = sign * e.p[0][k] / 2.0;
    slope.sum[k] = e.p[1][k] / slope_scale;
    slope.difference[k] = sign * e.p[1][k] / slope_scale;
    curvature.sum[k] = e.p[2][k] / curvature_scale;
    curvature.difference[k] = sign * e.p[2][k] / curvature_scale;
  }
  eigenvalue.difference[nc] = r > 0.0 ? sign * 2.0 * g / r : 0.0;
  if (at_crossing) {
    for (model_quantity* quantity : {&eigenvalue, &bare, &slope, &curvature}) {
      for (std::size_t k = 0; k < nc; ++k) {
        const double dx_db = -e.p[0][k] / e.q[1];
        quantity->difference[k] = quantity->difference[k] + quantity->d_dx * dx_db;
      }
    }
  }

  model_state state;
  state.eigenvalue = eigenvalue.value;
  state.bare = bare.value;
  state.slope = slope.value;
  state.curvature = curvature.value;
  if (same_sigmas != nullptr) {
    state.eigenvalue_sigma = same_sigmas->eigenvalue_sigma;
    state.bare_sigma = same_sigmas->bare_sigma;
    state.slope_sigma = same_sigmas->slope_sigma;
    state.curvature_sigma = same_sigmas->curvature_sigma;
  } else {
    state.eigenvalue_sigma = sigma_of(fit, eigenvalue, nc);
    state.bare_sigma = sigma_of(fit, bare, nc);
    state.slope_sigma = sigma_of(fit, slope, nc);
    state.curvature_sigma = sigma_of(fit, curvature, nc);
  }
  return state;
}

model_point point_at(const two_level_fit& fit, double h, bool at_crossing) {
  const evaluation_point e = evaluation_at(fit, (h - fit.h_mid) / fit.h_half);
  model_point point;
  point.h = h;
  point.state1 = state_at(fit, e, 1.0, at_crossing, nullptr);
  // Away from the crossing the gradients of the two states differ only in the sign of their
  // difference part, which leaves every quadratic form, so every sigma, the same.
  point.state2 = state_at(fit, e, -1.0, at_crossing, at_crossing ? nullptr : &point.state1);
  return point;
}

}  // namespace

void check_model_degree(int degree) {
  if (degree < min_model_degree || degree > max_model_degree) {
    throw run_error("PolynomialDegreeModel = " + std::to_string(degree) +
                    " is out of range: the degree of the model fit must be from " +
                    std::to_string(min_model_degree) + " to " + std::to_string(max_model_degree));
  }
}

two_level_fit fit_two_level_model(const std::vector<double>& h,
                                  const std::vector<double>& e_upper,
                                  const std::vector<double>& e_lower, int degree,
                                  int max_iterations) {
  check_samples(h, e_upper, e_lower, degree, max_iterations);
  const std::size_t n = h.size();
  const std::size_t nc = static_cast<std::size_t>(degree) + 1;

  // The range of h and the scaled variable.
  const auto [low, high] = std::minmax_element(h.begin(), h.end());
  two_level_fit fit;
  fit.degree = degree;
  fit.npoints = static_cast<int>(n);
  fit.h_first = h.front();
  fit.h_min = *low;
  fit.h_max = *high;
  fit.h_mid = (fit.h_max + fit.h_min) / 2.0;
  fit.h_half = (fit.h_max - fit.h_min) / 2.0;
  if (fit.h_half == 0.0) {
    throw run_error(upper_file + ": every sample has h = " + free_number(fit.h_min) +
                    ": the model fit needs at least " + std::to_string(nc + 1) +
                    " (the degree + 2) different values of h");
  }
  if (!std::isfinite(fit.h_half) || !std::isfinite(fit.h_mid)) {
    throw run_error(upper_file + ": the range of h from " + free_number(fit.h_min) + " to " +
                    free_number(fit.h_max) + " is too wide for the model fit");
  }
  {
    // The first degree + 2 different values of h, or all of them when there are fewer.
    std::vector<double> distinct;
    for (std::size_t i = 0; i < n && distinct.size() < nc + 1; ++i) {
      if (std::find(distinct.begin(), distinct.end(), h[i]) == distinct.end()) {
        distinct.push_back(h[i]);
      }
    }
    if (distinct.size() < nc + 1) {
      throw run_error(upper_file + ": only " + std::to_string(distinct.size()) +
                      " different values of h, too few for PolynomialDegreeModel = " +
                      std::to_string(degree) + ": the model fit needs at least " +
                      std::to_string(nc + 1) + " (the degree + 2)");
    }
  }

  std::vector<double> x(n), sum(n), difference(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = (h[i] - fit.h_mid) / fit.h_half;
    sum[i] = e_upper[i] + e_lower[i];
    difference[i] = e_upper[i] - e_lower[i];
  }

  // The sum.
  const power_design design(x, nc);
  double sum_rss = 0.0;
  fit.sum_coefs = design.solve(sum, &sum_rss);
  fit.sum_fit = quality_of(sum, sum_rss, nc);
  fit.sum_covariance = design.covariance(fit.sum_fit.residual_variance);

  // The difference, normalised by the power of two `scale` at or below its largest magnitude.
  std::size_t i_smallest = 0, i_largest = 0;
  std::size_t below = 0, first_below = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::fabs(difference[i]) < std::fabs(difference[i_smallest])) i_smallest = i;
    if (std::fabs(difference[i]) > std::fabs(difference[i_largest])) i_largest = i;
    if (difference[i] < 0.0) {
      if (below == 0) first_below = i;
      ++below;
    }
  }
  if (difference[i_largest] == 0.0) {
    throw run_error(both_files + " hold the same eigenvalue at every sample: the model fit cannot "
                    "separate the coupling from the bare states");
  }
  int exponent = 0;
  std::frexp(std::fabs(difference[i_largest]), &exponent);
  const double scale = std::ldexp(1.0, exponent - 1);
  std::vector<double> gap(n);
  for (std::size_t i = 0; i < n; ++i) gap[i] = difference[i] / scale;

  // The orthogonal basis of q in the difference fit.
  const double root_n = std::sqrt(static_cast<double>(n));
  const std::vector<double> r_inverse = design.r_inverse();
  // u_j(x_i) = sqrt(n) sum_{k <= j} x_i^k R^-1(k, j), the sums over k in order.
  std::vector<double> basis(n * nc);
  {
    double r_inv[max_parameters * max_parameters] = {};
    for (std::size_t k = 0; k < nc * nc; ++k) r_inv[k] = r_inverse[k];
    for (std::size_t i = 0; i < n; ++i) {
      double powers[max_parameters];
      double power = 1.0;
      for (std::size_t k = 0; k < nc; ++k) {
        powers[k] = power;
        power = power * x[i];
      }
      for (std::size_t j = 0; j < nc; ++j) {
        double sum_k = 0.0;
        for (std::size_t k = 0; k <= j; ++k) sum_k = sum_k + powers[k] * r_inv[j * nc + k];
        basis[i * nc + j] = root_n * sum_k;
      }
    }
  }
  gap_problem problem;
  problem.n = n;
  problem.nc = nc;
  problem.basis = basis.data();
  problem.gap = gap.data();

  // The start, from the data: the crossing at the sample of the smallest gap, g half of that
  // gap, q a line through the crossing with the slope of the asymptotes (measured at the sample
  // farthest from it, where the gap is sqrt(q^2 + 4 g^2)), q > 0 at the first sample; or,
  // when it fits the gap better, the least-squares polynomial through
  // q_i = +/-sqrt(gap_i^2 - gap_min^2), its sign changing at the crossing, which follows curved
  // bare states. Bare states that approach without crossing are tried from the polynomial
  // through q_i = sqrt(gap_i^2 - gap_min^2 / 2) with 4 g^2 = gap_min^2 / 2, when that fits the
  // gap better than the crossing start; the fit with the smaller residual is kept. (In the
  // orthogonal basis, the least-squares coefficients are the projections c = U^T q / n.)
  const double x_start = x[i_smallest];
  const double gap_smallest = std::fabs(gap[i_smallest]);
  std::size_t i_far = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::fabs(x[i] - x_start) > std::fabs(x[i_far] - x_start)) i_far = i;
  }
  const double gap_far = std::fabs(gap[i_far]);
  const double rise = std::sqrt(std::max(gap_far * gap_far - gap_smallest * gap_smallest, 0.0));
  double slope = rise / std::fabs(x[i_far] - x_start);
  if (x[0] < x_start) slope = -slope;
  // A g of exactly 0 would never move: the gap does not depend on g to first order there.
  const double g_start = gap_smallest > 0.0 ? gap_smallest / 2.0 : 1.0e-6;
  const double g_apart = gap_smallest > 0.0 ? gap_smallest / std::sqrt(8.0) : 1.0e-6;
  std::vector<double> line(nc, 0.0);
  line[0] = -slope * x_start;
  line[1] = slope;
  std::vector<double> start = design.times_r(line);
  for (double& v : start) v = v / root_n;
  std::vector<double> curved(nc, 0.0), apart(nc, 0.0);
  {
    const double floor_crossing = gap_smallest * gap_smallest;
    const double floor_apart = floor_crossing / 2.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double squared = gap[i] * gap[i];
      const bool first_side = (x[i] - x_start) * (x[0] - x_start) >= 0.0;
      const double root = std::sqrt(std::max(squared - floor_crossing, 0.0));
      const double crossing_q = first_side ? root : -root;
      const double apart_q = std::sqrt(std::max(squared - floor_apart, 0.0));
      const double* row = basis.data() + i * nc;
      for (std::size_t j = 0; j < nc; ++j) {
        curved[j] = curved[j] + row[j] * crossing_q;
        apart[j] = apart[j] + row[j] * apart_q;
      }
    }
    for (std::size_t j = 0; j < nc; ++j) {
      curved[j] = curved[j] / static_cast<double>(n);
      apart[j] = apart[j] / static_cast<double>(n);
    }
  }
  // The residual sums of the three starts in one pass, and the scale of g: g enters the fit as
  // g_scale t, with g_scale such that the column of t in J has about the norm sqrt(n) of the
  // others at the curved start, so that the steps can be damped alike in every direction
  // (Levenberg's identity scaling), which spares GSL the column norms of J.
  double start_cost = 0.0, curved_cost = 0.0, apart_cost = 0.0, norm_squared = 0.0;
  {
    const double four_g_squared = 4.0 * g_start * g_start;
    const double four_g_apart_squared = 4.0 * g_apart * g_apart;
    for (std::size_t i = 0; i < n; ++i) {
      const double* row = basis.data() + i * nc;
      double q_line = 0.0, q_curved = 0.0, q_apart = 0.0;
      for (std::size_t j = 0; j < nc; ++j) {
        q_line = q_line + row[j] * start[j];
        q_curved = q_curved + row[j] * curved[j];
        q_apart = q_apart + row[j] * apart[j];
      }
      const double f_line = std::sqrt(q_line * q_line + four_g_squared) - gap[i];
      const double r_curved = std::sqrt(q_curved * q_curved + four_g_squared);
      const double f_curved = r_curved - gap[i];
      const double f_apart = std::sqrt(q_apart * q_apart + four_g_apart_squared) - gap[i];
      start_cost = start_cost + f_line * f_line;
      curved_cost = curved_cost + f_curved * f_curved;
      apart_cost = apart_cost + f_apart * f_apart;
      const double column = 4.0 * g_start / r_curved;
      norm_squared = norm_squared + column * column;
    }
  }
  problem.g_scale = norm_squared > 0.0 ? root_n / std::sqrt(norm_squared) : 1.0;
  start.push_back(g_start / problem.g_scale);
  curved.push_back(g_start / problem.g_scale);
  apart.push_back(g_apart / problem.g_scale);
  if (curved_cost < start_cost) {
    start = curved;
    start_cost = curved_cost;
  }
  const std::vector<double>& apart_start = apart;

  gap_fit gap_result = fit_gap(problem, start, max_iterations);
  if (apart_cost < start_cost) {
    gap_fit other = fit_gap(problem, apart_start, max_iterations);
    if (other.converged && (!gap_result.converged || other.rss < gap_result.rss)) {
      gap_result = std::move(other);
    }
  }
  if (!gap_result.converged) {
    throw run_error(both_files + ": the model fit (PolynomialDegreeModel = " +
                    std::to_string(degree) + ") did not converge in " +
                    count_of(static_cast<std::size_t>(max_iterations), "iteration",
                             "iterations"));
  }
  fit.iterations = gap_result.iterations;

  // Back to powers of x and g, b = sqrt(n) R^-1 c and g = g_scale t, with the covariance
  // T M T^T of the parameters for T = diag(sqrt(n) R^-1, g_scale), and to the units of the
  // energies; the residual variance of the
  // difference fit scales (J^T J)^-1, which the normalisation of the gap leaves unchanged.
  const std::size_t np = nc + 1;
  std::vector<double> transform(np * np, 0.0);  // T, column-major
  for (std::size_t j = 0; j < nc; ++j) {
    for (std::size_t i = 0; i <= j; ++i) transform[j * np + i] = root_n * r_inverse[j * nc + i];
  }
  transform[nc * np + nc] = problem.g_scale;
  std::vector<double> parameters(np, 0.0);
  for (std::size_t i = 0; i < np; ++i) {
    for (std::size_t j = 0; j < np; ++j) {
      parameters[i] = parameters[i] + transform[j * np + i] * gap_result.parameters[j];
    }
    parameters[i] = parameters[i] * scale;
  }
  fit.difference_fit = quality_of(difference, gap_result.rss * scale * scale, np);
  std::vector<double> covariance(np * np, 0.0);
  {
    // T M, then (T M) T^T.
    std::vector<double> tm(np * np, 0.0);
    for (std::size_t j = 0; j < np; ++j) {
      for (std::size_t i = 0; i < np; ++i) {
        double sum_l = 0.0;
        for (std::size_t l = 0; l < np; ++l) {
          sum_l = sum_l + transform[l * np + i] * gap_result.inverse_normal_matrix[j * np + l];
        }
        tm[j * np + i] = sum_l;
      }
    }
    for (std::size_t j = 0; j < np; ++j) {
      for (std::size_t i = 0; i < np; ++i) {
        double sum_l = 0.0;
        for (std::size_t l = 0; l < np; ++l) sum_l = sum_l + tm[l * np + i] * transform[l * np + j];
        covariance[j * np + i] = fit.difference_fit.residual_variance * sum_l;
      }
    }
  }
  // The model depends on g and on q only through g^2 and q^2: take g >= 0, and q with the sign
  // that makes (s + q)/2 the upper bare state at the first sample. Changing the sign of a
  // parameter changes the sign of its row and column of the covariance.
  std::vector<double> flip(np, 1.0);
  if (parameters[nc] < 0.0) flip[nc] = -1.0;
  {
    const double q_first = polynomial_value(parameters.data(), static_cast<int>(nc), x[0]);
    double q_direction = q_first;
    if (q_first == 0.0) {
      // Crossing exactly at the first sample: q must grow from it into the range.
      double derivative = 0.0;
      for (std::size_t k = 1; k < nc; ++k) {
        derivative = derivative + power_derivative(k, 1, x[0]) * parameters[k];
      }
      q_direction = x[0] <= 0.0 ? derivative : -derivative;
    }
    if (q_direction < 0.0) {
      for (std::size_t k = 0; k < nc; ++k) flip[k] = -1.0;
    }
  }
  for (std::size_t k = 0; k < np; ++k) parameters[k] = flip[k] * parameters[k];
  for (std::size_t j = 0; j < np; ++j) {
    for (std::size_t i = 0; i < np; ++i) covariance[j * np + i] *= flip[i] * flip[j];
  }
  for (std::size_t k = 0; k < np; ++k) {
    if (!gap_result.undetermined[k]) continue;
    for (std::size_t i = 0; i < np; ++i) {
      covariance[k * np + i] = not_a_number;
      covariance[i * np + k] = not_a_number;
    }
    fit.warnings.push_back("the model fit cannot determine " + parameter_name(k, nc) +
                           " from these samples: its uncertainty is NaN");
  }
  fit.difference_coefs.assign(parameters.begin(),
                              parameters.begin() + static_cast<std::ptrdiff_t>(nc));
  fit.g = parameters[nc];
  fit.g_sigma = std::sqrt(covariance[nc * np + nc]);
  fit.difference_covariance = covariance;

  // The crossing.
  const crossing_search crossings = search_crossings(fit.difference_coefs);
  fit.crossings = static_cast<int>(crossings.roots.size());
  fit.crosses_in_range = !crossings.roots.empty();
  fit.gap_narrows_in_range = crossings.smallest_gap_inside;
  const double h_measured = h[i_smallest];
  if (fit.crosses_in_range) {
    double x_cross = crossings.roots.front();
    for (double root : crossings.roots) {
      if (std::fabs(root - x[i_smallest]) < std::fabs(x_cross - x[i_smallest])) x_cross = root;
    }
    const double q_slope = polynomial_derivative(fit.difference_coefs, 1, x_cross);
    std::vector<double> gradient(nc);
    for (std::size_t k = 0; k < nc; ++k) gradient[k] = -power_derivative(k, 0, x_cross) / q_slope;
    std::vector<double> q_covariance(nc * nc);
    for (std::size_t j = 0; j < nc; ++j) {
      for (std::size_t i = 0; i < nc; ++i) q_covariance[j * nc + i] = covariance[j * np + i];
    }
    fit.h_cross = fit.h_mid + fit.h_half * x_cross;
    fit.h_cross_sigma = fit.h_half * std::sqrt(quadratic_form(q_covariance, gradient));
    fit.h_smallest_gap = fit.h_cross;
    if (fit.crossings > 1) {
      fit.warnings.push_back("the bare states cross " + std::to_string(fit.crossings) +
                             " times inside the range of h: h_c = " + free_number(fit.h_cross) +
                             " is the crossing nearest the smallest measured gap (sample " +
                             std::to_string(i_smallest + 1) + ", h = " + free_number(h_measured) +
                             ")");
    }
  } else {
    fit.h_cross = not_a_number;
    fit.h_cross_sigma = not_a_number;
    fit.h_smallest_gap = fit.h_mid + fit.h_half * crossings.x_smallest_gap;
    if (crossings.x_smallest_gap == -1.0) fit.h_smallest_gap = fit.h_min;
    if (crossings.x_smallest_gap == 1.0) fit.h_smallest_gap = fit.h_max;
    if (fit.gap_narrows_in_range) {
      fit.warnings.push_back(
          "the bare states do not cross inside the range of h: the gap of the model is smallest "
          "at h = " + free_number(fit.h_smallest_gap) +
          ", where the bare states are still apart, so g = " + free_number(fit.g) +
          " is an extrapolation");
    } else {
      fit.warnings.push_back(
          "the gap between the two curves never narrows inside the range of h: it is smallest at "
          "the end h = " + free_number(fit.h_smallest_gap) +
          ", so the bare states do not cross inside the range and g = " + free_number(fit.g) +
          " is an extrapolation; include a wider range of h");
    }
  }
  if (below > 0) {
    fit.warnings.push_back(upper_file + " lies below " + lower_file + " at " +
                           count_of(below, "sample", "samples") + " (the first is sample " +
                           std::to_string(first_below + 1) +
                           ", h = " + free_number(h[first_below]) +
                           "): the model takes " + upper_file +
                           " as the upper branch, so the fit is poor there");
  }
  return fit;
}

model_point evaluate_two_level_model(const two_level_fit& fit, double h) {
  return point_at(fit, h, false);
}

model_point two_level_model_at_crossing(const two_level_fit& fit) {
  if (!fit.crosses_in_range) {
    throw run_error("the bare states of the model do not cross inside the range of h from " +
                    free_number(fit.h_min) + " to " + free_number(fit.h_max) +
                    ": there is no crossing to evaluate the model at");
  }
  return point_at(fit, fit.h_cross, true);
}

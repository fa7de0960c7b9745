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

// v^T C v for the column-major square matrix C of v's size; never below 0 (rounding of a
// quadratic form of a covariance).
double quadratic_form(const std::vector<double>& c, const std::vector<double>& v) {
  const std::size_t m = v.size();
  double sum = 0.0;
  for (std::size_t j = 0; j < m; ++j) {
    double column = 0.0;
    for (std::size_t i = 0; i < m; ++i) column = column + c[j * m + i] * v[i];
    sum = sum + v[j] * column;
  }
  return sum > 0.0 ? sum : 0.0;
}

// 1 - RSS / (sum of squares of y about its mean), the mean and the sum in two passes.
double r_squared(const std::vector<double>& y, double rss) {
  double mean = 0.0;
  for (double v : y) mean = mean + v;
  mean = mean / static_cast<double>(y.size());
  double tss = 0.0;
  for (double v : y) tss = tss + (v - mean) * (v - mean);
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
    const std::string sample = " at sample " + std::to_string(i + 1) + " is not finite";
    if (!std::isfinite(h[i])) {
      throw run_error(upper_file + ": h = " + free_number(h[i]) + sample);
    }
    if (!std::isfinite(e_upper[i])) {
      throw run_error(upper_file + ": the eigenvalue " + free_number(e_upper[i]) + sample);
    }
    if (!std::isfinite(e_lower[i])) {
      throw run_error(lower_file + ": the eigenvalue " + free_number(e_lower[i]) + sample);
    }
    if (!std::isfinite(e_upper[i] + e_lower[i]) || !std::isfinite(e_upper[i] - e_lower[i])) {
      throw run_error(both_files + ": the sum or the difference of the eigenvalues " +
                      free_number(e_upper[i]) + " and " + free_number(e_lower[i]) +
                      " at sample " + std::to_string(i + 1) + " overflows");
    }
  }
}

// --- the sum: a linear least-squares fit by QR --------------------------------------------------

struct linear_fit {
  std::vector<double> coefs;
  std::vector<double> covariance;  // s^2 R^-1 R^-T, column-major
  double rss = 0.0;
};

// Fits y with sum_k c_k x^k, k < ncoefs, where powers holds x_i^k row by row (n rows of ncoefs),
// by the QR factorisation of the design matrix (dgeqrf, dormqr, dtrtrs), and the covariance
// s^2 (R^T R)^-1 with s^2 = RSS / (n - ncoefs) from R^-1 (dtrtri).
linear_fit fit_sum(const std::vector<double>& powers, const std::vector<double>& y,
                   std::size_t nc) {
  const std::size_t n = y.size();
  const int m = static_cast<int>(n);
  const int ncoefs = static_cast<int>(nc);
  std::vector<double> a(n * nc);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < nc; ++k) a[k * n + i] = powers[i * nc + k];
  }
  std::vector<double> qty(y);
  std::vector<double> tau(nc);

  double query = 0.0;
  int info = lapack::dgeqrf(m, ncoefs, a.data(), m, tau.data(), &query, -1);
  if (info != 0) lapack_failure("dgeqrf", info);
  std::vector<double> work(static_cast<std::size_t>(workspace_length(query, ncoefs)));
  info = lapack::dgeqrf(m, ncoefs, a.data(), m, tau.data(), work.data(),
                        static_cast<int>(work.size()));
  if (info != 0) lapack_failure("dgeqrf", info);

  info = lapack::dormqr_left_transposed(m, 1, ncoefs, a.data(), m, tau.data(), qty.data(), m,
                                        &query, -1);
  if (info != 0) lapack_failure("dormqr", info);
  work.assign(static_cast<std::size_t>(workspace_length(query, 1)), 0.0);
  info = lapack::dormqr_left_transposed(m, 1, ncoefs, a.data(), m, tau.data(), qty.data(), m,
                                        work.data(), static_cast<int>(work.size()));
  if (info != 0) lapack_failure("dormqr", info);

  linear_fit fit;
  for (std::size_t i = nc; i < n; ++i) fit.rss = fit.rss + qty[i] * qty[i];

  info = lapack::dtrtrs_upper(ncoefs, a.data(), m, qty.data(), m);
  if (info > 0) {
    throw run_error(both_files + ": the fit of E1 + E2 is singular (diagonal element " +
                    std::to_string(info) + " of its triangular factor is zero)");
  }
  if (info != 0) lapack_failure("dtrtrs", info);
  fit.coefs.assign(qty.begin(), qty.begin() + static_cast<std::ptrdiff_t>(nc));

  std::vector<double> r_inverse(nc * nc, 0.0);
  for (std::size_t j = 0; j < nc; ++j) {
    for (std::size_t i = 0; i <= j; ++i) r_inverse[j * nc + i] = a[j * n + i];
  }
  info = lapack::dtrtri_upper(ncoefs, r_inverse.data(), ncoefs);
  if (info > 0) {
    throw run_error(both_files + ": the fit of E1 + E2 is singular (diagonal element " +
                    std::to_string(info) + " of its triangular factor is zero)");
  }
  if (info != 0) lapack_failure("dtrtri", info);

  const double variance = fit.rss / static_cast<double>(n - nc);
  fit.covariance.assign(nc * nc, 0.0);
  for (std::size_t j = 0; j < nc; ++j) {
    for (std::size_t i = 0; i < nc; ++i) {
      // R^-1 is zero below its diagonal: only l >= max(i, j) counts.
      double sum = 0.0;
      for (std::size_t l = std::max(i, j); l < nc; ++l) {
        sum = sum + r_inverse[l * nc + i] * r_inverse[l * nc + j];
      }
      fit.covariance[j * nc + i] = variance * sum;
    }
  }
  return fit;
}

// --- the difference: a nonlinear least-squares fit by GSL --------------------------------------

// The difference fit works on the gap divided by a power of two near its largest magnitude (an
// exact scaling), so that its parameters are of order one whatever the units of the energies.
// Parameters: q's coefficients b_0 .. b_p, then g. Residual f_i = sqrt(q(x_i)^2 + 4 g^2) - d_i;
// Jacobian df_i/db_k = q(x_i) x_i^k / r_i and df_i/dg = 4 g / r_i with r_i = sqrt(q^2 + 4 g^2)
// (zero where r_i = 0, the one point where the root is not differentiable).
struct gap_problem {
  std::size_t n = 0;
  std::size_t nc = 0;             // q's coefficients; the parameters are nc + 1
  const double* powers = nullptr; // x_i^k, n rows of nc
  const double* gap = nullptr;    // d_i, the normalised E1 - E2
};

double parameter(const gsl_vector* p, std::size_t k) { return p->data[k * p->stride]; }

int gap_residuals(const gsl_vector* p, void* data, gsl_vector* f) {
  const gap_problem& problem = *static_cast<const gap_problem*>(data);
  const std::size_t nc = problem.nc;
  const double g = parameter(p, nc);
  const double four_g_squared = 4.0 * g * g;
  for (std::size_t i = 0; i < problem.n; ++i) {
    const double* row = problem.powers + i * nc;
    double q = 0.0;
    for (std::size_t k = 0; k < nc; ++k) q = q + row[k] * parameter(p, k);
    f->data[i * f->stride] = std::sqrt(q * q + four_g_squared) - problem.gap[i];
  }
  return GSL_SUCCESS;
}

int gap_jacobian(const gsl_vector* p, void* data, gsl_matrix* jacobian) {
  const gap_problem& problem = *static_cast<const gap_problem*>(data);
  const std::size_t nc = problem.nc;
  const double g = parameter(p, nc);
  const double four_g_squared = 4.0 * g * g;
  for (std::size_t i = 0; i < problem.n; ++i) {
    const double* row = problem.powers + i * nc;
    double q = 0.0;
    for (std::size_t k = 0; k < nc; ++k) q = q + row[k] * parameter(p, k);
    const double r = std::sqrt(q * q + four_g_squared);
    double* out = jacobian->data + i * jacobian->tda;
    if (r > 0.0) {
      const double q_over_r = q / r;
      for (std::size_t k = 0; k < nc; ++k) out[k] = q_over_r * row[k];
      out[nc] = 4.0 * g / r;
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
  std::vector<double> parameters;  // normalised b_0 .. b_p, g
  std::vector<double> inverse_normal_matrix;  // (J^T J)^-1, column-major (symmetric)
  std::vector<bool> undetermined;  // parameters whose column of J is dependent on the others
  double rss = 0.0;                // normalised
  int iterations = 0;
};

gap_fit fit_gap(const gap_problem& problem, const std::vector<double>& start, int degree,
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
  params.scale = gsl_multifit_nlinear_scale_more;
  params.solver = gsl_multifit_nlinear_solver_qr;
  const std::unique_ptr<gsl_multifit_nlinear_workspace, workspace_deleter> w(
      gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, problem.n, np));
  if (!w) gsl_failure("gsl_multifit_nlinear_alloc", GSL_ENOMEM);

  std::vector<double> x0(start);
  const gsl_vector_view x0_view = gsl_vector_view_array(x0.data(), np);
  int status = gsl_multifit_nlinear_init(&x0_view.vector, &fdf, w.get());
  if (status != GSL_SUCCESS) gsl_failure("gsl_multifit_nlinear_init", status);

  gap_fit fit;
  for (;;) {
    if (fit.iterations == max_iterations) {
      throw run_error(both_files + ": the model fit (PolynomialDegreeModel = " +
                      std::to_string(degree) + ") did not converge in " +
                      count_of(static_cast<std::size_t>(max_iterations), "iteration",
                               "iterations"));
    }
    status = gsl_multifit_nlinear_iterate(w.get());
    ++fit.iterations;
    // No step lowers the residual any more, not even the shortest: the fit stands at its
    // minimum to the rounding of the residuals.
    if (status == GSL_ENOPROG) break;
    if (status != GSL_SUCCESS) gsl_failure("gsl_multifit_nlinear_iterate", status);
    bool small = true;
    for (std::size_t k = 0; k < np; ++k) {
      const double step = std::fabs(gsl_vector_get(w->dx, k));
      const double value = std::fabs(gsl_vector_get(w->x, k));
      if (!(step <= step_tolerance * value + step_floor)) small = false;
    }
    if (small) break;
  }

  fit.parameters.resize(np);
  for (std::size_t k = 0; k < np; ++k) fit.parameters[k] = gsl_vector_get(w->x, k);
  for (std::size_t i = 0; i < problem.n; ++i) {
    const double f = gsl_vector_get(w->f, i);
    fit.rss = fit.rss + f * f;
  }

  const std::unique_ptr<gsl_matrix, matrix_deleter> covar(gsl_matrix_alloc(np, np));
  if (!covar) gsl_failure("gsl_matrix_alloc", GSL_ENOMEM);
  // epsrel = 0: only a column of J that is exactly dependent on the others is dropped (its row
  // and column of the result are then zero); an ill-determined parameter keeps its large
  // variance.
  status = gsl_multifit_nlinear_covar(w->J, 0.0, covar.get());
  if (status != GSL_SUCCESS) gsl_failure("gsl_multifit_nlinear_covar", status);
  fit.inverse_normal_matrix.assign(np * np, 0.0);
  fit.undetermined.assign(np, false);
  for (std::size_t j = 0; j < np; ++j) {
    for (std::size_t i = 0; i < np; ++i) {
      fit.inverse_normal_matrix[j * np + i] = gsl_matrix_get(covar.get(), i, j);
    }
    if (!(gsl_matrix_get(covar.get(), j, j) > 0.0)) fit.undetermined[j] = true;
  }
  return fit;
}

// --- the crossing ---------------------------------------------------------------------------------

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

// A quantity of the model with its gradients with respect to s's coefficients (sum) and to
// (q's coefficients, g) (difference), and its derivative with respect to x.
struct model_quantity {
  double value = 0.0;
  double d_dx = 0.0;
  std::vector<double> sum;
  std::vector<double> difference;
};

double sigma_of(const two_level_fit& fit, const model_quantity& q) {
  return std::sqrt(quadratic_form(fit.sum_covariance, q.sum) +
                   quadratic_form(fit.difference_covariance, q.difference));
}

model_state state_at(const two_level_fit& fit, double x, double sign, bool at_crossing) {
  const std::size_t nc = fit.sum_coefs.size();
  const double h_half = fit.h_half;
  double s[4], q[4];
  for (int m = 0; m < 4; ++m) {
    s[m] = polynomial_derivative(fit.sum_coefs, m, x);
    q[m] = polynomial_derivative(fit.difference_coefs, m, x);
  }
  const double g = fit.g;
  const double r = std::sqrt(q[0] * q[0] + 4.0 * g * g);
  const double q_over_r = r > 0.0 ? q[0] / r : 0.0;

  model_quantity eigenvalue, bare, slope, curvature;
  for (model_quantity* quantity : {&eigenvalue, &bare, &slope, &curvature}) {
    quantity->sum.assign(nc, 0.0);
    quantity->difference.assign(nc + 1, 0.0);
  }
  eigenvalue.value = (s[0] + sign * r) / 2.0;
  eigenvalue.d_dx = (s[1] + sign * q_over_r * q[1]) / 2.0;
  bare.value = (s[0] + sign * q[0]) / 2.0;
  bare.d_dx = (s[1] + sign * q[1]) / 2.0;
  const double slope_scale = 2.0 * h_half;
  const double curvature_scale = 2.0 * h_half * h_half;
  slope.value = (s[1] + sign * q[1]) / slope_scale;
  slope.d_dx = (s[2] + sign * q[2]) / slope_scale;
  curvature.value = (s[2] + sign * q[2]) / curvature_scale;
  curvature.d_dx = (s[3] + sign * q[3]) / curvature_scale;
  for (std::size_t k = 0; k < nc; ++k) {
    const double p0 = power_derivative(k, 0, x);
    const double p1 = power_derivative(k, 1, x);
    const double p2 = power_derivative(k, 2, x);
    eigenvalue.sum[k] = p0 / 2.0;
    eigenvalue.difference[k] = sign * q_over_r * p0 / 2.0;
    bare.sum[k] = p0 / 2.0;
    bare.difference[k] = sign * p0 / 2.0;
    slope.sum[k] = p1 / slope_scale;
    slope.difference[k] = sign * p1 / slope_scale;
    curvature.sum[k] = p2 / curvature_scale;
    curvature.difference[k] = sign * p2 / curvature_scale;
  }
  eigenvalue.difference[nc] = r > 0.0 ? sign * 2.0 * g / r : 0.0;

  if (at_crossing) {
    // x_c moves with q's coefficients: dx_c/db_k = -x_c^k / q'(x_c).
    for (model_quantity* quantity : {&eigenvalue, &bare, &slope, &curvature}) {
      for (std::size_t k = 0; k < nc; ++k) {
        const double dx_db = -power_derivative(k, 0, x) / q[1];
        quantity->difference[k] = quantity->difference[k] + quantity->d_dx * dx_db;
      }
    }
  }

  model_state state;
  state.eigenvalue = eigenvalue.value;
  state.eigenvalue_sigma = sigma_of(fit, eigenvalue);
  state.bare = bare.value;
  state.bare_sigma = sigma_of(fit, bare);
  state.slope = slope.value;
  state.slope_sigma = sigma_of(fit, slope);
  state.curvature = curvature.value;
  state.curvature_sigma = sigma_of(fit, curvature);
  return state;
}

model_point point_at(const two_level_fit& fit, double h, bool at_crossing) {
  const double x = (h - fit.h_mid) / fit.h_half;
  model_point point;
  point.h = h;
  point.state1 = state_at(fit, x, 1.0, at_crossing);
  point.state2 = state_at(fit, x, -1.0, at_crossing);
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
    std::vector<double> sorted(h);
    std::sort(sorted.begin(), sorted.end());
    const std::size_t distinct = static_cast<std::size_t>(
        std::unique(sorted.begin(), sorted.end()) - sorted.begin());
    if (distinct < nc + 1) {
      throw run_error(upper_file + ": only " + std::to_string(distinct) +
                      " different values of h, too few for PolynomialDegreeModel = " +
                      std::to_string(degree) + ": the model fit needs at least " +
                      std::to_string(nc + 1) + " (the degree + 2)");
    }
  }

  std::vector<double> x(n), sum(n), difference(n);
  std::vector<double> powers(n * nc);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = (h[i] - fit.h_mid) / fit.h_half;
    sum[i] = e_upper[i] + e_lower[i];
    difference[i] = e_upper[i] - e_lower[i];
    for (std::size_t k = 0; k < nc; ++k) powers[i * nc + k] = integer_power(x[i], static_cast<int>(k));
  }

  // The sum.
  const linear_fit sum_fit = fit_sum(powers, sum, nc);
  fit.sum_coefs = sum_fit.coefs;
  fit.sum_covariance = sum_fit.covariance;
  fit.sum_fit = quality_of(sum, sum_fit.rss, nc);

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

  // The start: the crossing at the smallest gap, g half of it, q a line through the crossing
  // with the slope of the asymptotes, measured at the sample farthest from it, where the gap
  // is sqrt(q^2 + 4 g^2) with q = slope * distance; q > 0 at the first sample.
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
  std::vector<double> start(nc + 1, 0.0);
  start[0] = -slope * x_start;
  start[1] = slope;
  start[nc] = g_start;

  gap_problem problem;
  problem.n = n;
  problem.nc = nc;
  problem.powers = powers.data();
  problem.gap = gap.data();
  const gap_fit gap_result = fit_gap(problem, start, degree, max_iterations);
  fit.iterations = gap_result.iterations;

  // Back to the units of the energies; the residual variance of the difference fit scales the
  // covariance (J^T J)^-1, which the normalisation leaves unchanged.
  const std::size_t np = nc + 1;
  std::vector<double> parameters(np);
  for (std::size_t k = 0; k < np; ++k) parameters[k] = gap_result.parameters[k] * scale;
  fit.difference_fit = quality_of(difference, gap_result.rss * scale * scale, np);
  std::vector<double> covariance(np * np);
  for (std::size_t k = 0; k < np * np; ++k) {
    covariance[k] = fit.difference_fit.residual_variance * gap_result.inverse_normal_matrix[k];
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
  fit.difference_coefs.assign(parameters.begin(), parameters.begin() + static_cast<std::ptrdiff_t>(nc));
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
                           std::to_string(first_below + 1) + ", h = " + free_number(h[first_below]) +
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

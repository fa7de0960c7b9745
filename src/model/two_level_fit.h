#pragma once
// The two-level model of an anticrossing, fitted to both eigenvalue curves: the coupling g with
// its uncertainty, the crossing point of the bare states and the bare states themselves.
//
// Two bare curves e1(h), e2(h) coupled by g have the eigenvalues
//     E1,2 = (e1 + e2)/2 +/- sqrt(((e1 - e2)/2)^2 + g^2),
// so, exactly,
//     E1 + E2 = s(h) = e1 + e2                 (does not depend on g),
//     E1 - E2 = sqrt(q(h)^2 + 4 g^2)           with q = e1 - e2.
// s and q are polynomials of one degree in the scaled variable x = (h - h_mid) / h_half, where
// h_mid and h_half are the centre and half-width of the range of h, so that x runs from -1 to 1
// and the fits stay well conditioned for any h. The sum is a linear least-squares fit (QR
// through LAPACK); the difference a nonlinear one of q's coefficients and g (GSL's trust-region
// Levenberg-Marquardt with an analytic Jacobian). The bare states are e = (s +/- q)/2: smooth
// through the crossing, where q = 0, and crossing there as bare states do.
//
// Why the two fits together are the least-squares fit of the whole model: the residuals of the
// eigenvalues, r1 = E1 - E1(model) and r2 = E2 - E2(model), and those of the sum and the
// difference, rs = r1 + r2 and rd = r1 - r2, are related by an orthogonal map up to the factor
// sqrt 2, so r1^2 + r2^2 = (rs^2 + rd^2) / 2 at every sample. The sum depends only on s's
// coefficients and the difference only on q's and g, so the total r1^2 + r2^2 is smallest when
// each part is. And with the same independent noise sigma on E1 and E2, the sum and the
// difference carry independent noise of the same size sigma sqrt 2, so each fit is a proper
// least-squares fit of its own, its covariance scaled by its own residual variance, and the two
// sets of coefficients are uncorrelated.

#include <string>
#include <vector>

// PolynomialDegreeModel: the degree of s and q. Degree 0 would make the gap constant, where g
// and q cannot be told apart; above 10 the monomials in x lose the conditioning of the fit.
inline constexpr int default_model_degree = 2;
inline constexpr int min_model_degree = 1;
inline constexpr int max_model_degree = 10;
// The iterations of the nonlinear fit before it is declared not to converge.
inline constexpr int default_model_iterations = 100;

// The quality of one of the two fits.
struct model_fit_quality {
  double rss = 0.0;                // residual sum of squares
  double residual_variance = 0.0;  // s^2 = RSS / (n - number of parameters)
  double rms_residual = 0.0;       // sqrt(RSS / n)
  double rsquared = 0.0;           // 1 - RSS / (sum of squares about the mean); NaN when the
                                   // fitted quantity is constant to the rounding of its values
                                   // (the sum E1 + E2 of a symmetric anticrossing)
};

// The fitted model. Coefficients are in the scaled variable x, the constant term first; the
// covariance matrices are column-major, one sigma, scaled by the residual variance of their fit.
struct two_level_fit {
  int degree = 0;       // of s and q
  int npoints = 0;      // n, the samples fitted
  double h_first = 0.0; // h of the first sample (the one that names state 1)
  double h_min = 0.0;
  double h_max = 0.0;
  double h_mid = 0.0;   // (h_max + h_min) / 2
  double h_half = 0.0;  // (h_max - h_min) / 2

  // s(x) = E1 + E2 = e1 + e2: degree + 1 coefficients and their (degree + 1)^2 covariance.
  std::vector<double> sum_coefs;
  std::vector<double> sum_covariance;
  // q(x) = e1 - e2, signed so that state 1, the upper bare state at the first sample, is
  // (s + q)/2 and state 2 is (s - q)/2 (q > 0 at the first sample, unless the bare states cross
  // exactly there; then q grows from it towards the rest of the range).
  std::vector<double> difference_coefs;
  // The coupling, g >= 0, and its one-sigma uncertainty.
  double g = 0.0;
  double g_sigma = 0.0;
  // Covariance of (q's coefficients, g), (degree + 2)^2: q's coefficients first, g last.
  std::vector<double> difference_covariance;

  model_fit_quality sum_fit;         // of E1 + E2 (degree + 1 parameters)
  model_fit_quality difference_fit;  // of E1 - E2 (degree + 2 parameters)
  int iterations = 0;  // GSL iterations of the nonlinear fit (from the start that was kept)

  // The crossing: q changes sign inside [h_min, h_max] (its ends included). h_cross is the
  // root of q (the one nearest the smallest measured gap when there are several), with sigma
  // propagated from the covariance of q's coefficients through the root: dh_c = -dq / (dq/dh).
  bool crosses_in_range = false;
  int crossings = 0;          // sign changes of q inside the range (searched on 1024 intervals
                              // of the range: two closer than one interval are not seen)
  double h_cross = 0.0;       // NaN when the bare states do not cross inside the range
  double h_cross_sigma = 0.0; // NaN then too
  // The model's gap E1 - E2 has its smallest value inside the range, not at one of its ends.
  bool gap_narrows_in_range = false;
  double h_smallest_gap = 0.0;  // where the model's gap is smallest in the range

  // Lines for the caller to print as warnings (empty when all is well): no crossing inside the
  // range (g is then an extrapolation), a gap that never narrows, several crossings, samples
  // where eigenvalue1.dat lies below eigenvalue2.dat, parameters the data cannot determine.
  std::vector<std::string> warnings;
};

// One state of the model at one h, each quantity with its one-sigma uncertainty.
struct model_state {
  double eigenvalue = 0.0;  // the model's eigenvalue of this state's file: E1 (the upper branch,
  double eigenvalue_sigma = 0.0;  // eigenvalue1.dat) for state 1, E2 for state 2
  double bare = 0.0;        // the bare state e = (s +/- q)/2
  double bare_sigma = 0.0;
  double slope = 0.0;       // de/dh
  double slope_sigma = 0.0;
  double curvature = 0.0;   // d2e/dh2
  double curvature_sigma = 0.0;
};

struct model_point {
  double h = 0.0;
  model_state state1;  // the upper bare state at the first sample, with E1
  model_state state2;  // the other, with E2
};

// Throws run_error naming PolynomialDegreeModel when `degree` is outside
// [min_model_degree, max_model_degree].
void check_model_degree(int degree);

// Fits the two-level model to the samples h[i], E1 = e_upper[i] (from eigenvalue1.dat, the
// upper branch: the model is E1 - E2 = +sqrt(q^2 + 4 g^2)) and E2 = e_lower[i] (from
// eigenvalue2.dat), with s and q of degree `degree`. h is taken as given, in any order.
//
// The nonlinear fit starts from the data: the crossing at the sample of the smallest
// |E1 - E2|, g half of that gap, q a line through the crossing with the slope of the asymptotes
// (or, when it fits the gap better, the polynomial through +/-sqrt(gap^2 - smallest gap^2),
// which follows curved bare states). When a start for bare states that approach without
// crossing fits the gap better still, the fit is run from both and the smaller residual wins.
// It has converged when its next Gauss-Newton step would be shorter than 1e-5 of a standard
// error in every direction, or, for samples without noise, when the steps come down to the
// rounding of the parameters or no step lowers the residual any more.
//
// Throws run_error (one line, naming PolynomialDegreeModel or the files and the sample) when the
// degree is out of range, when there are fewer than degree + 3 samples (the difference fit has
// degree + 2 parameters and needs one degree of freedom for its uncertainty), when an h or an
// eigenvalue is not finite or their sum or difference overflows, when every sample has the same
// h or the range of h overflows, when there are fewer than degree + 2 different values of h,
// when E1 = E2 at every sample, and when the nonlinear fit does not converge within
// `max_iterations` iterations (the message gives the number). It switches GSL's (global) error
// handler off while it runs, so it is not to be called from two threads at once.
two_level_fit fit_two_level_model(const std::vector<double>& h,
                                  const std::vector<double>& e_upper,
                                  const std::vector<double>& e_lower, int degree,
                                  int max_iterations = default_model_iterations);

// The model at `h`, for state 1 (sign +1) and state 2 (sign -1), with x = (h - h_mid)/h_half:
//   eigenvalue = (s +/- sqrt(q^2 + 4 g^2)) / 2,  bare = (s +/- q) / 2,
//   slope = (s' +/- q') / (2 h_half),  curvature = (s'' +/- q'') / (2 h_half^2)
// (primes are d/dx). Each sigma is sqrt(a^T C_s a + b^T C_d b) with a and b the gradients of the
// quantity with respect to s's coefficients and to (q's coefficients, g): the two fits are
// independent. Outside [h_min, h_max] the polynomials are extrapolated. Does not throw.
model_point evaluate_two_level_model(const two_level_fit& fit, double h);

// The model at the crossing h_c: as evaluate_two_level_model at h_cross (where both bare values
// are s/2 and the eigenvalues s/2 +/- g), but each sigma also carries the uncertainty of h_c
// itself, which moves with q's coefficients: the gradient of a quantity f(h_c) with respect to
// q's coefficient k gains (df/dx) dx_c/db_k with dx_c/db_k = -x_c^k / q'(x_c). Throws run_error
// when the bare states do not cross inside the range (fit.crosses_in_range is false).
model_point two_level_model_at_crossing(const two_level_fit& fit);

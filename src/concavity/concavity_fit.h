#pragma once
// The concavity of a bare eigenvalue curve: a least-squares polynomial in a centred and scaled
// variable, its value, slope and second derivative at any h, and the one-sigma uncertainty of
// the second derivative from the fit.
//
// With h_mid = (hmax + hmin) / 2 and h_half = (hmax - hmin) / 2 over the samples, the fit is
// y = sum_k c_k x^k in x = (h - h_mid) / h_half, which runs from -1 to 1 over the window, so
// the design matrix stays well conditioned whatever the range and size of h. The fit goes
// through the QR factorisation A = Q R of the design matrix (LAPACK dgeqrf, dormqr, dtrtrs);
// the covariance of the coefficients is s^2 (R^T R)^-1 with s^2 = RSS / (n - p - 1), from
// R^-1 (dtrtri).

#include <string>
#include <vector>

// One fitted curve.
struct concavity_fit {
  int degree = 0;       // p, the degree of the polynomial
  int npoints = 0;      // n, the number of samples fitted
  double h_min = 0.0;   // the smallest h of the samples
  double h_max = 0.0;   // the largest h of the samples
  double h_mid = 0.0;   // centre of the window of h
  double h_half = 0.0;  // half its width
  // p + 1 coefficients in the scaled variable x, the constant term first.
  std::vector<double> coefs;
  // R^-1, (p + 1) by (p + 1), column-major, upper triangular (zeros below the diagonal).
  std::vector<double> r_inverse;
  // Covariance of the coefficients s^2 (R^T R)^-1 = s^2 R^-1 R^-T, (p + 1) by (p + 1),
  // column-major.
  std::vector<double> covariance;
  double rss = 0.0;                // residual sum of squares
  double residual_variance = 0.0;  // s^2 = RSS / (n - p - 1)
  double rsquared = 0.0;           // 1 - RSS / (sum of squares about the mean); NaN for constant y
};

// The fit at one h.
struct concavity_point {
  double h = 0.0;
  double fitted = 0.0;     // y(h)
  double slope = 0.0;      // dy/dh = (dy/dx) / h_half
  double concavity = 0.0;  // d2y/dh2 = (d2y/dx2) / h_half^2
  double sigma = 0.0;      // one-sigma uncertainty of the concavity
};

// Throws run_error naming PolynomialDegreeConcavity when `degree` is negative.
void check_concavity_degree(int degree);

// Fits y against h with a polynomial of degree `degree` in the scaled variable. `curve_name`
// (the file the samples come from) names the curve in messages. Throws run_error when the
// degree is negative, when there are fewer than degree + 2 samples (no degree of freedom left
// for the uncertainty), when an h is not finite, when every sample has the same h or the range
// of h overflows, or when there are fewer than degree + 1 different values of h.
concavity_fit fit_concavity(const std::vector<double>& h, const std::vector<double>& y,
                            int degree, const std::string& curve_name);

// The fitted value, slope, concavity and the concavity's uncertainty at `h`:
// sigma^2 = g^T Cov g with g_k = k (k - 1) x^(k - 2) / h_half^2, evaluated as s^2 |R^-T g|^2
// so that it never comes out negative.
concavity_point evaluate_concavity(const concavity_fit& fit, double h);

// The sign of a concavity with its significance t = |concavity| / sigma, shown to one decimal
// (from 10^4 on in exponent form) and called significant when the shown t is 2.0 or more:
// "concave up, 5.1 sigma", "concave down, 3.0 sigma",
// "not significant (0.8 sigma)"; with sigma = 0 "concave up, exact fit (zero uncertainty)",
// "concave down, exact fit (zero uncertainty)" or "no concavity, exact fit (zero uncertainty)";
// "undetermined (NaN)" when either number is NaN.
std::string concavity_verdict(double concavity, double sigma);

#pragma once
// Least-squares polynomial fit through LAPACK's dgels and the coefficient of determination.

#include <vector>

// A fitted curve: what the run's fit of one eigenvalue curve computes.
struct polynomial_fit {
  std::vector<double> coefs;  // degree + 1 coefficients, the constant term first
  std::vector<double> yfit;   // the fitted polynomial at each sample
  double rsquared = 0.0;      // the coefficient of determination (rsquared_of)
  int rank_deficiency = 0;    // dgels' positive INFO for a design matrix not of full rank, else 0
};

// Fits y against h with a polynomial of degree `degree`: design matrix a(i, j) = h(i)^(j-1) by
// integer_power, one dgels call (TRANS "N", one right-hand side, workspace
// 4 * npoints * (degree + 1), no workspace query), coefs = the first degree + 1 entries of b,
// yfit(i) = the running sum of b(j) * h(i)^(j-1). Prints nothing.
// Returns dgels' INFO when it is positive (a rank-deficient design matrix), 0 otherwise.
// Throws run_error, before calling dgels, for degree < 0, npoints < 1, npoints < degree + 1 or a
// workspace length beyond the 32-bit signed range, naming the settings PolynomialDegreeg and Nh;
// and for a negative INFO (an internal error).
int fit_polynomial_lapack(int npoints, const std::vector<double>& h, const std::vector<double>& y,
                          int degree, std::vector<double>& coefs, std::vector<double>& yfit);

// The coefficient of determination 1 - RSS / TSS with the mean of y (divisor n), every sum
// from 0 over the samples in order. Prints nothing.
double rsquared_of(int npoints, const std::vector<double>& y, const std::vector<double>& yfit);

// fit_polynomial_lapack and rsquared_of together, as a value. Prints nothing; throws as
// fit_polynomial_lapack does.
polynomial_fit fit_polynomial(int npoints, const std::vector<double>& h,
                              const std::vector<double>& y, int degree);

// The number of different values among h(1) .. h(npoints).
int distinct_values(int npoints, const std::vector<double>& h);

// The one-line warning on standard error for a fit that cannot determine its coefficients,
// which are then not meaningful: dgels' INFO `rank_deficiency` is positive, or there are fewer
// distinct values of h than coefficients (which rounding rarely turns into an exact zero that
// dgels would report). Nothing otherwise.
void warn_if_rank_deficient(int rank_deficiency, int degree, int npoints,
                            const std::vector<double>& h);

// fit_polynomial_lapack followed by calculate_rsquared. A rank-deficient fit goes on, with a
// one-line warning on standard error.
void least_squares_lapack(int npoints, const std::vector<double>& h, const std::vector<double>& y,
                          int degree, std::vector<double>& coefs, std::vector<double>& yfit,
                          double& rsquared);

// Computes rsquared_of, stores it in `rsquared` and prints "  R-squared = " with it.
void calculate_rsquared(int npoints, const std::vector<double>& y, const std::vector<double>& yfit,
                        double& rsquared);

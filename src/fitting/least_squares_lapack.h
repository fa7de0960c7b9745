#pragma once
// Least-squares polynomial fit through LAPACK's dgels and the coefficient of determination.

#include <vector>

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

// fit_polynomial_lapack followed by calculate_rsquared. A rank-deficient fit goes on, with a
// one-line warning on standard error.
void least_squares_lapack(int npoints, const std::vector<double>& h, const std::vector<double>& y,
                          int degree, std::vector<double>& coefs, std::vector<double>& yfit,
                          double& rsquared);

// Computes rsquared_of, stores it in `rsquared` and prints "  R-squared = " with it.
void calculate_rsquared(int npoints, const std::vector<double>& y, const std::vector<double>& yfit,
                        double& rsquared);

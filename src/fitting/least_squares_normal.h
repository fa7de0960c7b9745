#pragma once
// Polynomial least squares by the normal equations, with a printed report.

#include <vector>

// Fits y against h with a polynomial of degree `degree` by the normal equations from power
// sums (N(0,0) = npoints), Gaussian elimination without pivoting and back substitution; prints
// the coefficients and the table of fitted values (Horner's scheme) on standard output and
// stores the fitted values in yfit (npoints elements). A zero pivot gives infinities or NaN,
// printed as they are. The work arrays are sized by the degree, so any npoints is safe. A degree
// below 0 is the zero polynomial: the heading, no coefficient lines, every fitted value 0. With
// no points (npoints < 1) the heading shows npoints, the coefficients are what the divisions by
// N(0, 0) = npoints give (NaN for npoints = 0), the table is empty and yfit is not touched.
void least_squares_normal(int npoints, const std::vector<double>& h, const std::vector<double>& y,
                          int degree, std::vector<double>& yfit);

#pragma once
// The classes of fitted curve pairs on which the coupling search is measured (bench/) and checked
// against the exhaustive scan (tests/): realistic anticrossings and the kinds that make a branch
// and bound work hardest (nearly constant gaps, parallel curves and lines). Each class gives two
// sampled curves, fitted by least squares as the run fits them (fit_polynomial_lapack).

#include <functional>
#include <string>
#include <vector>

namespace test_support {

struct curve_class {
  std::string name;
  int degree = 6;                        // degree of both fits
  std::function<double(double)> upper;  // E1(h), fitted into curve 1
  std::function<double(double)> lower;  // E2(h), fitted into curve 2
};

// The classes of the benchmark table, in its order: realistic anticrossings (g0 = 1e-4 and 0.2,
// crossing inside, at an end, outside), crossing lines, identical curves, values near 1e8, a large
// coupling, an equioscillating gap, parallel smooth curves, nearly parallel ones, and parallel
// straight lines (slope 0.01 at degree 1 and 6, slope 1 at degree 6).
std::vector<curve_class> search_classes();

// Coefficient pairs of fitted curves over [lo, hi] = [h(1), h(N)].
struct fitted_pair {
  double lo = 0.0;
  double hi = 0.0;
  std::vector<double> c1, c2;
};

// The fits of both curves of `c` at the whole h from h_first to h_last (at least degree + 1
// samples), by fit_polynomial_lapack. Throws run_error when a fit throws.
fitted_pair fit_class(const curve_class& c, int h_first = -100, int h_last = 100);

}  // namespace test_support

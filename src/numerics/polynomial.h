#pragma once
// The integer power and the polynomial value shared by the fits, the coupling search and the
// later tools.

#include <vector>

// x^k for a whole k >= 0 by square-and-multiply: a running product starts at 1 and, going
// through the bits of k from the lowest, is multiplied by the current square whenever the bit
// is set; the square starts at x and is squared before each next bit (never after the highest
// bit). So x^0 = 1 for every x (0 and NaN included), x^1 = x and x^3 = x * (x * x).
// A negative k gives 1 (no bit is set).
inline double integer_power(double x, int k) {
  double result = 1.0;
  double square = x;
  unsigned bits = k > 0 ? static_cast<unsigned>(k) : 0u;
  while (bits != 0u) {
    if ((bits & 1u) != 0u) result = result * square;
    bits >>= 1u;
    if (bits != 0u) square = square * square;
  }
  return result;
}

// The polynomial with `ncoefs` coefficients c (constant term first) at x, as the running sum
// that starts at 0 and adds x^k * c_k for k = 0, 1, ..., ncoefs - 1 in that order, x^k by
// integer_power. No coefficient gives 0.
inline double polynomial_value(const double* c, int ncoefs, double x) {
  double sum = 0.0;
  for (int k = 0; k < ncoefs; ++k) sum = sum + integer_power(x, k) * c[k];
  return sum;
}

inline double polynomial_value(const std::vector<double>& c, double x) {
  return polynomial_value(c.data(), static_cast<int>(c.size()), x);
}

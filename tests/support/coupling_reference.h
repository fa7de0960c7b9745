#pragma once
// The exhaustive scan of the coupling search, kept in the tests as the reference the production
// search must match bit for bit: every pair (i, j) of the n x n grid in scan order, P2 evaluated
// anew for every pair, the smallest distance starting at +infinity and replaced only by a
// strictly smaller one. A second form keeps the P2 values, for the grids where the first would
// take too long.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "anticrossing/coupling_search.h"
#include "numerics/polynomial.h"

namespace coupling_reference {

// The bits of a double, to compare results to the last bit.
inline std::uint64_t bits_of(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

inline closest_pair exhaustive_scan(int n, double lo, double hi, const std::vector<double>& c1,
                                    const std::vector<double>& c2) {
  closest_pair best;
  double least = std::numeric_limits<double>::infinity();
  for (long long i = 1; i <= n; ++i) {
    const double xa = ((static_cast<double>(i - 1)) * (hi - lo)) / static_cast<double>(n - 1) + lo;
    const double pa = polynomial_value(c1, xa);
    for (long long j = 1; j <= n; ++j) {
      const double xb =
          ((static_cast<double>(j - 1)) * (hi - lo)) / static_cast<double>(n - 1) + lo;
      const double pb = polynomial_value(c2, xb);
      const double d = (pa - pb) * (pa - pb) + (xa - xb) * (xa - xb);
      if (d < least) {
        least = d;
        best.found = true;
        best.squared_distance = d;
        best.x1 = xa;
        best.x2 = xb;
        best.i = i;
        best.j = j;
      }
    }
  }
  return best;
}

}  // namespace coupling_reference

namespace coupling_reference {

// The same scan with xb and P2(xb) computed once per j and kept, which gives the same results
// (they depend on j alone) in a fraction of the time: the reference for the larger grids.
inline closest_pair exhaustive_scan_cached(int n, double lo, double hi,
                                           const std::vector<double>& c1,
                                           const std::vector<double>& c2) {
  closest_pair best;
  if (n < 1) return best;
  std::vector<double> xs(static_cast<std::size_t>(n)), p2(static_cast<std::size_t>(n));
  for (long long j = 1; j <= n; ++j) {
    const double xb = ((static_cast<double>(j - 1)) * (hi - lo)) / static_cast<double>(n - 1) + lo;
    xs[static_cast<std::size_t>(j - 1)] = xb;
    p2[static_cast<std::size_t>(j - 1)] = polynomial_value(c2, xb);
  }
  double least = std::numeric_limits<double>::infinity();
  for (long long i = 1; i <= n; ++i) {
    const double xa = xs[static_cast<std::size_t>(i - 1)];
    const double pa = polynomial_value(c1, xa);
    for (long long j = 1; j <= n; ++j) {
      const double xb = xs[static_cast<std::size_t>(j - 1)];
      const double pb = p2[static_cast<std::size_t>(j - 1)];
      const double d = (pa - pb) * (pa - pb) + (xa - xb) * (xa - xb);
      if (d < least) {
        least = d;
        best.found = true;
        best.squared_distance = d;
        best.x1 = xa;
        best.x2 = xb;
        best.i = i;
        best.j = j;
      }
    }
  }
  return best;
}

}  // namespace coupling_reference

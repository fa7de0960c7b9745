#pragma once
// The exhaustive scan of the coupling search, kept in the tests as the reference the production
// search must match bit for bit: every pair (i, j) of the n x n grid in scan order, P2 evaluated
// anew for every pair, the smallest distance starting at +infinity and replaced only by a
// strictly smaller one.

#include <limits>
#include <vector>

#include "anticrossing/coupling_search.h"
#include "report/polynomial.h"

namespace coupling_reference {

inline closest_pair exhaustive_scan(int n, double lo, double hi, const std::vector<double>& c1,
                                    const std::vector<double>& c2) {
  closest_pair best;
  double dmin = std::numeric_limits<double>::infinity();
  for (long long i = 1; i <= n; ++i) {
    const double xa = ((static_cast<double>(i - 1)) * (hi - lo)) / static_cast<double>(n - 1) + lo;
    const double pa = polynomial_value(c1, xa);
    for (long long j = 1; j <= n; ++j) {
      const double xb =
          ((static_cast<double>(j - 1)) * (hi - lo)) / static_cast<double>(n - 1) + lo;
      const double pb = polynomial_value(c2, xb);
      const double d = (pa - pb) * (pa - pb) + (xa - xb) * (xa - xb);
      if (d < dmin) {
        dmin = d;
        best.found = true;
        best.dmin = d;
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

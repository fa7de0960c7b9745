#pragma once
// Known answers for the fit tests: a polynomial sum_k a_k (h - h0)^k with its exact derivatives,
// in long double.

#include <cmath>
#include <cstddef>
#include <vector>

namespace test_support {

struct shifted_polynomial {
  double h0 = 0.0;
  std::vector<long double> a;

  // The derivative of the given order (0: the value) at h.
  long double derivative(long double h, int order) const {
    long double sum = 0.0L;
    for (std::size_t k = static_cast<std::size_t>(order); k < a.size(); ++k) {
      long double factor = 1.0L;
      for (int j = 0; j < order; ++j)
        factor *= static_cast<long double>(k - static_cast<std::size_t>(j));
      sum += factor * a[k] *
             std::pow(h - static_cast<long double>(h0), static_cast<long double>(k) - order);
    }
    return sum;
  }
};

}  // namespace test_support

// Timing of the coupling search on fits of a realistic two-level anticrossing.
//
// The curves: bare lines e1 = 1 + 0.01 h and e2 = 1 - 0.01 h coupled by g0, the eigenvalues
// (e1 + e2)/2 +/- sqrt(((e1 - e2)/2)^2 + g0^2) sampled at the whole h from -100 to 100 and
// fitted by least squares with polynomials of degree 6, as the run does before it searches.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <iostream>
#include <sstream>
#include <vector>

#include "../tests/coupling_reference.h"
#include "anticrossing/coupling_search.h"
#include "report/polynomial.h"

namespace {

// Least-squares coefficients of y against h with a polynomial of the given degree, by
// Householder QR of the design matrix h(i)^k.
std::vector<double> least_squares(const std::vector<double>& h, const std::vector<double>& y,
                                  int degree) {
  const std::size_t m = h.size();
  const std::size_t p = static_cast<std::size_t>(degree) + 1;
  std::vector<double> a(m * p);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t k = 0; k < p; ++k) a[k * m + i] = integer_power(h[i], static_cast<int>(k));
  std::vector<double> b = y;
  for (std::size_t k = 0; k < p; ++k) {
    double norm = 0.0;
    for (std::size_t i = k; i < m; ++i) norm += a[k * m + i] * a[k * m + i];
    norm = std::sqrt(norm);
    const double alpha = a[k * m + k] > 0 ? -norm : norm;
    std::vector<double> v(m, 0.0);
    for (std::size_t i = k; i < m; ++i) v[i] = a[k * m + i];
    v[k] -= alpha;
    double vv = 0.0;
    for (std::size_t i = k; i < m; ++i) vv += v[i] * v[i];
    for (std::size_t c = k; c < p; ++c) {
      double s = 0.0;
      for (std::size_t i = k; i < m; ++i) s += v[i] * a[c * m + i];
      for (std::size_t i = k; i < m; ++i) a[c * m + i] -= 2.0 * s / vv * v[i];
    }
    double s = 0.0;
    for (std::size_t i = k; i < m; ++i) s += v[i] * b[i];
    for (std::size_t i = k; i < m; ++i) b[i] -= 2.0 * s / vv * v[i];
  }
  std::vector<double> c(p);
  for (std::size_t k = p; k-- > 0;) {
    double s = b[k];
    for (std::size_t j = k + 1; j < p; ++j) s -= a[j * m + k] * c[j];
    c[k] = s / a[k * m + k];
  }
  return c;
}

struct fitted_anticrossing {
  double lo = -100.0;
  double hi = 100.0;
  std::vector<double> c1, c2;
};

fitted_anticrossing two_level_fit(double g0, int degree) {
  fitted_anticrossing f;
  std::vector<double> h, upper, lower;
  for (int k = -100; k <= 100; ++k) {
    const double e1 = 1.0 + 0.01 * k;
    const double e2 = 1.0 - 0.01 * k;
    const double half_gap = std::sqrt(((e1 - e2) / 2) * ((e1 - e2) / 2) + g0 * g0);
    h.push_back(k);
    upper.push_back((e1 + e2) / 2 + half_gap);
    lower.push_back((e1 + e2) / 2 - half_gap);
  }
  f.c1 = least_squares(h, upper, degree);
  f.c2 = least_squares(h, lower, degree);
  return f;
}

void BM_SearchDefaultGrid(benchmark::State& state) {
  const fitted_anticrossing f = two_level_fit(0.2, 6);
  for (auto _ : state) {
    closest_pair r = search_closest_pair(4097, f.lo, f.hi, f.c1, f.c2);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SearchDefaultGrid)->Unit(benchmark::kMillisecond);

void BM_ExhaustiveScanDefaultGrid(benchmark::State& state) {
  const fitted_anticrossing f = two_level_fit(0.2, 6);
  for (auto _ : state) {
    closest_pair r = coupling_reference::exhaustive_scan(4097, f.lo, f.hi, f.c1, f.c2);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ExhaustiveScanDefaultGrid)->Unit(benchmark::kMillisecond);

void BM_FindGDefaultGrid(benchmark::State& state) {
  const fitted_anticrossing f = two_level_fit(0.2, 6);
  const std::vector<double> h = {f.lo, f.hi};
  std::ostringstream sink;
  std::streambuf* previous = std::cout.rdbuf(sink.rdbuf());
  for (auto _ : state) {
    int nintervals = 4097;
    double g = -1.0;
    find_g(2, 6, nintervals, h, f.c1, f.c2, g);
    benchmark::DoNotOptimize(g);
    state.counters["g"] = g;
  }
  std::cout.rdbuf(previous);
}
BENCHMARK(BM_FindGDefaultGrid)->Unit(benchmark::kMillisecond);

}  // namespace

// Timing of the coupling search on fits of a realistic two-level anticrossing.
//
// The curves: bare lines e1 = 1 + 0.01 h and e2 = 1 - 0.01 h coupled by g0, the eigenvalues
// (e1 + e2)/2 +/- sqrt(((e1 - e2)/2)^2 + g0^2) sampled at the whole h from -100 to 100 and
// fitted by least squares with polynomials of degree 6, as the run does before it searches.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <new>
#include <sstream>
#include <vector>

#include "coupling_reference.h"
#include "anticrossing/coupling_kernels.h"
#include "anticrossing/coupling_search.h"
#include "numerics/polynomial.h"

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

// The live heap bytes of the process and their peak, to measure the search's extra memory.
std::size_t live_bytes = 0;
std::size_t peak_bytes = 0;

// A plain pass that evaluates P1 and P2 at every grid point, one point at a time, with
// grid_point and polynomial_value; the sum keeps the work from being optimised away.
double plain_pass_scalar(int n, const fitted_anticrossing& f) {
  double sum = 0.0;
  for (long long i = 1; i <= n; ++i) {
    const double x = grid_point(i, n, f.lo, f.hi);
    sum += polynomial_value(f.c1, x) - polynomial_value(f.c2, x);
  }
  return sum;
}

// The same pass with the block evaluation the search uses: positions, P1 and P2 with their
// shared powers, in registers, summed.
double plain_pass_blocks(int n, const fitted_anticrossing& f) {
  return coupling::plain_pass(coupling::make_grid(n, f.lo, f.hi), n, f.c1.data(), f.c2.data(),
                              static_cast<int>(f.c1.size()));
}

double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr int finest = 99999999;

// Arguments: g0 in thousandths, and the vector width of the block evaluation (4 where the
// processor has AVX2, else 2; 2 everywhere). Each iteration times the plain pass and then the
// search, back to back; the ratio shown is the median of the iterations' ratios, which other
// load on the machine disturbs least. The times are the fastest of the iterations.
void BM_SearchFinestGrid(benchmark::State& state) {
  const fitted_anticrossing f = two_level_fit(static_cast<double>(state.range(0)) / 1000.0, 6);
  const int previous = coupling::restrict_vector_width(static_cast<int>(state.range(1)));
  double search = 1e300, blocks = 1e300, scalar = 1e300;
  std::vector<double> ratios;
  std::size_t extra = 0;
  closest_pair r;
  for (auto _ : state) {
    const double b = seconds_of([&] { benchmark::DoNotOptimize(plain_pass_blocks(finest, f)); });
    const std::size_t before = live_bytes;
    peak_bytes = live_bytes;
    const double t = seconds_of([&] { r = search_closest_pair(finest, f.lo, f.hi, f.c1, f.c2); });
    extra = std::max(extra, peak_bytes - before);
    if (scalar == 1e300) {
      scalar = seconds_of([&] { benchmark::DoNotOptimize(plain_pass_scalar(finest, f)); });
    }
    blocks = std::min(blocks, b);
    search = std::min(search, t);
    ratios.push_back(t / b);
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["width"] = coupling::vector_width();
  coupling::restrict_vector_width(previous);
  state.counters["search_s"] = search;
  state.counters["block_pass_s"] = blocks;
  state.counters["scalar_pass_s"] = scalar;
  state.counters["vs_block_pass"] = ratios[ratios.size() / 2];
  state.counters["vs_scalar_pass"] = search / scalar;
  state.counters["extra_MiB"] = static_cast<double>(extra) / (1024.0 * 1024.0);
  state.counters["g"] = std::sqrt(r.dmin) / 2;
}
BENCHMARK(BM_SearchFinestGrid)
    ->ArgsProduct({{50, 200, 1000}, {4, 2}})
    ->Iterations(7)
    ->Unit(benchmark::kSecond);

// The search against the exhaustive scan at the default grid, 4097 points.
void BM_SearchDefaultGrid(benchmark::State& state) {
  const fitted_anticrossing f = two_level_fit(static_cast<double>(state.range(0)) / 1000.0, 6);
  double exhaustive = 0.0, search = 0.0;
  closest_pair want, got;
  for (auto _ : state) {
    exhaustive += seconds_of(
        [&] { want = coupling_reference::exhaustive_scan(4097, f.lo, f.hi, f.c1, f.c2); });
    const int repeats = 100;
    search += seconds_of([&] {
                for (int k = 0; k < repeats; ++k) {
                  got = search_closest_pair(4097, f.lo, f.hi, f.c1, f.c2);
                  benchmark::DoNotOptimize(got);
                }
              }) /
              repeats;
  }
  if (got.i != want.i || got.j != want.j || got.dmin != want.dmin)
    state.SkipWithError("results differ");
  const double runs = static_cast<double>(state.iterations());
  state.counters["search_ms"] = 1e3 * search / runs;
  state.counters["exhaustive_ms"] = 1e3 * exhaustive / runs;
  state.counters["speedup"] = exhaustive / search;
}
BENCHMARK(BM_SearchDefaultGrid)
    ->Arg(50)
    ->Arg(200)
    ->Arg(1000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_FindGDefaultGrid)->Unit(benchmark::kMicrosecond);

}  // namespace

// Every allocation carries its size in front, so the live bytes can be counted.
namespace {
constexpr std::size_t header = 16;
void* counted_new(std::size_t size) {
  void* block = std::malloc(size + header);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  live_bytes += size;
  if (live_bytes > peak_bytes) peak_bytes = live_bytes;
  return static_cast<char*>(block) + header;
}
void counted_delete(void* p) noexcept {
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - header;
  live_bytes -= *static_cast<std::size_t*>(block);
  std::free(block);
}
}  // namespace

void* operator new(std::size_t size) { return counted_new(size); }
void* operator new[](std::size_t size) { return counted_new(size); }
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_delete(p); }

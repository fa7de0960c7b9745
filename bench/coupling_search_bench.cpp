// Timing of the coupling search on every class of fitted curves of test_support::search_classes
// (realistic anticrossings and the kinds that make the search work hardest), each fitted by the
// library's own least-squares fit at the whole h from -100 to 100, as the run fits them.
//
// BM_FinestGrid/<class>: the search at the finest grid, n = 99999999, against one plain pass that
// evaluates both polynomials of the class at every grid point (the least any search that looks at
// every point costs). Each iteration times the plain pass and then the search, back to back; the
// ratio shown (vs_pass) is the median of the iterations' ratios, which other load on the machine
// disturbs least. The times are the fastest of the iterations. extra_MiB is the peak of the heap
// bytes the search holds beyond what was live before it.
//
// COUPLING_BENCH_ITERATIONS (default 5) sets the iterations of BM_FinestGrid.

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
#include <string>
#include <vector>

#include "anticrossing/closest_pair_search_testing.h"
#include "anticrossing/coupling_kernels.h"
#include "anticrossing/coupling_search.h"
#include "coupling_reference.h"
#include "curve_classes.h"

namespace {

// The live heap bytes of the process and their peak, to measure the search's extra memory.
std::size_t live_bytes = 0;
std::size_t peak_bytes = 0;

double plain_pass(int n, const test_support::fitted_pair& f) {
  return coupling::plain_pass(coupling::make_grid(n, f.lo, f.hi), n, f.c1.data(), f.c2.data(),
                              static_cast<int>(f.c1.size()));
}

double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr int finest = 99999999;

int finest_iterations() {
  const char* text = std::getenv("COUPLING_BENCH_ITERATIONS");
  const int k = text != nullptr ? std::atoi(text) : 0;
  return k > 0 ? k : 5;
}

// The search at the finest grid against the plain pass, for one class at one vector width.
void finest_grid(benchmark::State& state, const test_support::curve_class& c, int width) {
  const test_support::fitted_pair f = test_support::fit_class(c);
  const int previous = closest_pair_testing::restrict_vector_width(width);
  double search = 1e300, pass = 1e300;
  std::vector<double> ratios;
  std::size_t extra = 0;
  closest_pair r;
  for (auto _ : state) {
    const double b = seconds_of([&] { benchmark::DoNotOptimize(plain_pass(finest, f)); });
    const std::size_t before = live_bytes;
    peak_bytes = live_bytes;
    const double t = seconds_of([&] { r = search_closest_pair(finest, f.lo, f.hi, f.c1, f.c2); });
    extra = std::max(extra, peak_bytes - before);
    pass = std::min(pass, b);
    search = std::min(search, t);
    ratios.push_back(t / b);
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["width"] = closest_pair_testing::vector_width();
  closest_pair_testing::restrict_vector_width(previous);
  state.counters["search_s"] = search;
  state.counters["pass_s"] = pass;
  state.counters["vs_pass"] = ratios[ratios.size() / 2];
  state.counters["extra_MiB"] = static_cast<double>(extra) / (1024.0 * 1024.0);
  state.counters["g"] = std::sqrt(r.squared_distance) / 2;
}

// The search against the exhaustive scan at the default grid, 4097 points.
void default_grid(benchmark::State& state, const test_support::curve_class& c) {
  const test_support::fitted_pair f = test_support::fit_class(c);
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
  if (got.i != want.i || got.j != want.j || got.squared_distance != want.squared_distance)
    state.SkipWithError("results differ");
  const double runs = static_cast<double>(state.iterations());
  state.counters["search_ms"] = 1e3 * search / runs;
  state.counters["exhaustive_ms"] = 1e3 * exhaustive / runs;
  state.counters["speedup"] = exhaustive / search;
}

void find_g_default_grid(benchmark::State& state) {
  const test_support::fitted_pair f = test_support::fit_class(test_support::search_classes()[1]);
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

std::string name_of(const test_support::curve_class& c) {
  std::string name = c.name;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

int register_all() {
  const std::vector<test_support::curve_class> classes = test_support::search_classes();
  for (const test_support::curve_class& c : classes) {
    benchmark::RegisterBenchmark(("BM_FinestGrid/" + name_of(c)).c_str(),
                                 [c](benchmark::State& s) { finest_grid(s, c, 4); })
        ->Iterations(finest_iterations())
        ->Unit(benchmark::kSecond);
  }
  // The narrow vector width, which every x86-64 processor has, on a realistic class.
  benchmark::RegisterBenchmark(("BM_FinestGridTwoLanes/" + name_of(classes[1])).c_str(),
                               [c = classes[1]](benchmark::State& s) { finest_grid(s, c, 2); })
      ->Iterations(finest_iterations())
      ->Unit(benchmark::kSecond);
  for (int k : {0, 1, 9}) {
    benchmark::RegisterBenchmark(("BM_DefaultGrid/" + name_of(classes[k])).c_str(),
                                 [c = classes[k]](benchmark::State& s) { default_grid(s, c); })
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_FindGDefaultGrid", find_g_default_grid)
      ->Unit(benchmark::kMicrosecond);
  return 0;
}

[[maybe_unused]] const int registered = register_all();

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

#include "anticrossing/coupling_kernels.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "anticrossing/closest_pair_search_testing.h"
#include "numerics/polynomial.h"

// The vectors never cross the interface of this file, so the note on how they would be passed
// between functions compiled for different vector widths does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace coupling {

namespace {

const double inf = std::numeric_limits<double>::infinity();

// Above this many coefficients the points are evaluated one by one.
constexpr int max_vector_coefs = 64;

}  // namespace

block_summary empty_summary() { return {inf, -inf, inf, -inf, inf, -inf}; }

block_summary merged(const block_summary& a, const block_summary& b) {
  block_summary m;
  m.xlo = b.xlo < a.xlo ? b.xlo : a.xlo;
  m.xhi = b.xhi > a.xhi ? b.xhi : a.xhi;
  m.p1lo = b.p1lo < a.p1lo ? b.p1lo : a.p1lo;
  m.p1hi = b.p1hi > a.p1hi ? b.p1hi : a.p1hi;
  m.p2lo = b.p2lo < a.p2lo ? b.p2lo : a.p2lo;
  m.p2hi = b.p2hi > a.p2hi ? b.p2hi : a.p2hi;
  return m;
}

namespace {

// Two doubles per vector: every x86-64 processor has them.
namespace lanes2 {
#define COUPLING_LANES 2
#include "anticrossing/coupling_kernels_body.h"
#undef COUPLING_LANES
}  // namespace lanes2

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define COUPLING_WIDE_VECTORS 1
// Four doubles per vector, for the processors that have AVX2 (and no fused multiply-add,
// which would change results; the build forbids contraction anyway).
#pragma GCC push_options
#pragma GCC target("avx2")
namespace lanes4 {
#define COUPLING_LANES 4
#include "anticrossing/coupling_kernels_body.h"
#undef COUPLING_LANES
}  // namespace lanes4
#pragma GCC pop_options
#endif

int available_width() {
#ifdef COUPLING_WIDE_VECTORS
  return __builtin_cpu_supports("avx2") ? 4 : 2;
#else
  return 2;
#endif
}

int& chosen_width() {
  static int width = available_width();
  return width;
}

bool wide() { return chosen_width() == 4; }

}  // namespace


#ifdef COUPLING_WIDE_VECTORS
#define COUPLING_DISPATCH(call) (wide() ? lanes4::call : lanes2::call)
#else
#define COUPLING_DISPATCH(call) (static_cast<void>(wide()), lanes2::call)
#endif

grid_spec make_grid(long long n, double lo, double hi) {
  grid_spec g;
  g.lo = lo;
  g.span = hi - lo;
  g.divisor = static_cast<double>(n - 1);
  return g;
}

void grid_values(const grid_spec& grid, long long first, int count, double* x) {
  COUPLING_DISPATCH(grid_values(grid, first, count, x));
}

void grid_polynomial_values(const grid_spec& grid, long long first, int count, const double* c,
                            int ncoefs, double* x, double* p) {
  COUPLING_DISPATCH(grid_polynomial_values(grid, first, count, c, ncoefs, x, p));
}

void polynomial_values(const double* c, int ncoefs, const double* x, int count, double* p) {
  COUPLING_DISPATCH(polynomial_values(c, ncoefs, x, count, p));
}

void polynomial_pair_values(const double* c1, const double* c2, int ncoefs, const double* x,
                            int count, double* p1, double* p2) {
  COUPLING_DISPATCH(polynomial_pair_values(c1, c2, ncoefs, x, count, p1, p2));
}

block_summary summarize(const double* x, const double* p1, const double* p2, int count) {
  return COUPLING_DISPATCH(summarize(x, p1, p2, count));
}

double diagonal_distances(const double* x, const double* p1, const double* p2, int count,
                          double* d) {
  return COUPLING_DISPATCH(diagonal_distances(x, p1, p2, count, d));
}

double row_distances(double pa, double xa, const double* xb, const double* pb, int count,
                     double* d) {
  return COUPLING_DISPATCH(row_distances(pa, xa, xb, pb, count, d));
}

double paired_distances(const double* xa, const double* pa, const double* xb, const double* pb,
                        int count, double* d) {
  return COUPLING_DISPATCH(paired_distances(xa, pa, xb, pb, count, d));
}

void point_bounds(double pa, double xa, const double* xlo, const double* xhi, const double* plo,
                  const double* phi, int count, double* bound) {
  COUPLING_DISPATCH(point_bounds(pa, xa, xlo, xhi, plo, phi, count, bound));
}

bool grid_is_finite(const grid_spec& grid, long long n) {
  // Each step of the formula is monotonic in i (a product with the fixed span, a quotient by the
  // positive n - 1, a sum with lo), so the positions run from the first to the last without
  // leaving that range, and with lo and the span finite no step gives a not-a-number: when
  // both ends are finite, every position is.
  if (n < 2 || !std::isfinite(grid.lo) || !std::isfinite(grid.span)) return false;
  double last = 0.0;
  grid_values(grid, n - 1, 1, &last);
  return std::isfinite(last);
}

bool fused_ranges(const grid_spec& grid, long long first, int count, const double* c1,
                  const double* c2, int ncoefs, block_summary& s) {
  if (ncoefs < 1 || ncoefs > max_vector_coefs || count < 1) return false;
  double out[4];
  COUPLING_DISPATCH(fused_pass<false>(grid, first, count, c1, c2, ncoefs, out));
  double ends[2];
  grid_values(grid, first, 1, &ends[0]);
  grid_values(grid, first + count - 1, 1, &ends[1]);
  s.xlo = ends[1] < ends[0] ? ends[1] : ends[0];
  s.xhi = ends[1] < ends[0] ? ends[0] : ends[1];
  s.p1lo = out[0];
  s.p1hi = out[1];
  s.p2lo = out[2];
  s.p2hi = out[3];
  return true;
}

double plain_pass(const grid_spec& grid, long long n, const double* c1, const double* c2,
                  int ncoefs) {
  double total = 0.0;
  for (long long first = 0; first < n; first += 512) {
    const int count = static_cast<int>(n - first < 512 ? n - first : 512);
    if (ncoefs >= 1 && ncoefs <= max_vector_coefs) {
      double out = 0.0;
      COUPLING_DISPATCH(fused_pass<true>(grid, first, count, c1, c2, ncoefs, &out));
      total = total + out;
    } else {
      for (int t = 0; t < count; ++t) {
        const double x = (static_cast<double>(first + t) * grid.span) / grid.divisor + grid.lo;
        total = total + (polynomial_value(c1, ncoefs, x) + polynomial_value(c2, ncoefs, x));
      }
    }
  }
  return total;
}

}  // namespace coupling

namespace closest_pair_testing {

int vector_width() { return coupling::chosen_width(); }

int restrict_vector_width(int width) {
  const int previous = coupling::chosen_width();
  coupling::chosen_width() = width >= 4 ? coupling::available_width() : 2;
  return previous;
}

}  // namespace closest_pair_testing

#pragma once
// Block evaluation for the coupling search: grid positions and polynomial values of runs of
// consecutive grid points, computed with exactly the operations of grid_point and
// polynomial_value (so to the same bits), several points at a time.

#include <cstddef>

namespace coupling {

// The grid of n points between lo and hi: point i (from 1) is ((i - 1) * span) / divisor + lo
// with span = hi - lo and divisor = n - 1.
struct grid_spec {
  double lo = 0.0;
  double span = 0.0;
  double divisor = 0.0;
};

grid_spec make_grid(long long n, double lo, double hi);

// x[t] = grid position of the point with index first + t counted from 0 (so i = first + t + 1),
// for t from 0 to count - 1.
void grid_values(const grid_spec& grid, long long first, int count, double* x);

// p[t] = polynomial_value(c, ncoefs, x[t]) for t from 0 to count - 1, to the same bits.
void polynomial_values(const double* c, int ncoefs, const double* x, int count, double* p);

// x[t] as grid_values gives it and p[t] = polynomial_value(c, ncoefs, x[t]), in one loop, to the
// same bits.
void grid_polynomial_values(const grid_spec& grid, long long first, int count, const double* c,
                            int ncoefs, double* x, double* p);

// p1[t] and p2[t] as polynomial_values gives them for c1 and c2, both with ncoefs
// coefficients; the powers of x[t] are computed once for both.
void polynomial_pair_values(const double* c1, const double* c2, int ncoefs, const double* x,
                            int count, double* p1, double* p2);

// The range of the values that can take part in a finite distance, over a run of points: the
// smallest and largest finite x, and for each curve the smallest and largest P among the points
// where both x and P are finite. An empty range has lo = +infinity and hi = -infinity.
struct block_summary {
  double xlo, xhi;
  double p1lo, p1hi;
  double p2lo, p2hi;
};

block_summary empty_summary();
block_summary merged(const block_summary& a, const block_summary& b);

// The summary of the points t = 0 .. count - 1 of x, p1, p2.
block_summary summarize(const double* x, const double* p1, const double* p2, int count);

// d[t] = (p1[t] - p2[t]) * (p1[t] - p2[t]) + (x[t] - x[t]) * (x[t] - x[t]): the squared distance
// of the pair (i, i), as the scan computes it. Returns the smallest d[t] below +infinity, or
// +infinity when there is none.
double diagonal_distances(const double* x, const double* p1, const double* p2, int count,
                          double* d);

// d[t] = (pa - pb[t]) * (pa - pb[t]) + (xa - xb[t]) * (xa - xb[t]): the squared distances of
// one point of curve 1 to a run of points of curve 2, as the scan computes them. Returns the
// smallest d[t] below +infinity, or +infinity when there is none.
double row_distances(double pa, double xa, const double* xb, const double* pb, int count,
                     double* d);

// d[t] = (pa[t] - pb[t]) * (pa[t] - pb[t]) + (xa[t] - xb[t]) * (xa[t] - xb[t]): the squared
// distances of the pairs of a run along a diagonal of the grid of pairs, as the scan computes
// them. Returns the smallest d[t] below +infinity, or +infinity when there is none.
double paired_distances(const double* xa, const double* pa, const double* xb, const double* pb,
                        int count, double* d);

// bound[t] = a lower bound of the computed squared distance of the point (xa, pa) of curve 1,
// both finite, to every point of curve 2 with x in [xlo[t], xhi[t]] and P in [plo[t], phi[t]];
// +infinity when plo[t] > phi[t] (no such point). With s = square_bound: s(pa - phi, pa - plo)
// + s(xa - xhi, xa - xlo), s(lo, hi) being lo^2 for lo > 0, hi^2 for hi < 0 and 0 otherwise.
void point_bounds(double pa, double xa, const double* xlo, const double* xhi, const double* plo,
                  const double* phi, int count, double* bound);

// True when every position of the grid of n points is finite: n >= 2, lo and the span finite,
// and the last position finite.
bool grid_is_finite(const grid_spec& grid, long long n);

// For a grid whose positions are all finite (grid_is_finite) and ncoefs from 1 to 64: the
// summary of the points first .. first + count - 1 (count >= 1) in one fused pass, without
// storing the values: x from the two end positions, each P range over the values that are not
// a not-a-number (an infinite value only widens a range, which keeps every bound a bound).
// Returns false, leaving s as it was, when ncoefs or count is outside those limits.
bool fused_ranges(const grid_spec& grid, long long first, int count, const double* c1,
                  const double* c2, int ncoefs, block_summary& s);

// One plain pass that evaluates P1 and P2 at every point of the grid of n points and returns
// the sum of all the values: what the search costs at the least, for the benchmark.
double plain_pass(const grid_spec& grid, long long n, const double* c1, const double* c2,
                  int ncoefs);

}  // namespace coupling

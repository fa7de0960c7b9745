// The block evaluation of the coupling search against grid_point and polynomial_value, bit for
// bit, at both vector widths, and its summaries against a plain loop.

#include "anticrossing/coupling_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "anticrossing/closest_pair_search_testing.h"
#include "anticrossing/coupling_search.h"
#include "coupling_reference.h"
#include "report/free_format.h"
#include "numerics/polynomial.h"

namespace {

// Besides standing in for test data, inf is the starting value of each running minimum below, so a
// minimum that meets no usable value stays inf.
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

using coupling_reference::bits_of;

// Same bits, or both not a number (the payload of a not-a-number is not part of any result).
bool same_value(double a, double b) {
  // Comparing bits tells 0.0 from -0.0, which == would call equal. The isnan clause is needed
  // because two not-a-numbers may carry different payloads.
  return bits_of(a) == bits_of(b) || (std::isnan(a) && std::isnan(b));
}

// Runs the body at each vector width the processor offers.
template <class Body>
void at_each_width(Body body) {
  // The returned earlier setting is kept for the last line, since the restriction outlives this
  // call.
  const int previous = closest_pair_testing::restrict_vector_width(4);
  for (int width : {2, 4}) {
    closest_pair_testing::restrict_vector_width(width);
    // If the width in effect is not the one asked for, the body is skipped, so it does not run
    // again at some other width under the wrong trace label.
    if (closest_pair_testing::vector_width() != width) continue;
    SCOPED_TRACE("vector width " + std::to_string(width));
    body();
  }
  // A failed ASSERT in a body that is a lambda returns from the lambda only, so the loop goes on
  // to the next width and this restore is still reached.
  closest_pair_testing::restrict_vector_width(previous);
}

// Thirty values chosen for the edges of double arithmetic: both zeros, subnormals such as
// 4.9e-324, 1e-200 whose square underflows to zero, and 1.5e154 and 1e160 whose squares overflow
// to infinity. The distance tests reuse the list as P values as well as positions, and their
// rotations and offsets rely on its length.
std::vector<double> special_positions() {
  return {0.0, -0.0, 1.0,  -1.0,  0.5,    -2.0,   3.0,     100.0,    -100.0,    1e-3,
          1e5, -1e5, 1e30, -1e30, 1e160,  -1e160, 1e300,   4.9e-324, -4.9e-324, 2.2e-308,
          inf, -inf, nan,  7.25,  -0.125, 1e-200, 99999.5, 1.5e154,  -1.5e154,  65536.0};
}

TEST(CouplingKernels, PolynomialValuesMatchTheRunningSum) {
  // The fixed seed makes each run of the test draw the same numbers. The positions are drawn once
  // and shared by both widths, while the coefficients are drawn inside the body and so differ from
  // one width to the next.
  std::mt19937_64 rng(99);
  // Dropping 11 of the 64 random bits leaves 53, which a double holds exactly; scaling by 2^-53
  // then gives a value in [0, 1) without rounding.
  const auto uniform = [&rng] { return static_cast<double>(rng() >> 11) * 0x1p-53; };
  std::vector<double> x = special_positions();
  // The second factor spreads the magnitudes from 1 to 1e8, so these positions reach about 5e7 on
  // either side of zero.
  for (int k = 0; k < 37; ++k) x.push_back((uniform() - 0.5) * std::pow(10.0, 8 * uniform()));
  const int count = static_cast<int>(x.size());  // 67: leaves a tail at either width
  at_each_width([&] {
    // Starting at zero covers the empty polynomial, where the coefficient vectors hold nothing
    // that a kernel may read.
    for (int ncoefs = 0; ncoefs <= 70; ++ncoefs) {
      std::vector<double> c1(static_cast<std::size_t>(ncoefs)), c2(c1.size());
      for (std::size_t k = 0; k < c1.size(); ++k) {
        c1[k] = (uniform() - 0.5) * std::pow(10.0, 12 * uniform() - 6);
        // Coefficients 3, 8, 13 and so on of the second curve are exactly zero, so zero terms
        // inside the sum are covered too.
        c2[k] = k % 5 == 3 ? 0.0 : -(uniform() - 0.5) * std::pow(10.0, 12 * uniform() - 6);
      }
      // Here and at 14 coefficients just one of the two curves gets a non-finite coefficient. The
      // pair evaluation must keep it out of the other curve, whose values are still compared bit
      // for bit.
      if (ncoefs == 13) c1[4] = nan;
      if (ncoefs == 14) c2[0] = -inf;
      std::vector<double> p(x.size()), q1(x.size()), q2(x.size());
      // The single and the paired evaluation get the same first curve, and both are held to the
      // same scalar value want1 below.
      coupling::polynomial_values(c1.data(), ncoefs, x.data(), count, p.data());
      coupling::polynomial_pair_values(c1.data(), c2.data(), ncoefs, x.data(), count, q1.data(),
                                       q2.data());
      for (int t = 0; t < count; ++t) {
        const double want1 = polynomial_value(c1.data(), ncoefs, x[static_cast<std::size_t>(t)]);
        const double want2 = polynomial_value(c2.data(), ncoefs, x[static_cast<std::size_t>(t)]);
        ASSERT_TRUE(same_value(p[static_cast<std::size_t>(t)], want1))
            << ncoefs << " coefficients at x=" << free_number(x[static_cast<std::size_t>(t)]);
        ASSERT_TRUE(same_value(q1[static_cast<std::size_t>(t)], want1))
            << ncoefs << " coefficients at x=" << free_number(x[static_cast<std::size_t>(t)]);
        ASSERT_TRUE(same_value(q2[static_cast<std::size_t>(t)], want2))
            << ncoefs << " coefficients at x=" << free_number(x[static_cast<std::size_t>(t)]);
      }
    }
  });
}

TEST(CouplingKernels, GridValuesMatchGridPoint) {
  const struct {
    long long n;
    double lo, hi;
  } grids[] = {{4097, -100.0, 100.0},  {101, -3.0, 10.0}, {99999999, -100.0, 100.0},
               {99999999, 37.0, -5.0}, {1000, 5.0, 5.0},  {1, 2.0, 3.0},
               {250, -1e300, 1e300},   {250, -inf, 1.0},  {7777, 0.1, 0.7}};
  at_each_width([&] {
    for (const auto& g : grids) {
      const coupling::grid_spec layout = coupling::make_grid(g.n, g.lo, g.hi);
      for (long long first : {0ll, 1ll, 13ll, g.n / 2, g.n - 37}) {
        if (first < 0) continue;
        // A block is 37 points, one more than a multiple of 4, so there is a tail at either width.
        // With n = 101 and first = 64 it ends exactly on the last grid point; with n = 1 and first
        // = 0 it is cut to one.
        const int count = static_cast<int>(std::min<long long>(37, g.n - first));
        std::vector<double> x(37);
        coupling::grid_values(layout, first, count, x.data());
        for (int t = 0; t < count; ++t) {
          // Blocks count grid points from 0 but grid_point counts from 1: first = 13 and t = 0 is
          // point 14.
          ASSERT_TRUE(same_value(x[static_cast<std::size_t>(t)],
                                 grid_point(first + t + 1, g.n, g.lo, g.hi)))
              << "n=" << g.n << " lo=" << g.lo << " hi=" << g.hi << " i=" << first + t + 1;
        }
      }
    }
  });
}

TEST(CouplingKernels, PositionsWithValuesMatchGridPointAndTheRunningSum) {
  const struct {
    long long n;
    double lo, hi;
  } grids[] = {{4097, -100.0, 100.0}, {99999999, -100.0, 100.0}, {250, -1e300, 1e300},
               {250, -inf, 1.0},      {7777, 0.1, 0.7}};
  at_each_width([&] {
    for (const auto& g : grids) {
      const coupling::grid_spec layout = coupling::make_grid(g.n, g.lo, g.hi);
      for (int ncoefs : {0, 1, 2, 7, 10, 64, 65}) {
        std::vector<double> c(static_cast<std::size_t>(ncoefs));
        // The coefficients run -0.75, 0, 0.25, -0.1875, 0 and so on, with every third one zero. On
        // the grid out to 1e300 the square of an end position already overflows, so non-finite
        // values are compared as well.
        for (int k = 0; k < ncoefs; ++k) c[static_cast<std::size_t>(k)] = (k % 3 - 1) * 0.75 / (k + 1);
        for (long long first : {0ll, 13ll, g.n - 37}) {
          std::vector<double> x(37), p(37);
          coupling::grid_polynomial_values(layout, first, 37, c.data(), ncoefs, x.data(), p.data());
          for (int t = 0; t < 37; ++t) {
            // P is expected at the scalar position, not at the x the kernel returned, so the two
            // results are checked independently.
            const double want_x = grid_point(first + t + 1, g.n, g.lo, g.hi);
            ASSERT_TRUE(same_value(x[static_cast<std::size_t>(t)], want_x)) << "n=" << g.n << " t=" << t;
            ASSERT_TRUE(same_value(p[static_cast<std::size_t>(t)],
                                   polynomial_value(c.data(), ncoefs, want_x)))
                << "n=" << g.n << " " << ncoefs << " coefficients, t=" << t;
          }
        }
      }
    }
  });
}

TEST(CouplingKernels, SummariesCoverTheFiniteValuesOnly) {
  // Points: x, p1, p2. Finite x with a non-finite P counts for x (and the other curve) only.
  const std::vector<double> x = {3.0, nan, -2.0, 5.0, inf, 1.0, 4.0, -0.5, 2.0};
  // The points with a non-finite x, 1 and 4, carry the largest magnitudes, 50 and -60 here and -70
  // and 80 below. Counting either by mistake would visibly widen a range.
  const std::vector<double> p1 = {1.0, 50.0, -inf, 7.0, -60.0, nan, -3.0, 2.0, 0.25};
  const std::vector<double> p2 = {inf, -70.0, 8.0, nan, 80.0, -1.0, 0.5, inf, 6.0};
  at_each_width([&] {
    // The counts from 0 to 9 cover the empty block, blocks shorter than a vector, and full vectors
    // with each possible tail.
    for (int count = 0; count <= 9; ++count) {
      // Low at inf and high at -inf is the empty range, which the summary must also return when
      // nothing counts, as for count 0.
      double xlo = inf, xhi = -inf, p1lo = inf, p1hi = -inf, p2lo = inf, p2hi = -inf;
      for (int t = 0; t < count; ++t) {
        const std::size_t u = static_cast<std::size_t>(t);
        if (!std::isfinite(x[u])) continue;
        xlo = std::min(xlo, x[u]);
        xhi = std::max(xhi, x[u]);
        // Each curve is tested on its own: point 0 has an infinite P2, yet its P1 of 1 still
        // counts.
        if (std::isfinite(p1[u])) p1lo = std::min(p1lo, p1[u]), p1hi = std::max(p1hi, p1[u]);
        if (std::isfinite(p2[u])) p2lo = std::min(p2lo, p2[u]), p2hi = std::max(p2hi, p2[u]);
      }
      const coupling::block_summary s = coupling::summarize(x.data(), p1.data(), p2.data(), count);
      EXPECT_EQ(s.xlo, xlo) << count;
      EXPECT_EQ(s.xhi, xhi) << count;
      EXPECT_EQ(s.p1lo, p1lo) << count;
      EXPECT_EQ(s.p1hi, p1hi) << count;
      EXPECT_EQ(s.p2lo, p2lo) << count;
      EXPECT_EQ(s.p2hi, p2hi) << count;
    }
    // All nine: x in [-2, 5]; p1 from the points 0, 3, 6, 7, 8; p2 from the points 2, 5, 6, 8.
    const coupling::block_summary all = coupling::summarize(x.data(), p1.data(), p2.data(), 9);
    EXPECT_EQ(all.xlo, -2.0);
    EXPECT_EQ(all.xhi, 5.0);
    EXPECT_EQ(all.p1lo, -3.0);
    EXPECT_EQ(all.p1hi, 7.0);
    EXPECT_EQ(all.p2lo, -1.0);
    EXPECT_EQ(all.p2hi, 8.0);
  });
}

TEST(CouplingKernels, DiagonalDistancesAsTheScanComputesThem) {
  const std::vector<double> x = {1.0, 2.0, inf, 3.0, 4.0, nan, 5.0};
  const std::vector<double> p1 = {3.0, 1e200, 1.0, nan, 0.5, 1.0, -1.0};
  const std::vector<double> p2 = {1.0, -1e200, 1.0, 2.0, 0.0, 1.0, -1.5};
  at_each_width([&] {
    std::vector<double> d(7);
    EXPECT_EQ(coupling::diagonal_distances(x.data(), p1.data(), p2.data(), 7, d.data()), 0.25);
    // The x term is zero for finite x but cannot be dropped: at point 2 inf - inf makes the
    // distance not a number, where the P values alone would give 0 and win. Point 1 overflows, as
    // (2e200)^2 is beyond a double, and point 4 gives 0.5^2 = 0.25.
    const double want[] = {4.0, inf, nan, nan, 0.25, nan, 0.25};
    for (int t = 0; t < 7; ++t)
      EXPECT_TRUE(same_value(d[static_cast<std::size_t>(t)], want[t])) << t;
    EXPECT_EQ(coupling::diagonal_distances(x.data(), p1.data(), p2.data(), 4, d.data()), 4.0);
    // These two points give inf and not a number, so the least stays inf. Starting one element in
    // also shifts the input addresses.
    EXPECT_EQ(coupling::diagonal_distances(x.data() + 1, p1.data() + 1, p2.data() + 1, 2, d.data()),
              inf);
  });
}

TEST(CouplingKernels, RowDistancesAsTheScanComputesThem) {
  std::vector<double> xb = special_positions(), pb = special_positions();
  // Reversing pairs each position with a different kind of P value; otherwise xb and pb would be
  // equal at each index.
  std::reverse(pb.begin(), pb.end());
  const int count = static_cast<int>(xb.size());
  at_each_width([&] {
    for (double pa : {0.5, -1e160, 3.0, inf, 1e-300}) {
      // With xa = 1e300 just one entry, xb = 1e300, has an x term that does not overflow. Its P is
      // -1e30, so for pa = 0.5 the least is about 1e60.
      for (double xa : {1.0, 1e300, -0.0, 100.0}) {
        std::vector<double> d(xb.size());
        const double least = coupling::row_distances(pa, xa, xb.data(), pb.data(), count, d.data());
        double want_least = inf;
        for (int t = 0; t < count; ++t) {
          const std::size_t u = static_cast<std::size_t>(t);
          const double want = (pa - pb[u]) * (pa - pb[u]) + (xa - xb[u]) * (xa - xb[u]);
          ASSERT_TRUE(same_value(d[u], want)) << "pa=" << pa << " xa=" << xa << " t=" << t;
          // A comparison with a not-a-number is false, so such a distance can never become the
          // least.
          if (want < want_least) want_least = want;
        }
        EXPECT_EQ(least, want_least) << "pa=" << pa << " xa=" << xa;
      }
    }
  });
}

TEST(CouplingKernels, PairedDistancesAsTheScanComputesThem) {
  std::vector<double> xa = special_positions(), pa = special_positions();
  // These copies are taken before pa is reversed, so pb keeps the original order until its own
  // rotation.
  std::vector<double> xb = xa, pb = pa;
  std::reverse(pa.begin(), pa.end());
  // Rotating by different amounts keeps the two points of a pair apart: the first pair has x 0 and
  // 100, and P 65536 and -1.
  std::rotate(xb.begin(), xb.begin() + 7, xb.end());
  std::rotate(pb.begin(), pb.begin() + 3, pb.end());
  at_each_width([&] {
    for (int first : {0, 1, 5}) {
      for (int count : {0, 1, 3, 4, 9, static_cast<int>(xa.size()) - first}) {
        std::vector<double> d(xa.size());
        const std::size_t f = static_cast<std::size_t>(first);
        // The inputs start at offset first, but the distances are written from d[0], hence the two
        // different indices in the check below.
        const double least = coupling::paired_distances(xa.data() + f, pa.data() + f,
                                                        xb.data() + f, pb.data() + f, count,
                                                        d.data());
        double want_least = inf;
        for (int t = 0; t < count; ++t) {
          const std::size_t u = f + static_cast<std::size_t>(t);
          const double want = (pa[u] - pb[u]) * (pa[u] - pb[u]) + (xa[u] - xb[u]) * (xa[u] - xb[u]);
          ASSERT_TRUE(same_value(d[static_cast<std::size_t>(t)], want)) << first << " " << t;
          if (want < want_least) want_least = want;
        }
        EXPECT_EQ(least, want_least) << first << " " << count;
      }
    }
  });
}

TEST(CouplingKernels, PointBoundsAreBelowEveryDistanceOfTheirRun) {
  // Runs of 1 to 9 points from lines, parabolas and scattered values near and far from the
  // point (xa, pa): the bound of each run is never above a distance of a point in it.
  std::mt19937_64 rng(7);
  const auto uniform = [&rng] { return static_cast<double>(rng() >> 11) * 0x1p-53; };
  at_each_width([&] {
    for (int trial = 0; trial < 2000; ++trial) {
      const double pa = (uniform() - 0.5) * std::pow(10.0, 6 * uniform() - 2);
      const double xa = (uniform() - 0.5) * 200;
      const int runs = 7;
      std::vector<double> xlo(runs), xhi(runs), plo(runs), phi(runs), bound(runs);
      std::vector<std::vector<double>> xs(runs), ps(runs);
      for (int q = 0; q < runs; ++q) {
        const std::size_t u = static_cast<std::size_t>(q);
        const int points = 1 + static_cast<int>(rng() % 9);
        const double x0 = xa + (uniform() - 0.5) * std::pow(10.0, 4 * uniform() - 3);
        // The step may be negative, so a run can go down in x and its limits have to come from min
        // and max, not from its end points.
        const double step = (uniform() - 0.5) * 1e-2;
        const double slope = (uniform() - 0.5) * 10;
        xlo[u] = plo[u] = inf;
        xhi[u] = phi[u] = -inf;
        for (int t = 0; t < points; ++t) {
          const double x = x0 + t * step;
          // Trials take turns: P scattered within 0.0005 of pa, then a line through (xa, pa), then
          // a parabola with its extreme there.
          const double p = trial % 3 == 0 ? pa + (uniform() - 0.5) * 1e-3
                                          : pa + slope * (x - xa) * (trial % 3 == 1 ? 1 : x - xa);
          xs[u].push_back(x);
          ps[u].push_back(p);
          xlo[u] = std::min(xlo[u], x);
          xhi[u] = std::max(xhi[u], x);
          plo[u] = std::min(plo[u], p);
          phi[u] = std::max(phi[u], p);
        }
      }
      // The last run has no point with finite values.
      xlo[runs - 1] = plo[runs - 1] = inf;
      xhi[runs - 1] = phi[runs - 1] = -inf;
      coupling::point_bounds(pa, xa, xlo.data(), xhi.data(), plo.data(), phi.data(), runs,
                             bound.data());
      // An empty range must give inf, a bound above any finite distance.
      EXPECT_EQ(bound[runs - 1], inf);
      // The last run is left out because its limits were overwritten and no longer describe the
      // points stored for it.
      for (int q = 0; q + 1 < runs; ++q) {
        const std::size_t u = static_cast<std::size_t>(q);
        for (std::size_t t = 0; t < xs[u].size(); ++t) {
          const double d = (pa - ps[u][t]) * (pa - ps[u][t]) + (xa - xs[u][t]) * (xa - xs[u][t]);
          // There is no tolerance, so rounding in the bound must not lift it above the rounded
          // distance. A run of one point is the tightest case, as its box is the point itself.
          ASSERT_LE(bound[u], d) << "trial " << trial << " run " << q << " point " << t;
        }
      }
    }
  });
}

}  // namespace

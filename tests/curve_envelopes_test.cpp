// The envelopes of the coupling search against the computed values they must hold, checked in
// exact arithmetic: every value the search could compute at a point of a block lies in the
// block's range and envelope, every pair bound is below every computed distance of its pairs,
// and every pair within the best distance lies in the window. Also that the envelopes are of
// second order in the width, which is what makes the search fast on parallel curves.

#include "anticrossing/curve_envelopes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "numerics/polynomial.h"

namespace {

// 113-bit arithmetic: a product of two doubles is exact in it, and a difference of such a product
// and a double is off by far less than any allowance of the envelopes.
__extension__ typedef __float128 quad;

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// P - slope * x for the computed point (x, p), nearly exactly.
quad deviation(const coupling::envelope& e, double x, double p) {
  return static_cast<quad>(p) - static_cast<quad>(e.slope) * static_cast<quad>(x);
}

// The scan's computed squared distance of the pair.
double distance(double xa, double pa, double xb, double pb) {
  return (pa - pb) * (pa - pb) + (xa - xb) * (xa - xb);
}

class random_source {
 public:
  explicit random_source(unsigned seed) : rng_(seed) {}
  double uniform() { return static_cast<double>(rng_() >> 11) * 0x1p-53; }
  double uniform(double a, double b) { return a + (b - a) * uniform(); }
  int integer(int a, int b) { return a + static_cast<int>(rng_() % static_cast<unsigned>(b - a + 1)); }

 private:
  std::mt19937_64 rng_;
};

// A polynomial of the given number of coefficients, fit-like on [-w, w] (terms of comparable size
// there), shifted by `offset`.
std::vector<double> fit_like(random_source& r, int ncoefs, double w, double offset) {
  std::vector<double> c(static_cast<std::size_t>(ncoefs));
  for (int k = 0; k < ncoefs; ++k) {
    c[static_cast<std::size_t>(k)] = r.uniform(-1.0, 1.0) * std::pow(10.0, r.uniform(-3.0, 1.0)) /
                                     std::pow(w, k);
  }
  if (ncoefs > 0) c[0] += offset;
  return c;
}

// Doubles in [xlo, xhi]: both ends, their neighbours inside, and points spread between.
std::vector<double> points_in(random_source& r, double xlo, double xhi, int count) {
  std::vector<double> x = {xlo, xhi, std::nextafter(xlo, xhi), std::nextafter(xhi, xlo)};
  for (int k = 0; k < count; ++k) x.push_back(xlo + (xhi - xlo) * (k + r.uniform()) / count);
  for (double& v : x) v = std::min(std::max(v, xlo), xhi);
  return x;
}

TEST(CurveEnvelopes, PolynomialEnvelopeHoldsEveryValueTheSearchComputes) {
  random_source r(2718);
  int valid = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const int ncoefs = r.integer(1, 12);
    const double w = std::pow(10.0, r.uniform(-1.0, 3.0));
    const double offsets[] = {0.0, 1.0, -3.0, 1e8};
    const std::vector<double> c = fit_like(r, ncoefs, w, offsets[r.integer(0, 3)]);
    // Blocks across the range, around 0, and of widths from a few ulps to the whole range.
    const double centre = r.uniform(-w, w) * (trial % 5 == 0 ? 0.0 : 1.0);
    const double half = w * std::pow(10.0, r.uniform(-14.0, 0.0));
    const double xlo = centre - half, xhi = centre + half;
    const coupling::envelope e = coupling::polynomial_envelope(c.data(), ncoefs, xlo, xhi);
    ASSERT_TRUE(coupling::is_valid(e)) << "trial " << trial;
    ++valid;
    double plo, phi;
    coupling::envelope_range(e, plo, phi);
    for (double x : points_in(r, xlo, xhi, 200)) {
      const double p = polynomial_value(c.data(), ncoefs, x);
      ASSERT_GE(p, plo) << "trial " << trial << " x=" << x;
      ASSERT_LE(p, phi) << "trial " << trial << " x=" << x;
      const quad dev = deviation(e, x, p);
      ASSERT_TRUE(dev >= static_cast<quad>(e.elo) && dev <= static_cast<quad>(e.ehi))
          << "trial " << trial << " x=" << x << " elo=" << e.elo << " ehi=" << e.ehi;
    }
  }
  EXPECT_EQ(valid, 3000);
}

TEST(CurveEnvelopes, PolynomialEnvelopeIsOfSecondOrderInTheWidth) {
  // P = 1 + 0.5 x + x^2 over [c - h, c + h]: the exact P - slope x varies by h^2 there.
  const std::vector<double> c = {1.0, 0.5, 1.0};
  for (double h : {1e-1, 1e-2, 1e-3}) {
    const coupling::envelope e = coupling::polynomial_envelope(c.data(), 3, 3.0 - h, 3.0 + h);
    ASSERT_TRUE(coupling::is_valid(e));
    EXPECT_NEAR(e.slope, 6.5, 1e-12);
    EXPECT_LT(e.ehi - e.elo, 1.01 * h * h + 1e-13) << h;
    EXPECT_GT(e.ehi - e.elo, h * h) << h;
  }
  // A straight line: only the rounding allowances, some tens of units in the last place of the
  // values (about 1.8 here, a unit 2.2e-16), where a box of the same block would be 2e-5 high.
  const std::vector<double> line = {1.4, 0.01, 0.0, 0.0, 0.0, 0.0, 0.0};
  const coupling::envelope e = coupling::polynomial_envelope(line.data(), 7, 40.0, 40.002);
  ASSERT_TRUE(coupling::is_valid(e));
  EXPECT_LT(e.ehi - e.elo, 5e-14);
}

TEST(CurveEnvelopes, PolynomialEnvelopeDeclinesWhatItCannotVouchFor) {
  const std::vector<double> fine = {1.0, 2.0, 3.0};
  const struct {
    std::vector<double> c;
    double xlo, xhi;
  } cases[] = {
      {{1.0, nan, 3.0}, 0.0, 1.0},     {{1.0, inf}, 0.0, 1.0},    {fine, -inf, 1.0},
      {fine, 0.0, nan},                {fine, 2.0, 1.0},          {{}, 0.0, 1.0},
      {{1.0, 1.0, 1e300}, 0.0, 1e10},  {{1e300, 1e300}, 0.0, 1.0}, {fine, 0.0, 1e200},
      {std::vector<double>(33, 1.0), 0.0, 1.0},
  };
  for (const auto& k : cases) {
    EXPECT_FALSE(coupling::is_valid(coupling::polynomial_envelope(
        k.c.data(), static_cast<int>(k.c.size()), k.xlo, k.xhi)))
        << k.c.size() << " coefficients on [" << k.xlo << ", " << k.xhi << "]";
  }
  EXPECT_TRUE(coupling::is_valid(coupling::polynomial_envelope(fine.data(), 3, -5.0, 5.0)));
}

// Points of a curve on a run of positions, and their measured envelope.
struct run_of_points {
  std::vector<double> x, p;
};

run_of_points curve_run(const std::vector<double>& c, double x0, double step, int count) {
  run_of_points run;
  for (int t = 0; t < count; ++t) {
    run.x.push_back(x0 + step * t);
    run.p.push_back(polynomial_value(c, run.x.back()));
  }
  return run;
}

bool holds(const coupling::envelope& e, const run_of_points& run) {
  for (std::size_t t = 0; t < run.x.size(); ++t) {
    const quad dev = deviation(e, run.x[t], run.p[t]);
    if (run.x[t] < e.xlo || run.x[t] > e.xhi || dev < static_cast<quad>(e.elo) ||
        dev > static_cast<quad>(e.ehi)) {
      return false;
    }
  }
  return true;
}

TEST(CurveEnvelopes, MeasuredAndMergedEnvelopesHoldTheirPoints) {
  random_source r(31);
  for (int trial = 0; trial < 500; ++trial) {
    const std::vector<double> c = fit_like(r, r.integer(1, 8), 100.0, trial % 2 == 0 ? 0.0 : 1e8);
    const double step = std::pow(10.0, r.uniform(-6.0, 0.0));
    const double x0 = r.uniform(-100.0, 100.0);
    const int count = r.integer(1, 70);
    const run_of_points left = curve_run(c, x0, step, count);
    const run_of_points right = curve_run(c, x0 + step * count, step, r.integer(1, 70));
    const coupling::envelope el = coupling::measured_envelope(left.x.data(), left.p.data(), count);
    const coupling::envelope er = coupling::measured_envelope(
        right.x.data(), right.p.data(), static_cast<int>(right.x.size()));
    ASSERT_TRUE(coupling::is_valid(el) && coupling::is_valid(er));
    EXPECT_TRUE(holds(el, left)) << trial;
    EXPECT_TRUE(holds(er, right)) << trial;
    const coupling::envelope m = coupling::merged_envelope(el, er);
    ASSERT_TRUE(coupling::is_valid(m));
    EXPECT_TRUE(holds(m, left) && holds(m, right)) << trial;
    // A polynomial envelope merged with a measured one holds both runs too.
    const coupling::envelope ep =
        coupling::polynomial_envelope(c.data(), static_cast<int>(c.size()), left.x.front(),
                                      left.x.back());
    EXPECT_TRUE(holds(coupling::merged_envelope(ep, er), left)) << trial;
  }
  const double bad_p[] = {1.0, nan, 2.0};
  const double xs[] = {0.0, 1.0, 2.0};
  EXPECT_FALSE(coupling::is_valid(coupling::measured_envelope(xs, bad_p, 3)));
  EXPECT_FALSE(coupling::is_valid(
      coupling::merged_envelope(coupling::invalid_envelope(), coupling::measured_envelope(xs, xs, 3))));
}

// Two runs of curve 1 and curve 2, the bound and window of their envelopes against every pair.
struct pair_case {
  run_of_points a, b;
  coupling::envelope ea, eb;
};

pair_case random_pair(random_source& r, int kind) {
  pair_case k;
  const double step = std::pow(10.0, r.uniform(-5.0, -1.0));
  const double slope = kind == 0 ? 0.0 : std::pow(10.0, r.uniform(-3.0, 2.0)) * (r.uniform() < 0.5 ? -1 : 1);
  std::vector<double> c1 = fit_like(r, r.integer(2, 7), 100.0, 1.0);
  c1[1] = slope;
  std::vector<double> c2 = c1;
  // Parallel curves a gap apart (the tight case), or unrelated ones.
  if (kind < 3) {
    c2[0] += std::pow(10.0, r.uniform(-12.0, 0.0));
  } else {
    c2 = fit_like(r, r.integer(1, 7), 100.0, 0.0);
  }
  const double x0 = r.uniform(-50.0, 50.0);
  const double shift = step * r.integer(-80, 80);
  k.a = curve_run(c1, x0, step, r.integer(1, 40));
  k.b = curve_run(c2, x0 + shift, step, r.integer(1, 40));
  k.ea = r.uniform() < 0.5 ? coupling::measured_envelope(k.a.x.data(), k.a.p.data(),
                                                         static_cast<int>(k.a.x.size()))
                           : coupling::polynomial_envelope(c1.data(), static_cast<int>(c1.size()),
                                                           k.a.x.front(), k.a.x.back());
  k.eb = coupling::polynomial_envelope(c2.data(), static_cast<int>(c2.size()), k.b.x.front(),
                                       k.b.x.back());
  return k;
}

TEST(CurveEnvelopes, PairBoundIsBelowEveryComputedDistance) {
  random_source r(99);
  int tight = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const pair_case k = random_pair(r, trial % 4);
    ASSERT_TRUE(coupling::is_valid(k.ea) && coupling::is_valid(k.eb)) << trial;
    const double bound = coupling::envelope_pair_bound(k.ea, k.eb);
    double least = inf;
    for (std::size_t s = 0; s < k.a.x.size(); ++s) {
      for (std::size_t t = 0; t < k.b.x.size(); ++t) {
        const double d = distance(k.a.x[s], k.a.p[s], k.b.x[t], k.b.p[t]);
        ASSERT_LE(bound, d) << "trial " << trial << " pair " << s << ", " << t;
        least = std::min(least, d);
      }
    }
    if (bound > 0.999 * least) ++tight;
  }
  // The bound is close to the truth in most cases, not merely below it.
  EXPECT_GT(tight, 2000);
  EXPECT_EQ(coupling::envelope_pair_bound(coupling::invalid_envelope(),
                                          coupling::invalid_envelope()),
            0.0);
}

TEST(CurveEnvelopes, WindowHoldsEveryPairWithinTheBestDistance) {
  random_source r(7);
  int narrowed = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const pair_case k = random_pair(r, trial % 4);
    double least = inf;
    for (std::size_t s = 0; s < k.a.x.size(); ++s) {
      for (std::size_t t = 0; t < k.b.x.size(); ++t) {
        least = std::min(least, distance(k.a.x[s], k.a.p[s], k.b.x[t], k.b.p[t]));
      }
    }
    // A best distance at, a little above and a little below the closest pair of the two runs.
    const double factors[] = {1.0, 1.0 + 1e-12, 1.001, 1.5, 1.0 - 1e-9};
    const double best = least * factors[trial % 5];
    double lo, hi;
    const bool any = coupling::envelope_window(k.ea, k.eb, best, lo, hi);
    for (std::size_t s = 0; s < k.a.x.size(); ++s) {
      for (std::size_t t = 0; t < k.b.x.size(); ++t) {
        if (distance(k.a.x[s], k.a.p[s], k.b.x[t], k.b.p[t]) > best) continue;
        ASSERT_TRUE(any) << "trial " << trial;
        const double dx = k.a.x[s] - k.b.x[t];
        ASSERT_TRUE(lo <= dx && dx <= hi) << "trial " << trial << " dx=" << dx << " window ["
                                          << lo << ", " << hi << "]";
      }
    }
    if (any && hi - lo < 0.5 * (k.ea.xhi - k.eb.xlo - (k.ea.xlo - k.eb.xhi))) ++narrowed;
  }
  EXPECT_GT(narrowed, 1000);
  double lo, hi;
  EXPECT_TRUE(coupling::envelope_window(coupling::invalid_envelope(), coupling::invalid_envelope(),
                                        1.0, lo, hi));
}

}  // namespace

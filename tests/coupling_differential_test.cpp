// The coupling search against the exhaustive scan, bit for bit: randomised cases with fixed
// seeds (realistic anticrossings, random and extreme coefficients, ties, constant and identical
// curves, single-valued and decreasing ranges, not-a-number and infinite values), and every class
// of fitted curves of the benchmark with the classes that make the search work hardest.
//
// COUPLING_DIFFERENTIAL_SCALE (a positive number, default 1) multiplies the number of cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "anticrossing/closest_pair_search_testing.h"
#include "anticrossing/coupling_kernels.h"
#include "anticrossing/coupling_search.h"
#include "coupling_reference.h"
#include "curve_classes.h"
#include "report/free_format.h"
#include "report/run_error.h"
#include "test_support.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

using coupling_reference::bits_of;

double case_scale() {
  const char* text = std::getenv("COUPLING_DIFFERENTIAL_SCALE");
  if (text == nullptr) return 1.0;
  const double scale = std::atof(text);
  return scale > 0.0 ? scale : 1.0;
}

struct search_case {
  std::string kind;
  int n = 100;
  double lo = 0.0;
  double hi = 1.0;
  std::vector<double> c1, c2;
};

std::string describe(const search_case& c) {
  std::ostringstream out;
  out << c.kind << " n=" << c.n << " lo=" << free_number(c.lo) << " hi=" << free_number(c.hi)
      << " c1={";
  for (double v : c.c1) out << free_number(v) << ",";
  out << "} c2={";
  for (double v : c.c2) out << free_number(v) << ",";
  out << "}";
  return out.str();
}

// Polynomial helpers for building coefficient arrays, constant term first.
std::vector<double> times(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r(a.size() + b.size() - 1, 0.0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j) r[i + j] += a[i] * b[j];
  return r;
}

// The coefficients in x of sum_k a_k (x - x0)^k.
std::vector<double> shifted(const std::vector<double>& a, double x0) {
  std::vector<double> r(a.size(), 0.0);
  std::vector<double> power = {1.0};
  for (std::size_t k = 0; k < a.size(); ++k) {
    for (std::size_t m = 0; m < power.size(); ++m) r[m] += a[k] * power[m];
    power = times(power, {-x0, 1.0});
  }
  return r;
}

class case_generator {
 public:
  explicit case_generator(std::uint64_t seed, int max_degree)
      : rng_(seed), max_degree_(max_degree) {}

  double uniform() { return static_cast<double>(rng_() >> 11) * 0x1p-53; }
  double uniform(double a, double b) { return a + (b - a) * uniform(); }
  int integer(int a, int b) {  // a to b inclusive
    return a + static_cast<int>(rng_() % static_cast<std::uint64_t>(b - a + 1));
  }
  bool chance(double p) { return uniform() < p; }
  double sign() { return chance(0.5) ? 1.0 : -1.0; }

  int grid() {
    const double u = uniform();
    if (u < 0.02) return integer(1, 99);  // below what find_g uses, still a grid
    if (u < 0.62) return integer(100, 200);
    if (u < 0.74) return integer(201, 300);
    if (u < 0.98) return integer(301, 1200);
    return integer(1201, 4000);
  }

  void range(search_case& c) {
    const int widths[] = {1, 2, 5, 10, 20, 50, 100, 100, 100, 1000};
    const int w = widths[integer(0, 9)];
    const double u = uniform();
    if (u < 0.4) {
      c.lo = -w;
      c.hi = w;
    } else if (u < 0.75) {
      c.lo = integer(-w, w);
      c.hi = integer(-w, w);
    } else if (u < 0.82) {
      c.lo = integer(-w, w);
      c.hi = c.lo;  // h(1) = h(N)
    } else if (u < 0.9) {
      c.lo = chance(0.5) ? 0.0 : -w;
      c.hi = c.lo == 0.0 ? w : 0.0;
    } else if (u < 0.97) {
      c.lo = uniform(-w, w);  // not whole numbers
      c.hi = uniform(-w, w);
    } else {
      const double huge[] = {1e150, 1e300, 1e308, inf};
      c.lo = -huge[integer(0, 3)];
      c.hi = chance(0.5) ? -c.lo : 1.0;
    }
    if (chance(0.3)) std::swap(c.lo, c.hi);  // decreasing h
  }

  double width(const search_case& c) const {
    const double w = std::fabs(c.hi - c.lo);
    return w >= 1.0 && std::isfinite(w) ? w : 1.0;
  }

  int degree() { return integer(0, max_degree_); }

  std::vector<double> random_coefs(int degree, double w, double low_exp, double high_exp) {
    std::vector<double> c(static_cast<std::size_t>(degree) + 1);
    for (int k = 0; k <= degree; ++k) {
      c[static_cast<std::size_t>(k)] =
          sign() * std::pow(10.0, uniform(low_exp, high_exp)) / std::pow(w, k);
    }
    return c;
  }

  std::vector<double> extreme_coefs(int degree) {
    std::vector<double> c(static_cast<std::size_t>(degree) + 1);
    for (double& v : c) {
      const double u = uniform();
      if (u < 0.15)
        v = 0.0;
      else if (u < 0.25)
        v = sign() * 4.9e-324;
      else if (u < 0.35)
        v = sign() * std::numeric_limits<double>::max();
      else
        v = sign() * std::pow(10.0, uniform(-320.0, 308.0));
    }
    return c;
  }

  // Fit-like coefficients of a two-level anticrossing of half gap g0 centred at h0:
  // background m(u) +/- (g0 + a2 u^2 + a4 u^4 + ...) with u = x - h0, truncated to the degree.
  void anticrossing(search_case& c, int degree) {
    const double w = width(c);
    const double h0 = std::min(c.lo, c.hi) + w * uniform(-0.3, 1.3);
    const double g0 = std::pow(10.0, uniform(-2.0, 0.5));
    std::vector<double> m(static_cast<std::size_t>(degree) + 1, 0.0);
    std::vector<double> s(static_cast<std::size_t>(degree) + 1, 0.0);
    m[0] = uniform(-5.0, 5.0);
    if (degree >= 1) m[1] = uniform(-0.05, 0.05);
    for (int k = 2; k <= degree; ++k) {
      m[static_cast<std::size_t>(k)] = uniform(-1.0, 1.0) * 0.01 / std::pow(w, k - 1);
    }
    s[0] = g0;
    for (int k = 2; k <= degree; k += 2) {
      s[static_cast<std::size_t>(k)] = uniform(0.0, 2.0) * g0 / std::pow(w / 4, k);
    }
    std::vector<double> p1(m.size()), p2(m.size());
    for (std::size_t k = 0; k < m.size(); ++k) {
      p1[k] = m[k] + s[k];
      p2[k] = m[k] - s[k];
    }
    c.c1 = shifted(p1, h0);
    c.c2 = shifted(p2, h0);
  }

  void spoil(std::vector<double>& c) {
    const double bad[] = {nan, inf, -inf};
    c[static_cast<std::size_t>(integer(0, static_cast<int>(c.size()) - 1))] = bad[integer(0, 2)];
  }

  search_case next() {
    search_case c;
    c.n = grid();
    range(c);
    const double w = width(c);
    const int d = degree();
    const double u = uniform();
    if (u < 0.25) {
      c.kind = "anticrossing";
      anticrossing(c, d);
    } else if (u < 0.45) {
      c.kind = "random";
      c.c1 = random_coefs(d, w, -2.0, 2.0);
      c.c2 = random_coefs(d, w, -2.0, 2.0);
    } else if (u < 0.55) {
      c.kind = "extreme";
      c.c1 = extreme_coefs(d);
      c.c2 = chance(0.5) ? extreme_coefs(d) : random_coefs(d, w, -2.0, 2.0);
      if (chance(0.5)) std::swap(c.c1, c.c2);
    } else if (u < 0.60) {
      c.kind = "huge";  // squared distances overflow on part of the grid
      c.c1 = random_coefs(d, w, 140.0, 160.0);
      c.c2 = random_coefs(d, w, -2.0, 2.0);
      if (chance(0.5)) c.c1[0] = 0.0;
    } else if (u < 0.65) {
      c.kind = "tiny";
      c.c1 = random_coefs(d, w, -310.0, -290.0);
      c.c2 = random_coefs(d, w, -310.0, -290.0);
    } else if (u < 0.70) {
      c.kind = "identical";
      c.c1 = chance(0.5) ? random_coefs(d, w, -2.0, 2.0) : extreme_coefs(d);
      c.c2 = c.c1;
    } else if (u < 0.76) {
      c.kind = "constant";
      c.c1 = {chance(0.3) ? 0.0 : uniform(-3.0, 3.0)};
      c.c2 = {chance(0.3) ? c.c1[0] : uniform(-3.0, 3.0)};
      const int pad = integer(0, 3);
      c.c1.resize(c.c1.size() + static_cast<std::size_t>(pad), 0.0);
      c.c2.resize(c.c1.size(), 0.0);
    } else if (u < 0.81) {
      c.kind = "offset";  // the same shape shifted: the diagonal pairs nearly tie
      c.c1 = random_coefs(d, w, -2.0, 2.0);
      c.c2 = c.c1;
      c.c2[0] += chance(0.5) ? 1.0 : uniform(-2.0, 2.0);
    } else if (u < 0.86) {
      c.kind = "parallel";
      const double slope = chance(0.2) ? 0.0 : uniform(-3.0, 3.0) * (chance(0.5) ? 1.0 : 1.0 / w);
      c.c1 = {uniform(-2.0, 2.0), slope};
      c.c2 = {uniform(-2.0, 2.0), slope};
    } else if (u < 0.91) {
      c.kind = "mirror";  // an even curve and its negative over a symmetric range: mirror ties
      const double half = std::fabs(c.hi - c.lo) / 2;
      c.lo = chance(0.5) ? -half : half;
      c.hi = -c.lo;
      c.c1 = random_coefs(d, w, -2.0, 1.0);
      for (std::size_t k = 1; k < c.c1.size(); k += 2) c.c1[k] = 0.0;
      c.c1[0] = std::fabs(c.c1[0]);
      c.c2 = c.c1;
      for (double& v : c.c2) v = -v;
    } else {
      c.kind = "not finite";
      anticrossing(c, d);
      if (chance(0.5)) c.c1 = random_coefs(d, w, -2.0, 2.0);
      spoil(chance(0.5) ? c.c1 : c.c2);
      if (chance(0.3)) spoil(c.c1);
    }
    if (chance(0.15)) {
      // Coefficient arrays of different lengths: the search evaluates each curve on its own.
      std::vector<double>& longer = chance(0.5) ? c.c1 : c.c2;
      longer.push_back(chance(0.5) ? 0.0 : uniform(-1.0, 1.0) / std::pow(w, longer.size()));
      return c;
    }
    if (c.c2.size() < c.c1.size()) c.c2.resize(c.c1.size(), 0.0);
    if (c.c1.size() < c.c2.size()) c.c1.resize(c.c2.size(), 0.0);
    return c;
  }

 private:
  std::mt19937_64 rng_;
  int max_degree_;
};

// Expects the search to give the reference result to the last bit; returns false otherwise.
bool same_result(const closest_pair& got, const closest_pair& want, const std::string& what) {
  bool same = got.found == want.found;
  if (same && want.found) {
    same = bits_of(got.squared_distance) == bits_of(want.squared_distance) && bits_of(got.x1) == bits_of(want.x1) &&
           bits_of(got.x2) == bits_of(want.x2) && got.i == want.i && got.j == want.j;
  }
  EXPECT_TRUE(same) << what << "\n  got found=" << got.found << " d=" << free_number(got.squared_distance)
                    << " i=" << got.i << " j=" << got.j << " x1=" << free_number(got.x1)
                    << " x2=" << free_number(got.x2) << "\n want found=" << want.found
                    << " d=" << free_number(want.squared_distance) << " i=" << want.i << " j=" << want.j
                    << " x1=" << free_number(want.x1) << " x2=" << free_number(want.x2);
  return same;
}

// The report find_g must print for the reference result.
std::string expected_report(const closest_pair& want, double lo, double hi) {
  const double distance = std::sqrt(want.squared_distance);
  const double g = distance / 2.0;
  std::string text = free_format_line({"  The minimum distance is ", distance, " at x1=", want.x1,
                                       ", x2=", want.x2}) +
                     "\n" + free_format_line({"  Hence    g = ", g}) + "\n";
  for (double x : {want.x1, want.x2}) {
    if (at_limit(x, lo) || at_limit(x, hi)) {
      text +=
          "  WARNING: The h for the calculation of g is at the limit of the range given for h. \n"
          "  Include larger ranges of h in the eigenvalue files (eigenvalue1.dat, ...) for . \n"
          "  better accuracy.\n\n";
    }
  }
  return text;
}

void check_find_g(const search_case& c, const closest_pair& want) {
  const std::vector<double> h = {c.lo, 0.5, c.hi};
  int nintervals = c.n;
  double g = -1.0;
  test_support::captured_stdout out;
  bool failed = false;
  try {
    find_g(3, static_cast<int>(c.c1.size()) - 1, nintervals, h, c.c1, c.c2, g);
  } catch (const run_error&) {
    failed = true;
  }
  EXPECT_EQ(failed, !want.found) << describe(c);
  if (want.found && !failed) {
    EXPECT_EQ(bits_of(g), bits_of(std::sqrt(want.squared_distance) / 2.0)) << describe(c);
    EXPECT_EQ(out.text(), expected_report(want, c.lo, c.hi)) << describe(c);
  }
}

struct case_tally {
  int cases = 0;
  int found = 0;
  int at_first_pair = 0;
  int at_a_grid_end = 0;
  int inside = 0;
  void count(const closest_pair& want, int n) {
    ++cases;
    if (!want.found) return;
    ++found;
    if (want.i == 1 && want.j == 1)
      ++at_first_pair;
    else if (want.i == 1 || want.i == n || want.j == 1 || want.j == n)
      ++at_a_grid_end;
    else
      ++inside;
  }
};

// The grids up to this size are checked against the scan exactly as it is written; larger ones
// against the scan that keeps the P2 values (CouplingReference shows the two agree).
constexpr int exact_reference_limit = 200;

closest_pair reference_result(const search_case& c) {
  return c.n <= exact_reference_limit
             ? coupling_reference::exhaustive_scan(c.n, c.lo, c.hi, c.c1, c.c2)
             : coupling_reference::exhaustive_scan_cached(c.n, c.lo, c.hi, c.c1, c.c2);
}

// Runs `count` cases of the generator with `seed`: the search as find_g uses it, the search with
// small leaf blocks (deep trees) and small units, a share at the narrow vector width, and the report of find_g
// for a share of the cases where it applies.
void run_cases(std::uint64_t seed, int count, int max_degree, case_tally& tally) {
  case_generator gen(seed, max_degree);
  const int small_blocks[] = {1, 2, 3, 4, 5, 7, 8, 13, 16, 17, 32, 64};
  const int small_units[] = {0, 1, 2, 3, 5, 8};  // 0: the search's own choice
  int failures = 0;
  for (int k = 0; k < count && failures < 5; ++k) {
    const search_case c = gen.next();
    const std::string what =
        "case " + std::to_string(k) + " of seed " + std::to_string(seed) + ": " + describe(c);
    const closest_pair want = reference_result(c);
    tally.count(want, c.n);
    if (!same_result(search_closest_pair(c.n, c.lo, c.hi, c.c1, c.c2), want, what)) ++failures;
    const int block = small_blocks[gen.integer(0, 11)];
    const int unit = small_units[gen.integer(0, 5)];
    if (!same_result(closest_pair_testing::search_with_blocks(c.n, c.lo, c.hi, c.c1, c.c2, block,
                                                              unit),
                     want,
                     what + " leaf block " + std::to_string(block) + " unit " +
                         std::to_string(unit))) {
      ++failures;
    }
    if (k % 4 == 0) {
      const int previous = closest_pair_testing::restrict_vector_width(2);
      if (!same_result(closest_pair_testing::search_with_blocks(c.n, c.lo, c.hi, c.c1, c.c2, block), want,
                       what + " two lanes, leaf block " + std::to_string(block))) {
        ++failures;
      }
      closest_pair_testing::restrict_vector_width(previous);
    }
    if (k % 8 == 0 && c.n >= 100 && c.c1.size() == c.c2.size()) check_find_g(c, want);
  }
}

void expect_every_outcome(const case_tally& tally) {
  ::testing::Test::RecordProperty("cases", tally.cases);
  ::testing::Test::RecordProperty("inside", tally.inside);
  // The table must exercise every outcome, or it proves little.
  EXPECT_GT(tally.found, tally.cases / 2);
  EXPECT_GT(tally.cases - tally.found, tally.cases / 50);
  EXPECT_GT(tally.at_first_pair, tally.cases / 50);
  EXPECT_GT(tally.at_a_grid_end, tally.cases / 50);
  EXPECT_GT(tally.inside, tally.cases / 5);
}

TEST(CouplingReference, KeepingP2GivesTheScanAsWritten) {
  case_generator gen(4242, 10);
  for (int k = 0; k < 300; ++k) {
    search_case c = gen.next();
    c.n = std::min(c.n, 400);
    same_result(coupling_reference::exhaustive_scan_cached(c.n, c.lo, c.hi, c.c1, c.c2),
                coupling_reference::exhaustive_scan(c.n, c.lo, c.hi, c.c1, c.c2), describe(c));
  }
}

TEST(CouplingDifferential, RandomisedCasesMatchTheExhaustiveScan) {
  const int count = static_cast<int>(5000 * case_scale());
  case_tally tally;
  for (std::uint64_t seed : {11u, 2024u, 777u, 31337u, 5u}) run_cases(seed, count / 5, 10, tally);
  expect_every_outcome(tally);
}

// Every class of fitted curves of the benchmark, at grids of a few thousand points and two of
// them at 20000, and the classes that make a branch and bound work hardest: parallel lines at
// slopes 0, 1e-3, 1 and 100, curves that touch at one point (at a grid point and between two),
// constant gaps of 0 and of one unit in the last place. Each case is searched as find_g does,
// with small leaf blocks and small units (deep trees, deep refinements of the pairs of leaf
// blocks) and at the narrow vector width.
std::vector<search_case> hard_cases() {
  std::vector<search_case> cases;
  for (const test_support::curve_class& k : test_support::search_classes()) {
    const test_support::fitted_pair f = test_support::fit_class(k);
    search_case c;
    c.kind = k.name;
    c.n = k.name == "lines slope 1 degree 6" || k.name == "parallel E2=E1+0.4" ? 20011 : 4001;
    c.lo = f.lo;
    c.hi = f.hi;
    c.c1 = f.c1;
    c.c2 = f.c2;
    cases.push_back(c);
  }
  for (double slope : {0.0, 1e-3, 1.0, 100.0}) {
    search_case c;
    c.kind = "parallel lines";
    c.n = 3001;
    c.lo = -100.0;
    c.hi = 100.0;
    c.c1 = {0.3, slope};
    c.c2 = {-0.1, slope};
    cases.push_back(c);
  }
  for (double x0 : {0.0, 3.3}) {  // 0 is a grid point of an odd grid on [-100, 100]
    search_case c;
    c.kind = "touching at one point";
    c.n = 4001;
    c.lo = -100.0;
    c.hi = 100.0;
    c.c1 = shifted({0.5, 0.01, 1e-4}, x0);
    c.c2 = shifted({0.5, 0.01, -1e-4}, x0);
    cases.push_back(c);
  }
  const test_support::fitted_pair f = test_support::fit_class(test_support::search_classes()[1]);
  for (int units : {0, 1}) {
    search_case c;
    c.kind = units == 0 ? "constant gap 0" : "constant gap of one unit in the last place";
    c.n = 3001;
    c.lo = f.lo;
    c.hi = f.hi;
    c.c1 = f.c1;
    c.c2 = f.c1;
    if (units == 1) c.c2[0] = std::nextafter(c.c2[0], inf);
    cases.push_back(c);
  }
  return cases;
}

TEST(CouplingDifferential, EveryClassOfCurvesMatchesTheScan) {
  for (const search_case& c : hard_cases()) {
    const closest_pair want = coupling_reference::exhaustive_scan_cached(c.n, c.lo, c.hi, c.c1, c.c2);
    ASSERT_TRUE(want.found) << describe(c);
    same_result(search_closest_pair(c.n, c.lo, c.hi, c.c1, c.c2), want, describe(c));
    same_result(closest_pair_testing::search_with_blocks(c.n, c.lo, c.hi, c.c1, c.c2, 16, 4), want,
                describe(c) + " leaf block 16, unit 4");
    same_result(closest_pair_testing::search_with_blocks(c.n, c.lo, c.hi, c.c1, c.c2, 5), want,
                describe(c) + " leaf block 5");
    const int previous = closest_pair_testing::restrict_vector_width(2);
    same_result(closest_pair_testing::search_with_blocks(c.n, c.lo, c.hi, c.c1, c.c2, 64, 8), want,
                describe(c) + " two lanes, leaf block 64, unit 8");
    closest_pair_testing::restrict_vector_width(previous);
  }
}

}  // namespace

// The coupling search: the grid size, the limit test, the report and warning lines of find_g
// and its failures.

#include "anticrossing/coupling_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "coupling_reference.h"
#include "report/free_format.h"
#include "report/run_error.h"
#include "test_support.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
// 1e-4 in single precision, widened to double.
const double tau = 9.999999747378752e-05;

const std::string distance_start = "   The minimum distance is ";
const std::string warning_1 =
    "  WARNING: The h for the calculation of g is at the limit of the range given for h. ";
const std::string warning_2 =
    "  Include larger ranges of h in the eigenvalue files (eigenvalue1.dat, ...) for . ";
const std::string warning_3 = "  better accuracy.";

TEST(CouplingGridSize, OutOfRangeBecomes4097) {
  const struct {
    int nintervals;
    int used;
  } cases[] = {
      {99, 4097},        {0, 4097},
      {-1, 4097},        {-2147483647 - 1, 4097},
      {100000000, 4097}, {2147483647, 4097},
      {100, 100},        {101, 101},
      {4097, 4097},      {99999999, 99999999},
  };
  for (const auto& c : cases) EXPECT_EQ(grid_size(c.nintervals), c.used) << c.nintervals;
}

TEST(CouplingGridPoint, EndsAndOrderOfOperations) {
  EXPECT_EQ(grid_point(1, 4097, -7.0, 3.0), -7.0);
  EXPECT_EQ(grid_point(1, 100, 5.0, -5.0), 5.0);
  // ((i - 1) * (hi - lo)) / (n - 1) + lo on [-3, 10] with n = 101 at i = 28: 351 / 100 rounds
  // to 3.50999999999999978..., and subtracting 3 is exact. Both lo + (i - 1) * ((hi - lo) /
  // (n - 1)) and (i - 1) / (n - 1) * (hi - lo) + lo give 0.5100000000000002 instead.
  const double x = grid_point(28, 101, -3.0, 10.0);
  EXPECT_EQ(x, 351.0 / 100.0 - 3.0);
  EXPECT_EQ(free_number(x), "0.5099999999999998");
}

TEST(CouplingAtLimit, RelativeTestWithSinglePrecisionTau) {
  EXPECT_EQ(static_cast<double>(1e-4f), tau);
  const struct {
    double x, limit;
    bool at;
  } cases[] = {
      {1.0, 1.0, true},
      {1.0 + tau, 1.0, false},  // exactly tau off: the comparison is strict
      {std::nextafter(1.0 + tau, 0.0), 1.0, true},
      {1.0 - tau, 1.0, false},
      {std::nextafter(1.0 - tau, 2.0), 1.0, true},
      {1.0 + 9.99999985e-05, 1.0, false},  // below a double 1e-4, above the single one
      {-100.0, -100.0, true},
      {-100.0 + 0.0099, -100.0, true},
      {-100.0 + 0.0101, -100.0, false},
      {100.0, -100.0, false},
      {nan, 1.0, false},
      {inf, 1.0, false},
      {1.0, inf, false},  // inf / inf is not a number
      // A limit of 0: the deviation is absolute.
      {0.0, 0.0, true},
      {-0.0, 0.0, true},
      {std::nextafter(tau, 0.0), 0.0, true},
      {tau, 0.0, false},
      {-std::nextafter(tau, 0.0), -0.0, true},
      {-tau, 0.0, false},
      {nan, 0.0, false},
      {1e-300, 0.0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(at_limit(c.x, c.limit), c.at) << "x=" << c.x << " limit=" << c.limit;
  }
}

// The console text of find_g for the given samples and coefficients.
struct find_g_run {
  std::vector<std::string> lines;
  int nintervals = 0;
  double g = 0.0;
};

find_g_run run_find_g(const std::vector<double>& h, int nintervals, const std::vector<double>& c1,
                      const std::vector<double>& c2) {
  find_g_run run;
  run.nintervals = nintervals;
  run.g = -1.0;
  test_support::captured_stdout out;
  find_g(static_cast<int>(h.size()), static_cast<int>(c1.size()) - 1, run.nintervals, h, c1, c2,
         run.g);
  run.lines = test_support::split_lines(out.text());
  return run;
}

std::vector<std::string> with_warnings(std::vector<std::string> lines, int blocks) {
  for (int b = 0; b < blocks; ++b) {
    lines.insert(lines.end(), {warning_1, warning_2, warning_3, ""});
  }
  return lines;
}

TEST(CouplingFindG, IdenticalFitsGiveZeroAtFirstPointWithTwoWarnings) {
  // Every diagonal pair has distance 0; the first one, at h(1), wins.
  const auto run = run_find_g({-10.0, 0.0, 3.0, 10.0}, 0, {1.0, 2.0, -0.5}, {1.0, 2.0, -0.5});
  EXPECT_EQ(run.nintervals, 4097);
  EXPECT_EQ(run.g, 0.0);
  EXPECT_EQ(run.lines,
            with_warnings({distance_start + "0 at x1=-10, x2=-10", "   Hence    g = 0"}, 2));
}

TEST(CouplingFindG, AnticrossingInsideGivesNoWarning) {
  // P1 = 1 + x^2 and P2 = -1 - x^2 are closest at x = 0, 2 apart; with n = 101 on [-10, 10]
  // grid point 51 is (50 * 20) / 100 - 10 = 0 exactly.
  const auto run = run_find_g({-10.0, 10.0}, 101, {1.0, 0.0, 1.0}, {-1.0, 0.0, -1.0});
  EXPECT_EQ(run.nintervals, 101);
  EXPECT_EQ(run.g, 1.0);
  EXPECT_EQ(run.lines,
            (std::vector<std::string>{distance_start + "2 at x1=0, x2=0", "   Hence    g = 1"}));
}

TEST(CouplingFindG, MinimumAtZeroLimitWarnsTwice) {
  // P1 = 1 - x and P2 = -1 + x on [-5, 0] are closest at the upper end x = 0, 2 apart; the
  // relative test against the limit 0 would never fire.
  const auto run = run_find_g({-5.0, -4.0, 0.0}, 100, {1.0, -1.0}, {-1.0, 1.0});
  EXPECT_EQ(run.nintervals, 100);
  EXPECT_EQ(run.g, 1.0);
  EXPECT_EQ(run.lines, with_warnings({distance_start + "2 at x1=0, x2=0", "   Hence    g = 1"}, 2));
}

TEST(CouplingFindG, SingleValuedRangeTakesTheFirstPair) {
  // h(1) = h(N) = 3: every grid point is 3; P1(3) = 3 and P2 = 4, so the distance is 1.
  const auto run = run_find_g({3.0, 8.0, 3.0}, 99, {0.0, 1.0}, {4.0, 0.0});
  EXPECT_EQ(run.nintervals, 4097);
  EXPECT_EQ(run.g, 0.5);
  EXPECT_EQ(run.lines,
            with_warnings({distance_start + "1 at x1=3, x2=3", "   Hence    g = 0.5"}, 2));
}

TEST(CouplingFindG, OnlyTheSecondPositionAtALimitWarnsOnce) {
  // P1 = 13 + (x - 9)^2 above P2 = x on [0, 10]: the point of curve 2 nearest to curve 1 is
  // its end (10, 10); of the grid points 9.1 and 9.2 of curve 1 (step 0.1), 9.1 is nearer:
  // 3.01^2 + 0.9^2 = 9.8701 against 3.04^2 + 0.8^2 = 9.8816.
  const auto run = run_find_g({0.0, 5.0, 10.0}, 101, {94.0, -18.0, 1.0}, {0.0, 1.0, 0.0});
  ASSERT_EQ(run.lines.size(), 6u);
  const std::string prefix = distance_start;
  ASSERT_EQ(run.lines[0].substr(0, prefix.size()), prefix);
  const std::string rest = run.lines[0].substr(prefix.size());
  const std::size_t at = rest.find(" at x1=");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NEAR(std::stod(rest.substr(0, at)), std::sqrt(9.8701), 1e-12);
  EXPECT_EQ(rest.substr(at), " at x1=9.1, x2=10");
  EXPECT_NEAR(run.g, std::sqrt(9.8701) / 2, 1e-12);
  EXPECT_EQ(run.g, std::stod(rest.substr(0, at)) / 2);
  EXPECT_EQ(run.lines[1], "   Hence    g = " + free_number(run.g));
  EXPECT_EQ(std::vector<std::string>(run.lines.begin() + 2, run.lines.end()),
            (std::vector<std::string>{warning_1, warning_2, warning_3, ""}));
}

TEST(CouplingFindG, DecreasingRangeRunsDownFromTheFirstSample) {
  // Constant curves 3 apart: every diagonal pair ties at 9, the first grid point is h(1) = 4.
  const auto run = run_find_g({4.0, 1.0, -6.0}, 250, {1.0}, {-2.0});
  EXPECT_EQ(run.g, 1.5);
  EXPECT_EQ(run.lines,
            with_warnings({distance_start + "3 at x1=4, x2=4", "   Hence    g = 1.5"}, 2));
}

TEST(CouplingFindG, DistancesBeyondTheOldStartStillCount) {
  // Curves 2e6 apart: the squared distance 4e12 is above 999999999999 and must still count.
  const auto run = run_find_g({-1.0, 1.0}, 100, {1e6}, {-1e6});
  EXPECT_EQ(run.g, 1e6);
  EXPECT_EQ(run.lines,
            with_warnings({distance_start + "2e+06 at x1=-1, x2=-1", "   Hence    g = 1e+06"}, 2));
}

// The message of the run_error that find_g throws.
std::string find_g_failure(int npoints, const std::vector<double>& h, const std::vector<double>& c1,
                           const std::vector<double>& c2, int nintervals = 0) {
  double g = -1.0;
  test_support::captured_stdout out;
  try {
    find_g(npoints, static_cast<int>(c1.size()) - 1, nintervals, h, c1, c2, g);
  } catch (const run_error& e) {
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(g, -1.0);
    return e.what();
  }
  ADD_FAILURE() << "find_g did not fail; printed " << out.text();
  return "";
}

TEST(CouplingFindG, NoFiniteDistanceEndsTheRunSayingWhy) {
  const std::string start =
      "the coupling g could not be estimated: no pair of points of the two fitted curves has a "
      "finite distance ";
  const std::string not_finite = start + "(the fitted coefficients are not all finite numbers)";
  EXPECT_EQ(find_g_failure(2, {-1.0, 1.0}, {nan, 1.0}, {0.0, 1.0}), not_finite);
  EXPECT_EQ(find_g_failure(2, {-1.0, 1.0}, {0.0, 1.0}, {0.0, nan}), not_finite);
  EXPECT_EQ(find_g_failure(2, {-1.0, 1.0}, {inf, 1.0}, {0.0, 1.0}), not_finite);
  EXPECT_EQ(find_g_failure(2, {-1.0, 1.0}, {1.0}, {-inf}), not_finite);
  EXPECT_EQ(find_g_failure(2, {-1.0, 1.0}, {1e200}, {-1e200}),
            start +
                "(the values of the fitted curves or their squared distances exceed the range "
                "of double precision)");
  EXPECT_EQ(find_g_failure(2, {1.0, 2.0}, {0.0, 0.0, 0.0, 1e300}, {0.0, 0.0, 0.0, -1e300}),
            start +
                "(the values of the fitted curves or their squared distances exceed the range "
                "of double precision)");
  EXPECT_EQ(find_g_failure(2, {-inf, 1.0}, {0.0}, {1.0}),
            start + "(the range of h, from -Inf to 1, is not finite)");
}

TEST(CouplingFindG, SomeFiniteDistancesAreEnough) {
  // P1 = 1e200 x^3 overflows the squared distance everywhere except near x = 0.
  double g = -1.0;
  int nintervals = 101;
  std::vector<double> h = {-1.0, 1.0};
  test_support::captured_stdout out;
  find_g(2, 3, nintervals, h, {0.0, 0.0, 0.0, 1e200}, {0.5, 0.0, 0.0, 0.0}, g);
  EXPECT_EQ(g, 0.25);
  EXPECT_EQ(
      test_support::split_lines(out.text()),
      (std::vector<std::string>{distance_start + "0.5 at x1=0, x2=0", "   Hence    g = 0.25"}));
}

TEST(CouplingFindG, NoSamplesEndTheRun) {
  EXPECT_EQ(
      find_g_failure(0, {}, {0.0}, {1.0}),
      "the coupling g could not be estimated: there are no samples of h to search (0 samples)");
}

}  // namespace

// Inputs that are probably not what the user meant: each gives its warning on standard error,
// and the run goes on exactly as it would without the warning (standard output and result files
// byte-identical to a run of the settings that say plainly what the trap said).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "anticrossing/vertical_gap.h"
#include "report/free_format.h"
#include "settings/settings_file.h"
#include "test_support.h"
#include "two_level_model.h"

namespace {

using test_support::run_result;
using test_support::scratch_directory;

struct trap_case {
  const char* name;
  std::string settings;  // the settings with the trap
  std::string plain;     // settings that say the same plainly, or "" when there is none
  std::string warning;   // the line expected on standard error (without the program's name)
};

// The lines of standard error that are not the run's warning about samples without a real root
// (which the bundled curves give with a searched g).
std::string without_root_warning(const std::string& err) {
  std::string kept;
  for (const std::string& line : test_support::split_lines(err)) {
    if (line.find("have no real bare eigenvalues") == std::string::npos) kept += line + "\n";
  }
  return kept;
}

struct run_in_dir {
  run_result result;
  std::string bare1, bare2;
};

run_in_dir run_with(const std::string& settings) {
  scratch_directory dir;
  test_support::two_level_model{}.write_curves(dir);
  dir.write("JQanticrossing.in", settings);
  run_in_dir r;
  r.result = test_support::run_anticrossing(dir.path());
  if (dir.exists("eigenvalue1-bare.dat")) r.bare1 = dir.read("eigenvalue1-bare.dat");
  if (dir.exists("eigenvalue2-bare.dat")) r.bare2 = dir.read("eigenvalue2-bare.dat");
  return r;
}

TEST(Warnings, EachTrapIsNamedAndTheRunGoesOnAsItWould) {
  const std::string base = "Nh = 101\nNintervals = 2000\n";
  const trap_case cases[] = {
      {"a misspelt key close to a real one", base + "PolynomialDegree = 10\n", base,
       "JQanticrossing.in, line 3: \"PolynomialDegree\" is not a setting, ignored (did you mean "
       "PolynomialDegreeg?)"},
      {"a key one letter short", base + "Ninterval = 20000\n", base,
       "JQanticrossing.in, line 3: \"Ninterval\" is not a setting, ignored (did you mean "
       "Nintervals?)"},
      {"a key in another case", base + "POLYNOMIALDEGREECONCAVITY = 3\n", base,
       "JQanticrossing.in, line 3: \"POLYNOMIALDEGREECONCAVITY\" is not a setting, ignored (did "
       "you mean PolynomialDegreeConcavity?)"},
      {"a key near nothing", base + "coupling = 0.085\n", base,
       "JQanticrossing.in, line 3: \"coupling\" is not a setting, ignored"},
      {"g without a decimal point", base + "g = 85E-3\n", base + "g = 8.5E-10\n",
       "JQanticrossing.in, line 3: g = 85E-3 was read as 8.5e-10 (a value without a decimal "
       "point has its last eight digits taken as decimals): write 85.0E-3 if 0.085 is meant"},
      {"g as a whole number", base + "G = 1\n", base + "g = 1.0E-8\n",
       "JQanticrossing.in, line 3: G = 1 was read as 1e-08 (a value without a decimal point has "
       "its last eight digits taken as decimals): write 1.0 if 1 is meant"},
      {"a search grid beyond the largest", "Nh = 101\nNintervals = 100000000\n",
       "Nh = 101\nNintervals = 4097\n",
       "JQanticrossing.in, line 2: Nintervals = 100000000 is outside 100 .. 99999999: the search "
       "for g uses 4097 grid points instead"},
      {"a search grid below the smallest", "Nh = 101\nnintervals = 99\n",
       "Nh = 101\nNintervals = 4097\n",
       "JQanticrossing.in, line 2: nintervals = 99 is outside 100 .. 99999999: the search for g "
       "uses 4097 grid points instead"},
  };
  for (const trap_case& c : cases) {
    SCOPED_TRACE(c.name);
    const run_in_dir trap = run_with(c.settings);
    ASSERT_EQ(trap.result.status, 0) << trap.result.err;
    EXPECT_EQ(without_root_warning(trap.result.err), "anticrossing: warning: " + c.warning + "\n");
    if (c.plain.empty()) continue;
    const run_in_dir plain = run_with(c.plain);
    EXPECT_EQ(without_root_warning(plain.result.err), "");
    EXPECT_EQ(trap.result.out, plain.result.out);
    EXPECT_EQ(trap.bare1, plain.bare1);
    EXPECT_EQ(trap.bare2, plain.bare2);
  }
}

TEST(Warnings, NoneOnPlainSettings) {
  // Comments (lines without "="), the keys of the later tools, an unused grid size with a given
  // g, a g with a decimal point: nothing to warn about.
  const run_in_dir r = run_with(
      "# the bundled example\nNh = 101\nPolynomialDegreeModel = 2\nBareStatesCross = auto\n"
      "Nintervals = 5\ng = 0.2\nsamples from the lab, 2026\n");
  ASSERT_EQ(r.result.status, 0);
  EXPECT_EQ(r.result.err, "");
}

TEST(Warnings, ASweepInFractionalStepsIsRoundedAndTheFitsAreRankDeficient) {
  // A lab sweep in steps of 0.05: 40 samples collapse onto 3 whole values of h, too few for a
  // fit of degree 6, whatever dgels reports.
  scratch_directory dir;
  std::string one, two;
  for (int k = 0; k < 40; ++k) {
    const double h = 16.35 + 0.05 * k;
    const double e1 = 1 + 0.3 * (h - 17), e2 = 1 - 0.1 * (h - 17), g = 0.05;
    const double half_gap = std::sqrt((e1 - e2) * (e1 - e2) / 4 + g * g);
    one += free_format_line({h, (e1 + e2) / 2 + half_gap}) + "\n";
    two += free_format_line({h, (e1 + e2) / 2 - half_gap}) + "\n";
  }
  dir.write("eigenvalue1.dat", one);
  dir.write("eigenvalue2.dat", two);
  dir.write("JQanticrossing.in", "Nh = 40\ng = 0.01\n");
  const run_result r = test_support::run_anticrossing(dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string rank =
      "anticrossing: warning: the fit of degree 6 is rank-deficient (only 3 distinct values of h "
      "for 7 coefficients): its coefficients are not meaningful; give more distinct values of h "
      "(rescale h to whole steps) or lower PolynomialDegreeg\n";
  EXPECT_EQ(r.err,
            "anticrossing: warning: eigenvalue1.dat: 38 of 40 values of h are not whole numbers "
            "and were rounded to whole numbers, leaving 3 distinct values of h: rescale h to "
            "whole steps\n" + rank + rank);
}

TEST(Warnings, ASlopedAnticrossingSaysTheDistanceMixesUnits) {
  // Bare lines of slopes 30 and 10 per step crossing at h = 0 with g0 = 20: in the (h, E) plane
  // the closest points of the two fits lie far apart in h, so the searched g is well below half
  // the vertical gap, which is at least 2 g0 near the crossing.
  test_support::two_level_model model;
  model.a1 = 0.0;
  model.b1 = 30.0;
  model.a2 = 0.3;
  model.b2 = 10.0;
  model.g0 = 20.0;
  scratch_directory dir;
  model.write_curves(dir);
  dir.write("JQanticrossing.in", "Nh = 101\n");
  const run_result r = test_support::run_anticrossing(dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string g = r.out.substr(r.out.find("Hence    g = ") + 13);
  const std::string start = "anticrossing: warning: the searched g = " + g.substr(0, g.find('\n')) +
                            " is half the distance of the closest pair of the fits in the (h, E) "
                            "plane, but half their smallest vertical gap is ";
  ASSERT_NE(r.err.find(start), std::string::npos) << r.err;
  const double half_gap = std::stod(r.err.substr(r.err.find(start) + start.size()));
  EXPECT_GT(half_gap, 20.0);
  EXPECT_LT(std::stod(g), 20.0 / 2);

  // The bundled example's closest pair is vertical: no such warning.
  scratch_directory example;
  test_support::two_level_model{}.write_curves(example);
  example.write("JQanticrossing.in", "Nh = 101\n");
  const run_result plain = test_support::run_anticrossing(example.path());
  EXPECT_EQ(without_root_warning(plain.err), "");
}

TEST(Warnings, SmallestVerticalGap) {
  struct gap_case {
    const char* name;
    std::vector<double> c1, c2;
    double lo, hi;
    double gap, h;
  };
  const gap_case cases[] = {
      {"a parabola above a line, minimum inside", {1, 0, 1}, {0}, -2, 3, 1, 0},
      {"lines that cross inside", {0, 1}, {0, -1}, -1, 2, 0, 0},
      {"lines that cross outside", {0, 1}, {0, -1}, 1, 2, 2, 1},
      {"a decreasing range", {0, 1}, {0, -1}, 2, 1, 2, 1},
      {"a cubic gap with its minimum at h = 1", {2, -3, 0, 1}, {0}, 0, 3, 0, 1},
      {"a gap of 3 - h^2 + h^4 / 4, smallest at h = +-sqrt(2)", {3, 0, -1, 0, 0.25}, {0}, 0, 3, 2,
       std::sqrt(2.0)},
      {"curves of different degrees", {5, 0, 0, 0, 1}, {4}, -1, 1, 1, 0},
      {"a constant gap", {1.5}, {1}, -3, 3, 0.5, -3},
  };
  for (const gap_case& c : cases) {
    SCOPED_TRACE(c.name);
    const vertical_gap v = smallest_vertical_gap(c.c1, c.c2, c.lo, c.hi);
    EXPECT_NEAR(v.gap, c.gap, 1e-12);
    EXPECT_NEAR(v.h, c.h, 1e-6);
  }
  EXPECT_TRUE(std::isnan(smallest_vertical_gap({std::nan("")}, {0}, 0, 1).gap));
}

TEST(Warnings, NearestKeys) {
  struct near_case {
    const char* key;
    const char* nearest;
  };
  const near_case cases[] = {
      {"Nh\t", "Nh"},           {"NH", "Nh"},           {"npoints", "Npoints"},
      {"PolynomialDegreG", "PolynomialDegreeg"},         {"BareStateCross", "BareStatesCross"},
      {"h", ""},                {"M", ""},              {"coupling", ""},
      {"Window", ""},           {"PolynomialDegreeModell", "PolynomialDegreeModel"},
  };
  for (const near_case& c : cases) EXPECT_EQ(nearest_known_key(c.key), c.nearest) << c.key;
}

}  // namespace

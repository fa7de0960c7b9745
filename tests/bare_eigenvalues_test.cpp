// The bare eigenvalues: the window of samples, the roots of the double anticrossing equation,
// the two result files and the console lines of the stage.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "anticrossing/bare_eigenvalues.h"
#include "report/run_error.h"
#include "test_support.h"
#include "two_level_model.h"

namespace {

namespace fs = std::filesystem;
using test_support::captured_stdout;
using test_support::current_directory;
using test_support::scratch_directory;
using test_support::split_lines;
using test_support::two_level_model;

const char kFile1[] = "eigenvalue1-bare.dat";
const char kFile2[] = "eigenvalue2-bare.dat";

const std::string kClosing =
    "   The bare eigenvalues were calculated. Find the files to extract the concavity  at "
    "eigenvalue1-bare.dat and eigenvalue2-bare.dat. \n"
    "\n"
    "  ** The calculations finished satisfactorily. **\n"
    "\n"
    "\n";

// ---------------------------------------------------------------------------------------
// The window

struct window_case {
  int npoints;
  int nh_to_solve;
  int first;  // first > last: empty
  int last;
};

TEST(BareWindow, CentredAndClampedToTheSamples) {
  const window_case cases[] = {
      {101, 101, 1, 101},  // the whole of an odd number of samples
      {100, 99, 1, 99},    // sample 100 not used
      {100, 51, 25, 75},   // 24 samples before, 25 after
      {101, 51, 26, 76},   // 25 on each side
      {100, 101, 1, 100},  // the default for an even npoints: all samples
      {100, 1, 50, 50},
      {1, 1, 1, 1},
      {100, 200, 1, 100},  // more than npoints: all samples
      {100, 9999, 1, 100},
      {99999, 9999, 45001, 54999},
      {99999, 99999, 1, 99999},
      {INT_MAX, INT_MAX, 1, INT_MAX},
      {INT_MAX, 1, 1073741824, 1073741824},
      {5, INT_MAX, 1, 5},  // npoints - nh_to_solve is below the 32-bit range
      {100, 0, 1, 0},      // nothing left
      {100, -3, 1, 0},
      {100, -100, 1, 0},
      {100, INT_MIN, 1, 0},
      {0, 1, 1, 0},  // no samples
      {-5, 1, 1, 0},
      {-5, -5, 1, 0},
      {INT_MIN, INT_MAX, 1, 0},
      {INT_MAX, INT_MIN, 1, 0},
  };
  for (const window_case& c : cases) {
    SCOPED_TRACE("npoints " + std::to_string(c.npoints) + ", nh_to_solve " +
                 std::to_string(c.nh_to_solve));
    const sample_window w = solution_window(c.npoints, c.nh_to_solve);
    EXPECT_EQ(w.first, c.first);
    EXPECT_EQ(w.last, c.last);
    const bool empty = c.first > c.last;
    EXPECT_EQ(w.empty(), empty);
    EXPECT_EQ(w.count(), empty ? 0 : c.last - c.first + 1);
  }
}

// ---------------------------------------------------------------------------------------
// The stage, called directly in a scratch directory

// One line of a result file: h and the bare value.
struct result_line {
  double h;
  double value;
};

class BareStage : public ::testing::Test {
 protected:
  // Runs the stage in the scratch directory and returns what it printed.
  std::string solve(int npoints, int nh_to_solve, double g, const std::vector<double>& h,
                    const std::vector<double>& eigv1, const std::vector<double>& eigv2) {
    current_directory here(dir.path());
    captured_stdout out;
    solve_double_anticrossing_equation(npoints, nh_to_solve, g, h, eigv1, eigv2);
    return out.text();
  }
  std::string solve(double g, const std::vector<double>& h, const std::vector<double>& eigv1,
                    const std::vector<double>& eigv2) {
    const int n = static_cast<int>(h.size());
    return solve(n, n, g, h, eigv1, eigv2);
  }

  // The lines of a result file, each checked to be one blank and two numbers.
  std::vector<result_line> lines_of(const std::string& name) const {
    std::vector<result_line> lines;
    for (const std::string& text : split_lines(dir.read(name))) {
      SCOPED_TRACE(name + " line \"" + text + "\"");
      EXPECT_EQ(text.substr(0, 1), " ");
      EXPECT_NE(text.substr(1, 1), " ");
      std::istringstream in(text);
      result_line line{};
      std::string rest;
      EXPECT_TRUE(in >> line.h >> line.value);
      EXPECT_FALSE(in >> rest);
      lines.push_back(line);
    }
    return lines;
  }

  // Expects the result file to hold exactly the given (h, value) pairs, values exact.
  void expect_exact(const std::string& name, const std::vector<result_line>& expected) const {
    const std::vector<result_line> got = lines_of(name);
    ASSERT_EQ(got.size(), expected.size()) << name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].h, expected[i].h) << name << " line " << i + 1;
      EXPECT_EQ(got[i].value, expected[i].value) << name << " line " << i + 1;
    }
  }

  scratch_directory dir;
};

// The window line for the given texts of h(first) and h(last), with its empty lines.
std::string window_lines(const std::string& first, const std::string& last) {
  return "\n   Now solving the double anticrossing equation ( between h = " + first +
         " and h = " + last + ")\n\n";
}

TEST_F(BareStage, ConsoleTextOfTheStage) {
  // The texts as the run shows them, counted character by character.
  ASSERT_EQ(split_lines(kClosing)[0].size(), 1u + 131u);
  ASSERT_EQ(split_lines(kClosing)[2].size(), 1u + 48u);

  std::vector<double> h, e1, e2;
  for (int k = -100; k <= 100; ++k) {
    h.push_back(k);
    e1.push_back(1.0 + 0.01 * k);
    e2.push_back(1.0 - 0.01 * k);
  }
  const std::string text = solve(201, 201, 0.1, h, e1, e2);
  EXPECT_EQ(text, window_lines(" -100.0    ", "  100.0    ") + kClosing);
  const std::string line = split_lines(text)[1];
  EXPECT_EQ(line.size(), 62u + 11u + 9u + 11u + 1u);
  EXPECT_EQ(line,
            "   Now solving the double anticrossing equation ( between h =  -100.0     and h "
            "=   100.0    )");
}

TEST_F(BareStage, WindowLineShowsTheClampedWindow) {
  // Ten samples h = 0, 5, ..., 45; eleven to solve reach past both ends and are clamped to
  // samples 1 to 10, so the line shows h(1) and h(10).
  std::vector<double> h, e1, e2;
  for (int k = 0; k < 10; ++k) {
    h.push_back(5.0 * k);
    e1.push_back(2.0 + k);
    e2.push_back(-1.0 - k);
  }
  EXPECT_EQ(solve(10, 11, 0.0, h, e1, e2), window_lines("  0.000    ", "  45.00    ") + kClosing);
  EXPECT_EQ(lines_of(kFile1).size(), 10u);
  EXPECT_EQ(lines_of(kFile2).size(), 10u);

  // Five of them: samples 3 to 7.
  EXPECT_EQ(solve(10, 5, 0.0, h, e1, e2), window_lines("  10.00    ", "  30.00    ") + kClosing);
  const std::vector<result_line> one = lines_of(kFile1);
  ASSERT_EQ(one.size(), 5u);
  EXPECT_EQ(one.front().h, 10.0);
  EXPECT_EQ(one.back().h, 30.0);
}

// A two-level model whose crossing lies between samples and whose values stay away from zero,
// so that the roots are well conditioned everywhere.
two_level_model test_model(int h_first, int h_last) {
  two_level_model m;
  m.a1 = 2.3;
  m.b1 = 0.02;
  m.a2 = 1.8;
  m.b2 = -0.015;
  m.g0 = 0.25;
  m.h_first = h_first;
  m.h_last = h_last;
  return m;
}

void model_samples(const two_level_model& m, std::vector<double>& h, std::vector<double>& e1,
                   std::vector<double>& e2) {
  for (int s = 0; s < m.count(); ++s) {
    const double x = m.h_at(s);
    h.push_back(x);
    e1.push_back(m.upper(x));
    e2.push_back(m.lower(x));
  }
}

// Expects the result files to hold max(e1, e2) and min(e1, e2) of the model at the samples
// first to last (counted from 1).
void expect_bare_lines(const std::vector<result_line>& one, const std::vector<result_line>& two,
                       const two_level_model& m, const std::vector<double>& h, int first,
                       int last) {
  ASSERT_EQ(one.size(), static_cast<std::size_t>(last - first + 1));
  ASSERT_EQ(two.size(), one.size());
  for (int k = first; k <= last; ++k) {
    const auto i = static_cast<std::size_t>(k - first);
    const double x = h[static_cast<std::size_t>(k - 1)];
    const double larger = std::max(m.e1(x), m.e2(x));
    const double smaller = std::min(m.e1(x), m.e2(x));
    EXPECT_EQ(one[i].h, x);
    EXPECT_EQ(two[i].h, x);
    EXPECT_NEAR(one[i].value, larger, 1e-12 * std::abs(larger)) << "h = " << x;
    EXPECT_NEAR(two[i].value, smaller, 1e-12 * std::abs(smaller)) << "h = " << x;
  }
}

TEST_F(BareStage, TwoLevelModelGivesBackItsBareLines) {
  const two_level_model m = test_model(-100, 100);
  std::vector<double> h, e1, e2;
  model_samples(m, h, e1, e2);
  ASSERT_EQ(h.size(), 201u);
  solve(201, 201, m.g0, h, e1, e2);
  expect_bare_lines(lines_of(kFile1), lines_of(kFile2), m, h, 1, 201);
}

TEST_F(BareStage, TwoLevelModelOverACentralWindowOfDescendingH) {
  // 100 samples from h = 60 down to h = -39; 51 of them are samples 25 to 75.
  const two_level_model m = test_model(60, -39);
  std::vector<double> h, e1, e2;
  model_samples(m, h, e1, e2);
  ASSERT_EQ(h.size(), 100u);
  EXPECT_EQ(solve(100, 51, m.g0, h, e1, e2), window_lines("  36.00    ", " -14.00    ") + kClosing);
  expect_bare_lines(lines_of(kFile1), lines_of(kFile2), m, h, 25, 75);
}

TEST_F(BareStage, NegativeCouplingGivesTheFilesOfItsMagnitude) {
  const two_level_model m = test_model(-30, 30);
  std::vector<double> h, e1, e2;
  model_samples(m, h, e1, e2);
  solve(m.g0, h, e1, e2);
  const std::string one = dir.read(kFile1);
  const std::string two = dir.read(kFile2);
  ASSERT_EQ(split_lines(one).size(), h.size());
  solve(-m.g0, h, e1, e2);
  EXPECT_EQ(dir.read(kFile1), one);
  EXPECT_EQ(dir.read(kFile2), two);
}

TEST_F(BareStage, ZeroCouplingSortsTheInputs) {
  // Either curve may be the larger one; file 1 gets the larger, file 2 the smaller.
  const std::vector<double> h = {-3, -2, -1, 0, 1};
  const std::vector<double> e1 = {3, -1, 2.5, 7, -0.0};
  const std::vector<double> e2 = {1, 4, 2.5, -7, 0.0};
  solve(0.0, h, e1, e2);
  expect_exact(kFile1, {{-3, 3}, {-2, 4}, {-1, 2.5}, {0, 7}, {1, 0}});
  expect_exact(kFile2, {{-3, 1}, {-2, -1}, {-1, 2.5}, {0, -7}, {1, 0}});

  // Values that are not exact in binary: sorted to within the last bits.
  const std::vector<double> a = {0.1, 0.7, -0.3, 1.1};
  const std::vector<double> b = {0.7, 0.1, 0.2, -2.9};
  solve(0.0, {1, 2, 3, 4}, a, b);
  const std::vector<result_line> one = lines_of(kFile1);
  const std::vector<result_line> two = lines_of(kFile2);
  ASSERT_EQ(one.size(), 4u);
  ASSERT_EQ(two.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(one[i].value, std::max(a[i], b[i]), 1e-15) << i;
    EXPECT_NEAR(two[i].value, std::min(a[i], b[i]), 1e-15) << i;
  }
}

TEST_F(BareStage, ZeroDiscriminantGivesTheMeanInBothFiles) {
  // E1 - E2 = 2 g exactly at every sample: D = 0.
  solve(1.0, {10, 20}, {3, 5.5}, {1, 3.5});
  expect_exact(kFile1, {{10, 2}, {20, 4.5}});
  expect_exact(kFile2, {{10, 2}, {20, 4.5}});
  solve(-0.5, {7}, {0.5}, {-0.5});
  expect_exact(kFile1, {{7, 0}});
  expect_exact(kFile2, {{7, 0}});
}

TEST_F(BareStage, SamplesWithoutARealRootAreLeftOutOfBothFiles) {
  // g = 0.5: |E1 - E2| = 2, 1, 0.4, 1, 2, and a NaN at the last sample. D = 3, 0, -0.84, 0, 3,
  // NaN: the third and the last samples have no real root.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> h = {-2, -1, 0, 1, 2, 3};
  const std::vector<double> e1 = {3, 1.5, 1.2, 1.5, 3, nan};
  const std::vector<double> e2 = {1, 0.5, 0.8, 0.5, 1, 1};
  const std::string text = solve(0.5, h, e1, e2);
  EXPECT_EQ(text, window_lines(" -2.000    ", "  3.000    ") + kClosing);
  const double half_root = std::sqrt(3.0) / 2;
  expect_exact(kFile1, {{-2, half_root + 2}, {-1, 1}, {1, 1}, {2, half_root + 2}});
  expect_exact(kFile2, {{-2, 2 - half_root}, {-1, 1}, {1, 1}, {2, 2 - half_root}});
}

TEST_F(BareStage, NoRealRootEmptiesBothFiles) {
  dir.write(kFile1, " 1 2\n 3 4\n");
  dir.write(kFile2, "stale results of an earlier run\n");
  const std::string text = solve(1.0, {-1, 0, 1}, {1.5, 1.1, 1.5}, {0.5, 0.9, 0.5});
  EXPECT_EQ(text, window_lines(" -1.000    ", "  1.000    ") + kClosing);
  EXPECT_EQ(dir.read(kFile1), "");
  EXPECT_EQ(dir.read(kFile2), "");
}

TEST_F(BareStage, ResultFilesHoldOnlyThisRun) {
  // Missing files are created; a longer earlier content does not survive a shorter run.
  solve(0.0, {1, 2, 3}, {3, 4, 5}, {0, 0, 0});
  EXPECT_EQ(lines_of(kFile1).size(), 3u);
  solve(0.0, {9}, {8}, {7});
  expect_exact(kFile1, {{9, 8}});
  expect_exact(kFile2, {{9, 7}});
}

TEST_F(BareStage, LargeBareValuesAreWritten) {
  // Values at and above 9999998 are real roots like any other.
  solve(0.0, {1, 2, 3}, {1.0e7, 5.0e7, 9999998.0}, {9999998.0, -3.0, 9999999.0});
  expect_exact(kFile1, {{1, 1.0e7}, {2, 5.0e7}, {3, 9999999.0}});
  expect_exact(kFile2, {{1, 9999998.0}, {2, -3.0}, {3, 9999998.0}});
}

// ---------------------------------------------------------------------------------------
// Failures

// Expects `call` to throw run_error with exactly `message`.
void expect_run_error(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "no run_error, expected: " << message;
  } catch (const run_error& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

TEST_F(BareStage, EmptyWindowEndsTheRunBeforeAnythingIsPrintedOrOpened) {
  dir.write(kFile1, " 1 2\n");
  const std::vector<double> h(100, 1.0), e(100, 0.0);
  struct empty_case {
    int npoints;
    int nh_to_solve;
    std::string message;
  };
  const empty_case cases[] = {
      {100, -3,
       "NhToSolveAnticrossingEquation = -3 leaves no sample to solve: it must be positive (0 "
       "means all samples)"},
      {100, 0,
       "NhToSolveAnticrossingEquation = 0 leaves no sample to solve: it must be positive (0 "
       "means all samples)"},
      {0, 101, "Nh = 0 leaves no sample to solve: the number of h values must be positive"},
      {-7, 1, "Nh = -7 leaves no sample to solve: the number of h values must be positive"},
  };
  for (const empty_case& c : cases) {
    SCOPED_TRACE(c.message);
    std::string text = "not run";
    expect_run_error(
        [&] {
          current_directory here(dir.path());
          captured_stdout out;
          try {
            solve_double_anticrossing_equation(c.npoints, c.nh_to_solve, 0.0, h, e, e);
          } catch (...) {
            text = out.text();
            throw;
          }
        },
        c.message);
    EXPECT_EQ(text, "");
    EXPECT_EQ(dir.read(kFile1), " 1 2\n");
    EXPECT_FALSE(dir.exists(kFile2));
  }
}

// Runs the stage on three samples with real roots, expecting run_error with `message`, and
// returns what it printed.
std::string failing_run(const scratch_directory& dir, const std::string& message) {
  std::string text = "not run";
  expect_run_error(
      [&] {
        current_directory here(dir.path());
        captured_stdout out;
        try {
          solve_double_anticrossing_equation(3, 3, 0.0, {1, 2, 3}, {3, 4, 5}, {0, 0, 0});
        } catch (...) {
          text = out.text();
          throw;
        }
      },
      message);
  return text;
}

// A result file that cannot be replaced ends the run after the window line, and both files of
// the earlier run stay exactly as they were: the pair is never half this run's.
TEST_F(BareStage, ResultFileThatCannotBeReplacedLeavesTheEarlierPair) {
  struct blocked_case {
    const char* blocked;  // the file that cannot be replaced
    bool device;          // a link to /dev/full rather than a directory
    std::string message;
  };
  const blocked_case cases[] = {
      {kFile1, false, "eigenvalue1-bare.dat: cannot be written: it is a directory"},
      {kFile2, false, "eigenvalue2-bare.dat: cannot be written: it is a directory"},
      {kFile1, true,
       "eigenvalue1-bare.dat: cannot be written: it links to /dev/full, which is not a regular "
       "file (a character device)"},
      {kFile2, true,
       "eigenvalue2-bare.dat: cannot be written: it links to /dev/full, which is not a regular "
       "file (a character device)"},
  };
  for (const blocked_case& c : cases) {
    SCOPED_TRACE(c.message);
    if (c.device && !fs::exists("/dev/full")) continue;
    scratch_directory here;
    const std::string other = std::string(c.blocked) == kFile1 ? kFile2 : kFile1;
    here.write(other, " 7 70\n");
    if (c.device) {
      fs::create_symlink("/dev/full", here.path() / c.blocked);
    } else {
      fs::create_directory(here.path() / c.blocked);
    }
    const std::string text = failing_run(here, c.message);
    // The window line came before; the closing lines are not printed.
    EXPECT_EQ(text, window_lines("  1.000    ", "  3.000    "));
    EXPECT_EQ(here.read(other), " 7 70\n");
    // No temporary file is left behind.
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(here.path())) {
      (void)entry;
      ++entries;
    }
    EXPECT_EQ(entries, 2u);
  }
}

}  // namespace

// The analysis of a run as a value holds exactly what the run prints and writes: the same R²,
// the same g and closest pair, the same window and bare files, to the last digit.

#include "analysis/run_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/free_format.h"
#include "report/run_error.h"
#include "test_support.h"
#include "two_level_model.h"

namespace {

using test_support::current_directory;
using test_support::scratch_directory;

// Runs the built program on model curves in a scratch directory, then computes the same analysis
// in the test process from the same files and compares the two. Numbers are compared as text, by
// formatting the values with free_format_line and searching the program's output for the result;
// the bare files are compared whole. A second test hands analyse_run small settings and samples
// directly and checks the error texts.
struct settings_case {
  const char* name;
  std::string settings;
  coupling_source source;
};

TEST(RunAnalysis, HoldsWhatTheRunPrintsAndWrites) {
  const std::string base = "Nh = 101\nPolynomialDegreeg = 6\nNintervals = 2000\n";
  const settings_case cases[] = {
      {"searched", base, coupling_source::searched},
      {"given", base + "g = 0.2\n", coupling_source::given},
      {"as is", base + "g = -0.1\n", coupling_source::as_is},
      {"narrow window", base + "NhToSolveAnticrossingEquation = 51\nPolynomialDegreeg = 4\n",
       coupling_source::searched},
  };
  for (const settings_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_directory dir;
    test_support::two_level_model{}.write_curves(dir);
    dir.write("JQanticrossing.in", c.settings);
    const test_support::run_result run = test_support::run_anticrossing(dir.path());
    ASSERT_EQ(run.status, 0) << run.err;

    run_analysis analysis;
    {
      // The two readers take no path and find their files through the working directory, so both
      // calls must stay inside the scope of `here`.
      current_directory here(dir.path());
      const run_settings settings = read_settings_quietly();
      analysis = analyse_run(settings, read_eigenvalue_samples(settings.npoints,
                                                               control_parameter::rounded));
    }
    EXPECT_EQ(analysis.coupling.source, c.source);
    // Both lines are searched as one string, so the two fits must be printed directly below each
    // other, the first fit first.
    EXPECT_NE(run.out.find(free_format_line({"  R-squared = ", analysis.fit1.rsquared}) + "\n" +
                           free_format_line({"  R-squared = ", analysis.fit2.rsquared}) + "\n"),
              std::string::npos);
    // A search result exists just when g was searched for; otherwise g must equal the setting
    // exactly, with no rounding on the way.
    if (c.source == coupling_source::searched) {
      ASSERT_TRUE(analysis.coupling.search.has_value());
      const coupling_estimate& s = *analysis.coupling.search;
      EXPECT_EQ(s.nintervals, 2000);
      EXPECT_NE(run.out.find(free_format_line({"  The minimum distance is ", s.distance,
                                               " at x1=", s.pair.x1, ", x2=", s.pair.x2})),
                std::string::npos);
      EXPECT_NE(run.out.find(free_format_line({"  Hence    g = ", analysis.coupling.g})),
                std::string::npos);
    } else {
      EXPECT_FALSE(analysis.coupling.search.has_value());
      EXPECT_EQ(analysis.coupling.g, analysis.settings.g);
    }
    EXPECT_EQ(bare_file_text(analysis.bare, true), dir.read("eigenvalue1-bare.dat"));
    EXPECT_EQ(bare_file_text(analysis.bare, false), dir.read("eigenvalue2-bare.dat"));
    EXPECT_EQ(analysis.bare.window.count(), static_cast<int>(analysis.bare.rows.size()));
  }
}

TEST(RunAnalysis, StopsWhereTheRunStops) {
  run_settings settings;
  settings.npoints = 3;
  settings.nh_to_solve = 3;
  settings.degree_g = 6;  // needs 7 samples
  eigenvalue_samples samples{{1, 2, 3}, {1, 2, 3}, {0, 0, 0}, 0};
  EXPECT_EQ(test_support::error_of([&] { analyse_run(settings, samples); }),
            "PolynomialDegreeg = 6 needs at least 7 samples, but Nh = 3");
  // With 3 samples, degree 1 gets past the degree check that stopped degree 6, so the error
  // reached now is the one about the window.
  settings.degree_g = 1;
  settings.nh_to_solve = -3;
  settings.g = 0.0;
  EXPECT_EQ(test_support::error_of([&] { analyse_run(settings, samples); }),
            "NhToSolveAnticrossingEquation = -3 leaves no sample to solve: it must be positive "
            "(0 means all samples)");
}

}  // namespace

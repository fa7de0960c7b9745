// The coupling search in whole runs of the program on the bundled two-level example: the report
// at the default grid is the exhaustive scan's over the run's own fits, and the finest grid runs
// in one go and converges.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "anticrossing/coupling_search.h"
#include "coupling_reference.h"
#include "curves/eigenvalue_files.h"
#include "fitting/least_squares_lapack.h"
#include "report/free_format.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

std::string example_file(const std::string& name) {
  std::ifstream in(fs::path(ANTICROSSING_SOURCE_DIR) / "examples" / "two-level" / name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The bundled example in a scratch directory, with its Nintervals line replaced.
void write_example(const test_support::scratch_directory& dir, int nintervals) {
  std::string settings = example_file("JQanticrossing.in");
  const std::string key = "Nintervals = 4097";
  const std::size_t at = settings.find(key);
  ASSERT_NE(at, std::string::npos) << settings;
  settings.replace(at, key.size(), "Nintervals = " + std::to_string(nintervals));
  dir.write("JQanticrossing.in", settings);
  dir.write("eigenvalue1.dat", example_file("eigenvalue1.dat"));
  dir.write("eigenvalue2.dat", example_file("eigenvalue2.dat"));
}

struct example_fits {
  std::vector<double> h, c1, c2;
};

// The fits the run makes of the example: 101 samples, degree 6.
example_fits fit_example(const test_support::scratch_directory& dir) {
  example_fits f;
  const int npoints = 101;
  const int degree = 6;
  std::vector<double> e1(npoints), e2(npoints), yfit(npoints);
  f.h.resize(npoints);
  f.c1.resize(degree + 1);
  f.c2.resize(degree + 1);
  test_support::current_directory here(dir.path());
  read_eigenvalue_files(npoints, f.h, e1, e2);
  fit_polynomial_lapack(npoints, f.h, e1, degree, f.c1, yfit);
  fit_polynomial_lapack(npoints, f.h, e2, degree, f.c2, yfit);
  return f;
}

std::vector<std::string> report_lines(const std::string& out) {
  std::vector<std::string> found;
  for (const std::string& line : test_support::split_lines(out)) {
    if (line.rfind("   The minimum distance is ", 0) == 0 ||
        line.rfind("   Hence    g = ", 0) == 0) {
      found.push_back(line);
    }
  }
  return found;
}

std::vector<std::string> expected_lines(const closest_pair& want) {
  const double distance = std::sqrt(want.squared_distance);
  return {free_format_line(
              {"  The minimum distance is ", distance, " at x1=", want.x1, ", x2=", want.x2}),
          free_format_line({"  Hence    g = ", distance / 2.0})};
}

TEST(CouplingEndToEnd, DefaultGridReportsTheExhaustiveScan) {
  test_support::scratch_directory dir;
  write_example(dir, 4097);
  const example_fits f = fit_example(dir);
  const closest_pair want = coupling_reference::exhaustive_scan(4097, f.h[0], f.h[100], f.c1, f.c2);
  ASSERT_TRUE(want.found);
  const test_support::run_result run = test_support::run_anticrossing(dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(report_lines(run.out), expected_lines(want)) << run.out;
  // The bundled example couples its lines with g0 = 0.2 at h = 0, inside the range.
  EXPECT_NEAR(std::sqrt(want.squared_distance) / 2, 0.2, 0.002);
  EXPECT_EQ(run.out.find("WARNING"), std::string::npos) << run.out;
}

TEST(CouplingEndToEnd, FinestGridRunsAndConverges) {
  const int finest = 99999999;
  test_support::scratch_directory dir;
  write_example(dir, finest);
  const example_fits f = fit_example(dir);
  const test_support::run_result run = test_support::run_anticrossing(dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = report_lines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;

  // "   The minimum distance is D at x1=X1, x2=X2", then "   Hence    g = G".
  const std::string& first = lines[0];
  const std::size_t at_x1 = first.find(" at x1=");
  const std::size_t at_x2 = first.find(", x2=");
  ASSERT_NE(at_x1, std::string::npos);
  ASSERT_NE(at_x2, std::string::npos);
  const double distance = std::stod(first.substr(27, at_x1 - 27));
  const double x1 = std::stod(first.substr(at_x1 + 7, at_x2 - at_x1 - 7));
  const double x2 = std::stod(first.substr(at_x2 + 5));
  const double g = std::stod(lines[1].substr(16));
  EXPECT_EQ(g, distance / 2);

  // Both positions are points of the finest grid.
  for (double x : {x1, x2}) {
    const long long i = std::llround((x - f.h[0]) * (finest - 1) / (f.h[100] - f.h[0])) + 1;
    EXPECT_EQ(grid_point(i, finest, f.h[0], f.h[100]), x) << x;
  }
  // The distance has converged: a grid of 20000 points, whose spacing of 0.005 puts its best
  // pair within 0.0025 of the closest approach, where the distance is flat to second order,
  // already gives it to about 1e-8.
  const closest_pair coarse =
      coupling_reference::exhaustive_scan_cached(20000, f.h[0], f.h[100], f.c1, f.c2);
  ASSERT_TRUE(coarse.found);
  EXPECT_NEAR(distance, std::sqrt(coarse.squared_distance), 1e-8);
  EXPECT_NEAR(g, 0.2, 0.002);
}

}  // namespace

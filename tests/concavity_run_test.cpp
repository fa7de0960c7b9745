// The concavity step over files: reading the bare curves, writing the concavity files, the
// console report, the errors, and runs of the built anticrossing-concavity.

#include "concavity/concavity_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "concavity/concavity_fit.h"
#include "report/free_format.h"
#include "report/run_error.h"
#include "test_support.h"
#include "two_level_model.h"

namespace {

using test_support::captured_stdout;
using test_support::current_directory;
using test_support::scratch_directory;
using test_support::error_of;
using test_support::split_lines;

// The rows of a concavity file: h, fitted value, slope, concavity, sigma.
struct concavity_row {
  // Declared in the column order of the file; read_rows extracts them in this same order.
  double h, fitted, slope, concavity, sigma;
};

// Turns the text of a concavity file into rows, one per line. The format checks are EXPECTs, so a
// malformed line is reported and still pushed: the row count stays equal to the line count, and
// the callers' size checks keep their meaning.
std::vector<concavity_row> read_rows(const std::string& text) {
  std::vector<concavity_row> rows;
  for (const std::string& line : split_lines(text)) {
    std::istringstream in(line);
    concavity_row r{};
    std::string extra;
    // On a short line the extraction stops at the first missing number, and the fields after it
    // keep the zeros from the r{} above.
    EXPECT_TRUE(in >> r.h >> r.fitted >> r.slope >> r.concavity >> r.sigma) << line;
    // A sixth token would make this extraction succeed, so together with the check above it
    // demands exactly five columns.
    EXPECT_FALSE(in >> extra) << line;
    // substr(0, 1) of an empty line is an empty string and does not throw, so a blank line fails
    // the check instead of ending the test.
    EXPECT_EQ(line.substr(0, 1), " ") << line;
    rows.push_back(r);
  }
  return rows;
}

// Worked out by hand (see the fit tests): h = 98 .. 102 with y = 0 0 1 0 0 at degree 2 gives
// the coefficients 17/35, 0, -4/7 in x = (h - 100) / 2, the fitted values -3/35, 12/35, 17/35,
// 12/35, -3/35, the slopes 4/7, 2/7, 0, -2/7, -4/7 (= -4/7 x), the concavity -2/7 with
// sigma = sqrt(18/245) everywhere and R-squared 5/14.
const char* const kHandCurve = "98 0\n99 0\n100 1\n101 0\n102 0\n";
// The value of 17/35 - 4/7 x^2 at each sample. At h = 98, x = -1 and it is 17/35 - 20/35 = -3/35;
// at h = 99, x = -1/2 and it is 17/35 - 5/35 = 12/35.
const double kHandFitted[] = {-3.0 / 35, 12.0 / 35, 17.0 / 35, 12.0 / 35, -3.0 / 35};
// Slopes per unit of h, not of x: the derivative -8/7 x is divided by the half range 2. At h = 98,
// x = -1 gives 8/7 / 2 = 4/7.
const double kHandSlope[] = {4.0 / 7, 2.0 / 7, 0.0, -2.0 / 7, -4.0 / 7};

// The size check is an ASSERT because the loop indexes the five-element hand tables. A failing
// ASSERT leaves only this helper, so the calling test goes on.
void expect_hand_rows(const std::vector<concavity_row>& rows) {
  ASSERT_EQ(rows.size(), 5u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Compared exactly, since whole numbers of this size are exact in binary and must survive the
    // trip through the text.
    EXPECT_EQ(rows[i].h, 98.0 + static_cast<double>(i));
    // The tolerance of 1e-14 also tests the writer: a column printed with clearly fewer digits
    // than a double holds would miss values such as 12/35.
    EXPECT_NEAR(rows[i].fitted, kHandFitted[i], 1e-14);
    EXPECT_NEAR(rows[i].slope, kHandSlope[i], 1e-14);
    EXPECT_NEAR(rows[i].concavity, -2.0 / 7, 1e-14);
    // The residuals are 3, -12, 18, -12, 3 over 35, with squares summing to 18/35. Two degrees of
    // freedom (5 samples, 3 coefficients) give s^2 = 9/35. The centred x^2 have a sum of squares
    // of 7/8, so the variance of the last coefficient is 72/245, and the factor 2 / h_half^2 = 1/2
    // turns it into 18/245.
    EXPECT_NEAR(rows[i].sigma, std::sqrt(18.0 / 245), 1e-14);
  }
}

// A second curve: the exact quadratic 2 - (h - 100)^2 / 8 on the same samples, with concavity
// -1/4 and no scatter.
const char* const kQuadraticCurve = "98 1.5\n99 1.875\n100 2\n101 1.875\n102 1.5\n";

// Each test gets its own fixture object and so its own directory; the step under test opens its
// files by bare name, relative to that directory.
class ConcavityStep : public ::testing::Test {
 protected:
  // The order of these two members matters: here is built from dir.path(), so dir must be
  // constructed first, and it is destroyed last.
  scratch_directory dir;
  current_directory here{dir.path()};
};

TEST_F(ConcavityStep, WritesOneLinePerSampleInFileOrderAndEmptiesTheFileFirst) {
  dir.write("eigenvalue1-bare.dat", kHandCurve);
  dir.write("eigenvalue2-bare.dat", kQuadraticCurve);
  std::string stale;
  // The stale lines are well formed on purpose. read_rows accepts them, so leftovers show up in
  // the row count: a writer that appended would leave 55 rows instead of 5.
  for (int i = 0; i < 50; ++i) stale += " 1 2 3 4 5\n";
  dir.write("eigenvalue1-concavity.dat", stale);
  dir.write("eigenvalue2-concavity.dat", stale);
  {
    // The inner block limits the capture to the run itself, so the report stays out of the test's
    // output and the checks below run after the capture object is gone.
    captured_stdout out;
    run_concavity_step(2);
  }
  expect_hand_rows(read_rows(dir.read("eigenvalue1-concavity.dat")));

  // Takes the expected h in order, so that it serves both the file on disk and the shuffled
  // samples further down.
  const auto expect_quadratic = [](const std::vector<concavity_row>& rows,
                                    const std::vector<double>& h_order) {
    ASSERT_EQ(rows.size(), h_order.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // At h = 98, d = -2: the fitted value is 2 - 4/8 = 1.5 and the slope 2/4 = 0.5.
      const double d = h_order[i] - 100;
      EXPECT_EQ(rows[i].h, h_order[i]);
      EXPECT_NEAR(rows[i].fitted, 2 - d * d / 8, 1e-14);
      EXPECT_NEAR(rows[i].slope, -d / 4, 1e-14);
      EXPECT_NEAR(rows[i].concavity, -0.25, 1e-14);
      // The samples lie on the parabola, so the residuals, and sigma with them, hold nothing but
      // rounding. A bound is tested because an exact zero is not guaranteed.
      EXPECT_LT(rows[i].sigma, 1e-14);
    }
  };
  expect_quadratic(read_rows(dir.read("eigenvalue2-concavity.dat")), {98, 99, 100, 101, 102});

  // The lines follow the order of the samples, whatever it is.
  const bare_curve shuffled{{102, 98, 100, 99, 101}, {1.5, 1.5, 2, 1.875, 1.875}};
  // The same five (h, value) pairs as kQuadraticCurve in another order, so the formulas still
  // hold. The text is built in memory and no file is involved.
  const concavity_fit fit = fit_concavity(shuffled.h, shuffled.value, 2, "shuffled");
  expect_quadratic(read_rows(concavity_file_text(fit, shuffled)), shuffled.h);
}

TEST_F(ConcavityStep, ReadsTheBareFilesInFreeFormat) {
  // Blank lines, tabs, commas, a sample split over two lines, a third number, CR LF ends.
  dir.write("eigenvalue1-bare.dat", "98 0\r\n\r\n99,0\r\n100\r\n1\r\n\t101 0 77\r\n102 0.0E0\r\n");
  // The second curve has the same five values of h as the first, as the step requires of a pair.
  dir.write("eigenvalue2-bare.dat", kQuadraticCurve);
  {
    captured_stdout out;
    run_concavity_step(2);
  }
  // The odd spelling must decode to the samples of kHandCurve. If the 77 were taken as the next h,
  // the later pairs would shift and the rows could not match.
  expect_hand_rows(read_rows(dir.read("eigenvalue1-concavity.dat")));
  const bare_curve curve = read_bare_curve("eigenvalue2-bare.dat");
  // Exact comparison is possible because the values are multiples of 1/8, which decimal text and
  // binary both hold exactly.
  EXPECT_EQ(curve.h, (std::vector<double>{98, 99, 100, 101, 102}));
  EXPECT_EQ(curve.value, (std::vector<double>{1.5, 1.875, 2, 1.875, 1.5}));
}

TEST_F(ConcavityStep, ReportsEachCurveOnTheConsole) {
  dir.write("eigenvalue1-bare.dat", kHandCurve);
  dir.write("eigenvalue2-bare.dat", kQuadraticCurve);
  std::string text;
  {
    captured_stdout out;
    run_concavity_step(2);
    // The text is taken while the capture object still exists; it is gone after the closing brace.
    text = out.text();
  }
  const auto lines = split_lines(text);
  // Seven lines of heading and reading, six for each of the two curves, and a closing blank line:
  // 7 + 12 + 1 = 20. An ASSERT, because the fixed indices below rely on it.
  ASSERT_EQ(lines.size(), 20u) << text;
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1],
            "   Concavity of the bare eigenvalue curves, polynomial degree 2 "
            "(PolynomialDegreeConcavity)");
  // The reading of the bare files comes first (its lines are checked with the bare states).
  EXPECT_EQ(lines[2], "");
  // rfind(prefix, 0) can match only at position 0, so a result of 0 means "starts with" and the
  // variable rest of the line is left out.
  EXPECT_EQ(lines[3].rfind("   Bare states (BareStatesCross = auto): ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[6].rfind("   Reading taken: as they stand", 0), 0u) << lines[6];
  for (int curve = 0; curve < 2; ++curve) {
    const std::size_t at = 7 + 6 * static_cast<std::size_t>(curve);
    const std::string n = std::to_string(curve + 1);
    SCOPED_TRACE("curve " + n);
    EXPECT_EQ(lines[at], "");
    // Checked up to the equals sign only: the digits of R-squared depend on rounding and are
    // parsed and compared with a tolerance below.
    EXPECT_EQ(lines[at + 1].rfind("   eigenvalue" + n +
                                      "-bare.dat: degree 2, 5 points from h = 98 to 102, "
                                      "R-squared = ",
                                  0),
              0u)
        << lines[at + 1];
    EXPECT_EQ(lines[at + 2],
              "   Scaled variable x = (h - h_mid) / h_half with h_mid = 100 and h_half = 2");
    EXPECT_EQ(lines[at + 3].rfind("   Coefficients in x, constant term first: ", 0), 0u);
    EXPECT_EQ(lines[at + 4].rfind("   Concavity at the centre h = 100: ", 0), 0u);
    EXPECT_EQ(lines[at + 5], "   Written to eigenvalue" + n +
                                 "-concavity.dat: h, fitted value, slope, concavity, its "
                                 "uncertainty");
  }
  EXPECT_EQ(lines[19], "");

  // The numbers of the hand-computed curve.
  double r2 = 0, c0 = 0, c1 = 0, c2 = 0, concavity = 0, sigma = 0;
  std::string verdict;
  ASSERT_EQ(std::sscanf(lines[8].c_str(),
                        " eigenvalue1-bare.dat: degree 2, 5 points from h = 98 "
                        "to 102, R-squared = %lf",
                        &r2),
            1);
  EXPECT_NEAR(r2, 5.0 / 14, 1e-14);
  ASSERT_EQ(std::sscanf(lines[10].c_str(), " Coefficients in x, constant term first: %lf %lf %lf",
                        &c0, &c1, &c2),
            3);
  EXPECT_NEAR(c0, 17.0 / 35, 1e-14);
  EXPECT_NEAR(c1, 0.0, 1e-14);
  EXPECT_NEAR(c2, -4.0 / 7, 1e-14);
  ASSERT_EQ(std::sscanf(lines[11].c_str(), " Concavity at the centre h = 100: %lf +/- %lf",
                        &concavity, &sigma),
            2);
  EXPECT_NEAR(concavity, -2.0 / 7, 1e-14);
  EXPECT_NEAR(sigma, std::sqrt(18.0 / 245), 1e-14);
  // -2/7 / sqrt(18/245) = 1.054...: no sign is claimed.
  EXPECT_EQ(lines[11].substr(lines[11].rfind(", ")), ", not significant (1.1 sigma)");
  // The exact quadratic: R-squared 1, a vanishing uncertainty and a clear sign.
  ASSERT_EQ(std::sscanf(lines[14].c_str(),
                        " eigenvalue2-bare.dat: degree 2, 5 points from h = 98 "
                        "to 102, R-squared = %lf",
                        &r2),
            1);
  EXPECT_NEAR(r2, 1.0, 1e-14);
  ASSERT_EQ(std::sscanf(lines[17].c_str(), " Concavity at the centre h = 100: %lf +/- %lf",
                        &concavity, &sigma),
            2);
  EXPECT_NEAR(concavity, -0.25, 1e-14);
  EXPECT_LT(sigma, 1e-14);
  // Only the words are checked here, not the number of sigmas: that number divides by an
  // uncertainty made of rounding, so its value is not predictable.
  EXPECT_NE(lines[17].find(", concave down, "), std::string::npos) << lines[17];
}

// The report of a fit made by hand, whose every number is exact in binary: coefficients
// 1, 0.5, 0.25 in x = (h - 100) / 2, R^-1 = I and s^2 = 1/1024, so the concavity at the centre
// is 2 (0.25) / 4 = 0.125 with sigma = sqrt(4 / 1024) / 4 = 1/64, t = 8.
TEST(ConcavityReport, ShowsTheFitInFewLines) {
  // The fields are set directly, without a fit to samples, so the report is tested apart from the
  // arithmetic of the fit.
  concavity_fit fit;
  fit.degree = 2;
  fit.npoints = 7;
  fit.h_min = 98;
  fit.h_max = 102;
  fit.h_mid = 100;
  fit.h_half = 2;
  fit.coefs = {1, 0.5, 0.25};
  // The identity for three coefficients, nine entries; it makes the variance of each coefficient
  // equal to s^2.
  fit.r_inverse = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  fit.residual_variance = 1.0 / 1024;
  fit.rsquared = 0.75;
  std::ostringstream out;
  print_concavity_report(out, "eigenvalue2-bare.dat", "eigenvalue2-concavity.dat", fit);
  // The whole text is compared at once, which the exactly representable numbers allow: 1/64 prints
  // as 0.015625 with no rounding tail.
  EXPECT_EQ(out.str(),
            "\n"
            "   eigenvalue2-bare.dat: degree 2, 7 points from h = 98 to 102, R-squared = 0.75\n"
            "   Scaled variable x = (h - h_mid) / h_half with h_mid = 100 and h_half = 2\n"
            "   Coefficients in x, constant term first: 1 0.5 0.25\n"
            "   Concavity at the centre h = 100: 0.125 +/- 0.015625, concave up, 8.0 sigma\n"
            "   Written to eigenvalue2-concavity.dat: h, fitted value, slope, concavity, its "
            "uncertainty\n");
}

TEST_F(ConcavityStep, ErrorsNameTheFileAndTheReason) {
  // In this table nullptr and "" are different inputs: the first leaves the file absent, the
  // second creates it empty, and the expected messages differ.
  struct error_case {
    const char* name;
    const char* first;   // eigenvalue1-bare.dat, or nullptr for none
    const char* second;  // eigenvalue2-bare.dat, or nullptr for none
    int degree;
    std::string message;
  };
  const std::vector<error_case> cases = {
      {"no bare files", nullptr, nullptr, 4,
       "eigenvalue1-bare.dat not found: run anticrossing first"},
      {"no second bare file", kHandCurve, nullptr, 2,
       "eigenvalue2-bare.dat not found: run anticrossing first"},
      {"a negative degree, before any file", nullptr, nullptr, -1,
       "PolynomialDegreeConcavity = -1 is negative: the degree of the concavity fit must be 0 or "
       "more"},
      {"too few samples", kHandCurve, kHandCurve, 4,
       "eigenvalue1-bare.dat holds 5 samples, too few for PolynomialDegreeConcavity = 4: the "
       "concavity fit needs at least 6 (the degree + 2)"},
      {"an empty second file", kHandCurve, "", 2,
       "eigenvalue1-bare.dat and eigenvalue2-bare.dat are not a pair: eigenvalue1-bare.dat holds "
       "5 samples and eigenvalue2-bare.dat 0, so sample 1 (h = 98) is missing from "
       "eigenvalue2-bare.dat (run anticrossing again to write both)"},
      {"text instead of a number", "98 0\n99 0\n100 abc\n101 0\n102 0\n", kHandCurve, 2,
       "eigenvalue1-bare.dat, line 3: \"abc\" is not a number (sample 3, bare eigenvalue "
       "expected)"},
      {"a last sample without its value", kHandCurve, "98 0\n99 0\n100 1\n101 0\n102\n", 2,
       "eigenvalue2-bare.dat, line 5: end of file after \"102\" (sample 5, bare eigenvalue "
       "expected)"},
      {"an infinite h", "98 0\n99 0\n\ninf 1\n101 0\n102 0\n", kHandCurve, 2,
       "eigenvalue1-bare.dat, line 4: h = Inf is not finite (sample 3)"},
      {"one value of h", "5 0\n5 1\n5 2\n5 3\n", "5 0\n5 -1\n5 -2\n5 -3\n", 1,
       "eigenvalue1-bare.dat: every sample has h = 5: the concavity fit needs at least two "
       "different values of h"},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share the fixture's directory, so the files of the previous case are removed
    // first; otherwise a nullptr would find an old file. Removing a file that does not exist is
    // not an error.
    for (const char* name : {"eigenvalue1-bare.dat", "eigenvalue2-bare.dat",
                             "eigenvalue1-concavity.dat", "eigenvalue2-concavity.dat"}) {
      std::filesystem::remove(dir.path() / name);
    }
    if (c.first != nullptr) dir.write("eigenvalue1-bare.dat", c.first);
    if (c.second != nullptr) dir.write("eigenvalue2-bare.dat", c.second);
    captured_stdout out;
    EXPECT_EQ(error_of([&] { run_concavity_step(c.degree); }), c.message);
    // Both curves are read and fitted before anything is written or printed.
    EXPECT_EQ(out.text(), "");
    EXPECT_FALSE(dir.exists("eigenvalue1-concavity.dat"));
    EXPECT_FALSE(dir.exists("eigenvalue2-concavity.dat"));
  }
}

// Calls run_concavity, which takes no degree and reads it from the settings file. Both bare files
// are present and valid, so the missing settings are the only cause of the error.
TEST_F(ConcavityStep, AMissingSettingsFileIsARunError) {
  dir.write("eigenvalue1-bare.dat", kHandCurve);
  dir.write("eigenvalue2-bare.dat", kHandCurve);
  EXPECT_EQ(error_of([] { run_concavity(); }),
            "JQanticrossing.in not found: the concavity step reads PolynomialDegreeConcavity "
            "from it; run it in the directory of the anticrossing run");
}

TEST_F(ConcavityStep, AConcavityFileThatCannotBeOpenedIsNamed) {
  const bare_curve curve{{98, 99, 100, 101, 102}, {0, 0, 1, 0, 0}};
  const concavity_fit fit = fit_concavity(curve.h, curve.value, 2, "eigenvalue1-bare.dat");
  // First failure: the parent directory is absent, and the message ends with the system's own text
  // for that error.
  EXPECT_EQ(error_of([&] { write_concavity_file("no-such-directory/out.dat", fit, curve); }),
            "no-such-directory/out.dat: cannot be written: No such file or directory");
  // Second failure: a directory occupies the output name, and the message gives that as the
  // reason.
  std::filesystem::create_directory(dir.path() / "eigenvalue1-concavity.dat");
  EXPECT_EQ(error_of([&] { write_concavity_file("eigenvalue1-concavity.dat", fit, curve); }),
            "eigenvalue1-concavity.dat: cannot be written: it is a directory");
}

#ifdef ANTICROSSING_CONCAVITY_EXE

// Runs the built program without arguments in the given directory. The tests using it need no
// fixture, since the directory is passed to the child process.
test_support::run_result run_concavity_tool(const scratch_directory& dir) {
  return test_support::run_program(ANTICROSSING_CONCAVITY_EXE, {}, dir.path());
}

TEST(ConcavityTool, RunsInTheDirectoryOfAnAnticrossingRun) {
  scratch_directory dir;
  // Nh agrees with the five samples of the curves. Degree 2 is set because the default of 4 would
  // need six samples.
  dir.write("JQanticrossing.in", "Nh = 5\nPolynomialDegreeConcavity = 2\n");
  dir.write("eigenvalue1-bare.dat", kHandCurve);
  dir.write("eigenvalue2-bare.dat", kQuadraticCurve);
  const auto result = run_concavity_tool(dir);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const auto lines = split_lines(result.out);
  ASSERT_EQ(lines.size(), 20u) << result.out;
  // No settings echo: the report starts with its own title.
  EXPECT_EQ(lines[1],
            "   Concavity of the bare eigenvalue curves, polynomial degree 2 "
            "(PolynomialDegreeConcavity)");
  expect_hand_rows(read_rows(dir.read("eigenvalue1-concavity.dat")));
  EXPECT_EQ(read_rows(dir.read("eigenvalue2-concavity.dat")).size(), 5u);
}

TEST(ConcavityTool, TheBundledExampleWithItsCouplingHasNoConcavity) {
  // Straight bare lines crossing between two samples, g given as the model's: the bare states
  // are followed through the crossing, and neither has a significant concavity.
  scratch_directory dir;
  test_support::two_level_model{}.write_curves(dir);
  // No degree is given, so the default of 4 applies; 101 samples are well above the 6 it needs.
  dir.write("JQanticrossing.in", "Nh = 101\ng = 0.2\n");
  // Must come before the concavity tool, because this run writes the bare files that the tool
  // reads.
  ASSERT_EQ(test_support::run_anticrossing(dir.path()).status, 0);
  const auto result = run_concavity_tool(dir);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("   Reading taken: swapped past the crossing, on the evidence"),
            std::string::npos)
      << result.out;
  // Counted so that the loop cannot pass by finding no verdict line at all; one is expected for
  // each curve.
  std::size_t verdicts = 0;
  for (const std::string& line : split_lines(result.out)) {
    if (line.rfind("   Concavity at the centre", 0) != 0) continue;
    ++verdicts;
    EXPECT_NE(line.find("not significant"), std::string::npos) << line;
  }
  EXPECT_EQ(verdicts, 2u);
  // The concavity files hold the two bare lines: e1 = 1.005 + 0.01 h and e2 = 0.995 - 0.01 h.
  const auto one = read_rows(dir.read("eigenvalue1-concavity.dat"));
  const auto two = read_rows(dir.read("eigenvalue2-concavity.dat"));
  ASSERT_EQ(one.size(), 101u);
  ASSERT_EQ(two.size(), 101u);
  // State 1 is the upper bare state at the first sample, h = -50: e2 there.
  for (std::size_t k = 0; k < one.size(); ++k) {
    // The lines cross at h = -0.5. At h = -50, e2 = 1.495 lies above e1 = 0.505, so file 1 follows
    // e2 through the crossing to the last sample, where it is the lower of the two.
    EXPECT_NEAR(one[k].fitted, 0.995 - 0.01 * one[k].h, 1e-12);
    EXPECT_NEAR(two[k].fitted, 1.005 + 0.01 * two[k].h, 1e-12);
  }
}

TEST(ConcavityTool, TheSettingBareStatesCross) {
  struct setting_case {
    const char* line;  // nullptr: no such line
    // Compared only when error is empty; the "maybe" row carries a placeholder here.
    bare_states_cross choice;
    std::string error;
  };
  // "No" with a capital shows that the value is matched without regard to case.
  const setting_case cases[] = {
      {nullptr, bare_states_cross::automatic, ""},
      {"BareStatesCross = auto", bare_states_cross::automatic, ""},
      {"BareStatesCross = yes", bare_states_cross::yes, ""},
      {"BareStatesCross = No", bare_states_cross::no, ""},
      {"BareStatesCross = maybe", bare_states_cross::automatic,
       "JQanticrossing.in, line 2: the value \"maybe\" of BareStatesCross is none of auto, yes "
       "and no"},
  };
  for (const setting_case& c : cases) {
    SCOPED_TRACE(c.line == nullptr ? "none" : c.line);
    // The setting goes on the second line, which is the line the error message names. For nullptr
    // that line stays blank, which stands for the setting being absent.
    std::istringstream in(std::string("Nh = 5\n") + (c.line != nullptr ? c.line : "") + "\n");
    // Outside error_of on purpose: parsing must accept even "maybe", since it is
    // read_bare_states_cross that rejects the value.
    const run_settings settings = parse_settings(in, "JQanticrossing.in");
    if (c.error.empty()) {
      EXPECT_EQ(read_bare_states_cross(settings.bare_states_cross), c.choice);
    } else {
      EXPECT_EQ(test_support::error_of(
                    [&] { read_bare_states_cross(settings.bare_states_cross); }),
                c.error);
    }
  }
  // The tool takes the choice: "no" keeps the V of the bundled example's files as it is.
  scratch_directory dir;
  test_support::two_level_model{}.write_curves(dir);
  // With "no" each file keeps its side of the crossing: the upper curve falls to 1.0 at h = -0.5
  // and rises again, which is the V.
  dir.write("JQanticrossing.in", "Nh = 101\ng = 0.2\nBareStatesCross = no\n");
  ASSERT_EQ(test_support::run_anticrossing(dir.path()).status, 0);
  const auto result = run_concavity_tool(dir);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("   Reading taken: as they stand, as BareStatesCross = no asks, "
                            "against the evidence"),
            std::string::npos)
      << result.out;
}

TEST(ConcavityTool, ErrorsEndWithStatusTwoAndOneLine) {
  struct tool_case {
    const char* name;
    const char* settings;  // nullptr for no settings file
    const char* first;
    std::string err;
  };
  // The messages are those of the step with the program name in front and a line end behind. The
  // lower-case key is still recognised and reported in its usual spelling. In the last case the
  // two samples would also be too few for degree 2, but the reading error comes first.
  const std::vector<tool_case> cases = {
      {"no settings file", nullptr, kHandCurve,
       "anticrossing-concavity: JQanticrossing.in not found: the concavity step reads "
       "PolynomialDegreeConcavity from it; run it in the directory of the anticrossing run\n"},
      {"no bare file", "Nh = 5\n", nullptr,
       "anticrossing-concavity: eigenvalue1-bare.dat not found: run anticrossing first\n"},
      {"the default degree 4 with five samples", "Nh = 5\n", kHandCurve,
       "anticrossing-concavity: eigenvalue1-bare.dat holds 5 samples, too few for "
       "PolynomialDegreeConcavity = 4: the concavity fit needs at least 6 (the degree + 2)\n"},
      {"a negative degree", "Nh = 5\npolynomialdegreeconcavity = -2\n", kHandCurve,
       "anticrossing-concavity: PolynomialDegreeConcavity = -2 is negative: the degree of the "
       "concavity fit must be 0 or more\n"},
      {"an unreadable line", "Nh = 5\nPolynomialDegreeConcavity = 2\n", "98 0\n99 x\n",
       "anticrossing-concavity: eigenvalue1-bare.dat, line 2: \"x\" is not a number (sample 2, "
       "bare eigenvalue expected)\n"},
  };
  for (const tool_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so nothing has to be removed between cases.
    scratch_directory dir;
    if (c.settings != nullptr) dir.write("JQanticrossing.in", c.settings);
    if (c.first != nullptr) dir.write("eigenvalue1-bare.dat", c.first);
    // The second file is present in every case, so each expected message concerns the settings or
    // the first file.
    dir.write("eigenvalue2-bare.dat", kHandCurve);
    const auto result = run_concavity_tool(dir);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, c.err);
    // A failed run leaves standard output empty; the message goes to standard error alone.
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(dir.exists("eigenvalue1-concavity.dat"));
  }
}

// The whole chain on two straight bare lines coupled by a known g: when the lines do not cross
// inside the window (here they would at h = -200/3), each bare file holds one of them, without
// curvature, and the concavity step must find none.
TEST(ConcavityTool, FindsNoConcavityInTheBareLinesOfATwoLevelModel) {
  scratch_directory dir;
  test_support::two_level_model model;
  model.a1 = 1.5;
  model.b1 = 0.01;
  model.a2 = 0.5;
  model.b2 = -0.005;
  model.write_curves(dir);
  dir.write("JQanticrossing.in", "Nh = 101\ng = 0.2\nPolynomialDegreeConcavity = 4\n");
  const auto first = test_support::run_anticrossing(dir.path());
  ASSERT_EQ(first.status, 0) << first.err;
  const auto result = run_concavity_tool(dir);
  ASSERT_EQ(result.status, 0) << result.err;
  for (const char* name : {"eigenvalue1-concavity.dat", "eigenvalue2-concavity.dat"}) {
    SCOPED_TRACE(name);
    const auto rows = read_rows(dir.read(name));
    ASSERT_EQ(rows.size(), 101u);
    // "eigenvalue" has ten letters, so index 10 is the digit of the curve, which selects the slope
    // of its bare line.
    const double slope = name[10] == '1' ? model.b1 : model.b2;
    for (const concavity_row& r : rows) {
      // Over the window of half-width 50 a concavity of 1e-6 would bend the lines by about
      // 1e-3; the rounding of the bare values leaves far less.
      EXPECT_NEAR(r.concavity, 0.0, 1e-12) << "h = " << r.h;
      EXPECT_NEAR(r.slope, slope, 1e-12) << "h = " << r.h;
      // A straight line is fitted exactly by degree 4, so the scatter is rounding only and the
      // uncertainty must vanish with it.
      EXPECT_LT(r.sigma, 1e-12) << "h = " << r.h;
    }
  }
}

#endif  // ANTICROSSING_CONCAVITY_EXE

}  // namespace

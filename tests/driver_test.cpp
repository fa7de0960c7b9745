// End-to-end runs of the whole program on a two-level model.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "report/entry_point.h"
#include "test_support.h"
#include "two_level_model.h"

namespace {

using test_support::run_anticrossing;
using test_support::run_program;
using test_support::scratch_directory;
using test_support::split_lines;
using test_support::two_level_model;

// Three blanks and 79 stars, 82 characters in all; the same row is expected above and below the
// title.
const std::string kStars79 = "   " + std::string(79, '*');
const std::string kDriverLine =
    "   Now calculating the coupling coefficients as a function of the distances between "
    "eigenvalue curves.";

// The index of the first line starting with `prefix`, or -1.
int find_line(const std::vector<std::string>& lines, const std::string& prefix) {
  // With 0 as its last argument, rfind can match only at the start of a line, so a prefix that
  // occurs further along in an earlier line is not taken for the wanted one.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
  }
  return -1;
}

// The number after `prefix` on the first line that starts with it.
double number_after(const std::vector<std::string>& lines, const std::string& prefix) {
  int i = find_line(lines, prefix);
  // NaN compares unequal to everything, itself included, so a missing line makes an EXPECT_EQ or
  // EXPECT_NEAR on the result fail instead of passing by accident.
  if (i < 0) return std::nan("");
  return std::strtod(lines[static_cast<std::size_t>(i)].c_str() + prefix.size(), nullptr);
}

struct result_row {
  double h, value;
};

// Reads pairs until an extraction fails, so a token that is not a number, or a last row with only
// one value, ends the list without an error. The callers therefore check the number of rows as
// well as the values.
std::vector<result_row> read_rows(const std::string& text) {
  std::vector<result_row> rows;
  std::istringstream in(text);
  result_row r{};
  while (in >> r.h >> r.value) rows.push_back(r);
  return rows;
}

TEST(Run, GivenCouplingSkipsTheSearchAndReportsInOrder) {
  scratch_directory dir;
  two_level_model model;
  model.write_curves(dir);
  dir.write("JQanticrossing.in", "Nh = 101\ng = 0.2\n");
  auto result = run_anticrossing(dir.path());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");

  const std::vector<std::string> expected = {
      "",
      kStars79,
      "    Now calculating the concavity of the bare eivenvalue in a 2-state anticrossing ",
      kStars79,
      "",
      "   The number of h values in the input files is 101",
      "   The number of h values used to solve the double anticrossing equation is 101",
      "   The degree of the interpolating polynomials to get g is 6",
      "   The degree of the interpolating polynomial for the final calculation of the concavity is 4",
      "   The coupling g is 0.2",
      "",
      kDriverLine,
  };
  const auto lines = split_lines(result.out);
  ASSERT_GE(lines.size(), expected.size() + 2);
  // The 12 expected lines are matched exactly, which leaves the R-squared lines of the two fits at
  // indices 12 and 13. Those are matched by prefix only, because their digits depend on the fit.
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i;
  EXPECT_EQ(lines[expected.size()].rfind("   R-squared = ", 0), 0u);
  EXPECT_EQ(lines[expected.size() + 1].rfind("   R-squared = ", 0), 0u);
  // No search: the bare-eigenvalue stage follows the two fits directly.
  EXPECT_EQ(lines[expected.size() + 2], "");
  EXPECT_EQ(lines[expected.size() + 3],
            "   Now solving the double anticrossing equation ( between h =  -50.00     and h =  "
            " 50.00    )");
  EXPECT_EQ(find_line(lines, "   The minimum distance is "), -1);
  EXPECT_EQ(lines.back(), "");
  // The closing message is 49 characters and three newlines, 52 in all. A change to its wording
  // must change this length too, or the comparison starts at the wrong character.
  EXPECT_EQ(result.out.substr(result.out.size() - 52),
            "  ** The calculations finished satisfactorily. **\n\n\n");

  // With the model's own coupling the bare curves are the two lines, the larger in file 1.
  const auto upper = read_rows(dir.read("eigenvalue1-bare.dat"));
  const auto lower = read_rows(dir.read("eigenvalue2-bare.dat"));
  ASSERT_EQ(upper.size(), 101u);
  ASSERT_EQ(lower.size(), 101u);
  for (std::size_t s = 0; s < upper.size(); ++s) {
    const double h = model.h_at(static_cast<int>(s));
    // The values of h are compared without a tolerance: each number written to the file must read
    // back as the very same double.
    EXPECT_EQ(upper[s].h, h);
    EXPECT_EQ(lower[s].h, h);
    // The root with the plus sign goes to file 1, so that file holds the larger value on both
    // sides of the point where the two lines cross. That is why max and min are expected here and
    // not e1 in one file and e2 in the other.
    EXPECT_NEAR(upper[s].value, std::max(model.e1(h), model.e2(h)), 1e-12);
    EXPECT_NEAR(lower[s].value, std::min(model.e1(h), model.e2(h)), 1e-12);
  }
}

TEST(Run, DefaultCouplingIsSearchedAndUsedForTheBareCurves) {
  scratch_directory dir;
  two_level_model model;
  model.write_curves(dir);
  // The settings name no g, and that is what starts the search; the first test gives g and so
  // skips it.
  dir.write("JQanticrossing.in", "Nh = 101\nNintervals = 2001\n");
  auto result = run_anticrossing(dir.path());
  ASSERT_EQ(result.status, 0) << result.err;
  const auto lines = split_lines(result.out);

  EXPECT_EQ(find_line(lines, "   The coupling g is "), -1);
  // The first match is the first fit and the line below it the second. If no line matches, -1 + 1
  // gives 0, which the assertion that follows rejects before the value is used as an index.
  const int second_fit = find_line(lines, "   R-squared = ") + 1;
  ASSERT_GT(second_fit, 0);
  ASSERT_EQ(lines[static_cast<std::size_t>(second_fit)].rfind("   R-squared = ", 0), 0u);
  EXPECT_EQ(find_line(lines, "   The minimum distance is "), second_fit + 1);
  EXPECT_EQ(find_line(lines, "   Hence    g = "), second_fit + 2);
  // The anticrossing lies well inside the range of h: no warning.
  EXPECT_EQ(find_line(lines, "  WARNING"), -1);

  const double g = number_after(lines, "   Hence    g = ");
  const double distance = number_after(lines, "   The minimum distance is ");
  // Halving a double is exact, so equality holds as long as both printed numbers carry enough
  // digits to read back unchanged.
  EXPECT_EQ(g, distance / 2);
  // The tolerance is relative, 5 percent of the model's coupling, because the printed g comes from
  // polynomials fitted to the samples and not from the model's formula.
  EXPECT_NEAR(g, model.g0, 0.05 * model.g0);

  // The bare curves follow from the printed g by the double anticrossing equation.
  const auto upper = read_rows(dir.read("eigenvalue1-bare.dat"));
  const auto lower = read_rows(dir.read("eigenvalue2-bare.dat"));
  EXPECT_EQ(upper.size(), lower.size());
  // Counts the rows of the result files apart from the samples, since a sample without a real
  // solution leaves no row and later rows move up.
  std::size_t row = 0;
  for (int s = 0; s < model.count(); ++s) {
    const double h = model.h_at(s);
    const double e1 = model.upper(h), e2 = model.lower(h);
    const double d = (e1 - e2) * (e1 - e2) - (4 * g) * g;
    // A g slightly above the model's makes d negative near the crossing. There the curves are 0.4
    // apart for a coupling of 0.2, so g = 0.202 gives 0.16 - 0.163216 = -0.003216 and no real
    // root. Writing the test as a negation also skips a NaN.
    if (!(d >= 0)) continue;
    ASSERT_LT(row, upper.size());
    EXPECT_EQ(upper[row].h, h);
    EXPECT_NEAR(upper[row].value, std::sqrt(d) / 2 + (e1 + e2) / 2, 1e-12);
    EXPECT_NEAR(lower[row].value, (e1 + e2) / 2 - std::sqrt(d) / 2, 1e-12);
    ++row;
  }
  // The loop checks that each expected row is there; this checks that the file holds no further
  // rows after them.
  EXPECT_EQ(row, upper.size());
}

TEST(Run, CouplingOfExactlyMinusOneTenthIsNeitherEchoedNorSearched) {
  scratch_directory dir;
  two_level_model model;
  model.write_curves(dir);
  dir.write("JQanticrossing.in", "Nh = 101\ng = -0.1\n");
  auto result = run_anticrossing(dir.path());
  ASSERT_EQ(result.status, 0) << result.err;
  const auto lines = split_lines(result.out);
  EXPECT_EQ(find_line(lines, "   The coupling g is "), -1);
  EXPECT_EQ(find_line(lines, "   The minimum distance is "), -1);
  // -0.1 enters the equation as it is: (E1 - E2)^2 - 0.04 at every sample.
  const auto upper = read_rows(dir.read("eigenvalue1-bare.dat"));
  // No sample drops out here: the curves are at least 0.4 apart, so d is at least 0.16 - 0.04 =
  // 0.12 and has a real root everywhere.
  ASSERT_EQ(upper.size(), 101u);
  const double e1 = model.upper(-50), e2 = model.lower(-50);
  // The coupling enters squared, so its sign cancels: (4 * -0.1) * -0.1 is 0.04, the same as for
  // +0.1.
  const double d = (e1 - e2) * (e1 - e2) - (4 * -0.1) * -0.1;
  // This comparison is exact, without the 1e-12 used elsewhere, so the grouping of the terms
  // matters: regrouping them here or in the program can change the last bit and fail the test.
  EXPECT_EQ(upper[0].value, std::sqrt(d) / 2 + (e1 + e2) / 2);
}

TEST(Run, CommandLineArgumentsAreIgnoredWithAWarning) {
  scratch_directory dir;
  two_level_model model;
  model.write_curves(dir);
  dir.write("JQanticrossing.in", "Nh = 101\ng = 0.2\n");
  auto plain = run_anticrossing(dir.path());
  // Kept in memory because the second run writes the same file again in the same directory.
  const std::string bare1 = dir.read("eigenvalue1-bare.dat");
  // The tab in the second argument must come out as a backslash and a t in the warning, so that
  // the message stays readable on one line.
  auto with_args = run_program(ANTICROSSING_EXE, {"JQanticrossing.in", "-x\t"}, dir.path());
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(with_args.status, 0);
  EXPECT_EQ(with_args.out, plain.out);
  // The warning comes first, followed by whatever the run without arguments wrote to standard
  // error.
  EXPECT_EQ(with_args.err,
            "anticrossing: warning: command-line arguments are ignored: \"JQanticrossing.in\" "
            "\"-x\\t\" (anticrossing reads its files from the current directory; --help tells "
            "more)\n" + plain.err);
  EXPECT_EQ(dir.read("eigenvalue1-bare.dat"), bare1);
}

TEST(Run, HelpAndVersionReadAndWriteNothing) {
  // In a directory whose results are older than its settings, --help must not run the analysis.
  scratch_directory dir;
  // The directory holds no eigenvalue1.dat or eigenvalue2.dat, only settings and made-up results.
  dir.write("JQanticrossing.in", "Nh = 3\ng = 0.2\n");
  dir.write("eigenvalue1-bare.dat", " 1 2\n");
  dir.write("eigenvalue2-bare.dat", " 1 1\n");
  for (const char* program : {ANTICROSSING_EXE, ANTICROSSING_CONCAVITY_EXE, ANTICROSSING_PLOT_EXE}) {
    const std::string name = std::filesystem::path(program).filename().string();
    SCOPED_TRACE(name);
    for (const char* option : {"--help", "-h"}) {
      // The extra argument shows that help is given even when something follows the option, with
      // nothing about it on standard error.
      const auto help = run_program(program, {option, "ignored"}, dir.path());
      EXPECT_EQ(help.status, 0);
      EXPECT_EQ(help.err, "");
      EXPECT_EQ(help.out.rfind("Usage: " + name + " [--help | --version]\n", 0), 0u) << help.out;
      EXPECT_NE(help.out.find("README"), std::string::npos);
    }
    const auto version = run_program(program, {"--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, name + " " + program_version() + "\n");
  }
  EXPECT_EQ(dir.read("eigenvalue1-bare.dat"), " 1 2\n");
  EXPECT_EQ(dir.read("eigenvalue2-bare.dat"), " 1 1\n");
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++entries;
  }
  // The settings and the two result files. The count shows that no file was added, the comparisons
  // above that the results were not rewritten.
  EXPECT_EQ(entries, 3u);
}

TEST(Run, AnInputErrorLeavesEarlierResultFilesAsTheyWere) {
  scratch_directory dir;
  two_level_model model;
  model.write_curves(dir);
  dir.write("eigenvalue1-bare.dat", " 1 2\n");
  dir.write("eigenvalue2-bare.dat", " 3 4\n");
  // More samples than the files hold: the run ends while reading eigenvalue1.dat.
  dir.write("JQanticrossing.in", "Nh = 102\ng = 0.2\n");
  auto result = run_anticrossing(dir.path());
  EXPECT_EQ(result.status, 2);
  // The model's curves have 101 samples, so the first one that cannot be read is number 102.
  EXPECT_EQ(result.err, "anticrossing: eigenvalue1.dat: end of file at sample 102 of 102\n");
  EXPECT_EQ(dir.read("eigenvalue1-bare.dat"), " 1 2\n");
  EXPECT_EQ(dir.read("eigenvalue2-bare.dat"), " 3 4\n");
  // Standard output stops after the settings echo: no stage after the reading ran.
  EXPECT_EQ(result.out.find("Now calculating the coupling"), std::string::npos);
}

TEST(Run, TooHighADegreeEndsTheRunBeforeAnyResultFile) {
  scratch_directory dir;
  two_level_model model;
  // From 0 to 4 in steps of 1 the model has five samples, as many as Nh asks for. The files can
  // therefore be read to the end, and it is the degree that stops the run.
  model.h_first = 0;
  model.h_last = 4;
  model.write_curves(dir);
  // No degree is set, so the default of 6 applies; it has 7 coefficients and needs 7 samples.
  dir.write("JQanticrossing.in", "Nh = 5\ng = 0.2\n");
  auto result = run_anticrossing(dir.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "anticrossing: PolynomialDegreeg = 6 needs at least 7 samples, but Nh = 5\n");
  EXPECT_FALSE(dir.exists("eigenvalue1-bare.dat"));
  EXPECT_FALSE(dir.exists("eigenvalue2-bare.dat"));
}

}  // namespace

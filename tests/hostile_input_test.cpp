// Hostile inputs run end to end: each ends with one clear line on standard error and a non-zero
// status, or, where the run goes on by its rules, with a true report. Never a crash or a hang.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "two_level_model.h"

namespace {

using test_support::run_anticrossing;
using test_support::scratch_directory;
using test_support::split_lines;
using test_support::two_level_model;

// A failing run: status 2 and exactly one line on standard error, which starts with the
// program's name and contains `fragment`.
void expect_one_clear_line(const test_support::run_result& r, const std::string& fragment) {
  EXPECT_EQ(r.status, 2) << r.err;
  // This has to stop the helper: on empty text the next check would compare npos with size() - 1,
  // which wraps to the same number, and pass. ASSERT leaves the helper, not the calling test.
  ASSERT_FALSE(r.err.empty());
  // The first newline being the last character proves that there is one line and that it is
  // terminated.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  // rfind with position 0 can match at the start alone, which makes it a prefix test.
  EXPECT_EQ(r.err.rfind("anticrossing: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(fragment), std::string::npos) << r.err;
}

// One row of the table test. An empty eigenvalue string keeps the model's own curve, so a row
// cannot ask for an empty curve file.
struct hostile_case {
  // Labels a failure, and also selects the input: a name starting with "huge eigenvalues" makes
  // the loop write its own curves, so renaming that row changes what it tests.
  const char* name;
  std::string settings;       // contents of JQanticrossing.in
  std::string eigenvalue1;    // replaces eigenvalue1.dat when not empty
  std::string eigenvalue2;    // replaces eigenvalue2.dat when not empty
  std::string fragment;       // expected in the error line
};

// Binary bytes and NUL bytes. With `prefix` "Nh = 11\n" the settings part of a file is sound.
std::string garbage(const std::string& prefix = "") {
  std::string text = prefix;
  // Because 37 is odd, 256 consecutive steps pass through all byte values, newline and NUL
  // included; 512 steps do so twice.
  for (int i = 0; i < 512; ++i) text += static_cast<char>((i * 37 + 11) % 256);
  // The explicit length is needed: built from the bare literal, the string would end at the first
  // NUL and add nothing.
  text += std::string("\0\0\0", 3);
  return text;
}

TEST(HostileInput, EachEndsWithOneClearLine) {
  // 30 MiB without a line break, built once and used for both a settings line and a curve line.
  const std::string big_line(30 * 1024 * 1024, 'x');
  // Rows that give g skip the search for the coupling; the last row leaves it out to reach the
  // search. The curves hold 101 samples, so asking for 99999 must fail at sample 102.
  const std::vector<hostile_case> cases = {
      {"garbage settings", std::string("\x01\xff\0\0=\xfe\n", 7) + garbage(), "", "", "JQanticrossing.in"},
      {"garbage after sound settings", garbage("Nh = 11\ng = 0.2\n"), garbage(), "", "eigenvalue1.dat"},
      {"garbage eigenvalue1", "Nh = 101\ng = 0.2\n", garbage(), "", "eigenvalue1.dat"},
      {"garbage eigenvalue2", "Nh = 101\ng = 0.2\n", "", garbage(), "eigenvalue2.dat"},
      {"NUL bytes in eigenvalue1", "Nh = 101\ng = 0.2\n", std::string("1 2\n\0\0 3\n", 10), "", "eigenvalue1.dat, line 2"},
      {"huge line in settings", "Nh = 5" + big_line + "\n", "", "", "JQanticrossing.in, line 1"},
      {"huge line in eigenvalue2", "Nh = 101\ng = 0.2\n", "", big_line + "\n", "eigenvalue2.dat, line 1"},
      {"npoints far larger than the files", "Nh = 99999\ng = 0.2\n", "", "", "eigenvalue1.dat: end of file at sample 102 of 99999"},
      {"negative npoints", "Nh = -5\ng = 0.2\n", "", "", "Nh = -5"},
      {"huge degree", "Nh = 101\nPolynomialDegreeg = 999\ng = 0.2\n", "", "", "PolynomialDegreeg = 999"},
      {"negative degree", "Nh = 101\nPolynomialDegreeg = -5\ng = 0.2\n", "", "", "PolynomialDegreeg = -5"},
      {"negative window", "Nh = 101\nNhToSolveAnticrossingEquation = -3\ng = 0.2\n", "", "", "NhToSolveAnticrossingEquation = -3"},
      {"NaN coupling", "Nh = 101\ng = NaN\n", "", "", "JQanticrossing.in, line 2"},
      {"huge eigenvalues, searched coupling", "Nh = 101\n", "", "", "g could not be estimated"},
  };
  for (const hostile_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each row, so a result file from an earlier run cannot disturb the check
    // that none exists.
    scratch_directory dir;
    two_level_model model;
    // Sound curves go in first and are then overwritten where the row says so, which leaves the
    // row's own input as the one thing wrong.
    model.write_curves(dir);
    // The two curves are 2e308 apart, beyond the largest double (about 1.8e308), so their gap
    // overflows though each value is finite. The row's eigenvalue strings are empty, so the writes
    // below keep these curves.
    if (std::string(c.name).rfind("huge eigenvalues", 0) == 0) {
      std::string one, two;
      for (int s = 0; s < 101; ++s) {
        one += std::to_string(s - 50) + " 1e308\n";
        two += std::to_string(s - 50) + " -1e308\n";
      }
      dir.write("eigenvalue1.dat", one);
      dir.write("eigenvalue2.dat", two);
    }
    dir.write("JQanticrossing.in", c.settings);
    if (!c.eigenvalue1.empty()) dir.write("eigenvalue1.dat", c.eigenvalue1);
    if (!c.eigenvalue2.empty()) dir.write("eigenvalue2.dat", c.eigenvalue2);
    auto r = run_anticrossing(dir.path());
    expect_one_clear_line(r, c.fragment);
    // A failing run must end before it creates its first result file.
    EXPECT_FALSE(dir.exists("eigenvalue1-bare.dat"));
    // Bounds the message so that echoing the 30 MiB line would fail.
    EXPECT_LT(r.err.size(), 400u) << "the message must stay readable";
  }
}

TEST(HostileInput, SettingsFileThatIsADirectory) {
  scratch_directory dir;
  // On Linux a directory can be opened for reading and fail only at the read, so a check of the
  // open alone would miss this case.
  std::filesystem::create_directory(dir.path() / "JQanticrossing.in");
  auto r = run_anticrossing(dir.path());
  expect_one_clear_line(r, "JQanticrossing.in");
}

TEST(HostileInput, UnreadableFiles) {
  // Root could still read the files, the run would succeed and the expected status 2 would not
  // come.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  // One file is locked per turn while the other two stay readable, so the error has to name the
  // right one.
  for (const char* name : {"JQanticrossing.in", "eigenvalue1.dat", "eigenvalue2.dat"}) {
    SCOPED_TRACE(name);
    scratch_directory dir;
    two_level_model model;
    model.write_curves(dir);
    dir.write("JQanticrossing.in", "Nh = 101\ng = 0.2\n");
    ::chmod((dir.path() / name).c_str(), 0);
    auto r = run_anticrossing(dir.path());
    expect_one_clear_line(r, name);
  }
}

// Where the rules let the run go on, it ends with a true report and no invented result.
TEST(HostileInput, RunsThatGoOnTellTheTruth) {
  {
    SCOPED_TRACE("a coupling larger than every gap: no sample has a real root");
    scratch_directory dir;
    two_level_model model;
    model.write_curves(dir);
    // With a decimal point: "1e308" would mean 1e300, its last eight digits being decimals.
    dir.write("JQanticrossing.in", "Nh = 101\ng = 1.0e308\n");
    auto r = run_anticrossing(dir.path());
    // Leaving out all samples still counts as success: both result files exist but are empty, and
    // the warning carries the news.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("eigenvalue1-bare.dat"), "");
    EXPECT_EQ(dir.read("eigenvalue2-bare.dat"), "");
    EXPECT_EQ(r.err,
              "anticrossing: warning: 101 of 101 samples of the window have no real bare "
              "eigenvalues (the curves are closer there than 2g, with g = 1e+308, or an "
              "eigenvalue is not a number) and are left out of both result files\n");
  }
  {
    SCOPED_TRACE("a NaN eigenvalue with a given coupling: only that sample is left out");
    scratch_directory dir;
    two_level_model model;
    model.write_curves(dir);
    std::string one = dir.read("eigenvalue1.dat");
    // Finds the start of the third row, where h = -48 because h runs from -50 in steps of 1. The
    // replacement stops before the newline, so the row count stays 101.
    const std::size_t line3 = one.find('\n', one.find('\n') + 1) + 1;
    const std::size_t end3 = one.find('\n', line3);
    one.replace(line3, end3 - line3, "-48 NaN");
    dir.write("eigenvalue1.dat", one);
    dir.write("JQanticrossing.in", "Nh = 101\ng = 0.2\n");
    auto r = run_anticrossing(dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const auto rows = split_lines(dir.read("eigenvalue1-bare.dat"));
    EXPECT_EQ(rows.size(), 100u);
    // The spaces around -48 keep the search from matching those digits inside another number.
    EXPECT_EQ(dir.read("eigenvalue1-bare.dat").find(" -48 "), std::string::npos);
    EXPECT_NE(r.err.find("warning: 1 of 101 samples of the window have no real bare eigenvalues"),
              std::string::npos)
        << r.err;
    // The fit of a curve with a NaN sample is not a number, and its R-squared says so.
    EXPECT_NE(r.out.find("   R-squared = NaN"), std::string::npos);
  }
  {
    SCOPED_TRACE("a NaN eigenvalue with a searched coupling: the search cannot estimate g");
    scratch_directory dir;
    two_level_model model;
    model.write_curves(dir);
    // Replaces the first row and keeps the rest. The arguments are evaluated before the call, so
    // the old contents are read in full before the file is rewritten.
    dir.write("eigenvalue2.dat", "-50 NaN\n" + dir.read("eigenvalue2.dat").substr(dir.read("eigenvalue2.dat").find('\n') + 1));
    dir.write("JQanticrossing.in", "Nh = 101\n");
    auto r = run_anticrossing(dir.path());
    expect_one_clear_line(r, "g could not be estimated");
    EXPECT_FALSE(dir.exists("eigenvalue1-bare.dat"));
  }
  {
    SCOPED_TRACE("out-of-range integer settings that the rules replace");
    scratch_directory dir;
    two_level_model model;
    model.write_curves(dir);
    // The window of 9999 exceeds the 101 samples. With g absent, the run also has to get through
    // the search for the coupling using these settings.
    dir.write("JQanticrossing.in",
              "Nh = 101\nNintervals = -5\nNhToSolveAnticrossingEquation = 9999\n"
              "PolynomialDegreeConcavity = -7\n");
    auto r = run_anticrossing(dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("   The degree of the interpolating polynomial for the final calculation "
                         "of the concavity is -7"),
              std::string::npos);
    // A sample without real bare eigenvalues is dropped from both files, so their row counts must
    // agree; the count itself depends on the g that was found.
    EXPECT_EQ(split_lines(dir.read("eigenvalue1-bare.dat")).size(),
              split_lines(dir.read("eigenvalue2-bare.dat")).size());
  }
}

}  // namespace

namespace {

TEST(HostileInput, ResultFileThatIsADirectory) {
  scratch_directory dir;
  two_level_model model;
  model.write_curves(dir);
  dir.write("JQanticrossing.in", "Nh = 101\ng = 0.2\n");
  // The directory occupies the name of the first result file, so the failure comes after the input
  // has been read and accepted.
  std::filesystem::create_directory(dir.path() / "eigenvalue1-bare.dat");
  auto r = run_anticrossing(dir.path());
  EXPECT_EQ(r.err, "anticrossing: eigenvalue1-bare.dat: cannot be written: it is a directory\n");
  EXPECT_EQ(r.status, 2);
  // The run stops there: no closing message claims success.
  EXPECT_EQ(r.out.find("finished satisfactorily"), std::string::npos);
  // The second result file must not appear alone once the first could not be written.
  EXPECT_FALSE(dir.exists("eigenvalue2-bare.dat"));
}

}  // namespace

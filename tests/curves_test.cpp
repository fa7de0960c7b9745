// The eigenvalue-file reader: number syntax, rounding of the control parameter, the
// free-format read of samples, its error messages and the two files of the current directory.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "curves/eigenvalue_files.h"
#include "text_input/free_format_reader.h"
#include "text_input/number_syntax.h"
#include "report/run_error.h"
#include "test_support.h"

namespace {

using test_support::current_directory;
using test_support::error_of;
using test_support::scratch_directory;

const double inf = std::numeric_limits<double>::infinity();

// The bytes of a string literal, NUL bytes included.
template <std::size_t N>
std::string bytes(const char (&text)[N]) {
  // The array holds the literal's own terminating NUL, so N - 1 leaves it out. The length is
  // passed along because a string built from the pointer alone would stop at the first NUL inside:
  // bytes("1\0") has N = 3 and gives two characters, '1' and NUL.
  return std::string(text, N - 1);
}

// ---------------------------------------------------------------------------------------------
// Number syntax and conversion

struct number_case {
  std::string text;
  // Compared with EXPECT_EQ, so it has to match to the last bit. NaN cannot be an expected value
  // here because it equals nothing, and a zero passes with either sign; both have a test of their
  // own below.
  double value;
};

TEST(CurvesNumberSyntax, AcceptsTheUsualNotationsWithCorrectRounding) {
  // With the 16 digits of 9007199254740993 in front, the closing 1 becomes the 917th significant
  // digit. A conversion that drops distant digits would see an exact tie and round to
  // 9007199254740992 instead of going up.
  const std::string zeros(900, '0');
  // Values beyond the range of double are accepted, not rejected: too large gives an infinity of
  // the right sign, too small gives zero. The 23-digit exponents do not fit a 64-bit integer, so
  // reading the exponent has to saturate, not wrap round.
  const number_case cases[] = {
      {"7", 7.0},
      {"-2.5", -2.5},
      {"+.5", 0.5},
      {"1.", 1.0},
      {"00012.500", 12.5},
      {"0.1", 0.1},
      {"1e5", 1e5},
      {"2E+2", 200.0},
      {"1.5D3", 1500.0},
      {"1.5d-3", 0.0015},
      {".25e1", 2.5},
      {"0.000123e2", 0.0123},
      {"12345678901234567890", 12345678901234567890.0},
      // 2^53 + 1 lies halfway between two doubles and rounds to even ...
      {"9007199254740993", 9007199254740992.0},
      // ... but any nonzero digit far beyond the first 800 lifts it to the upper one.
      {"9007199254740993." + zeros + "1", 9007199254740994.0},
      {"9007199254740993." + zeros, 9007199254740992.0},
      {"0.1000000000000000055511151231257827021181583404541015625", 0.1},
      {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
      {"2.4703282292062328e-324", std::numeric_limits<double>::denorm_min()},  // above half
      {"2.4703282292062327e-324", 0.0},  // below half of the smallest subnormal
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0.0},
      {"1e99999999999999999999999", inf},
      {"1e-99999999999999999999999", 0.0},
      {"inf", inf},
      {"-Inf", -inf},
      {"+INFINITY", inf},
      {"-infinity", -inf},
  };
  for (const number_case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    // No case expects -123, so a call that returns true without storing its result fails the
    // comparison.
    double value = -123.0;
    ASSERT_TRUE(parse_free_number(c.text, value));
    EXPECT_EQ(value, c.value);
  }
}

// Equality cannot check these results: -0.0 == 0.0 holds and NaN differs from itself. Hence
// signbit and isnan. "-1e-400" shows that a number keeps its sign even when it underflows to zero.
TEST(CurvesNumberSyntax, SignsOfZeroAndNaN) {
  double value = 1.0;
  ASSERT_TRUE(parse_free_number("-0", value));
  EXPECT_EQ(value, 0.0);
  EXPECT_TRUE(std::signbit(value));
  ASSERT_TRUE(parse_free_number("-0.0e5", value));
  EXPECT_TRUE(std::signbit(value));
  ASSERT_TRUE(parse_free_number("-1e-400", value));
  EXPECT_TRUE(std::signbit(value));
  for (const char* text : {"NaN", "nan", "-NAN", "+nAn"}) {
    SCOPED_TRACE(text);
    // Set back for each spelling; otherwise the NaN stored by the previous round would satisfy the
    // check even if this call stored nothing.
    value = 1.0;
    ASSERT_TRUE(parse_free_number(text, value));
    EXPECT_TRUE(std::isnan(value));
  }
}

TEST(CurvesNumberSyntax, RejectsWhatIsNoNumber) {
  // The whole text has to be one number, so a valid beginning is not enough: "1 2", "1f" and
  // "nan1" all fail, and so do unfinished words such as "infinit". In bytes("1\0") the NUL counts
  // as a character after the 1; code that treats the text as a C string would see a plain "1" and
  // accept it.
  const std::string rejected[] = {
      "",      "1.2.3", "1e",    "1e+",  "1E-",   "0x10",  "abc",    ".",      "+",
      "-",     "+-1",   "--1",   "e5",   ".e1",   "1.0+5", "1e5.0",  "1d2.0",  "1 2",
      "1,",    "3*1.0", "*2",    "nana", "infin", "infinit", "infinityy", "nan1", "in f",
      "1f",    "D5",    bytes("1\0"), bytes("\0"), "1\r", "\xff",
  };
  for (const std::string& text : rejected) {
    SCOPED_TRACE(text);
    double value = 42.0;
    EXPECT_FALSE(parse_free_number(text, value));
    // A rejected text must leave the output as it was, so a caller may keep an earlier value in
    // it.
    EXPECT_EQ(value, 42.0);
  }
}

TEST(CurvesNumberSyntax, VeryLongNumbersKeepTheirValue) {
  // Ten million ones times 1e-9999990 is 10^10/9 less a negligible amount.
  double value = 0.0;
  // Taken separately, neither part fits a double: the digits alone would overflow to infinity and
  // 1e-9999990 would be zero. The digit count and the written exponent have to be combined before
  // the size of the number is judged.
  ASSERT_TRUE(parse_free_number(std::string(10000000, '1') + "e-9999990", value));
  EXPECT_EQ(value, 1e10 / 9.0);
  // Ten million zeros after the point, then 1: 10^-10000001, times 10^10000005.
  ASSERT_TRUE(parse_free_number("0." + std::string(10000000, '0') + "1e10000005", value));
  EXPECT_EQ(value, 1e4);
}

// ---------------------------------------------------------------------------------------------
// Rounding of the control parameter

TEST(CurvesRounding, NearestWholeNumberHalvesAwayFromZero) {
  // The value just below one half catches rounding done as floor(x + 0.5): that sum is rounded up
  // to 1.0 and would give 1. The last four cases sit at the ends of the 32-bit range, where the
  // rounded value counts, not x itself: 2147483647.4 lies above the largest integer but rounds
  // down to it and is accepted.
  const std::pair<double, double> cases[] = {
      {2.5, 3.0},       {-2.5, -3.0},      {2.49, 2.0},       {7.0, 7.0},
      {0.1, 0.0},       {0.2, 0.0},        {0.3, 0.0},        {0.4, 0.0},
      {0.5, 1.0},       {-0.5, -1.0},      {1.5, 2.0},        {-3.7, -4.0},
      {0.49999999999999994, 0.0},  // the double just below one half
      {2147483647.4, 2147483647.0},      {2147483646.5, 2147483647.0},
      {-2147483648.4, -2147483648.0},    {-2147483647.5, -2147483648.0},
  };
  for (const auto& [x, expected] : cases) {
    SCOPED_TRACE(x);
    EXPECT_EQ(round_control_parameter(x, "here"), expected);
  }
  // Through a whole number, a small negative value gives zero without a sign.
  EXPECT_FALSE(std::signbit(round_control_parameter(-0.4, "here")));
  // EXPECT_EQ in the loop above would let -0.0 pass as 0.0, so the sign is tested separately.
  EXPECT_FALSE(std::signbit(round_control_parameter(-0.0, "here")));
}

// The first two values are the nearest misses: halves go away from zero, so 2147483647.5 becomes
// 2147483648 and -2147483648.5 becomes -2147483649, each one step outside the range. The message
// shows the value before rounding and starts with the location text handed in as second argument.
TEST(CurvesRounding, OutsideTheRangeOrNotFiniteIsAnError) {
  const std::pair<double, const char*> cases[] = {
      {2147483647.5, "2147483647.5"},
      {-2147483648.5, "-2147483648.5"},
      {3e10, "3e+10"},
      {-1e300, "-1e+300"},
      {inf, "Inf"},
      {-inf, "-Inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) {
    // Keep x a plain variable: the lambda below captures it, and C++17 does not let a lambda
    // capture a structured binding like the one in the previous rounding test.
    const double x = c.first;
    const char* shown = c.second;
    SCOPED_TRACE(shown);
    EXPECT_EQ(error_of([&] { round_control_parameter(x, "eigenvalue1.dat, line 3"); }),
              std::string("eigenvalue1.dat, line 3: the control parameter ") + shown +
                  " does not round to a whole number within the 32-bit range");
  }
}

// ---------------------------------------------------------------------------------------------
// The free-format read of samples

struct sample {
  double x;
  double y;
  // Differs from `line` only when the two numbers stand on different lines: "1\n2 99\n" gives 1
  // and 2.
  int first_line;  // the line of the first number
  int line;        // the line where the read ended
};

struct reader_case {
  const char* name;
  std::string text;
  std::vector<sample> samples;  // every sample the text holds, then the clean end
};

// Once the second number is read, the rest of its line is dropped unread. That is why "/", "3*4"
// and ",," do no harm there, although the same characters are errors before or between the two
// numbers. In "5 6/junk" the slash even ends the 6 directly, whereas letters glued to a number
// spoil it.
TEST(CurvesReader, ReadsSamplesAsTheFreeFormatDoes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const reader_case cases[] = {
      {"one sample a line", "1 2\n3 4\n", {{1, 2, 1, 1}, {3, 4, 2, 2}}},
      {"no line feed at the end", "1 2\n3 4", {{1, 2, 1, 1}, {3, 4, 2, 2}}},
      {"a third number is never read", "1 2 3\n4 5 6 7\n", {{1, 2, 1, 1}, {4, 5, 2, 2}}},
      {"the rest of the line may be anything", "1 2 abc , / 3*4\n5 6/junk\n7 8,,\n",
       {{1, 2, 1, 1}, {5, 6, 2, 2}, {7, 8, 3, 3}}},
      // A lone number takes its partner from the next line; the line after it starts anew,
      // so the 99 there is skipped.
      {"lone number", "1\n2 99\n3 4\n", {{1, 2, 1, 2}, {3, 4, 3, 3}}},
      {"lone number across empty lines", "1\n\n  \n\t\n2\n3 4\n", {{1, 2, 1, 5}, {3, 4, 6, 6}}},
      {"empty lines between samples", "\n\n1 2\n\n\n3 4\n\n", {{1, 2, 3, 3}, {3, 4, 6, 6}}},
      {"commas and tabs", "1,2\n3 , 4\n5\t6\n7,\t8\n\t9\t,\t10\t\n",
       {{1, 2, 1, 1}, {3, 4, 2, 2}, {5, 6, 3, 3}, {7, 8, 4, 4}, {9, 10, 5, 5}}},
      {"a comma before the line end", "1,\n2\n", {{1, 2, 1, 2}}},
      {"a comma after the line end", "1\n, 2\n", {{1, 2, 1, 2}}},
      {"carriage returns before line feeds", "1 2\r\n3\r\n4\r\n\r\n5 6\r\n",
       {{1, 2, 1, 1}, {3, 4, 2, 3}, {5, 6, 5, 5}}},
      {"a carriage return at the very end", "1 2\r\n3 4\r", {{1, 2, 1, 1}, {3, 4, 2, 2}}},
      {"D and E exponents", "1D2 2.5d-1\n-3E0 4.e+1\n", {{100, 0.25, 1, 1}, {-3, 40, 2, 2}}},
      {"NaN and Inf", "1 NaN\n2 -inf\n3 Infinity\n",
       {{1, nan, 1, 1}, {2, -inf, 2, 2}, {3, inf, 3, 3}}},
      {"the line after the second number", "1 2\n\n", {{1, 2, 1, 1}}},
      {"empty input", "", {}},
      {"blank lines only", "\n \n\t\r\n", {}},
  };
  for (const reader_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.text);
    free_format_reader reader(in, "eigenvalue1.dat", "control parameter", "eigenvalue");
    for (const sample& s : c.samples) {
      double x = -1.0;
      double y = -1.0;
      ASSERT_TRUE(reader.read_pair(x, y, "sample"));
      EXPECT_EQ(x, s.x);
      // NaN never compares equal, not even to itself, so the expected NaN needs its own check.
      if (std::isnan(s.y)) {
        EXPECT_TRUE(std::isnan(y));
      } else {
        EXPECT_EQ(y, s.y);
      }
      EXPECT_EQ(reader.first_line_number(), s.first_line);
      EXPECT_EQ(reader.line_number(), s.line);
    }
    double x = -1.0;
    double y = -1.0;
    EXPECT_FALSE(reader.read_pair(x, y, "sample"));
    EXPECT_FALSE(reader.read_pair(x, y, "sample"));  // the end stays the end
    // Reaching the end between two samples is reported by the return value alone: no exception,
    // and both outputs keep what they held.
    EXPECT_EQ(x, -1.0);
    EXPECT_EQ(y, -1.0);
  }
}

struct error_case {
  const char* name;
  std::string text;
  int good_reads;  // samples read before the failing one
  std::string message;
};

TEST(CurvesReader, EveryFaultNamesFileLineAndWhatWasExpected) {
  // The ending tells which of the two numbers was being read. Its first part is the text passed to
  // read_pair, its second the name given to the reader's constructor.
  const std::string ctl = " (sample 9 of 10, control parameter expected)";
  const std::string eig = " (sample 9 of 10, eigenvalue expected)";
  const std::string at = "eigenvalue1.dat, line ";
  const error_case cases[] = {
      {"not a number first", "abc 1\n", 0, at + "1: \"abc\" is not a number" + ctl},
      {"not a number second", "1 2\n\n3 x4\n", 1, at + "3: \"x4\" is not a number" + eig},
      {"two points", "1.2.3 4\n", 0, at + "1: \"1.2.3\" is not a number" + ctl},
      {"exponent without digits", "1 1e\n", 0, at + "1: \"1e\" is not a number" + eig},
      {"hexadecimal", "0x10 1\n", 0, at + "1: \"0x10\" is not a number" + ctl},
      {"text glued to the second number", "1,2abc\n", 0,
       at + "1: \"2abc\" is not a number" + eig},
      {"carriage return inside a line", "1\r2 3\n", 0, at + "1: \"1\\r2\" is not a number" + ctl},
      {"form feed", "1 \f2\n", 0, at + "1: \"\\x0C2\" is not a number" + eig},
      {"binary garbage with NUL bytes", bytes("1 2\n5 \0\x01\xff\x80 6\n"), 1,
       at + "2: \"\\0\\x01\\xFF\\x80\" is not a number" + eig},
      {"NUL byte alone", bytes("\0"), 0, at + "1: \"\\0\" is not a number" + ctl},
      {"a long item is cut", std::string(100, 'a') + " 1\n", 0,
       at + "1: \"" + std::string(60, 'a') + "...\" is not a number" + ctl},
      {"slash first", "  / 1 2\n", 0,
       at + "1: \"/\" is not allowed: a slash would end the values early" + ctl},
      {"slash second", "1 2\n3 /4\n", 1,
       at + "2: \"/\" is not allowed: a slash would end the values early" + eig},
      {"slash right after the first number", "1/2\n", 0,
       at + "1: \"/\" is not allowed: a slash would end the values early" + eig},
      {"slash on the next line", "1\n/\n", 0,
       at + "2: \"/\" is not allowed: a slash would end the values early" + eig},
      {"repeat count first", "3*1.0 2\n", 0,
       at + "1: \"3*1.0\" is not allowed: repeat counts are not supported" + ctl},
      {"repeat count second", "1 2*\n", 0,
       at + "1: \"2*\" is not allowed: repeat counts are not supported" + eig},
      {"signed repeat count is no number", "-3*1 2\n", 0, at + "1: \"-3*1\" is not a number" + ctl},
      {"two commas", "1,,2\n", 0, at + "1: \",,\" is not allowed: null values are not supported" + eig},
      {"two commas with blanks", "1, \t,2\n", 0,
       at + "1: \", \\t,\" is not allowed: null values are not supported" + eig},
      {"two commas across lines", "1 2\n3,\n,4\n", 1,
       at + "3: \",\\n,\" is not allowed: null values are not supported" + eig},
      {"a comma before the values", "1 2\n , 3 4\n", 1,
       at + "2: \",\" is not allowed: null values are not supported" + ctl},
      {"end of file between the numbers", "1 2\n3\n\n", 1,
       at + "2: end of file after \"3\"" + eig},
      {"end of file after a comma", "1 2\n\n3 ,", 1, at + "3: end of file after \"3\"" + eig},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.text);
    free_format_reader reader(in, "eigenvalue1.dat", "control parameter", "eigenvalue");
    double x = 0.0;
    double y = 0.0;
    // These reads must succeed, so that the error checked below can only come from the sample
    // after them.
    for (int i = 0; i < c.good_reads; ++i) ASSERT_TRUE(reader.read_pair(x, y, "sample"));
    EXPECT_EQ(error_of([&] { reader.read_pair(x, y, "sample 9 of 10"); }), c.message);
  }
}

TEST(CurvesReader, DefaultNamesOfTheNumbers) {
  std::istringstream in("1 x\n");
  free_format_reader reader(in, "data.txt");
  double x = 0.0;
  double y = 0.0;
  EXPECT_EQ(error_of([&] { reader.read_pair(x, y, "sample 1 of 1"); }),
            "data.txt, line 1: \"x\" is not a number (sample 1 of 1, second number expected)");
}

TEST(CurvesReader, LinesOfTensOfMegabytes) {
  // Twenty million characters, used first as text to be skipped and then as an item that has to be
  // read and rejected.
  const std::string long_tail(20000000, 'x');
  {
    // A huge rest of line after the second number is skipped.
    std::istringstream in("1 2 " + long_tail + "\n3 4\n");
    free_format_reader reader(in, "eigenvalue1.dat");
    double x = 0.0;
    double y = 0.0;
    ASSERT_TRUE(reader.read_pair(x, y, "sample 1 of 2"));
    ASSERT_TRUE(reader.read_pair(x, y, "sample 2 of 2"));
    EXPECT_EQ(x, 3.0);
    EXPECT_EQ(y, 4.0);
    EXPECT_EQ(reader.line_number(), 2);
  }
  {
    // A huge item that is no number is shown cut.
    std::istringstream in("1 " + long_tail);
    free_format_reader reader(in, "eigenvalue1.dat", "control parameter", "eigenvalue");
    double x = 0.0;
    double y = 0.0;
    EXPECT_EQ(error_of([&] { reader.read_pair(x, y, "sample 1 of 1"); }),
              "eigenvalue1.dat, line 1: \"" + std::string(60, 'x') +
                  "...\" is not a number (sample 1 of 1, eigenvalue expected)");
  }
  {
    // Blanks by the megabyte and then the numbers.
    std::istringstream in(std::string(20000000, ' ') + "1" + std::string(20000000, '\t') + "2");
    // No line feed anywhere: the 1 is ended by a tab and the 2 by the end of the input.
    free_format_reader reader(in, "eigenvalue1.dat");
    double x = 0.0;
    double y = 0.0;
    ASSERT_TRUE(reader.read_pair(x, y, "sample 1 of 1"));
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, 2.0);
  }
}

// ---------------------------------------------------------------------------------------------
// The two files of the current directory

class CurvesFiles : public ::testing::Test {
 protected:
  // Reads `npoints` samples in the scratch directory; the arrays start with 99 everywhere so
  // that a value the reader does not set shows.
  std::string read(int npoints) {
    // Zero and negative counts give empty arrays. Converted directly, -5 would turn into an
    // enormous unsigned size and assign would throw.
    const std::size_t n = npoints > 0 ? static_cast<std::size_t>(npoints) : 0;
    h.assign(n, 99.0);
    eigv1.assign(n, 99.0);
    eigv2.assign(n, 99.0);
    // read_eigenvalue_files takes no path, so the scratch directory has to be the current one
    // during the whole call. `here` is destroyed only after the return expression has been
    // evaluated.
    current_directory here(dir.path());
    return error_of([&] { read_eigenvalue_files(npoints, h, eigv1, eigv2); });
  }

  // GoogleTest builds a new fixture object for every test, so files written by one test are not
  // seen by the next.
  scratch_directory dir;
  // Parallel arrays: index i holds sample i, with h and eigv1 taken from the first file and eigv2
  // from the second.
  std::vector<double> h, eigv1, eigv2;
};

TEST_F(CurvesFiles, FillsTheSampleArrays) {
  dir.write("eigenvalue1.dat", "2.5 -1.25\n-2.5 1D-3\n2.49 3\n7 NaN\n0.4 5\n100 100\n");
  // The first column of the second file differs and is not used; surplus lines are ignored.
  dir.write("eigenvalue2.dat", "10 0.5\r\n11 -Inf\r\n\r\nnan 2e2\r\n-1e300,4\r\n1 6\r\nxyz\r\n");
  // Only five of the six or more lines are wanted, so "100 100" and "xyz" do no harm. The second
  // file's first column holds nan and -1e300, which would be errors in the first file; success
  // here shows that this column must parse as a number but is not rounded or range-checked.
  ASSERT_EQ(read(5), "no error");
  EXPECT_EQ(h, (std::vector<double>{3, -3, 2, 7, 0}));
  // The size is asserted first because the lines below index the array. They compare element by
  // element since eigv1[3] is NaN, which would make a comparison of whole vectors fail.
  ASSERT_EQ(eigv1.size(), 5u);
  EXPECT_EQ(eigv1[0], -1.25);
  EXPECT_EQ(eigv1[1], 0.001);
  EXPECT_EQ(eigv1[2], 3.0);
  EXPECT_TRUE(std::isnan(eigv1[3]));
  EXPECT_EQ(eigv1[4], 5.0);
  EXPECT_EQ(eigv2, (std::vector<double>{0.5, -inf, 200, 4, 6}));
  // Existing files are only read.
  EXPECT_EQ(dir.read("eigenvalue2.dat"), "10 0.5\r\n11 -Inf\r\n\r\nnan 2e2\r\n-1e300,4\r\n1 6\r\nxyz\r\n");
}

TEST_F(CurvesFiles, RepeatedControlParametersAreKept) {
  dir.write("eigenvalue1.dat", "0.1 1\n0.2 2\n0.3 3\n0.4 4\n");
  dir.write("eigenvalue2.dat", "0 5\n0 6\n0 7\n0 8\n");
  ASSERT_EQ(read(4), "no error");
  // All four values round to 0. Samples with equal control parameters are neither merged nor
  // reordered, so the eigenvalues stay in file order.
  EXPECT_EQ(h, (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(eigv1, (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(eigv2, (std::vector<double>{5, 6, 7, 8}));
}

TEST_F(CurvesFiles, MissingSecondFileIsCreatedEmptyAndEndsTheRead) {
  dir.write("eigenvalue1.dat", "1 10\n2 20\n3 30\n");
  EXPECT_EQ(read(3),
            "eigenvalue2.dat: end of file at sample 1 of 3 (the file did not exist and was "
            "created empty)");
  ASSERT_TRUE(dir.exists("eigenvalue2.dat"));
  EXPECT_EQ(dir.read("eigenvalue2.dat"), "");
}

TEST_F(CurvesFiles, MissingFirstFileEndsTheRunBeforeTheSecond) {
  EXPECT_EQ(read(2),
            "eigenvalue1.dat: end of file at sample 1 of 2 (the file did not exist and was "
            "created empty)");
  EXPECT_EQ(dir.read("eigenvalue1.dat"), "");
  // The files are handled one after the other: the failure in the first ends the call before the
  // second is opened, and so before it could be created.
  EXPECT_FALSE(dir.exists("eigenvalue2.dat"));
}

TEST_F(CurvesFiles, NoSamplesStillOpensAndCreatesBothFiles) {
  for (int npoints : {0, -5}) {
    SCOPED_TRACE(npoints);
    // Each count needs a directory of its own; in a shared one the second round would find the
    // files the first round created.
    scratch_directory fresh;
    std::vector<double> none;
    {
      current_directory here(fresh.path());
      EXPECT_EQ(error_of([&] { read_eigenvalue_files(npoints, none, none, none); }), "no error");
    }
    EXPECT_EQ(fresh.read("eigenvalue1.dat"), "");
    EXPECT_EQ(fresh.read("eigenvalue2.dat"), "");
    EXPECT_TRUE(none.empty());
  }
  // Existing files are left as they are, whatever they hold.
  dir.write("eigenvalue1.dat", "abc\n");
  dir.write("eigenvalue2.dat", "/\n");
  // Both contents would be errors for any sample that was read, so success shows that a count of
  // zero opens the files without parsing them.
  EXPECT_EQ(read(0), "no error");
  EXPECT_EQ(dir.read("eigenvalue1.dat"), "abc\n");
  EXPECT_EQ(dir.read("eigenvalue2.dat"), "/\n");
}

struct file_error_case {
  const char* name;
  std::string file1;
  std::string file2;
  int npoints;
  std::string message;
};

TEST_F(CurvesFiles, FaultsNameTheFileAndTheSample) {
  const std::string good = "1 1\n2 2\n3 3\n";
  const file_error_case cases[] = {
      {"too few samples in the second file", good, "1 1\n2 2\n", 3,
       "eigenvalue2.dat: end of file at sample 3 of 3"},
      {"too few samples in the first file", "1 1\n\n", good, 3,
       "eigenvalue1.dat: end of file at sample 2 of 3"},
      {"empty existing file", "", good, 3, "eigenvalue1.dat: end of file at sample 1 of 3"},
      {"end of file inside a sample", good, "1 1\n2 2\n3\n", 3,
       "eigenvalue2.dat, line 3: end of file after \"3\" (sample 3 of 3, eigenvalue expected)"},
      {"dropped first column must be a number", good, "1 1\nx 2\n", 3,
       "eigenvalue2.dat, line 2: \"x\" is not a number (sample 2 of 3, control parameter "
       "expected)"},
      {"binary garbage", bytes("1 1\n\x7f" "ELF\0\0\x02 2\n"), good, 3,
       "eigenvalue1.dat, line 2: \"\\x7FELF\\0\\0\\x02\" is not a number (sample 2 of 3, control "
       "parameter expected)"},
      {"control parameter out of range", "1 1\n3e10 2\n3 3\n", good, 3,
       "eigenvalue1.dat, line 2: the control parameter 3e+10 does not round to a whole number "
       "within the 32-bit range (sample 2 of 3)"},
      {"control parameter just out of range", "2147483647.5 1\n", good, 3,
       "eigenvalue1.dat, line 1: the control parameter 2147483647.5 does not round to a whole "
       "number within the 32-bit range (sample 1 of 3)"},
      {"infinite control parameter on the line of its own", "1 1\n\n-Inf\n2\n", good, 3,
       "eigenvalue1.dat, line 3: the control parameter -Inf does not round to a whole number "
       "within the 32-bit range (sample 2 of 3)"},
      {"control parameter not a number", "nan 1\n", good, 3,
       "eigenvalue1.dat, line 1: the control parameter NaN does not round to a whole number "
       "within the 32-bit range (sample 1 of 3)"},
      {"null value", good, "1 1\n2,,2\n", 3,
       "eigenvalue2.dat, line 2: \",,\" is not allowed: null values are not supported (sample 2 "
       "of 3, eigenvalue expected)"},
  };
  for (const file_error_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are overwritten for every case, so nothing remains from the case before.
    dir.write("eigenvalue1.dat", c.file1);
    dir.write("eigenvalue2.dat", c.file2);
    EXPECT_EQ(read(c.npoints), c.message);
  }
}

TEST_F(CurvesFiles, FileThatCannotBeOpened) {
  std::filesystem::create_directory(dir.path() / "eigenvalue1.dat");
  dir.write("eigenvalue2.dat", "1 1\n");
  EXPECT_EQ(read(1), "eigenvalue1.dat: cannot be read: it is a directory");
}

TEST_F(CurvesFiles, FilesWithoutPermissions) {
  // Root may open and create files whatever the mode bits say, so the failures expected below
  // would not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  dir.write("eigenvalue1.dat", "1 1\n");
  ::chmod((dir.path() / "eigenvalue1.dat").c_str(), 0);
  EXPECT_EQ(read(1), "eigenvalue1.dat: cannot be opened: Permission denied");
  // A read-only file is still read; a missing file in a read-only directory cannot be created.
  ::chmod((dir.path() / "eigenvalue1.dat").c_str(), 0444);
  ::chmod(dir.path().c_str(), 0555);
  // The first file is readable again and is read to the end; the failure comes from creating the
  // second in a directory without write permission. Keep this an EXPECT: a failing ASSERT would
  // leave the function before the last chmod, and entries cannot be deleted from a directory that
  // is not writable.
  EXPECT_EQ(read(1), "eigenvalue2.dat: cannot be created: Permission denied");
  ::chmod(dir.path().c_str(), 0755);
}

}  // namespace

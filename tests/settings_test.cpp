// The settings file reader: the parser on in-memory text, the normalisation of nh_to_solve,
// stripspaces, read_input_file and read_settings_quietly in a scratch directory, and the
// beginning of a run of the built program.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "report/run_error.h"
#include "settings/settings_file.h"
#include "test_support.h"

namespace {

using test_support::captured_stdout;
using test_support::current_directory;
using test_support::scratch_directory;

// Checks the settings reader from the inside out: first parse_settings on strings, then the two
// helpers for the window size and for blanks, then read_input_file and read_settings_quietly on
// real files, and last the built program. Tables of cases drive most of the tests, and small
// helpers turn a thrown error into text that can be compared. The expected console output is put
// together from the banner, the box for a missing file and echo(), which the in-process tests and
// the program tests share. A change to a console text therefore has to be made in those constants
// as well.
const char* const settings_name = "JQanticrossing.in";

// Passes the usual file name along, since parse_settings puts the name it is given into its error
// messages.
run_settings parse_text(const std::string& text) {
  std::istringstream in(text);
  return parse_settings(in, settings_name);
}

// The message of the run_error that parsing `text` throws, or a note that none was thrown.
std::string parse_error(const std::string& text) {
  try {
    // Just run_error is turned into text; another exception type leaves this helper and fails the
    // test that called it.
    parse_text(text);
  } catch (const run_error& e) {
    return e.what();
  }
  return "(no error)";
}

std::string repeated(char c, std::size_t count) { return std::string(count, c); }

// The expected settings of one case: the defaults unless the case says otherwise.
struct expected_settings {
  int npoints = 0;
  // While this is false, the table test does not compare npoints at all, so the 0 above is no
  // promise about an unset count.
  bool npoints_set = false;
  int nintervals = 0;
  int nh_to_solve = 0;
  int degree_g = 6;
  int degree_concavity = 4;
  // The default is below -0.1, the limit under which g is searched for and not echoed.
  double g = -1.0;
};

struct parse_case {
  const char* what;
  std::string text;
  expected_settings expected;
};

// Sets the count and its flag together; with the flag left false, TableOfLines would expect the
// count to be unset.
expected_settings with_npoints(int n) {
  expected_settings e;
  e.npoints = n;
  e.npoints_set = true;
  return e;
}

expected_settings with_g(double g) {
  expected_settings e;
  e.g = g;
  return e;
}

std::vector<parse_case> parse_cases() {
  std::vector<parse_case> cases;
  // Takes the expected settings by value, so `e` can be reset and filled again after the call
  // without changing a case already added.
  auto add = [&](const char* what, std::string text, expected_settings e) {
    cases.push_back({what, std::move(text), e});
  };
  // Shared by the cases that change a single field. It is reset with `e = {}` before each new
  // expectation, or a value from an earlier case would leak into the next.
  expected_settings e;

  add("empty file", "", expected_settings{});
  add("blank lines and comments", "\n   \n! a comment\n# Nh = 5\nNhh = 7\n", expected_settings{});

  // Blanks vanish wherever they stand.
  add("plain", "Nh = 201\n", with_npoints(201));
  add("no blanks", "Nh=201\n", with_npoints(201));
  add("blanks inside key and digits", "  N h  =  2 0 1   \n", with_npoints(201));
  add("last line without line feed", "Nh = 201", with_npoints(201));
  add("explicit plus sign", "Nh = +201\n", with_npoints(201));
  add("negative", "N = -1234\n", with_npoints(-1234));

  // Keys match exactly.
  add("lower-case Nh is no key", "nh = 201\n", expected_settings{});
  add("capital NPOINTS is no key", "NPOINTS = 201\n", expected_settings{});
  add("tab before = stays in the key", "Nh\t= 201\n", expected_settings{});
  add("tab before the key stays in it", "\tNh = 201\n", expected_settings{});
  // With the blanks gone and no = to end it, the key is "Nh201", which matches no known key, so
  // the line is ignored.
  add("no = makes the whole line the key", "Nh 201\n", expected_settings{});
  add("Npoints", "Npoints = 17\n", with_npoints(17));
  add("N", "N = 17\n", with_npoints(17));

  // Field widths: 5, 9, 4, 3.
  add("six-digit npoints keeps five", "Nh = 123456\n", with_npoints(12345));
  // After blanks are removed the value is "20100!points", and its first five characters are just
  // the digits. A shorter number such as 201 would pull "!p" into the field and be refused.
  add("comment after the npoints field", "Nh = 20100 ! points\n", with_npoints(20100));
  e = {};
  e.nintervals = 123456789;
  add("nintervals width 9", "Nintervals = 1234567890\n", e);
  e = {};
  e.nintervals = 50;
  add("NIntervals", "NIntervals = 50\n", e);
  e = {};
  e.nintervals = -7;
  add("nintervals", "nintervals = -7\n", e);
  e = {};
  e.nh_to_solve = 1234;
  add("nh_to_solve width 4", "NhToSolveAnticrossingEquation = 12345\n", e);
  e = {};
  e.nh_to_solve = 400;
  // The parser keeps the even 400 as written. Making it odd is the work of normalise_nh_to_solve,
  // which read_input_file and read_settings_quietly apply afterwards.
  add("nh_to_solve second key, not normalised", "Nhtosolveanticrossingequation = 400\n", e);
  e = {};
  e.degree_g = 123;
  add("degree_g width 3", "PolynomialDegreeg = 1234\n", e);
  e = {};
  e.degree_g = -1;
  add("polynomialdegreeg", "polynomialdegreeg = -1\n", e);
  e = {};
  e.degree_g = 8;
  add("Polynomialdegreeg", "Polynomialdegreeg = 8\n", e);
  e = {};
  e.degree_concavity = 2;
  add("PolynomialDegreeConcavity", "PolynomialDegreeConcavity = 2\n", e);
  e = {};
  e.degree_concavity = 999;
  add("polynomialdegreeconcavity", "polynomialdegreeconcavity = 9999\n", e);
  add("PolynomialDegreeconcavity is no key", "PolynomialDegreeconcavity = 2\n", expected_settings{});

  // Empty values and lone keys give 0.
  add("empty npoints", "Nh =\n", with_npoints(0));
  // A key without = counts as a key with an empty value, so the count is 0 but marked as set,
  // which differs from a missing key.
  add("lone key Nh", "Nh\n", with_npoints(0));
  e = {};
  e.degree_g = 0;
  add("empty degree", "PolynomialDegreeg =   \n", e);
  add("empty g", "g =\n", with_g(0.0));
  add("lone key g", "g\n", with_g(0.0));

  // The g field: a decimal point reads as written, without one the last 8 digits are decimals.
  add("g 0.5", "g = 0.5\n", with_g(0.5));
  add("G 0.05", "G = 0.05\n", with_g(0.05));
  add("g -1.0", "g = -1.0\n", with_g(-1.0));
  add("g -0.1", "g = -0.1\n", with_g(-0.1));
  add("g 2.5E-3", "g = 2.5E-3\n", with_g(2.5e-3));
  add("g 2.5D-3", "g = 2.5D-3\n", with_g(2.5e-3));
  add("g 2.5e-3", "g = 2.5e-3\n", with_g(2.5e-3));
  add("g 2.5d-3", "g = 2.5d-3\n", with_g(2.5e-3));
  add("g 1.5E+2", "g = 1.5E+2\n", with_g(150.0));
  add("g 1.5E2", "g = 1.5E2\n", with_g(150.0));
  add("g .5", "g = .5\n", with_g(0.5));
  add("g 5.", "g = 5.\n", with_g(5.0));
  // Without a decimal point the digits are scaled by 10^-8: "5" becomes 0.00000005. Whoever writes
  // a whole number for g gets a tiny coupling and no error.
  add("g 5 is 5E-8", "g = 5\n", with_g(5e-8));
  add("g -1 is -1E-8", "g = -1\n", with_g(-1e-8));
  // The exponent applies on top of the eight implied decimals: 25 x 10^-8 x 10^-3 = 2.5 x 10^-10.
  add("g 25E-3 is 2.5E-10", "g = 25E-3\n", with_g(2.5e-10));
  add("g +123456789", "g = +123456789\n", with_g(1.23456789));
  // Here the exponent cancels the implied decimals: 25 x 10^-8 x 10^8 = 25.
  add("g 25E+8 is 25", "g = 25E+8\n", with_g(25.0));
  add("g -0 keeps its sign", "g = -0\n", with_g(-0.0));
  // The field keeps 123456789012345678, and with no point in it the last eight digits become
  // decimals: 1234567890.12345678.
  add("g only first 18 characters", "g = 12345678901234567890\n", with_g(1234567890.12345678));
  // "0." and sixteen digits fill the 18 characters, so the digits 78 and the comment after them
  // are dropped before the number is read.
  add("g comment after 18 characters", "g = 0.123456789012345678 ! xyz\n",
      with_g(0.1234567890123456));
  // Too small a value quietly becomes 0, whereas too large a value such as 1.0E400 is an error.
  add("g tiny value underflows to 0", "g = 1.0E-400\n", with_g(0.0));
  add("g 1.0E308", "g = 1.0E308\n", with_g(1.0e308));

  // Later lines win, whichever key they use.
  add("Npoints then N", "Npoints = 100\nN = 200\n", with_npoints(200));
  add("g then G", "g = 0.5\nG = 0.25\n", with_g(0.25));

  // Only the first 50 lines count.
  add("setting on line 50", repeated('\n', 49) + "Nh = 201\n", with_npoints(201));
  add("setting on line 51", repeated('\n', 50) + "Nh = 201\n", expected_settings{});
  add("line 51 does not replace line 50",
      repeated('\n', 49) + "Nh = 201\nNh = 300\n", with_npoints(201));

  // Only the first 100 characters of a line count.
  add("digits end at column 97", "Nh =" + repeated(' ', 90) + "201\n", with_npoints(201));
  // 4 characters and 94 blanks fill 98 columns, so 2 and 0 stand in columns 99 and 100 and the 1
  // is lost: the result is 20, with no error.
  add("column 101 cut off", "Nh =" + repeated(' ', 94) + "201\n", with_npoints(20));
  // The digits end exactly at column 100. Were the x read too, the value "201x" would be refused.
  add("101st character ignored", "Nh =" + repeated(' ', 93) + "201x\n", with_npoints(201));
  add("= beyond column 100", repeated(' ', 100) + "Nh = 201\n", expected_settings{});
  // The cut-off rest of a long line must be skipped up to its line feed. If it were taken as
  // further lines, it would use up the 50-line limit and hide the setting below.
  add("very long line, then a setting", repeated('x', 3000000) + "\nNh = 201\n",
      with_npoints(201));

  // A carriage return before the line feed is part of the line end.
  e = with_npoints(201);
  e.g = 0.5;
  add("CRLF lines", "Nh = 201\r\ng = 0.5\r\n", e);
  // If the carriage return stayed, the key would be "g\r", no key at all, and g would keep its
  // default of -1 instead of becoming 0.
  add("CRLF lone key", "g\r\n", with_g(0.0));
  // The carriage return is character 101 here, beyond the part of the line that counts, and must
  // still do no harm.
  add("CRLF after a line of exactly 100 characters", "Nh =" + repeated(' ', 93) + "201\r\n",
      with_npoints(201));
  add("CR inside the key stays part of it", "Nh\r = 201\n", expected_settings{});
  return cases;
}

TEST(SettingsParse, TableOfLines) {
  for (const parse_case& c : parse_cases()) {
    SCOPED_TRACE(c.what);
    run_settings s;
    try {
      s = parse_text(c.text);
    } catch (const run_error& e) {
      ADD_FAILURE() << "unexpected error: " << e.what();
      // After an error `s` holds just the defaults, and comparing them would bury the real message
      // under follow-up failures.
      continue;
    }
    EXPECT_EQ(s.npoints_set, c.expected.npoints_set);
    if (c.expected.npoints_set) {
      EXPECT_EQ(s.npoints, c.expected.npoints);
    }
    EXPECT_EQ(s.nintervals, c.expected.nintervals);
    EXPECT_EQ(s.nh_to_solve, c.expected.nh_to_solve);
    EXPECT_EQ(s.degree_g, c.expected.degree_g);
    EXPECT_EQ(s.degree_concavity, c.expected.degree_concavity);
    // The same double bit for bit, the sign of a zero included.
    EXPECT_EQ(s.g, c.expected.g);
    // 0.0 and -0.0 compare equal, so the check above cannot tell them apart; the sign bit can.
    EXPECT_EQ(std::signbit(s.g), std::signbit(c.expected.g));
  }
}

struct error_case {
  std::string text;
  const char* message;
};

// The message quotes the value after blanks are removed and with control characters escaped. The
// words "in its first N characters" appear when the value is longer than its field: "201!points"
// has 10 characters against 5, while "100.0" fits exactly and goes without them.
TEST(SettingsParse, UnreadableValuesNameFileLineKeyAndValue) {
  // The case with a NUL gives its length, 7, to the string constructor; built from the bare
  // literal, the text would end before the NUL and hold a readable 2.
  const error_case cases[] = {
      {"! header\n\nNh = 100.0\n",
       "JQanticrossing.in, line 3: the value \"100.0\" of Nh is not a whole number"},
      {"Nh = 201 ! points\n",
       "JQanticrossing.in, line 1: the value \"201!points\" of Nh is not a whole number in its "
       "first 5 characters"},
      {"Npoints = 1e2\n",
       "JQanticrossing.in, line 1: the value \"1e2\" of Npoints is not a whole number"},
      {"N = -\n", "JQanticrossing.in, line 1: the value \"-\" of N is not a whole number"},
      {"Nh = 2=01\n", "JQanticrossing.in, line 1: the value \"2=01\" of Nh is not a whole number"},
      {"Nh = \t201\n",
       "JQanticrossing.in, line 1: the value \"\\t201\" of Nh is not a whole number"},
      {"Nh = 2\r01\r\n",
       "JQanticrossing.in, line 1: the value \"2\\r01\" of Nh is not a whole number"},
      {std::string("Nh = 2\0", 7) + "\n",
       "JQanticrossing.in, line 1: the value \"2\\0\" of Nh is not a whole number"},
      {"Nintervals = 12345678.9\n",
       "JQanticrossing.in, line 1: the value \"12345678.9\" of Nintervals is not a whole number "
       "in its first 9 characters"},
      {"NhToSolveAnticrossingEquation = 1.0\n",
       "JQanticrossing.in, line 1: the value \"1.0\" of NhToSolveAnticrossingEquation is not a "
       "whole number"},
      {"PolynomialDegreeg = 6.\n",
       "JQanticrossing.in, line 1: the value \"6.\" of PolynomialDegreeg is not a whole number"},
      {"polynomialdegreeconcavity = 4#\n",
       "JQanticrossing.in, line 1: the value \"4#\" of polynomialdegreeconcavity is not a whole "
       "number"},
      {"g = abc\n", "JQanticrossing.in, line 1: the value \"abc\" of g is not a real number"},
      {"G = 0.5 coupling\n",
       "JQanticrossing.in, line 1: the value \"0.5coupling\" of G is not a real number"},
      {"g = 0.05 ! this comment starts late\n",
       "JQanticrossing.in, line 1: the value \"0.05!thiscommentstartslate\" of g is not a real "
       "number in its first 18 characters"},
      {"g = +\n", "JQanticrossing.in, line 1: the value \"+\" of g is not a real number"},
      {"g = .\n", "JQanticrossing.in, line 1: the value \".\" of g is not a real number"},
      {"g = 1.2.3\n", "JQanticrossing.in, line 1: the value \"1.2.3\" of g is not a real number"},
      {"g = 1.5E\n", "JQanticrossing.in, line 1: the value \"1.5E\" of g is not a real number"},
      {"g = 1.5E+\n", "JQanticrossing.in, line 1: the value \"1.5E+\" of g is not a real number"},
      {"g = E5\n", "JQanticrossing.in, line 1: the value \"E5\" of g is not a real number"},
      {"g = 1.0+5\n", "JQanticrossing.in, line 1: the value \"1.0+5\" of g is not a real number"},
      {"g = NaN\n", "JQanticrossing.in, line 1: the value \"NaN\" of g is not a real number"},
      {"g = 1.5E3x\n", "JQanticrossing.in, line 1: the value \"1.5E3x\" of g is not a real number"},
      {"g = 1.0E400\n",
       "JQanticrossing.in, line 1: the value \"1.0E400\" of g is too large for a double"},
      {"g = -1.0D309\n",
       "JQanticrossing.in, line 1: the value \"-1.0D309\" of g is too large for a double"},
  };
  for (const error_case& c : cases) {
    EXPECT_EQ(parse_error(c.text), c.message) << "text: " << c.text;
  }
}

TEST(SettingsParse, ErrorStopsAtTheBadLineAndNamesItsNumber) {
  // A bad value after a good one ends the reading there; the line number counts every line.
  EXPECT_EQ(parse_error("Nh = 201\n\n\n\ng = 1,5\nNh = x\n"),
            "JQanticrossing.in, line 5: the value \"1,5\" of g is not a real number");
  // A bad value on line 51 is never read.
  EXPECT_EQ(parse_text(repeated('\n', 50) + "Nh = x\n").npoints_set, false);
  // The name given is the name shown.
  std::istringstream in("Nh = 1.5\n");
  // Uses a different file name, which a name fixed inside the parser would not reproduce.
  try {
    parse_settings(in, "other.in");
    ADD_FAILURE() << "no error";
  } catch (const run_error& e) {
    EXPECT_STREQ(e.what(), "other.in, line 1: the value \"1.5\" of Nh is not a whole number");
  }
}

TEST(SettingsParse, KeysThatNearlyNameTheNumberOfSamples) {
  struct near_case {
    std::string text;
    int line;
    std::string key;
  };
  const near_case cases[] = {
      {"Nh\t= 201\n", 1, "Nh\t"},
      {"! comment\n\nNPOINTS = 1\nnh = 2\n", 3, "NPOINTS"},
      {"N\r = 5\r\n", 1, "N\r"},
      {"Nhh = 1\nNumber = 2\n", 0, ""},  // other words are no near miss
      {"nh = 1\nNh = 201\n", 1, "nh"},   // recorded, though npoints is then set
  };
  for (const near_case& c : cases) {
    const run_settings s = parse_text(c.text);
    EXPECT_EQ(s.npoints_near_miss_line, c.line) << "text: " << c.text;
    EXPECT_EQ(s.npoints_near_miss_key, c.key) << "text: " << c.text;
  }
}

// Serves `text`, then fails as a disk error would.
class failing_buffer : public std::streambuf {
 public:
  // The get area points into the member text_, not into the parameter, so the characters live as
  // long as the buffer. The buffer must in turn outlive the istream that reads from it.
  explicit failing_buffer(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  // Called once the characters in the get area are used up. An ordinary buffer would report the
  // end of the file here; this one throws, and an istream by default turns that into its bad state
  // instead of passing it on, so the parser has to tell the two apart.
  int_type underflow() override { throw std::runtime_error("read error"); }

 private:
  std::string text_;
};

TEST(SettingsParse, ReadErrorIsNotTakenForTheEndOfTheFile) {
  // A read that fails after two good lines must not leave the settings read so far standing as
  // if the file had ended there.
  failing_buffer buffer("Nh = 201\ng = 0.5\nNh = 300");
  std::istream in(&buffer);
  EXPECT_THROW(parse_settings(in, settings_name), std::runtime_error);
  // With no text at all, the very first read fails, which must not pass for an empty file.
  failing_buffer at_start("");
  std::istream empty(&at_start);
  EXPECT_THROW(parse_settings(empty, settings_name), std::runtime_error);
}

// A 0 is first replaced by npoints, then an even number is raised by one: npoints 200 with 0 gives
// 200, then 201. The result may exceed npoints, as 401 does for 201 samples. Adding one cannot
// overflow, since INT_MAX is odd and stays as it is, and a negative even number moves towards
// zero: -4 becomes -3.
TEST(SettingsNormalise, NhToSolve) {
  struct norm_case {
    int npoints;
    int nh_to_solve;
    int expected;
  };
  const norm_case cases[] = {
      {201, 0, 201},  {200, 0, 201},   {201, 400, 401},    {201, 401, 401},
      {201, -4, -3},  {201, -3, -3},   {0, 0, 1},          {-6, 0, -5},
      {7, 1, 1},      {7, 2, 3},       {5, INT_MAX - 1, INT_MAX},
      {5, INT_MAX, INT_MAX},           {INT_MIN, 0, INT_MIN + 1},
  };
  for (const norm_case& c : cases) {
    // The function changes its argument in place, so it works on a copy and the table entry stays
    // available for the message.
    int nh = c.nh_to_solve;
    normalise_nh_to_solve(c.npoints, nh);
    EXPECT_EQ(nh, c.expected) << "npoints " << c.npoints << ", nh_to_solve " << c.nh_to_solve;
  }
}

// The length of the text stays the same: the other characters move to the front in their order and
// the blanks gather behind them, so "a b" becomes "ab ".
TEST(SettingsStripspaces, SqueezesBlanksToTheEnd) {
  struct strip_case {
    std::string before;
    std::string after;
  };
  const strip_case cases[] = {
      {"", ""},
      {" ", " "},
      {"a", "a"},
      {"   ", "   "},
      {"abc", "abc"},
      {"a b", "ab "},
      {"  a", "a  "},
      {"a  ", "a  "},
      {" a b c ", "abc    "},
      {"N h = 2 0 1", "Nh=201     "},
      {"\tx y", "\txy "},  // only the blank moves
  };
  for (const strip_case& c : cases) {
    std::string text = c.before;
    stripspaces(text);
    EXPECT_EQ(text, c.after) << "before: \"" << c.before << "\"";
  }
}

// Compares stripspaces with a plain two-step version on texts of 0 to 39 characters. The fixed
// seed gives the same texts in every run, so a failure can be repeated.
TEST(SettingsStripspaces, RandomBuffersKeepNonBlanksInOrder) {
  std::mt19937 random(12345);
  // Three of the eight entries are blanks, so that runs of blanks and blanks at either end turn up
  // often.
  const char alphabet[] = {' ', ' ', ' ', 'a', 'b', 'c', '\t', '='};
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 40, ' ');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    std::string expected;
    for (char c : text) {
      if (c != ' ') expected += c;
    }
    // Pads with blanks back to the original length, because stripspaces keeps the size of its
    // buffer.
    expected.resize(text.size(), ' ');
    std::string squeezed = text;
    stripspaces(squeezed);
    ASSERT_EQ(squeezed, expected) << "before: \"" << text << "\"";
  }
}

// The console texts of read_input_file, as they must appear.
const std::string banner =
    "\n"
    "   *******************************************************************************\n"
    "    Now calculating the concavity of the bare eivenvalue in a 2-state anticrossing \n"
    "   *******************************************************************************\n";
const std::string missing_box =
    "\n"
    "   ***************************************************************************\n"
    "     ERROR: The file \"JQanticrossing.in\" does not exist. Please, provide it.\n"
    "   ***************************************************************************\n"
    "\n";

// Builds the text that follows the banner once the settings are accepted. nh_to_solve is the value
// after normalisation. g_line is either a whole line with its own line feed or empty, when the
// coupling is not echoed.
std::string echo(int npoints, int nh_to_solve, int degree_g, int degree_concavity,
                 const std::string& g_line) {
  std::string text = "\n";
  text += "   The number of h values in the input files is " + std::to_string(npoints) + "\n";
  text += "   The number of h values used to solve the double anticrossing equation is " +
          std::to_string(nh_to_solve) + "\n";
  text += "   The degree of the interpolating polynomials to get g is " +
          std::to_string(degree_g) + "\n";
  text +=
      "   The degree of the interpolating polynomial for the final calculation of the "
      "concavity is " +
      std::to_string(degree_concavity) + "\n";
  text += g_line;
  text += "\n";
  return text;
}

// Checks the constants above, not the program, so that a slip in them is caught before the other
// tests compare against them. The banner has 4 lines and the box 5, blank ones included, which
// puts the first line of the box at index 4.
TEST(SettingsConsoleTexts, LengthsAsDocumented) {
  // Each line starts with the blank of a free-format line.
  const auto lines = test_support::split_lines(banner + missing_box);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[1], "   " + repeated('*', 79));
  // Three blanks of its own, 78 characters of words, one trailing blank.
  EXPECT_EQ(lines[2].size(), 1u + 82u);
  EXPECT_EQ(lines[2].substr(0, 5), "    N");
  EXPECT_EQ(lines[2].back(), ' ');
  EXPECT_EQ(lines[5], "   " + repeated('*', 75));
  EXPECT_EQ(lines[6].size(), 1u + 75u);
}

// Runs read_input_file in `dir`, capturing its output.
struct input_run {
  // The -99 values differ from the defaults and from the values the tests expect, so a result that
  // read_input_file did not fill in stands out.
  int npoints = -99;
  int degree_g = -99;
  int degree_concavity = -99;
  int nh_to_solve = -99;
  int nintervals = -99;
  double g = -99.0;
  std::string out;
  std::string error = "(no error)";
  bool missing = false;
};

// Does not throw for the two expected failures: a missing file sets a flag, and another run_error
// leaves its message in `error`. Tests can thus check the output and the failure together.
input_run run_read_input_file(const std::filesystem::path& dir) {
  input_run r;
  current_directory here(dir);
  captured_stdout captured;
  try {
    read_input_file(r.npoints, r.degree_g, r.degree_concavity, r.nh_to_solve, r.nintervals, r.g);
  } catch (const missing_settings_file&) {
    r.missing = true;
  } catch (const run_error& e) {
    r.error = e.what();
  }
  // Taken after the handlers, so that text printed before a failure is kept as well.
  r.out = captured.text();
  return r;
}

TEST(SettingsReadInputFile, MissingFilePrintsBannerAndBoxOnly) {
  scratch_directory dir;
  const input_run r = run_read_input_file(dir.path());
  EXPECT_TRUE(r.missing);
  EXPECT_EQ(r.out, banner + missing_box);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The sample count is echoed as written, 200, while the number of values to solve, left out of the
// file, shows the normalised 201. Nintervals is read but has no line in the echo.
TEST(SettingsReadInputFile, EchoAfterNormalisation) {
  scratch_directory dir;
  dir.write(settings_name,
            "! the two-level example\n"
            "Nh = 200\n"
            "Nintervals = 300\n"
            "PolynomialDegreeg = 8\n"
            "PolynomialDegreeConcavity = 3\n"
            "g = 0.05\n");
  const input_run r = run_read_input_file(dir.path());
  EXPECT_EQ(r.error, "(no error)");
  EXPECT_EQ(r.out, banner + echo(200, 201, 8, 3, "   The coupling g is 0.05\n"));
  EXPECT_EQ(r.npoints, 200);
  EXPECT_EQ(r.nh_to_solve, 201);
  EXPECT_EQ(r.nintervals, 300);
  EXPECT_EQ(r.degree_g, 8);
  EXPECT_EQ(r.degree_concavity, 3);
  EXPECT_EQ(r.g, 0.05);
}

// The limit itself is excluded: -0.1 is not echoed, -0.0999 is. "g = -1" is echoed although "g =
// -1.0" is not, since without a decimal point it means -1e-08, which lies above the limit.
TEST(SettingsReadInputFile, CouplingEchoedOnlyAboveMinusOneTenth) {
  struct g_case {
    const char* line;
    double g;
    const char* echoed;
  };
  const g_case cases[] = {
      {"", -1.0, ""},  // the default: searched for, not echoed
      {"g = -1.0\n", -1.0, ""},
      {"g = -0.1\n", -0.1, ""},
      {"g = -0.0999\n", -0.0999, "   The coupling g is -0.0999\n"},
      {"g = 0.5\n", 0.5, "   The coupling g is 0.5\n"},
      {"g = 5\n", 5e-8, "   The coupling g is 5e-08\n"},
      {"g = -1\n", -1e-8, "   The coupling g is -1e-08\n"},
      {"g =\n", 0.0, "   The coupling g is 0\n"},
      {"g\n", 0.0, "   The coupling g is 0\n"},
  };
  for (const g_case& c : cases) {
    SCOPED_TRACE(c.line);
    scratch_directory dir;
    dir.write(settings_name, std::string("Nh = 201\n") + c.line);
    const input_run r = run_read_input_file(dir.path());
    EXPECT_EQ(r.out, banner + echo(201, 201, 6, 4, c.echoed));
    EXPECT_EQ(r.g, c.g);
    EXPECT_EQ(r.nintervals, 0);  // unset
  }
}

// Writing 0 gives the same result as leaving the key out. A negative number is normalised and
// echoed here like the others; it is analyse_run that refuses it.
TEST(SettingsReadInputFile, NhToSolveFromTheFile) {
  struct nh_case {
    const char* lines;
    int npoints;
    int nh_to_solve;
  };
  const nh_case cases[] = {
      {"Nh = 201\n", 201, 201},
      {"Nh = 200\n", 200, 201},
      {"Nh = 201\nNhToSolveAnticrossingEquation = 0\n", 201, 201},
      {"Nh = 201\nNhToSolveAnticrossingEquation = 400\n", 201, 401},
      {"Nh = 201\nNhToSolveAnticrossingEquation = 401\n", 201, 401},
      {"Nh = 201\nNhToSolveAnticrossingEquation = -4\n", 201, -3},
  };
  for (const nh_case& c : cases) {
    SCOPED_TRACE(c.lines);
    scratch_directory dir;
    dir.write(settings_name, c.lines);
    const input_run r = run_read_input_file(dir.path());
    EXPECT_EQ(r.out, banner + echo(c.npoints, c.nh_to_solve, 6, 4, ""));
    EXPECT_EQ(r.nh_to_solve, c.nh_to_solve);
  }
}

TEST(SettingsReadInputFile, FailuresEndAfterTheBannerWithoutEcho) {
  struct failure_case {
    std::string contents;
    const char* message;
  };
  const failure_case cases[] = {
      {"", "JQanticrossing.in: the number of samples is not set: add a line \"Nh = <number>\" "
           "(keys Nh, Npoints or N)"},
      {"g = 0.5\nnh = 201\nNPOINTS = 201\n",
       "JQanticrossing.in: the number of samples is not set: add a line \"Nh = <number>\" "
       "(keys Nh, Npoints or N); line 2 has the key \"nh\", which is none of them"},
      {repeated('\n', 50) + "Nh = 201\n",
       "JQanticrossing.in: the number of samples is not set: add a line \"Nh = <number>\" "
       "(keys Nh, Npoints or N)"},
      {"g = 0.5\nNh = 100.0\n",
       "JQanticrossing.in, line 2: the value \"100.0\" of Nh is not a whole number"},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.contents);
    scratch_directory dir;
    dir.write(settings_name, c.contents);
    const input_run r = run_read_input_file(dir.path());
    EXPECT_FALSE(r.missing);
    EXPECT_EQ(r.error, c.message);
    EXPECT_EQ(r.out, banner);
  }
}

// A directory of that name exists, so it must be reported as unreadable and not as a missing file,
// which would print the box.
TEST(SettingsReadInputFile, SettingsFileThatIsADirectory) {
  scratch_directory dir;
  std::filesystem::create_directory(dir.path() / settings_name);
  input_run r = run_read_input_file(dir.path());
  EXPECT_FALSE(r.missing);
  EXPECT_EQ(r.error, "JQanticrossing.in: cannot be read: it is a directory");
  EXPECT_EQ(r.out, banner);
}

TEST(SettingsReadInputFile, SettingsFileThatIsAPipe) {
  // Opening a pipe would wait for a writer: it is refused before it is opened.
  scratch_directory dir;
  ASSERT_EQ(::mkfifo((dir.path() / settings_name).c_str(), 0600), 0);
  const input_run r = run_read_input_file(dir.path());
  EXPECT_EQ(r.error, "JQanticrossing.in: cannot be read: it is not a regular file (a FIFO)");
  EXPECT_EQ(r.out, banner);
}

TEST(SettingsReadInputFile, ReadErrorNamesTheFile) {
  // /proc/self/mem passes for a regular file, but reading it from its start fails.
  if (!std::filesystem::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
  scratch_directory dir;
  // The link gives the special file the name that the reader looks for.
  std::filesystem::create_symlink("/proc/self/mem", dir.path() / settings_name);
  const input_run r = run_read_input_file(dir.path());
  EXPECT_EQ(r.error, "JQanticrossing.in: cannot be read: Input/output error");
  EXPECT_EQ(r.out, banner);
}

// The file passes as a regular one and fails at opening, hence "cannot be opened" where the
// directory and the pipe give "cannot be read".
TEST(SettingsReadInputFile, SettingsFileWithoutReadPermission) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  scratch_directory locked;
  locked.write(settings_name, "Nh = 201\n");
  std::filesystem::permissions(locked.path() / settings_name, std::filesystem::perms::none);
  const input_run r = run_read_input_file(locked.path());
  EXPECT_EQ(r.error, "JQanticrossing.in: cannot be opened: Permission denied");
  EXPECT_EQ(r.out, banner);
}

// Uses the alternative keys and CRLF line ends, so the whole path from file to normalised settings
// is covered: 200 samples give 201 values to solve, and the degrees left out keep their defaults.
TEST(SettingsReadQuietly, ReadsNormalisesAndPrintsNothing) {
  scratch_directory dir;
  dir.write(settings_name, "Npoints = 200\r\nG = 0.25\r\nnintervals = 40\r\n");
  current_directory here(dir.path());
  captured_stdout captured;
  const run_settings s = read_settings_quietly();
  EXPECT_EQ(captured.text(), "");
  EXPECT_EQ(s.npoints, 200);
  EXPECT_EQ(s.nh_to_solve, 201);
  EXPECT_EQ(s.nintervals, 40);
  EXPECT_EQ(s.degree_g, 6);
  EXPECT_EQ(s.degree_concavity, 4);
  EXPECT_EQ(s.g, 0.25);
}

// One capture spans both failures, so the last check covers the output of the two calls together.
// The order matters: the directory must still be empty for the first call.
TEST(SettingsReadQuietly, FailuresPrintNothing) {
  scratch_directory dir;
  current_directory here(dir.path());
  captured_stdout captured;
  EXPECT_THROW(read_settings_quietly(), missing_settings_file);
  dir.write(settings_name, "g = 0.5\n");
  try {
    read_settings_quietly();
    ADD_FAILURE() << "no error";
  } catch (const run_error& e) {
    EXPECT_STREQ(e.what(),
                 "JQanticrossing.in: the number of samples is not set: add a line "
                 "\"Nh = <number>\" (keys Nh, Npoints or N)");
  }
  EXPECT_EQ(captured.text(), "");
}

// --- the built program ----------------------------------------------------------------

TEST(SettingsEndToEnd, MissingSettingsFile) {
  scratch_directory dir;
  const auto r = test_support::run_anticrossing(dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, banner + missing_box);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // no file read or created
}

// The directory holds no curves, so neither the status nor the rest of the output is checked, just
// how the report begins. The even 10 shows up as 11 in the echo.
TEST(SettingsEndToEnd, BannerAndEchoOpenTheReport) {
  scratch_directory dir;
  dir.write(settings_name, "Nh = 21\r\nNhToSolveAnticrossingEquation = 10\r\ng = 0.05\r\n");
  const auto r = test_support::run_anticrossing(dir.path());
  const std::string expected = banner + echo(21, 11, 6, 4, "   The coupling g is 0.05\n");
  EXPECT_EQ(r.out.substr(0, expected.size()), expected);
}

// The first two lines are good and the third is not, so the run must stop without echoing what it
// had already read. The message is the parser's own, with the program name in front.
TEST(SettingsEndToEnd, UnreadableValueEndsTheRun) {
  scratch_directory dir;
  dir.write(settings_name, "Nh = 21\ng = 0.05\nPolynomialDegreeg = 6.0\n");
  const auto r = test_support::run_anticrossing(dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, banner);
  EXPECT_EQ(r.err,
            "anticrossing: JQanticrossing.in, line 3: the value \"6.0\" of PolynomialDegreeg is "
            "not a whole number\n");
  EXPECT_FALSE(dir.exists("eigenvalue1.dat"));
}

// The tab belongs to the key, so no sample count is set. The message points to the line and shows
// the tab as \t, since a raw tab would be hard to see.
TEST(SettingsEndToEnd, NoNumberOfSamplesEndsTheRun) {
  scratch_directory dir;
  dir.write(settings_name, "Nh\t= 21\ng = 0.05\n");
  const auto r = test_support::run_anticrossing(dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, banner);
  EXPECT_EQ(r.err,
            "anticrossing: JQanticrossing.in: the number of samples is not set: add a line "
            "\"Nh = <number>\" (keys Nh, Npoints or N); line 1 has the key \"Nh\\t\", which "
            "is none of them\n");
  EXPECT_FALSE(dir.exists("eigenvalue1.dat"));
}

}  // namespace

// The free-format writer, the field layouts, the integer power and the polynomial value.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "report/field_layout.h"
#include "report/free_format.h"
#include "report/message_text.h"
#include "numerics/polynomial.h"

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

struct general_case {
  double value;
  const char* shown;
};

TEST(GeneralField, Width11With4Digits) {
  const general_case cases[] = {
      {12345, " 0.1234E+05"},  // a tie on the exact value rounds to even
      {10005, " 0.1000E+05"},
      {9999.6, " 0.1000E+05"},  // rounds up to 10^4, out of the fixed range
      {9999.4, "  9999.    "},
      {100, "  100.0    "},
      {-100, " -100.0    "},
      {2.5, "  2.500    "},
      {0, "  0.000    "},
      {-0.0, " -0.000    "},
      {0.05, " 0.5000E-01"},
      {0.099996, " 0.1000    "},  // rounds up into the fixed range
      {0.1, " 0.1000    "},
      {0.0999949, " 0.9999E-01"},
      {0.0078125, " 0.7812E-02"},
      {1e100, " 0.1000+101"},  // a three-digit exponent leaves no room for the letter E
      {-1e-200, "-0.1000-199"},
      {-12345, "-0.1234E+05"},
      {1, "  1.000    "},
      {-3, " -3.000    "},
      {201, "  201.0    "},
      {-1e100, "-0.1000+101"},
      {-1e-300, "-0.1000-299"},
      {nan, "        NaN"},
      {inf, "        Inf"},
      {-inf, "       -Inf"},
  };
  for (const general_case& c : cases) {
    EXPECT_EQ(general_field(c.value, 11, 4), c.shown) << "value " << c.value;
  }
}

TEST(GeneralField, NarrowFieldsFillWithAsterisks) {
  EXPECT_EQ(general_field(100, 6, 4), "******");
  EXPECT_EQ(general_field(12345, 10, 4), "0.1234E+05");
  EXPECT_EQ(general_field(12345, 9, 4), "*********");
  EXPECT_EQ(general_field(nan, 2, 4), "**");
  // The fixed form needs its four trailing blanks too: nothing is left for the number.
  EXPECT_EQ(general_field(-0.124, 4, 12), "****");
  EXPECT_EQ(general_field(1, 4, 4), "****");
  EXPECT_EQ(general_field(1, 9, 4), "1.000    ");
  EXPECT_EQ(general_field(1, 8, 4), "********");
}

TEST(FixedField, RoundingSignsAndOverflow) {
  const struct {
    double value;
    int width, decimals;
    const char* shown;
  } cases[] = {
      {1, 15, 9, "    1.000000000"},
      {2, 15, 9, "    2.000000000"},
      {-1.5, 12, 6, "   -1.500000"},
      {0.125, 6, 2, "  0.12"},  // exact tie, to even
      {0.375, 6, 2, "  0.38"},
      {-0.0, 8, 3, "  -0.000"},
      {99999.999999999, 15, 9, "99999.999999999"},
      {100000, 15, 9, "***************"},
      {-10000, 15, 9, "***************"},
      {-9999.999999999, 15, 9, "-9999.999999999"},
      {100000, 12, 6, "************"},
      {-10000, 12, 6, "************"},
      {nan, 12, 6, "         NaN"},
      {-inf, 12, 6, "        -Inf"},
      {1e300, 12, 6, "************"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fixed_field(c.value, c.width, c.decimals), c.shown) << "value " << c.value;
  }
}

TEST(IntegerField, RightAlignedOrAsterisks) {
  EXPECT_EQ(integer_field(1, 2), " 1");
  EXPECT_EQ(integer_field(99, 2), "99");
  EXPECT_EQ(integer_field(100, 2), "**");
  EXPECT_EQ(integer_field(-1, 2), "-1");
  EXPECT_EQ(integer_field(-10, 2), "**");
  EXPECT_EQ(integer_field(0, 4), "   0");
}

TEST(FreeFormat, LinesStartWithOneBlankAndSeparateAdjacentNumbers) {
  EXPECT_EQ(free_format_line({}), "");
  EXPECT_EQ(free_format_line({" "}), "  ");
  EXPECT_EQ(free_format_line({"  R-squared = ", 1.0}), "   R-squared = 1");
  EXPECT_EQ(free_format_line({1.0, 2.5}), " 1 2.5");
  EXPECT_EQ(free_format_line({"  at x1=", 0.1, ", x2=", -0.0}), "   at x1=0.1, x2=-0");
  EXPECT_EQ(free_format_line({"n ", 201, 7}), " n 201 7");
  std::ostringstream out;
  write_free_line(out, {"a"});
  write_free_line(out, {});
  EXPECT_EQ(out.str(), " a\n\n");
}

TEST(FreeFormat, NumbersReadBackToTheSameDouble) {
  EXPECT_EQ(free_number(nan), "NaN");
  EXPECT_EQ(free_number(inf), "Inf");
  EXPECT_EQ(free_number(-inf), "-Inf");
  EXPECT_EQ(free_number(-0.0), "-0");
  EXPECT_EQ(free_number(0.1), "0.1");
  EXPECT_EQ(free_number(1e100), "1e+100");
  EXPECT_EQ(free_number(-2147483648LL), "-2147483648");
  const double values[] = {0.1 + 0.2, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, -123456.789e-7};
  for (double v : values) EXPECT_EQ(std::strtod(free_number(v).c_str(), nullptr), v);
}

TEST(IntegerPower, SquareAndMultiplyOrder) {
  EXPECT_EQ(integer_power(0.0, 0), 1.0);
  EXPECT_EQ(integer_power(nan, 0), 1.0);
  EXPECT_EQ(integer_power(-2.0, 1), -2.0);
  EXPECT_EQ(integer_power(3.0, 5), 243.0);
  // The order of the products decides the last bits: x^3 = x * (x * x),
  // x^6 = (x * x) * ((x * x) * (x * x)), x^7 = (x * (x * x)) * ((x * x) * (x * x)).
  const double x = 1.1;
  const volatile double x2 = x * x;
  const volatile double x4 = x2 * x2;
  const volatile double x3 = x * x2;
  EXPECT_EQ(integer_power(x, 3), x3);
  EXPECT_EQ(integer_power(x, 6), x2 * x4);
  EXPECT_EQ(integer_power(x, 7), x3 * x4);
  EXPECT_EQ(integer_power(x, 8), x4 * x4);
}

TEST(PolynomialValue, RunningSumFromTheConstantTerm) {
  const std::vector<double> c = {1.0, -2.0, 0.5};
  EXPECT_EQ(polynomial_value(c, 2.0), 1.0 - 4.0 + 2.0);
  EXPECT_EQ(polynomial_value(std::vector<double>{}, 2.0), 0.0);
  // Sum order: ((0 + 1e16) + 1) + -1e16 gives 0, where Horner's scheme would differ.
  const std::vector<double> d = {1e16, 1.0, -1e16};
  EXPECT_EQ(polynomial_value(d, 1.0), 0.0);
}

TEST(EscapedText, ControlCharactersAreShown) {
  EXPECT_EQ(escaped_text("Nh\t= 201"), "Nh\\t= 201");
  EXPECT_EQ(escaped_text(std::string("a\0b\r\n\x7f\xff", 7)), "a\\0b\\r\\n\\x7F\\xFF");
  EXPECT_EQ(escaped_text("abcdef", 3), "abc...");
}

}  // namespace

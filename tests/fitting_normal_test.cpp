// The normal-equations fit and its printed report.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fitting/least_squares_normal.h"
#include "test_support.h"

namespace {

using test_support::captured_stdout;
using test_support::split_lines;

// Feeds small hand-checkable data sets to least_squares_normal and compares both of its outputs,
// the fitted values and the text printed on standard output. A test calls run_normal, which
// captures the printing and returns both results together, and holds the report against the text
// that report_text assembles from a heading, the coefficient lines and the table rows. The
// comparison is character by character, so spacing and field widths count as much as the numbers.
// Beyond exact fits, the cases cover singular systems, negative degrees, no points at all and
// numbers too wide for their fields.
struct normal_fit {
  std::vector<double> yfit;
  std::string report;
};

// The result vector has to be sized before the call, because the fit is handed the point count and
// fills values for that many points.
normal_fit run_normal(const std::vector<double>& h, const std::vector<double>& y, int degree) {
  normal_fit r;
  // No expected value equals -777, so an element the fit leaves unwritten makes the comparison of
  // yfit fail instead of passing as a plausible number.
  r.yfit.assign(h.size(), -777.0);
  // The capture has to exist before the fit prints, and its text is read after the call.
  captured_stdout out;
  least_squares_normal(static_cast<int>(h.size()), h, y, degree, r.yfit);
  r.report = out.text();
  return r;
}

// The lines around the coefficients and the table, every one checked by hand.
std::string report_text(const std::string& heading, const std::vector<std::string>& coefficients,
                        const std::vector<std::string>& table) {
  // The fixed text makes nine lines: four before the coefficients, three between them and the
  // table, two after it. The line counts and indices in the asterisk tests rest on this.
  std::string text = "  \n" + heading + "\n\n  Coefficients of polynomial:\n";
  for (const std::string& line : coefficients) text += line + "\n";
  text += "  \n  Approximated function:\n        X           Y  \n";
  for (const std::string& line : table) text += line + "\n";
  return text + "  \n  \n";
}

// The sums are N = (4, 6; 6, 14) and R = (16, 34). Eliminating with 6 / 4 = 1.5 leaves 5 and 10,
// so A(1) = 2 and A(0) = (16 - 12) / 4 = 1.
TEST(FittingNormal, LineThroughFourPointsIsExact) {
  const std::vector<double> y = {1, 3, 5, 7};
  const normal_fit r = run_normal({0, 1, 2, 3}, y, 1);
  EXPECT_EQ(r.report, report_text("  Polynomial approximation of degree  1 ( 4 points)",
                                  {"    A(   0) =     1.000000000", "    A(   1) =     2.000000000"},
                                  {"    0.000000    1.000000", "    1.000000    3.000000",
                                   "    2.000000    5.000000", "    3.000000    7.000000"}));
  // Plain equality of doubles works here because these small whole numbers and halves are exact in
  // binary.
  EXPECT_EQ(r.yfit, y);
}

TEST(FittingNormal, ParabolaThroughFourPointsIsExact) {
  // y = 1 + h^2: the elimination works on whole numbers only, so A(1) is +0.
  const std::vector<double> y = {2, 1, 2, 5};
  // Elimination leaves 4 A(2) = 4 and 5 A(1) + 5 A(2) = 5, hence A(1) = (5 - 5) / 5 = 0.
  const normal_fit r = run_normal({-1, 0, 1, 2}, y, 2);
  EXPECT_EQ(r.report, report_text("  Polynomial approximation of degree  2 ( 4 points)",
                                  {"    A(   0) =     1.000000000", "    A(   1) =     0.000000000",
                                   "    A(   2) =     1.000000000"},
                                  {"   -1.000000    2.000000", "    0.000000    1.000000",
                                   "    1.000000    2.000000", "    2.000000    5.000000"}));
  EXPECT_EQ(r.yfit, y);
}

// With degree 0 the positions have no weight: (1 + 2 + 6) / 3 = 3 at each point. They are given
// out of order to show that the table keeps the input order.
TEST(FittingNormal, DegreeZeroIsTheMean) {
  const normal_fit r = run_normal({-1, 4, 0.5}, {1, 2, 6}, 0);
  EXPECT_EQ(r.report, report_text("  Polynomial approximation of degree  0 ( 3 points)",
                                  {"    A(   0) =     3.000000000"},
                                  {"   -1.000000    3.000000", "    4.000000    3.000000",
                                   "    0.500000    3.000000"}));
  EXPECT_EQ(r.yfit, (std::vector<double>{3, 3, 3}));
}

TEST(FittingNormal, ZeroPivotSpreadsNaNThroughTheWholeReport) {
  // Every h = 1: the elimination leaves N(1, 1) = 0 and R(1) = 0.
  const normal_fit r = run_normal({1, 1}, {2, 4}, 1);
  // A(1) = 0 / 0 is NaN, and back-substitution carries it into A(0) and from there into each
  // fitted value.
  EXPECT_EQ(r.report, report_text("  Polynomial approximation of degree  1 ( 2 points)",
                                  {"    A(   0) =             NaN", "    A(   1) =             NaN"},
                                  {"    1.000000         NaN", "    1.000000         NaN"}));
  // NaN is unequal to itself, so comparing yfit with a vector of NaN would fail even for the right
  // result.
  for (double v : r.yfit) EXPECT_TRUE(std::isnan(v));
}

TEST(FittingNormal, FewerPointsThanTheDegreeNeedsStaysInsideTheArrays) {
  // Degree 3 on two points: the normal matrix is singular; the third pivot is 0 / 0.
  const normal_fit r = run_normal({0, 1}, {1, 2}, 3);
  EXPECT_EQ(r.report, report_text("  Polynomial approximation of degree  3 ( 2 points)",
                                  {"    A(   0) =             NaN", "    A(   1) =             NaN",
                                   "    A(   2) =             NaN", "    A(   3) =             NaN"},
                                  {"    0.000000         NaN", "    1.000000         NaN"}));
}

TEST(FittingNormal, NegativeDegreeIsTheZeroPolynomial) {
  // Both values fill the two-character degree field exactly, and neither leaves a coefficient to
  // print.
  for (int degree : {-1, -5}) {
    SCOPED_TRACE(degree);
    const normal_fit r = run_normal({1, -2.5}, {5, 7}, degree);
    EXPECT_EQ(r.report,
              report_text("  Polynomial approximation of degree " + std::string(degree == -1 ? "-1" : "-5") +
                              " ( 2 points)",
                          {}, {"    1.000000    0.000000", "   -2.500000    0.000000"}));
    // The zeros also prove that the fill value was overwritten although there is no coefficient to
    // sum.
    EXPECT_EQ(r.yfit, (std::vector<double>{0, 0}));
  }
}

TEST(FittingNormal, NoPointsGiveNaNCoefficientsAndAnEmptyTable) {
  // N(0, 0) = 0 and every sum is 0: the first quotient is 0 / 0.
  const normal_fit r = run_normal({}, {}, 1);
  EXPECT_EQ(r.report, report_text("  Polynomial approximation of degree  1 ( 0 points)",
                                  {"    A(   0) =             NaN", "    A(   1) =             NaN"},
                                  {}));
}

TEST(FittingNormal, NumbersTooWideForTheirFieldsShowAsterisks) {
  {
    // Coefficients get 15 characters with 9 decimals and table values 12 with 6. 100000 needs 16
    // and 13, one too many in both.
    const normal_fit r = run_normal({0}, {100000}, 0);
    EXPECT_EQ(r.report, report_text("  Polynomial approximation of degree  0 ( 1 points)",
                                    {"    A(   0) = ***************"}, {"    0.000000************"}));
  }
  {
    // The minus sign takes a place too: -10000 needs 16 and 13 characters, while 10000 would fit.
    const normal_fit r = run_normal({1, 2}, {-10000, -10000}, 0);
    EXPECT_EQ(r.report, report_text("  Polynomial approximation of degree  0 ( 2 points)",
                                    {"    A(   0) = ***************"},
                                    {"    1.000000************", "    2.000000************"}));
  }
  {
    // 100 points on y = 2 h + 1; every sum and every step of the elimination is exact.
    std::vector<double> h;
    std::vector<double> y;
    for (int i = 0; i < 100; ++i) {
      h.push_back(i);
      y.push_back(2 * i + 1);
    }
    const normal_fit r = run_normal(h, y, 1);
    const std::vector<std::string> lines = split_lines(r.report);
    // A fatal check, since the lines below index up to 108 and would read past the end of a
    // shorter report.
    ASSERT_EQ(lines.size(), 111u);  // 11 lines around the table and 100 rows
    EXPECT_EQ(lines[1], "  Polynomial approximation of degree  1 (** points)");
    EXPECT_EQ(lines[4], "    A(   0) =     1.000000000");
    EXPECT_EQ(lines[5], "    A(   1) =     2.000000000");
    EXPECT_EQ(lines[9], "    0.000000    1.000000");
    EXPECT_EQ(lines[108], "   99.000000  199.000000");
    EXPECT_EQ(r.yfit, y);
  }
  {
    // A degree of 100 on one point: 101 coefficient lines, the degree shown as asterisks.
    const normal_fit r = run_normal({1}, {2}, 100);
    const std::vector<std::string> lines = split_lines(r.report);
    ASSERT_EQ(lines.size(), 111u);  // 10 lines, 101 coefficients
    EXPECT_EQ(lines[1], "  Polynomial approximation of degree ** ( 1 points)");
    // The index field has four places, so 100 fits here though it overflows the heading. Just the
    // label is compared; the value after it is left open.
    EXPECT_EQ(lines[104].substr(0, 14), "    A( 100) = ");
  }
}

}  // namespace

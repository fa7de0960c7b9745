// The least-squares fit through dgels, its limits and the coefficient of determination.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fitting/least_squares_lapack.h"
#include "report/free_format.h"
#include "report/run_error.h"
#include "test_support.h"

namespace {

using test_support::captured_stdout;

// Captures what std::cerr receives while it lives.
class captured_stderr {
 public:
  // Swaps the buffer of std::cerr and keeps the old one, which rdbuf returns.
  captured_stderr() : previous_(std::cerr.rdbuf(buffer_.rdbuf())) {}
  // The destructor body runs before the members are destroyed, so std::cerr gets its old buffer
  // back while buffer_ still exists. Without this, later output would go to a destroyed buffer.
  ~captured_stderr() { std::cerr.rdbuf(previous_); }
  // A copy would put the old buffer back a second time, perhaps while another capture is active.
  captured_stderr(const captured_stderr&) = delete;
  captured_stderr& operator=(const captured_stderr&) = delete;
  std::string text() const { return buffer_.str(); }

 private:
  // Must stay declared before previous_: members are initialised in the order of declaration, and
  // the initialiser of previous_ already uses this buffer.
  std::ostringstream buffer_;
  std::streambuf* previous_;
};

struct fit_result {
  std::vector<double> coefs;
  std::vector<double> yfit;
  double rsquared = 0.0;
  std::string out;
  std::string err;
};

// Runs least_squares_lapack with arrays sized as the driver sizes them.
fit_result run_fit(const std::vector<double>& h, const std::vector<double>& y, int degree) {
  fit_result r;
  const int npoints = static_cast<int>(h.size());
  // Filled with a value that no case expects, so an element the fit leaves unwritten shows up in
  // the comparisons.
  r.coefs.assign(static_cast<std::size_t>(degree + 1), -777.0);
  r.yfit.assign(h.size(), -777.0);
  captured_stdout out;
  captured_stderr err;
  least_squares_lapack(npoints, h, y, degree, r.coefs, r.yfit, r.rsquared);
  // The texts are copied while both captures are alive; the streams get their own buffers back
  // when the function returns.
  r.out = out.text();
  r.err = err.text();
  return r;
}

const std::string rsquared_prefix = "   R-squared = ";

// The value on a printed "  R-squared = " line (which starts with the free format's blank).
double printed_rsquared(const std::string& out) {
  EXPECT_EQ(out.rfind(rsquared_prefix, 0), 0u) << out;
  // The first newline must also be the last character, which rules out a second line and a missing
  // line end.
  EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line expected: " << out;
  return std::strtod(out.c_str() + rsquared_prefix.size(), nullptr);
}

// Sums from the constant term up with a running power, so x = 0 needs no special case. For 3, -2,
// 0.5 at x = 4 it gives 3 - 8 + 8 = 3.
double poly(const std::vector<double>& c, double x) {
  double sum = 0.0;
  double power = 1.0;
  for (double ck : c) {
    sum += ck * power;
    power *= x;
  }
  return sum;
}

struct known_polynomial {
  const char* name;
  std::vector<double> coefs;  // of the data, constant term first
  std::vector<double> h;
  int degree;  // of the fit, at least that of the data
};

TEST(FittingLapack, ReproducesKnownPolynomials) {
  const known_polynomial cases[] = {
      {"line", {1.0, 2.0}, {0, 1, 2, 3}, 1},
      {"quadratic, h unsorted and through 0", {3.0, -2.0, 0.5}, {4, -3, 0, 2, -1, 5, 1}, 2},
      {"quadratic fitted by a cubic", {3.0, -2.0, 0.5}, {-3, -2, -1, 0, 1, 2, 3, 4}, 3},
      {"interpolation: npoints = degree + 1", {-1.0, 0.25, 2.0, -0.5}, {-2, 1, 3, 5}, 3},
      {"degree 6 on 21 samples", {0.5, -1.0, 0.25, 0.1, -0.02, 0.003, -0.0001},
       {-10, -9, -8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 6},
  };
  for (const known_polynomial& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> y;
    for (double x : c.h) y.push_back(poly(c.coefs, x));
    // dgels overwrites its right-hand side with the solution, so the fit has to hand it a copy;
    // comparing with this one shows that the caller's data survive.
    const std::vector<double> y_before = y;
    const fit_result r = run_fit(c.h, y, c.degree);
    EXPECT_EQ(y, y_before);  // y is only read
    ASSERT_EQ(r.coefs.size(), static_cast<std::size_t>(c.degree + 1));
    for (std::size_t k = 0; k < r.coefs.size(); ++k) {
      // When the fit has a higher degree than the data, the surplus coefficients must come out as
      // zero, as the cubic term does for the quadratic fitted by a cubic.
      const double expected = k < c.coefs.size() ? c.coefs[k] : 0.0;
      EXPECT_NEAR(r.coefs[k], expected, 1e-9) << "coefficient " << k;
    }
    for (std::size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(r.yfit[i], y[i], 1e-9) << "sample " << i;
    EXPECT_NEAR(printed_rsquared(r.out), 1.0, 1e-12);
    EXPECT_EQ(r.err, "");
  }
}

TEST(FittingLapack, SampleAtHZeroGivesTheConstantTerm) {
  // Through (0, 7), (1, 6), (2, 11): y = 7 - 4 h + 3 h^2; the row of h = 0 is 1, 0, 0.
  const fit_result r = run_fit({1, 0, 2}, {6, 7, 11}, 2);
  EXPECT_NEAR(r.coefs[0], 7.0, 1e-12);
  EXPECT_NEAR(r.coefs[1], -4.0, 1e-12);
  EXPECT_NEAR(r.coefs[2], 3.0, 1e-12);
  // The samples are given in the order 1, 0, 2, so the fitted value at h = 0 has index 1.
  EXPECT_NEAR(r.yfit[1], 7.0, 1e-12);
}

TEST(FittingLapack, DegreeZeroGivesTheMean) {
  const std::vector<double> y = {1, 2, 3, 6, 13};  // mean 5
  const fit_result r = run_fit({-2, 0, 1, 7, 8}, y, 0);
  ASSERT_EQ(r.coefs.size(), 1u);
  EXPECT_NEAR(r.coefs[0], 5.0, 1e-13);
  // With the constant term alone, each fitted value is that coefficient itself, so the comparison
  // can be exact.
  for (double v : r.yfit) EXPECT_EQ(v, r.coefs[0]);
  // The fit equals the mean, which makes RSS equal to TSS and 1 - RSS / TSS zero.
  EXPECT_NEAR(printed_rsquared(r.out), 0.0, 1e-13);
}

// A hand-computed line: the best line through (0, 0), (1, 1), (2, 1) is 1/6 + h / 2, with the
// residuals -1/6, 1/3, -1/6, RSS = 1/6, TSS = 2/3 and R-squared = 3/4.
TEST(FittingLapack, MatchesAHandComputedLine) {
  // The sums over the samples give 3a + 3b = 2 and 3a + 5b = 3, hence b = 1/2 and a = 1/6.
  const fit_result r = run_fit({0, 1, 2}, {0, 1, 1}, 1);
  EXPECT_NEAR(r.coefs[0], 1.0 / 6.0, 1e-15);
  EXPECT_NEAR(r.coefs[1], 0.5, 1e-15);
  EXPECT_NEAR(r.yfit[0], 1.0 / 6.0, 1e-15);
  EXPECT_NEAR(r.yfit[1], 2.0 / 3.0, 1e-15);
  EXPECT_NEAR(r.yfit[2], 7.0 / 6.0, 1e-15);
  EXPECT_NEAR(printed_rsquared(r.out), 0.75, 1e-14);
}

// Solves the normal equations of the same least-squares problem in long double with partial
// pivoting: an independent route to the coefficients.
std::vector<long double> normal_equations_solution(const std::vector<double>& h,
                                                   const std::vector<double>& y, int degree) {
  const std::size_t m = static_cast<std::size_t>(degree + 1);
  // The system as m rows of m + 1 columns, with the right-hand side in the last, so that row
  // operations carry it along. It needs at least degree + 1 distinct values of h; with fewer the
  // matrix is singular and a pivot can be zero.
  std::vector<std::vector<long double>> n(m, std::vector<long double>(m + 1, 0.0L));
  for (std::size_t i = 0; i < h.size(); ++i) {
    std::vector<long double> row(m);
    long double p = 1.0L;
    // The power is multiplied up only after it has been stored, so row[0] is 1 for every sample,
    // also at h = 0.
    for (std::size_t j = 0; j < m; ++j, p *= h[i]) row[j] = p;
    for (std::size_t j = 0; j < m; ++j) {
      for (std::size_t k = 0; k < m; ++k) n[j][k] += row[j] * row[k];
      n[j][m] += row[j] * y[i];
    }
  }
  for (std::size_t k = 0; k < m; ++k) {
    std::size_t pivot = k;
    for (std::size_t j = k + 1; j < m; ++j) {
      // Takes the largest element left in the column as pivot, which keeps the factors f at most 1
      // in size and limits the growth of rounding errors.
      if (std::fabs(n[j][k]) > std::fabs(n[pivot][k])) pivot = j;
    }
    std::swap(n[k], n[pivot]);
    for (std::size_t j = k + 1; j < m; ++j) {
      const long double f = n[j][k] / n[k][k];
      // Runs up to and including column m, so the right-hand side is reduced together with the
      // matrix.
      for (std::size_t l = k; l <= m; ++l) n[j][l] -= f * n[k][l];
    }
  }
  std::vector<long double> x(m);
  // The index is unsigned, so it is tested before it is decremented: the body sees m - 1 down to
  // 0, whereas a condition j >= 0 would never become false.
  for (std::size_t j = m; j-- > 0;) {
    long double s = n[j][m];
    // Subtracts the terms of the unknowns already solved, which is why the rows are taken from the
    // last to the first.
    for (std::size_t l = j + 1; l < m; ++l) s -= n[j][l] * x[l];
    x[j] = s / n[j][j];
  }
  return x;
}

TEST(FittingLapack, AgreesWithLongDoubleNormalEquations) {
  // Scattered data that no polynomial of degree 3 passes through, h as whole numbers.
  const std::vector<double> h = {-4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6};
  const std::vector<double> y = {2.1, -0.3, 1.7, 0.4, 0.0, 1.9, 3.3, 2.2, 5.8, 4.1, 7.5};
  const int degree = 3;
  const fit_result r = run_fit(h, y, degree);
  const std::vector<long double> x = normal_equations_solution(h, y, degree);
  for (int k = 0; k <= degree; ++k) {
    EXPECT_NEAR(r.coefs[static_cast<std::size_t>(k)], static_cast<double>(x[static_cast<std::size_t>(k)]), 1e-11)
        << "coefficient " << k;
  }
  // The expected R-squared is built from the long double solution and not from r, so an error in
  // the fitted values cannot cancel out of the comparison.
  long double sum = 0.0L;
  for (double v : y) sum += v;
  const long double mean = sum / y.size();
  long double tss = 0.0L;
  long double rss = 0.0L;
  for (std::size_t i = 0; i < h.size(); ++i) {
    long double fit = 0.0L;
    long double p = 1.0L;
    for (long double c : x) {
      fit += c * p;
      p *= h[i];
    }
    EXPECT_NEAR(r.yfit[i], static_cast<double>(fit), 1e-11) << "sample " << i;
    tss += (y[i] - mean) * (y[i] - mean);
    rss += (y[i] - fit) * (y[i] - fit);
  }
  const double expected_rsquared = static_cast<double>(1.0L - rss / tss);
  // These bounds guard the test data: with a value close to 1 the residuals would hardly count,
  // and the comparison below would say little about how they are summed.
  EXPECT_GT(expected_rsquared, 0.5);
  EXPECT_LT(expected_rsquared, 0.99);
  EXPECT_NEAR(printed_rsquared(r.out), expected_rsquared, 1e-12);
}

TEST(FittingLapack, ConstantDataPrintsANonFiniteRSquaredAndGoesOn) {
  for (int degree : {0, 1, 2}) {
    SCOPED_TRACE(degree);
    // The sum 12.5 and the mean 2.5 are exact in binary, so the deviations from the mean are
    // exactly zero and not small rounding remainders.
    const std::vector<double> y = {2.5, 2.5, 2.5, 2.5, 2.5};
    const fit_result r = run_fit({-1, 0, 1, 2, 3}, y, degree);
    EXPECT_NEAR(r.coefs[0], 2.5, 1e-13);
    for (double v : r.yfit) EXPECT_NEAR(v, 2.5, 1e-13);
    // TSS = 0: -Inf when the residuals are not all exactly zero, NaN when they are.
    const bool exact = r.yfit == y;
    EXPECT_EQ(r.out, rsquared_prefix + (exact ? "NaN" : "-Inf") + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(FittingLapack, RankDeficientFitWarnsOnStandardErrorAndGoesOn) {
  struct deficient_case {
    const char* name;
    std::vector<double> h;
    int degree;
    int info;      // the first exactly zero diagonal element of the triangular factor
    int distinct;  // the distinct values of h
  };
  // INFO reports only an exactly zero diagonal element. In the cubic case two distinct h give rank
  // 2, so the third element would be zero in exact arithmetic; the expected 4 means that rounding
  // leaves it nonzero. Such a number can change with another LAPACK library, and a new case needs
  // values of h that produce an exact zero.
  const deficient_case cases[] = {
      {"every h rounded to 0", {0, 0, 0, 0}, 2, 2, 1},
      {"two distinct h for a cubic", {2, 2, 5, 5}, 3, 4, 2},
      {"one h value for a line", {3, 3, 3, 3}, 1, 2, 1},
  };
  for (const deficient_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> y = {1.0, 2.5, 4.0, 5.5};
    std::vector<double> coefs(static_cast<std::size_t>(c.degree + 1));
    std::vector<double> yfit(4);
    // Calls the fit directly for its INFO and keeps what it leaves in coefs and yfit, to compare
    // with the results of the full routine below.
    EXPECT_EQ(fit_polynomial_lapack(4, c.h, y, c.degree, coefs, yfit), c.info);

    const fit_result r = run_fit(c.h, y, c.degree);
    EXPECT_EQ(r.err, "anticrossing: warning: the fit of degree " + std::to_string(c.degree) +
                         " is rank-deficient (INFO = " + std::to_string(c.info) + "; only " +
                         std::to_string(c.distinct) + " distinct values of h for " +
                         std::to_string(c.degree + 1) +
                         " coefficients): its coefficients are not meaningful; give more "
                         "distinct values of h (rescale h to whole steps) or lower "
                         "PolynomialDegreeg\n");
    // Standard output is what any fit prints: the one R-squared line of what dgels left.
    EXPECT_EQ(r.coefs, coefs);
    // Exact equality is right here because the same computation ran twice on the same input.
    EXPECT_EQ(r.yfit, yfit);
    EXPECT_EQ(r.rsquared, rsquared_of(4, y, r.yfit));
    EXPECT_EQ(r.out, rsquared_prefix + free_number(r.rsquared) + "\n");
  }
}

TEST(FittingLapack, SettingsOutsideTheLimitsEndTheRunBeforeDgels) {
  // Some cases break two limits at once and so fix the order of the checks: degree -3 with Nh = 0
  // reports the degree, and Nh = -4 with degree 6 reports Nh and not the lack of samples. The
  // cases with INT_MAX need arithmetic wider than int, since degree + 1 alone is 2147483648. In
  // the last case degree + 1 equals Nh, so the sample check passes and the workspace check is
  // reached.
  const struct {
    int npoints;
    int degree;
    const char* message;
  } cases[] = {
      {5, 6, "PolynomialDegreeg = 6 needs at least 7 samples, but Nh = 5"},
      {1, 1, "PolynomialDegreeg = 1 needs at least 2 samples, but Nh = 1"},
      {5, -1, "PolynomialDegreeg = -1 is negative: the degree of the fitted polynomials must be 0 or more"},
      {0, -3, "PolynomialDegreeg = -3 is negative: the degree of the fitted polynomials must be 0 or more"},
      {0, 0, "Nh = 0: the fit needs at least one sample"},
      {-4, 6, "Nh = -4: the fit needs at least one sample"},
      {INT_MAX, INT_MAX, "PolynomialDegreeg = 2147483647 needs at least 2147483648 samples, but Nh = 2147483647"},
      // 4 x 2304168 x 233 = 2147484576, just beyond 2147483647.
      {2304168, 232, "PolynomialDegreeg = 232 and Nh = 2304168 need a fit workspace of 4 x Nh x "
                     "(PolynomialDegreeg + 1) = 2147484576 doubles, more than the largest length "
                     "LAPACK accepts (2147483647)"},
      // 4 x (2^31 - 1)^2, beyond the signed 64-bit range.
      {INT_MAX, INT_MAX - 1, "PolynomialDegreeg = 2147483646 and Nh = 2147483647 need a fit "
                             "workspace of 4 x Nh x (PolynomialDegreeg + 1) = 18446744056529682436 "
                             "doubles, more than the largest length LAPACK accepts (2147483647)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Small arrays: the limits are tested before anything is created or read.
    const std::vector<double> h = {0, 1, 2};
    const std::vector<double> y = {1, 2, 4};
    // Marker values: if they are still there after the error, the routine wrote to none of its
    // outputs.
    std::vector<double> coefs = {-7, -7};
    std::vector<double> yfit = {-7, -7, -7};
    double rsquared = -7;
    captured_stdout out;
    captured_stderr err;
    try {
      least_squares_lapack(c.npoints, h, y, c.degree, coefs, yfit, rsquared);
      // Reached only when the call returns normally; without it, a limit that is no longer
      // enforced could go unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const run_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(coefs, (std::vector<double>{-7, -7}));
    EXPECT_EQ(yfit, (std::vector<double>{-7, -7, -7}));
    EXPECT_EQ(rsquared, -7);
  }
}

TEST(FittingLapack, CalculateRSquaredPrintsOneFreeFormatLine) {
  // mean 4 (divisor n), TSS = 9 + 1 + 1 + 9 = 20, RSS = 1 + 0 + 0 + 1 = 2.
  const std::vector<double> y = {1, 3, 5, 7};
  const std::vector<double> yfit = {2, 3, 5, 6};
  double rsquared = 0.0;
  captured_stdout out;
  calculate_rsquared(4, y, yfit, rsquared);
  // Exact, because the sums 2 and 20 are small whole numbers without rounding, leaving the same
  // division and subtraction on both sides.
  EXPECT_EQ(rsquared, 1.0 - 2.0 / 20.0);
  // Passing y as its own fit makes each residual exactly zero, so the result is exactly 1 and
  // prints without decimals.
  calculate_rsquared(4, y, y, rsquared);  // a perfect fit overwrites the first value
  EXPECT_EQ(rsquared, 1.0);
  EXPECT_EQ(out.text(), "   R-squared = 0.9\n   R-squared = 1\n");
}

}  // namespace

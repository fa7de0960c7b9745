// The concavity fit: exact polynomials, conditioning far from h = 0, the uncertainty against
// the scatter of noisy repetitions, an independent check of small fits, and its errors.

#include "concavity/concavity_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "report/run_error.h"
#include "gaussian_noise.h"
#include "shifted_polynomial.h"
#include "test_support.h"

namespace {

using test_support::error_of;
using test_support::shifted_polynomial;

struct exact_case {
  const char* name;
  int degree;                // of the fit
  shifted_polynomial curve;  // of degree at most `degree`
  std::vector<double> h;     // the samples, in file order
};

// Test names show the case by its name, not as bytes.
void PrintTo(const exact_case& c, std::ostream* os) { *os << c.name; }

std::vector<double> whole_range(int first, int last, int step = 1) {
  std::vector<double> h;
  for (int v = first; v <= last; v += step) h.push_back(v);
  return h;
}

// Unsorted, with gaps (as where the anticrossing equation had no real root).
std::vector<double> scattered_samples() {
  return {12, -7, 3, 40, -20, 25, 0, 33, -15, 8, 19, -2, 29, 36, -11};
}

// Built case by case: one braced list of vectors of long doubles draws false
// "may be used uninitialized" warnings from GCC 12 at -O3.
std::vector<exact_case> exact_cases() {
  std::vector<exact_case> cases;
  const auto add = [&cases](const char* name, int degree, double h0,
                            std::initializer_list<long double> a, std::vector<double> h) {
    exact_case c;
    c.name = name;
    c.degree = degree;
    c.curve.h0 = h0;
    c.curve.a.assign(a.begin(), a.end());
    c.h = std::move(h);
    cases.push_back(std::move(c));
  };
  add("quartic, degree 4", 4, 17.0, {0.3, -0.02, 4.0e-4, -3.0e-6, 2.0e-8}, whole_range(-30, 70));
  add("cubic, degree 4", 4, -5.0, {1.5, 0.1, -2.0e-3, 5.0e-6}, whole_range(-30, 70));
  add("straight line, degree 4", 4, 0.0, {2.0, -0.25}, whole_range(-30, 70));
  add("quadratic, degree 2, unsorted with gaps", 2, 3.0, {-1.0, 0.5, 0.125}, scattered_samples());
  add("quintic, degree 6", 6, 250.0, {7.0, 0.01, 3.0e-5, -1.0e-7, 2.0e-10, 1.0e-12},
      whole_range(0, 500, 5));
  add("constant, degree 0", 0, 0.0, {-0.75}, whole_range(1, 9));
  add("straight line, degree 1", 1, 0.0, {0.5, 3.0e-3}, whole_range(-1000, 1000, 50));
  return cases;
}

class ConcavityExactPolynomial : public ::testing::TestWithParam<exact_case> {};

TEST_P(ConcavityExactPolynomial, GivesItsExactDerivativesAndNoUncertainty) {
  const exact_case& c = GetParam();
  std::vector<double> y;
  for (double h : c.h) y.push_back(static_cast<double>(c.curve.derivative(h, 0)));
  const concavity_fit fit = fit_concavity(c.h, y, c.degree, "curve.dat");
  ASSERT_EQ(fit.coefs.size(), static_cast<std::size_t>(c.degree) + 1);
  EXPECT_EQ(fit.npoints, static_cast<int>(c.h.size()));

  // Scales for the tolerances: the largest |y|, |y'| and |y''| that the window can show.
  const auto [lo, hi] = std::minmax_element(c.h.begin(), c.h.end());
  const double h_half = (*hi - *lo) / 2;
  long double y_scale = 0, slope_scale = 0, concavity_scale = 0;
  for (double h : c.h) {
    y_scale = std::max(y_scale, std::fabs(c.curve.derivative(h, 0)));
    slope_scale = std::max(slope_scale, std::fabs(c.curve.derivative(h, 1)));
    concavity_scale = std::max(concavity_scale, std::fabs(c.curve.derivative(h, 2)));
  }
  // A curve without curvature measures its concavity against y / h_half^2.
  slope_scale = std::max(slope_scale, y_scale / h_half);
  concavity_scale = std::max(concavity_scale, y_scale / (h_half * h_half));

  for (double h : c.h) {
    const concavity_point p = evaluate_concavity(fit, h);
    EXPECT_EQ(p.h, h);
    EXPECT_NEAR(p.fitted, static_cast<double>(c.curve.derivative(h, 0)), 1e-12 * y_scale)
        << "h = " << h;
    EXPECT_NEAR(p.slope, static_cast<double>(c.curve.derivative(h, 1)), 1e-10 * slope_scale)
        << "h = " << h;
    EXPECT_NEAR(p.concavity, static_cast<double>(c.curve.derivative(h, 2)), 1e-9 * concavity_scale)
        << "h = " << h;
    EXPECT_GE(p.sigma, 0.0);
    EXPECT_LT(p.sigma, 1e-9 * concavity_scale) << "h = " << h;
  }
  EXPECT_LT(fit.residual_variance, 1e-24 * y_scale * y_scale);
}

INSTANTIATE_TEST_SUITE_P(ConcavityCases, ConcavityExactPolynomial,
                         ::testing::ValuesIn(exact_cases()), [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// In powers of h itself the design matrix of this window would hold 1 beside 10^20 (degree 4)
// and the fit would lose every digit of the curvature; in the scaled variable it keeps them.
TEST(ConcavityFit, QuadraticAroundTenToTheFifthGivesTwiceItsLeadingCoefficientEverywhere) {
  const double a = 3.5, b = -0.02, c = 1.0e-7;
  for (int degree : {2, 4}) {
    std::vector<double> h = whole_range(99000, 101000, 20);
    std::vector<double> y;
    for (double v : h) y.push_back(a + b * v + c * v * v);
    const concavity_fit fit = fit_concavity(h, y, degree, "far.dat");
    EXPECT_EQ(fit.h_mid, 100000.0);
    EXPECT_EQ(fit.h_half, 1000.0);
    for (double v : h) {
      const concavity_point p = evaluate_concavity(fit, v);
      EXPECT_NEAR(p.concavity, 2 * c, 1e-9 * 2 * c) << "degree " << degree << ", h = " << v;
      // The slope runs from -2e-4 through 0 (at h = 10^5) to 2e-4.
      EXPECT_NEAR(p.slope, b + 2 * c * v, 1e-9 * 2e-4) << "h = " << v;
      EXPECT_LT(p.sigma, 1e-9 * 2 * c) << "h = " << v;
    }
  }
}

// Worked out by hand: h = 98 .. 102 (x = -1, -1/2, 0, 1/2, 1) and y = 0 0 1 0 0, degree 2.
// Normal equations in x: 5 a + 2.5 c = 1, 2.5 b = 0, 2.5 a + 2.125 c = 0, so c = -4/7,
// a = 17/35, b = 0. Residuals 3, -12, 18, -12, 3 (in 35ths): RSS = 18/35, s^2 = RSS / 2 = 9/35.
// ((A^T A)^-1)_cc = 5 / (35/8) = 8/7, so Var c = 72/245 and the concavity 2 c / h_half^2 =
// -2/7 has sigma = 2 sqrt(72/245) / 4 = sqrt(18/245) at every h. Mean 1/5, TSS 4/5,
// R-squared = 1 - (18/35) / (4/5) = 5/14.
TEST(ConcavityFit, SmallFitWorkedOutByHand) {
  const std::vector<double> h = {98, 99, 100, 101, 102};
  const std::vector<double> y = {0, 0, 1, 0, 0};
  const concavity_fit fit = fit_concavity(h, y, 2, "hand.dat");
  ASSERT_EQ(fit.coefs.size(), 3u);
  EXPECT_NEAR(fit.coefs[0], 17.0 / 35, 1e-15);
  EXPECT_NEAR(fit.coefs[1], 0.0, 1e-15);
  EXPECT_NEAR(fit.coefs[2], -4.0 / 7, 1e-15);
  EXPECT_NEAR(fit.rss, 18.0 / 35, 1e-15);
  EXPECT_NEAR(fit.residual_variance, 9.0 / 35, 1e-15);
  EXPECT_NEAR(fit.rsquared, 5.0 / 14, 1e-15);
  EXPECT_NEAR(fit.covariance[2 * 3 + 2], 72.0 / 245, 1e-15);
  const double fitted[] = {-3.0 / 35, 12.0 / 35, 17.0 / 35, 12.0 / 35, -3.0 / 35};
  for (std::size_t i = 0; i < h.size(); ++i) {
    const concavity_point p = evaluate_concavity(fit, h[i]);
    EXPECT_NEAR(p.fitted, fitted[i], 1e-15);
    EXPECT_NEAR(p.concavity, -2.0 / 7, 1e-15);
    EXPECT_NEAR(p.sigma, std::sqrt(18.0 / 245), 1e-15);
  }
  // The slope of a + c x^2 is 2 c x / h_half = -4/7 x.
  EXPECT_NEAR(evaluate_concavity(fit, 99).slope, 2.0 / 7, 1e-15);
}

// The same quantities by the normal equations in the scaled variable, in long double, with
// the uncertainty as g^T Cov g: an independent route to every number of the fit.
struct normal_equations_fit {
  std::vector<long double> coefs;
  std::vector<std::vector<long double>> covariance;
  long double rss = 0, rsquared = 0, h_mid = 0, h_half = 0;
};

normal_equations_fit normal_equations(const std::vector<double>& h, const std::vector<double>& y,
                                      int degree) {
  const std::size_t n = h.size(), m = static_cast<std::size_t>(degree) + 1;
  normal_equations_fit f;
  const long double hmin = *std::min_element(h.begin(), h.end());
  const long double hmax = *std::max_element(h.begin(), h.end());
  f.h_mid = (hmax + hmin) / 2;
  f.h_half = (hmax - hmin) / 2;
  // [A^T A | I | A^T y], reduced by Gauss-Jordan with partial pivoting.
  std::vector<std::vector<long double>> t(m, std::vector<long double>(2 * m + 1, 0.0L));
  for (std::size_t i = 0; i < n; ++i) {
    const long double x = (h[i] - f.h_mid) / f.h_half;
    for (std::size_t r = 0; r < m; ++r) {
      for (std::size_t c = 0; c < m; ++c) t[r][c] += std::pow(x, static_cast<long double>(r + c));
      t[r][2 * m] += std::pow(x, static_cast<long double>(r)) * y[i];
    }
  }
  for (std::size_t r = 0; r < m; ++r) t[r][m + r] = 1.0L;
  for (std::size_t col = 0; col < m; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < m; ++r) {
      if (std::fabs(t[r][col]) > std::fabs(t[pivot][col])) pivot = r;
    }
    std::swap(t[col], t[pivot]);
    const long double d = t[col][col];
    for (long double& v : t[col]) v /= d;
    for (std::size_t r = 0; r < m; ++r) {
      if (r == col) continue;
      const long double factor = t[r][col];
      for (std::size_t c = 0; c <= 2 * m; ++c) t[r][c] -= factor * t[col][c];
    }
  }
  for (std::size_t r = 0; r < m; ++r) f.coefs.push_back(t[r][2 * m]);
  long double mean = 0, tss = 0;
  for (double v : y) mean += v;
  mean /= n;
  for (std::size_t i = 0; i < n; ++i) {
    const long double x = (h[i] - f.h_mid) / f.h_half;
    long double fitted = 0;
    for (std::size_t k = 0; k < m; ++k)
      fitted += f.coefs[k] * std::pow(x, static_cast<long double>(k));
    f.rss += (y[i] - fitted) * (y[i] - fitted);
    tss += (y[i] - mean) * (y[i] - mean);
  }
  f.rsquared = 1 - f.rss / tss;
  const long double s2 = f.rss / static_cast<long double>(n - m);
  f.covariance.assign(m, std::vector<long double>(m));
  for (std::size_t r = 0; r < m; ++r) {
    for (std::size_t c = 0; c < m; ++c) f.covariance[r][c] = s2 * t[r][m + c];
  }
  return f;
}

TEST(ConcavityFit, AgreesWithNormalEquationsInLongDouble) {
  const std::vector<double> h = {-3, 4, 10, -1, 7, 15, 2, 12, 20};
  const std::vector<double> y = {1.25, 0.4, -0.7, 1.1, 0.05, -0.3, 0.9, -0.6, 0.8};
  for (int degree : {2, 3, 4}) {
    SCOPED_TRACE("degree " + std::to_string(degree));
    const concavity_fit fit = fit_concavity(h, y, degree, "small.dat");
    const normal_equations_fit ref = normal_equations(h, y, degree);
    const std::size_t m = ref.coefs.size();
    for (std::size_t k = 0; k < m; ++k) {
      EXPECT_NEAR(fit.coefs[k], static_cast<double>(ref.coefs[k]), 1e-12) << "coefficient " << k;
      for (std::size_t j = 0; j < m; ++j) {
        EXPECT_NEAR(fit.covariance[j * m + k], static_cast<double>(ref.covariance[k][j]), 1e-12)
            << "covariance " << k << ", " << j;
      }
    }
    EXPECT_NEAR(fit.rss, static_cast<double>(ref.rss), 1e-13);
    EXPECT_NEAR(fit.rsquared, static_cast<double>(ref.rsquared), 1e-13);
    for (double v : h) {
      const long double x = (v - ref.h_mid) / ref.h_half;
      long double d2 = 0;
      std::vector<long double> g(m, 0.0L);
      for (std::size_t k = 2; k < m; ++k) {
        g[k] = k * (k - 1.0L) * std::pow(x, static_cast<long double>(k) - 2) /
               (ref.h_half * ref.h_half);
        d2 += ref.coefs[k] * g[k];
      }
      long double var = 0;
      for (std::size_t r = 0; r < m; ++r) {
        for (std::size_t c = 0; c < m; ++c) var += g[r] * ref.covariance[r][c] * g[c];
      }
      const concavity_point p = evaluate_concavity(fit, v);
      EXPECT_NEAR(p.concavity, static_cast<double>(d2), 1e-12 * std::fabs(static_cast<double>(d2)))
          << "h = " << v;
      EXPECT_NEAR(p.sigma, std::sqrt(static_cast<double>(var)),
                  1e-10 * std::sqrt(static_cast<double>(var)))
          << "h = " << v;
    }
  }
}

using test_support::gaussian_noise;

struct noise_case {
  int npoints;
  int degree;
};

void PrintTo(const noise_case& c, std::ostream* os) {
  *os << c.npoints << " points, degree " << c.degree;
}

class ConcavityNoise : public ::testing::TestWithParam<noise_case> {};

// Over many noisy copies of one curve, the spread of the fitted concavity must be what the
// fit claims: the variance of the concavity against the mean reported sigma^2 (within 10 %,
// several standard errors at 4000 repetitions), and its standard deviation against the
// root-mean-square sigma (within 20 %). With few points the residual variance must divide RSS
// by n - p - 1; dividing by n - p would report sigma^2 too small by (n - p - 1) / (n - p).
TEST_P(ConcavityNoise, ReportedSigmaMatchesTheScatterOfRepetitions) {
  const noise_case c = GetParam();
  const int repetitions = 4000;
  const double noise = 0.003;
  // A curve the fit can follow exactly, so that only the noise moves the concavity.
  shifted_polynomial truth{40.0, {1.0, 0.02, -3.0e-4, 2.0e-6, 1.0e-8}};
  truth.a.resize(std::min(truth.a.size(), static_cast<std::size_t>(c.degree) + 1));
  std::vector<double> h;
  for (int i = 0; i < c.npoints; ++i) h.push_back(-60.0 + 200.0 * i / (c.npoints - 1));
  // The centre of the window, an end, and a point in between.
  const std::vector<double> at = {40.0, 140.0, -10.0};

  gaussian_noise rng(20240611u);
  std::vector<std::vector<double>> concavity(at.size()), sigma2(at.size());
  std::vector<double> residual_variance;
  for (int r = 0; r < repetitions; ++r) {
    std::vector<double> y;
    for (double v : h)
      y.push_back(static_cast<double>(truth.derivative(v, 0)) + noise * rng.next());
    const concavity_fit fit = fit_concavity(h, y, c.degree, "noisy.dat");
    residual_variance.push_back(fit.residual_variance);
    for (std::size_t j = 0; j < at.size(); ++j) {
      const concavity_point p = evaluate_concavity(fit, at[j]);
      concavity[j].push_back(p.concavity);
      sigma2[j].push_back(p.sigma * p.sigma);
    }
  }
  const auto mean = [](const std::vector<double>& v) {
    return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
  };
  EXPECT_NEAR(mean(residual_variance) / (noise * noise), 1.0, 0.05);
  for (std::size_t j = 0; j < at.size(); ++j) {
    SCOPED_TRACE("h = " + std::to_string(at[j]));
    const double m = mean(concavity[j]);
    double scatter = 0;
    for (double v : concavity[j]) scatter += (v - m) * (v - m);
    scatter /= repetitions - 1;
    const double reported = mean(sigma2[j]);
    EXPECT_NEAR(scatter / reported, 1.0, 0.10);
    EXPECT_NEAR(std::sqrt(scatter) / std::sqrt(reported), 1.0, 0.20);
    // And the fit is unbiased: the mean concavity lies within 4 standard errors of the truth.
    EXPECT_NEAR(m, static_cast<double>(truth.derivative(at[j], 2)),
                4 * std::sqrt(reported / repetitions));
  }
}

INSTANTIATE_TEST_SUITE_P(ConcavityCases, ConcavityNoise,
                         ::testing::Values(noise_case{61, 4}, noise_case{8, 4}, noise_case{25, 2}),
                         [](const auto& info) {
                           return std::to_string(info.param.npoints) + "_points_degree_" +
                                  std::to_string(info.param.degree);
                         });

TEST(ConcavityFit, RefusesFitsItCannotMake) {
  const std::vector<double> six = {1, 2, 3, 4, 5, 6};
  const std::vector<double> y6 = {1, 4, 9, 16, 25, 36};
  struct error_case {
    std::vector<double> h, y;
    int degree;
    std::string message;
  };
  const std::vector<error_case> cases = {
      {six, y6, -1,
       "PolynomialDegreeConcavity = -1 is negative: the degree of the concavity fit must be 0 or "
       "more"},
      {{1, 2, 3, 4, 5},
       {1, 2, 3, 4, 5},
       4,
       "curve.dat holds 5 samples, too few for PolynomialDegreeConcavity = 4: the concavity fit "
       "needs at least 6 (the degree + 2)"},
      {{7},
       {1},
       0,
       "curve.dat holds 1 sample, too few for PolynomialDegreeConcavity = 0: the concavity fit "
       "needs at least 2 (the degree + 2)"},
      {{},
       {},
       4,
       "curve.dat holds 0 samples, too few for PolynomialDegreeConcavity = 4: the concavity fit "
       "needs at least 6 (the degree + 2)"},
      {{5, 5, 5, 5},
       {1, 2, 3, 4},
       1,
       "curve.dat: every sample has h = 5: the concavity fit needs at least two different values "
       "of h"},
      {{1, 2, 2, 1, 3, 3, 1},
       {1, 2, 3, 4, 5, 6, 7},
       3,
       "curve.dat: only 3 different values of h, too few for PolynomialDegreeConcavity = 3: the "
       "concavity fit needs at least 4 (the degree + 1)"},
      {{1, 2, INFINITY, 4}, {1, 2, 3, 4}, 1, "curve.dat: h = Inf at sample 3 is not finite"},
      {{1, NAN, 3, 4}, {1, 2, 3, 4}, 1, "curve.dat: h = NaN at sample 2 is not finite"},
      {{-1.5e308, 1.5e308, 0, 1},
       {1, 2, 3, 4},
       1,
       "curve.dat: the range of h from -1.5e+308 to 1.5e+308 is too wide for the concavity fit"},
  };
  for (const error_case& c : cases) {
    EXPECT_EQ(error_of([&] { fit_concavity(c.h, c.y, c.degree, "curve.dat"); }), c.message);
  }
  EXPECT_EQ(error_of([] { check_concavity_degree(-7); }),
            "PolynomialDegreeConcavity = -7 is negative: the degree of the concavity fit must be 0 "
            "or more");
  EXPECT_EQ(error_of([] { check_concavity_degree(0); }), "no error");
}

TEST(ConcavityVerdict, NamesTheSignFromTwoSigmaOn) {
  struct verdict_case {
    double concavity, sigma;
    const char* text;
  };
  const verdict_case cases[] = {
      {5.1, 1.0, "concave up, 5.1 sigma"},
      {-0.03, 0.01, "concave down, 3.0 sigma"},
      {0.8e-6, 1.0e-6, "not significant (0.8 sigma)"},
      {-0.8e-6, 1.0e-6, "not significant (0.8 sigma)"},
      {1.96, 1.0, "concave up, 2.0 sigma"},  // decided on the t that is shown
      {-1.94, 1.0, "not significant (1.9 sigma)"},
      {0.0, 1.0, "not significant (0.0 sigma)"},
      {9999.9, 1.0, "concave up, 9999.9 sigma"},
      {3.2e12, 1.0, "concave up, 3.2e+12 sigma"},
      {-2.0, 0.0, "concave down, exact fit (zero uncertainty)"},
      {2.0, 0.0, "concave up, exact fit (zero uncertainty)"},
      {0.0, 0.0, "no concavity, exact fit (zero uncertainty)"},
      {NAN, 1.0, "undetermined (NaN)"},
      {1.0, NAN, "undetermined (NaN)"},
      {INFINITY, INFINITY, "undetermined (NaN)"},
  };
  for (const verdict_case& c : cases) {
    EXPECT_EQ(concavity_verdict(c.concavity, c.sigma), c.text) << c.concavity << " +/- " << c.sigma;
  }
}

}  // namespace

// The two-level model fit: known answers of exact two-level models (a table), the bundled
// example, the equivalence with the least-squares fit of the whole model, the reported sigmas
// against the scatter of noisy repetitions, the warnings and the errors.

#include "model/two_level_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "report/free_format.h"
#include "report/run_error.h"
#include "gaussian_noise.h"
#include "shifted_polynomial.h"
#include "test_support.h"

namespace {

using test_support::error_of;

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// A bare curve sum_k a_k (h - h0)^k with its exact derivatives, in long double.
using bare_curve = test_support::shifted_polynomial;

// Two bare curves coupled by g0, with the eigenvalues
// E1,2 = (ea + eb)/2 +/- sqrt(((ea - eb)/2)^2 + g0^2) computed in long double.
struct two_level {
  bare_curve ea, eb;
  long double g0 = 0.0L;

  long double upper(long double h) const {
    const long double m = (ea.derivative(h, 0) + eb.derivative(h, 0)) / 2;
    const long double d = (ea.derivative(h, 0) - eb.derivative(h, 0)) / 2;
    return m + std::sqrt(d * d + g0 * g0);
  }
  long double lower(long double h) const {
    const long double m = (ea.derivative(h, 0) + eb.derivative(h, 0)) / 2;
    const long double d = (ea.derivative(h, 0) - eb.derivative(h, 0)) / 2;
    return m - std::sqrt(d * d + g0 * g0);
  }
};

struct samples {
  std::vector<double> h, upper, lower;
};

samples sample(const two_level& model, const std::vector<double>& h) {
  samples s;
  s.h = h;
  for (double v : h) {
    s.upper.push_back(static_cast<double>(model.upper(v)));
    s.lower.push_back(static_cast<double>(model.lower(v)));
  }
  return s;
}

std::vector<double> whole_range(int first, int last, int step = 1) {
  std::vector<double> h;
  if (step > 0) {
    for (int v = first; v <= last; v += step) h.push_back(v);
  } else {
    for (int v = first; v >= last; v += step) h.push_back(v);
  }
  return h;
}

// h from first to last hundredths in steps of `step` hundredths, each the double nearest its
// decimal text (as read from a file: 0.05 steps are not exact in binary).
std::vector<double> decimal_range(int first, int last, int step) {
  std::vector<double> h;
  for (int v = first; v <= last; v += step) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v / 100.0);
    h.push_back(std::strtod(text, nullptr));
  }
  return h;
}

bare_curve curve(double h0, std::initializer_list<long double> a) {
  bare_curve c;
  c.h0 = h0;
  c.a.assign(a.begin(), a.end());
  return c;
}

struct known_case {
  const char* name;
  int degree;
  two_level model;
  std::vector<double> h;
  double h_cross;  // NaN: the bare states do not cross inside the range
};

void PrintTo(const known_case& c, std::ostream* os) { *os << c.name; }

known_case make_case(const char* name, int degree, bare_curve ea, bare_curve eb, long double g0,
                     std::vector<double> h, double h_cross) {
  known_case c;
  c.name = name;
  c.degree = degree;
  c.model.ea = std::move(ea);
  c.model.eb = std::move(eb);
  c.model.g0 = g0;
  c.h = std::move(h);
  c.h_cross = h_cross;
  return c;
}

// Built case by case (see the concavity tests: one braced list of long-double vectors draws
// false warnings from GCC 12).
std::vector<known_case> known_cases() {
  std::vector<known_case> cases;
  const auto add = [&cases](known_case c) { cases.push_back(std::move(c)); };
  add(make_case("lines crossing in the middle (the bundled example)", 2,
                curve(0, {1.005L, 0.01L}), curve(0, {0.995L, -0.01L}), 0.2L,
                whole_range(-50, 50), -0.5));
  add(make_case("lines, degree 1", 1, curve(0, {1.005L, 0.01L}), curve(0, {0.995L, -0.01L}),
                0.2L, whole_range(-50, 50), -0.5));
  add(make_case("curved bare states crossing in the middle", 2,
                curve(3, {1.0L, 0.01L, 2.0e-4L}), curve(3, {1.0L, -0.012L, -1.0e-4L}), 0.15L,
                whole_range(-50, 50), 3.0));
  add(make_case("cubic bare states, degree 3", 3,
                curve(10, {0.5L, 0.02L, 1.0e-4L, 2.0e-6L}),
                curve(10, {0.5L, -0.015L, 3.0e-4L, -1.0e-6L}), 0.1L, whole_range(-40, 60),
                10.0));
  add(make_case("quartic bare states, degree 4", 4,
                curve(-5, {0.0L, 0.03L, -2.0e-4L, 1.0e-6L, 2.0e-8L}),
                curve(-5, {0.0L, -0.02L, 1.0e-4L, -3.0e-6L, 1.0e-8L}), 0.08L,
                whole_range(-60, 60), -5.0));
  add(make_case("crossing near an end", 2, curve(45.5, {1.0L, 0.01L}),
                curve(45.5, {1.0L, -0.008L}), 0.1L, whole_range(-50, 50), 45.5));
  add(make_case("crossing outside the range", 2, curve(70, {1.0L, 0.01L}),
                curve(70, {1.0L, -0.01L}), 0.2L, whole_range(-50, 50), nan_value));
  add(make_case("curved, crossing outside the range", 2, curve(-65, {2.0L, 0.02L, 1.0e-4L}),
                curve(-65, {2.0L, -0.01L}), 0.3L, whole_range(-50, 50), nan_value));
  add(make_case("sloped: both bare states rising", 1, curve(-10, {0.2L, 0.03L}),
                curve(-10, {0.2L, 0.01L}), 0.05L, whole_range(-50, 50), -10.0));
  add(make_case("symmetric, crossing on a sample", 2, curve(0, {1.0L, 0.01L}),
                curve(0, {1.0L, -0.01L}), 0.2L, whole_range(-50, 50), 0.0));
  add(make_case("tiny g", 2, curve(0, {1.005L, 0.01L}), curve(0, {0.995L, -0.01L}), 1.0e-4L,
                whole_range(-50, 50), -0.5));
  add(make_case("large g", 2, curve(0, {1.005L, 0.01L}), curve(0, {0.995L, -0.01L}), 2.0L,
                whole_range(-50, 50), -0.5));
  add(make_case("h in steps of 0.05", 2, curve(0.125, {1.0L, 0.2L}),
                curve(0.125, {1.0L, -0.3L, 0.1L}), 0.05L, decimal_range(-250, 250, 5), 0.125));
  add(make_case("h decreasing", 2, curve(7.5, {1.0L, 0.01L, 1.0e-4L}),
                curve(7.5, {1.0L, -0.01L}), 0.2L, whole_range(50, -50, -1), 7.5));
  add(make_case("h around 10^5", 2, curve(100000.5, {1.0L, 0.01L, 1.0e-4L}),
                curve(100000.5, {1.0L, -0.01L}), 0.2L, whole_range(99950, 100050), 100000.5));
  add(make_case("energies scaled by 1000", 2, curve(3, {1000.0L, 10.0L, 0.2L}),
                curve(3, {1000.0L, -12.0L, -0.1L}), 150.0L, whole_range(-50, 50), 3.0));
  return cases;
}

// The bare curve that is state 1: the upper one at the first sample.
const bare_curve& state1_of(const known_case& c) {
  const double h = c.h.front();
  return c.model.ea.derivative(h, 0) > c.model.eb.derivative(h, 0) ? c.model.ea : c.model.eb;
}
const bare_curve& state2_of(const known_case& c) {
  return &state1_of(c) == &c.model.ea ? c.model.eb : c.model.ea;
}

// The largest |E1| or |E2| of a case.
double e_scale_of(const known_case& c) {
  double scale = 0.0;
  for (double h : c.h) {
    scale = std::max(scale, static_cast<double>(std::fabs(c.model.upper(h))));
    scale = std::max(scale, static_cast<double>(std::fabs(c.model.lower(h))));
  }
  return scale;
}

class ModelKnownAnswer : public ::testing::TestWithParam<known_case> {};

TEST_P(ModelKnownAnswer, GivesTheCouplingTheCrossingAndTheBareStates) {
  const known_case& c = GetParam();
  const samples data = sample(c.model, c.h);
  const two_level_fit fit = fit_two_level_model(data.h, data.upper, data.lower, c.degree);
  const double g0 = static_cast<double>(c.model.g0);
  ASSERT_EQ(fit.sum_coefs.size(), static_cast<std::size_t>(c.degree) + 1);
  ASSERT_EQ(fit.difference_coefs.size(), static_cast<std::size_t>(c.degree) + 1);
  EXPECT_EQ(fit.npoints, static_cast<int>(c.h.size()));
  EXPECT_EQ(fit.h_first, c.h.front());

  EXPECT_NEAR(fit.g, g0, 1e-9 * g0);
  EXPECT_GE(fit.g_sigma, 0.0);
  EXPECT_LT(fit.g_sigma, 1e-9 * g0);
  EXPECT_NEAR(fit.difference_fit.rsquared, 1.0, 1e-12);
  // E1 + E2 = ea + eb is constant when the slopes and curvatures of the bare states cancel:
  // R-squared has nothing to explain then.
  bool constant_sum = c.model.ea.h0 == c.model.eb.h0;
  for (std::size_t k = 1; k < std::max(c.model.ea.a.size(), c.model.eb.a.size()); ++k) {
    const long double a = k < c.model.ea.a.size() ? c.model.ea.a[k] : 0.0L;
    const long double b = k < c.model.eb.a.size() ? c.model.eb.a[k] : 0.0L;
    if (a + b != 0.0L) constant_sum = false;
  }
  if (constant_sum) {
    EXPECT_TRUE(std::isnan(fit.sum_fit.rsquared)) << fit.sum_fit.rsquared;
  } else {
    EXPECT_NEAR(fit.sum_fit.rsquared, 1.0, 1e-12);
  }
  EXPECT_LT(fit.sum_fit.rms_residual, 1e-14 * 4 * e_scale_of(c));
  EXPECT_LT(fit.difference_fit.rms_residual, 1e-14 * 4 * e_scale_of(c));

  // Scales of the tolerances: the largest |e|, |e'| and |e''| over the samples, and the range.
  const auto [lo, hi] = std::minmax_element(c.h.begin(), c.h.end());
  const double h_half = (*hi - *lo) / 2;
  double e_scale = 0, slope_scale = 0, curvature_scale = 0;
  for (double h : c.h) {
    for (const bare_curve* e : {&c.model.ea, &c.model.eb}) {
      e_scale = std::max(e_scale, static_cast<double>(std::fabs(e->derivative(h, 0))));
      slope_scale = std::max(slope_scale, static_cast<double>(std::fabs(e->derivative(h, 1))));
      curvature_scale =
          std::max(curvature_scale, static_cast<double>(std::fabs(e->derivative(h, 2))));
    }
  }
  slope_scale = std::max(slope_scale, e_scale / h_half);
  curvature_scale = std::max(curvature_scale, e_scale / (h_half * h_half));

  const bare_curve& one = state1_of(c);
  const bare_curve& two = state2_of(c);
  for (std::size_t i = 0; i < c.h.size(); ++i) {
    const double h = c.h[i];
    SCOPED_TRACE("h = " + std::to_string(h));
    const model_point p = evaluate_two_level_model(fit, h);
    EXPECT_EQ(p.h, h);
    EXPECT_NEAR(p.state1.eigenvalue, data.upper[i], 1e-12 * e_scale);
    EXPECT_NEAR(p.state2.eigenvalue, data.lower[i], 1e-12 * e_scale);
    const std::pair<const model_state*, const bare_curve*> states[] = {{&p.state1, &one},
                                                                       {&p.state2, &two}};
    for (const auto& [state, truth] : states) {
      EXPECT_NEAR(state->bare, static_cast<double>(truth->derivative(h, 0)), 1e-10 * e_scale);
      EXPECT_NEAR(state->slope, static_cast<double>(truth->derivative(h, 1)), 1e-9 * slope_scale);
      EXPECT_NEAR(state->curvature, static_cast<double>(truth->derivative(h, 2)),
                  1e-9 * curvature_scale);
      EXPECT_LT(state->bare_sigma, 1e-10 * e_scale);
      EXPECT_LT(state->curvature_sigma, 1e-9 * curvature_scale);
    }
  }

  if (std::isnan(c.h_cross)) {
    EXPECT_FALSE(fit.crosses_in_range);
    EXPECT_EQ(fit.crossings, 0);
    EXPECT_TRUE(std::isnan(fit.h_cross));
    ASSERT_EQ(fit.warnings.size(), 1u);
    EXPECT_NE(fit.warnings[0].find("is an extrapolation"), std::string::npos) << fit.warnings[0];
    EXPECT_NE(error_of([&] { two_level_model_at_crossing(fit); }).find("do not cross"),
              std::string::npos);
    return;
  }
  ASSERT_TRUE(fit.crosses_in_range);
  EXPECT_EQ(fit.crossings, 1);
  EXPECT_TRUE(fit.gap_narrows_in_range);
  EXPECT_TRUE(fit.warnings.empty()) << fit.warnings.front();
  EXPECT_NEAR(fit.h_cross, c.h_cross, 1e-9 * h_half);
  EXPECT_LT(fit.h_cross_sigma, 1e-9 * h_half);
  const model_point at = two_level_model_at_crossing(fit);
  EXPECT_EQ(at.h, fit.h_cross);
  const double e_cross = static_cast<double>(one.derivative(c.h_cross, 0));
  EXPECT_NEAR(at.state1.bare, e_cross, 1e-10 * e_scale);
  EXPECT_NEAR(at.state2.bare, e_cross, 1e-10 * e_scale);
  EXPECT_NEAR(at.state1.eigenvalue, e_cross + g0, 1e-10 * e_scale);
  EXPECT_NEAR(at.state2.eigenvalue, e_cross - g0, 1e-10 * e_scale);
  EXPECT_NEAR(at.state1.slope, static_cast<double>(one.derivative(c.h_cross, 1)),
              1e-9 * slope_scale);
  EXPECT_NEAR(at.state2.slope, static_cast<double>(two.derivative(c.h_cross, 1)),
              1e-9 * slope_scale);
  EXPECT_NEAR(at.state1.curvature, static_cast<double>(one.derivative(c.h_cross, 2)),
              1e-9 * curvature_scale);
  EXPECT_NEAR(at.state2.curvature, static_cast<double>(two.derivative(c.h_cross, 2)),
              1e-9 * curvature_scale);
  EXPECT_LT(at.state1.curvature_sigma, 1e-9 * curvature_scale);
  EXPECT_LT(at.state2.curvature_sigma, 1e-9 * curvature_scale);
}

INSTANTIATE_TEST_SUITE_P(ModelCases, ModelKnownAnswer, ::testing::ValuesIn(known_cases()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// The bundled example, read from its files: two lines crossing at h = -0.5 coupled by 0.2.
// Its only noise is the rounding of its numbers, so the curvatures must vanish within a few of
// their (tiny) sigmas as well as against the scale of the curves.
TEST(ModelExample, GivesTheCouplingAndStraightBareStates) {
  samples data;
  std::ifstream upper(ANTICROSSING_SOURCE_DIR "/examples/two-level/eigenvalue1.dat");
  std::ifstream lower(ANTICROSSING_SOURCE_DIR "/examples/two-level/eigenvalue2.dat");
  double h1, e1, h2, e2;
  while (upper >> h1 >> e1 && lower >> h2 >> e2) {
    data.h.push_back(h1);
    data.upper.push_back(e1);
    data.lower.push_back(e2);
  }
  ASSERT_EQ(data.h.size(), 101u);
  for (int degree : {2, 4, 6}) {
    SCOPED_TRACE("degree " + std::to_string(degree));
    const two_level_fit fit = fit_two_level_model(data.h, data.upper, data.lower, degree);
    EXPECT_NEAR(fit.g, 0.2, 1e-9 * 0.2);
    ASSERT_TRUE(fit.crosses_in_range);
    EXPECT_NEAR(fit.h_cross, -0.5, 1e-9 * 50);
    // E1 + E2 = 2 at every h: nothing for R-squared to explain.
    EXPECT_TRUE(std::isnan(fit.sum_fit.rsquared));
    EXPECT_NEAR(fit.difference_fit.rsquared, 1.0, 1e-12);
    EXPECT_TRUE(fit.warnings.empty());
    const model_point at = two_level_model_at_crossing(fit);
    // State 1 is the upper bare state at h = -50: e2 = 0.995 - 0.01 h.
    EXPECT_NEAR(at.state1.slope, -0.01, 1e-12);
    EXPECT_NEAR(at.state2.slope, 0.01, 1e-12);
    EXPECT_NEAR(at.state1.bare, 1.0, 1e-12);
    for (const model_state* state : {&at.state1, &at.state2}) {
      EXPECT_LE(std::fabs(state->curvature), 3 * state->curvature_sigma);
      EXPECT_LT(std::fabs(state->curvature), 1e-9 * 1.5 / (50.0 * 50.0));
    }
    const model_point first = evaluate_two_level_model(fit, -50);
    EXPECT_NEAR(first.state1.bare, 1.495, 1e-12);
    EXPECT_NEAR(first.state2.bare, 0.505, 1e-12);
  }
}

// Energies multiplied by 1000 give a coupling and bare states 1000 times larger, the same up
// to the rounding of the products: the nonlinear fit works on the gap divided by a power of
// two, so its path does not depend on the units.
TEST(ModelUnits, EnergiesScaledByAThousandScaleTheResults) {
  two_level model;
  model.ea = curve(3, {1.0L, 0.01L, 2.0e-4L});
  model.eb = curve(3, {1.0L, -0.012L, -1.0e-4L});
  model.g0 = 0.15L;
  const samples data = sample(model, whole_range(-50, 50));
  samples scaled = data;
  for (double& e : scaled.upper) e *= 1000.0;
  for (double& e : scaled.lower) e *= 1000.0;
  const two_level_fit fit = fit_two_level_model(data.h, data.upper, data.lower, 2);
  const two_level_fit big = fit_two_level_model(scaled.h, scaled.upper, scaled.lower, 2);
  EXPECT_NEAR(big.g / 1000.0, fit.g, 1e-13 * fit.g);
  EXPECT_NEAR(big.h_cross, fit.h_cross, 1e-12);
  EXPECT_EQ(big.iterations, fit.iterations);
  for (double h : {-50.0, -3.0, 3.0, 41.0}) {
    const model_point p = evaluate_two_level_model(fit, h);
    const model_point q = evaluate_two_level_model(big, h);
    EXPECT_NEAR(q.state1.curvature / 1000.0, p.state1.curvature, 1e-12 * 4.0e-4);
    EXPECT_NEAR(q.state2.slope / 1000.0, p.state2.slope, 1e-12 * 0.03);
  }
}

using test_support::gaussian_noise;

samples noisy(const samples& exact, double sigma, gaussian_noise& rng) {
  samples s = exact;
  for (double& e : s.upper) e += sigma * rng.next();
  for (double& e : s.lower) e += sigma * rng.next();
  return s;
}

// Solves the square system a x = b (row-major rows) by Gauss-Jordan with partial pivoting in
// long double and returns x; also returns a^-1 in `inverse`.
std::vector<long double> solve(std::vector<std::vector<long double>> a,
                               std::vector<long double> b,
                               std::vector<std::vector<long double>>* inverse = nullptr) {
  const std::size_t m = b.size();
  for (std::size_t r = 0; r < m; ++r) {
    a[r].resize(2 * m + 1, 0.0L);
    a[r][m + r] = 1.0L;
    a[r][2 * m] = b[r];
  }
  for (std::size_t col = 0; col < m; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < m; ++r) {
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    }
    std::swap(a[col], a[pivot]);
    const long double d = a[col][col];
    for (long double& v : a[col]) v /= d;
    for (std::size_t r = 0; r < m; ++r) {
      if (r == col) continue;
      const long double factor = a[r][col];
      for (std::size_t c = 0; c <= 2 * m; ++c) a[r][c] -= factor * a[col][c];
    }
  }
  std::vector<long double> x(m);
  for (std::size_t r = 0; r < m; ++r) x[r] = a[r][2 * m];
  if (inverse != nullptr) {
    inverse->assign(m, std::vector<long double>(m));
    for (std::size_t r = 0; r < m; ++r) {
      for (std::size_t c = 0; c < m; ++c) (*inverse)[r][c] = a[r][m + c];
    }
  }
  return x;
}

// The least-squares fit of the whole model to both curves at once, independently of the
// program: parameters (s's coefficients a, q's coefficients b, g), the 2n residuals
// E1 - (s + R)/2 and E2 - (s - R)/2 with R = sqrt(q^2 + 4 g^2), Gauss-Newton in long double
// from a given start.
struct joint_fit {
  std::vector<long double> parameters;
  std::vector<std::vector<long double>> normal_matrix;  // J^T J at the end
  std::vector<long double> gradient_cosines;  // |(J^T r)_k| / (|J_k| |r|) at the end
};

joint_fit fit_whole_model(const samples& data, double h_mid, double h_half, int degree,
                          std::vector<long double> theta) {
  const std::size_t nc = static_cast<std::size_t>(degree) + 1;
  const std::size_t np = 2 * nc + 1;
  joint_fit result;
  for (int iteration = 0; iteration <= 30; ++iteration) {
    std::vector<std::vector<long double>> jtj(np, std::vector<long double>(np, 0.0L));
    std::vector<long double> jtr(np, 0.0L), column_norm(np, 0.0L);
    long double rr = 0.0L;
    for (std::size_t i = 0; i < data.h.size(); ++i) {
      const long double x = (data.h[i] - static_cast<long double>(h_mid)) / h_half;
      long double s = 0, q = 0;
      std::vector<long double> p(nc);
      for (std::size_t k = 0; k < nc; ++k) {
        p[k] = std::pow(x, static_cast<long double>(k));
        s += theta[k] * p[k];
        q += theta[nc + k] * p[k];
      }
      const long double g = theta[2 * nc];
      const long double r = std::sqrt(q * q + 4 * g * g);
      for (int branch = 0; branch < 2; ++branch) {
        const long double sign = branch == 0 ? 1.0L : -1.0L;
        const long double e = branch == 0 ? data.upper[i] : data.lower[i];
        const long double residual = e - (s + sign * r) / 2;
        std::vector<long double> j(np);
        for (std::size_t k = 0; k < nc; ++k) {
          j[k] = p[k] / 2;
          j[nc + k] = sign * q * p[k] / (2 * r);
        }
        j[2 * nc] = sign * 2 * g / r;
        for (std::size_t a = 0; a < np; ++a) {
          jtr[a] += j[a] * residual;
          column_norm[a] += j[a] * j[a];
          for (std::size_t b = 0; b < np; ++b) jtj[a][b] += j[a] * j[b];
        }
        rr += residual * residual;
      }
    }
    if (iteration == 30) {
      result.normal_matrix = jtj;
      for (std::size_t a = 0; a < np; ++a) {
        result.gradient_cosines.push_back(std::fabs(jtr[a]) /
                                          std::sqrt(column_norm[a] * rr));
      }
      break;
    }
    const std::vector<long double> step = solve(jtj, jtr);
    for (std::size_t a = 0; a < np; ++a) theta[a] += step[a];
  }
  result.parameters = theta;
  return result;
}

// The sum and difference fits together are the least-squares fit of the whole model: the
// independent joint fit, started away from the answer, comes to the same parameters (within
// 1e-4 of their standard errors: the difference fit stops when its next step would be shorter
// than 1e-5 of them), its gradient vanishes there, and its J^T J has no block between s and
// (q, g), so that the covariances of the two fits are the blocks of the joint covariance, each
// scaled by its own residual variance (which estimates 2 sigma^2 in both).
TEST(ModelLeastSquares, SumAndDifferenceFitsAreTheFitOfTheWholeModel) {
  two_level model;
  model.ea = curve(4, {1.0L, 0.012L, 1.5e-4L, 1.0e-6L});
  model.eb = curve(4, {1.0L, -0.01L, -1.0e-4L});
  model.g0 = 0.12L;
  gaussian_noise rng(771u);
  for (int degree : {2, 3}) {
    SCOPED_TRACE("degree " + std::to_string(degree));
    const samples data = noisy(sample(model, whole_range(-40, 60)), 2.0e-3, rng);
    const two_level_fit fit = fit_two_level_model(data.h, data.upper, data.lower, degree);
    const std::size_t nc = static_cast<std::size_t>(degree) + 1;
    const std::size_t np = 2 * nc + 1;
    std::vector<long double> start;
    for (double a : fit.sum_coefs) start.push_back(a * 1.05L + 0.01L);
    for (double b : fit.difference_coefs) start.push_back(b * 0.95L - 0.01L);
    start.push_back(fit.g * 1.1L);
    const joint_fit joint = fit_whole_model(data, fit.h_mid, fit.h_half, degree, start);

    // The joint fit may come out with q of the other sign: only q^2 enters.
    const long double q_sign =
        joint.parameters[nc] * static_cast<long double>(fit.difference_coefs[0]) < 0 ? -1 : 1;
    for (std::size_t k = 0; k < nc; ++k) {
      const double sigma_a = std::sqrt(fit.sum_covariance[k * nc + k]);
      const double sigma_b = std::sqrt(fit.difference_covariance[k * (nc + 1) + k]);
      EXPECT_NEAR(fit.sum_coefs[k], static_cast<double>(joint.parameters[k]), 1e-6 * sigma_a)
          << "a_" << k;
      EXPECT_NEAR(fit.difference_coefs[k], static_cast<double>(q_sign * joint.parameters[nc + k]),
                  1e-4 * sigma_b)
          << "b_" << k;
    }
    EXPECT_NEAR(fit.g, static_cast<double>(std::fabs(joint.parameters[2 * nc])),
                1e-4 * fit.g_sigma);
    for (std::size_t a = 0; a < np; ++a) EXPECT_LT(joint.gradient_cosines[a], 1e-12) << a;

    // No coupling between the blocks of J^T J, and the covariances as its inverse's blocks.
    for (std::size_t a = 0; a < nc; ++a) {
      for (std::size_t b = nc; b < np; ++b) {
        EXPECT_LT(std::fabs(joint.normal_matrix[a][b]),
                  1e-15 * std::sqrt(joint.normal_matrix[a][a] * joint.normal_matrix[b][b]));
      }
    }
    std::vector<std::vector<long double>> inverse;
    solve(joint.normal_matrix, std::vector<long double>(np, 0.0L), &inverse);
    for (std::size_t i = 0; i < nc; ++i) {
      for (std::size_t j = 0; j < nc; ++j) {
        const double expected =
            static_cast<double>(fit.sum_fit.residual_variance / 2 * inverse[i][j]);
        EXPECT_NEAR(fit.sum_covariance[j * nc + i], expected,
                    1e-6 * std::sqrt(fit.sum_covariance[i * nc + i] *
                                     fit.sum_covariance[j * nc + j]));
      }
    }
    for (std::size_t i = 0; i <= nc; ++i) {
      for (std::size_t j = 0; j <= nc; ++j) {
        // q's sign flips the sign of the covariance between q's coefficients and g.
        const long double sign = (i == nc) != (j == nc) ? q_sign : 1.0L;
        const double expected = static_cast<double>(
            fit.difference_fit.residual_variance / 2 * sign * inverse[nc + i][nc + j]);
        EXPECT_NEAR(fit.difference_covariance[j * (nc + 1) + i], expected,
                    1e-5 * std::sqrt(fit.difference_covariance[i * (nc + 2)] *
                                     fit.difference_covariance[j * (nc + 2)]))
            << i << ", " << j;
      }
    }
  }
}

struct noise_case {
  const char* name;
  int degree;
  two_level model;
  std::vector<double> h;
  double noise;
  double h_fixed;  // where the bare states are checked
  double h_near;   // near the crossing, where the eigenvalues depend on q and g alike
};

void PrintTo(const noise_case& c, std::ostream* os) { *os << c.name; }

std::vector<noise_case> noise_cases() {
  std::vector<noise_case> cases;
  noise_case example;
  example.name = "the bundled example, degree 2";
  example.degree = 2;
  example.model.ea = curve(0, {1.005L, 0.01L});
  example.model.eb = curve(0, {0.995L, -0.01L});
  example.model.g0 = 0.2L;
  example.h = whole_range(-50, 50);
  example.noise = 2.0e-3;
  example.h_fixed = 20.0;
  example.h_near = 4.0;
  cases.push_back(example);
  // With few samples the residual variances must divide by n minus the parameters, 9 and 8
  // here: one less would show as 11 % in the variance.
  noise_case few = example;
  few.name = "the bundled example on 12 samples, degree 2";
  few.h = whole_range(-50, 49, 9);
  few.h_fixed = 22.0;
  few.h_near = 4.0;
  cases.push_back(few);
  // Bare states curved alike and close in slope: h_c is uncertain, and the slopes at h_c move
  // with it.
  noise_case curved;
  curved.name = "curved bare states with close slopes, degree 3";
  curved.degree = 3;
  curved.model.ea = curve(5, {1.0L, 0.004L, 4.0e-4L, 2.0e-6L});
  curved.model.eb = curve(5, {1.0L, -0.004L, 4.0e-4L});
  curved.model.g0 = 0.1L;
  curved.h = whole_range(-45, 55);
  curved.noise = 1.0e-3;
  curved.h_fixed = 20.0;
  curved.h_near = 10.0;
  cases.push_back(curved);
  return cases;
}

class ModelNoise : public ::testing::TestWithParam<noise_case> {};

// The scatter of a quantity over repetitions with the same noise against the sigma the fit
// reports for it: the standard deviation of the repetitions over the root-mean-square
// reported sigma must be 1 within 10 % (2000 repetitions: a standard error of about 1.6 %).
void expect_sigma_matches_scatter(const std::vector<double>& values,
                                  const std::vector<double>& sigmas, double truth,
                                  const std::string& what) {
  const double n = static_cast<double>(values.size());
  const double mean = std::accumulate(values.begin(), values.end(), 0.0) / n;
  double scatter = 0, reported = 0;
  for (double v : values) scatter += (v - mean) * (v - mean);
  for (double s : sigmas) reported += s * s;
  scatter = std::sqrt(scatter / (n - 1));
  reported = std::sqrt(reported / n);
  EXPECT_NEAR(scatter / reported, 1.0, 0.10) << what << ": scatter " << scatter << ", reported "
                                             << reported;
  // And no bias beyond what the nonlinearity of the model can give: 4 standard errors.
  EXPECT_NEAR(mean, truth, 4 * reported / std::sqrt(n)) << what;
}

TEST_P(ModelNoise, ReportedSigmasMatchTheScatterOfRepetitions) {
  const noise_case& c = GetParam();
  const int repetitions = 2000;
  const samples exact = sample(c.model, c.h);
  const two_level_fit reference = fit_two_level_model(exact.h, exact.upper, exact.lower, c.degree);
  ASSERT_TRUE(reference.crosses_in_range);
  const model_point truth_fixed = evaluate_two_level_model(reference, c.h_fixed);
  const model_point truth_near = evaluate_two_level_model(reference, c.h_near);
  const model_point truth_cross = two_level_model_at_crossing(reference);

  gaussian_noise rng(20240611u);
  std::vector<double> g, g_sigma, hc, hc_sigma, slope_c, slope_c_sigma, fixed_sigma_at_c;
  std::vector<double> curvature, curvature_sigma, bare, bare_sigma, eigenvalue, eigenvalue_sigma;
  std::vector<double> variance_sum, variance_diff;
  for (int r = 0; r < repetitions; ++r) {
    const samples data = noisy(exact, c.noise, rng);
    const two_level_fit fit = fit_two_level_model(data.h, data.upper, data.lower, c.degree);
    ASSERT_TRUE(fit.crosses_in_range) << "repetition " << r;
    g.push_back(fit.g);
    g_sigma.push_back(fit.g_sigma);
    hc.push_back(fit.h_cross);
    hc_sigma.push_back(fit.h_cross_sigma);
    const model_point at = two_level_model_at_crossing(fit);
    slope_c.push_back(at.state1.slope);
    slope_c_sigma.push_back(at.state1.slope_sigma);
    fixed_sigma_at_c.push_back(evaluate_two_level_model(fit, fit.h_cross).state1.slope_sigma);
    const model_point p = evaluate_two_level_model(fit, c.h_fixed);
    curvature.push_back(p.state2.curvature);
    curvature_sigma.push_back(p.state2.curvature_sigma);
    bare.push_back(p.state1.bare);
    bare_sigma.push_back(p.state1.bare_sigma);
    const model_point near = evaluate_two_level_model(fit, c.h_near);
    eigenvalue.push_back(near.state1.eigenvalue);
    eigenvalue_sigma.push_back(near.state1.eigenvalue_sigma);
    variance_sum.push_back(fit.sum_fit.residual_variance);
    variance_diff.push_back(fit.difference_fit.residual_variance);
  }
  expect_sigma_matches_scatter(g, g_sigma, static_cast<double>(c.model.g0), "g");
  expect_sigma_matches_scatter(hc, hc_sigma, reference.h_cross, "h_c");
  expect_sigma_matches_scatter(slope_c, slope_c_sigma, truth_cross.state1.slope,
                               "slope of state 1 at h_c");
  expect_sigma_matches_scatter(curvature, curvature_sigma, truth_fixed.state2.curvature,
                               "curvature of state 2 at h = " + std::to_string(c.h_fixed));
  expect_sigma_matches_scatter(bare, bare_sigma, truth_fixed.state1.bare,
                               "bare state 1 at h = " + std::to_string(c.h_fixed));
  expect_sigma_matches_scatter(eigenvalue, eigenvalue_sigma, truth_near.state1.eigenvalue,
                               "eigenvalue 1 at h = " + std::to_string(c.h_near));
  // Sum and difference each carry noise of variance 2 sigma^2: the mean residual variance
  // within 4 of its standard errors, sqrt(2 / (n - p)) / sqrt(repetitions) relative.
  const auto mean = [](const std::vector<double>& v) {
    return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
  };
  const double n = static_cast<double>(c.h.size());
  const double p = c.degree + 1.0;
  EXPECT_NEAR(mean(variance_sum) / (2 * c.noise * c.noise), 1.0,
              4 * std::sqrt(2 / (n - p) / repetitions));
  EXPECT_NEAR(mean(variance_diff) / (2 * c.noise * c.noise), 1.0,
              4 * std::sqrt(2 / (n - p - 1) / repetitions));
  if (c.degree == 3) {
    // Here the slope at h_c moves mostly with h_c: the sigma at a fixed h would fall far short.
    double fixed = 0, full = 0;
    for (std::size_t i = 0; i < g.size(); ++i) {
      fixed += fixed_sigma_at_c[i] * fixed_sigma_at_c[i];
      full += slope_c_sigma[i] * slope_c_sigma[i];
    }
    EXPECT_LT(std::sqrt(fixed / full), 0.5);
  }
}

INSTANTIATE_TEST_SUITE_P(ModelCases, ModelNoise, ::testing::ValuesIn(noise_cases()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

samples of_model(std::initializer_list<long double> a, std::initializer_list<long double> b,
                 long double g0, const std::vector<double>& h) {
  two_level model;
  model.ea = curve(0, a);
  model.eb = curve(0, b);
  model.g0 = g0;
  return sample(model, h);
}

TEST(ModelWarnings, GapThatNeverNarrowsMakesGAnExtrapolation) {
  // The bare lines would cross at h = 70, beyond the last sample.
  const samples data = of_model({0.3L, 0.01L}, {1.7L, -0.01L}, 0.2L, whole_range(-50, 50));
  const two_level_fit fit = fit_two_level_model(data.h, data.upper, data.lower, 2);
  EXPECT_FALSE(fit.crosses_in_range);
  EXPECT_FALSE(fit.gap_narrows_in_range);
  EXPECT_EQ(fit.h_smallest_gap, 50.0);
  ASSERT_EQ(fit.warnings.size(), 1u);
  EXPECT_EQ(fit.warnings[0],
            "the gap between the two curves never narrows inside the range of h: it is smallest "
            "at the end h = 50, so the bare states do not cross inside the range and g = " +
                free_number(fit.g) + " is an extrapolation; include a wider range of h");
  EXPECT_NEAR(fit.g, 0.2, 1e-9 * 0.2);
  EXPECT_TRUE(std::isnan(fit.h_cross));
  EXPECT_TRUE(std::isnan(fit.h_cross_sigma));
  EXPECT_EQ(error_of([&] { two_level_model_at_crossing(fit); }),
            "the bare states of the model do not cross inside the range of h from -50 to 50: "
            "there is no crossing to evaluate the model at");
}

TEST(ModelWarnings, GapThatNarrowsWithoutACrossing) {
  // e1 - e2 = 0.3 + 2e-4 h^2 never vanishes, but the gap is smallest at h = 0.
  const samples data =
      of_model({1.3L, 0.004L, 1.0e-4L}, {1.0L, 0.004L, -1.0e-4L}, 0.05L, whole_range(-50, 50));
  const two_level_fit fit = fit_two_level_model(data.h, data.upper, data.lower, 2);
  EXPECT_FALSE(fit.crosses_in_range);
  EXPECT_TRUE(fit.gap_narrows_in_range);
  EXPECT_NEAR(fit.h_smallest_gap, 0.0, 1e-9);
  EXPECT_NEAR(fit.g, 0.05, 1e-9 * 0.05);
  ASSERT_EQ(fit.warnings.size(), 1u);
  EXPECT_EQ(fit.warnings[0],
            "the bare states do not cross inside the range of h: the gap of the model is "
            "smallest at h = " + free_number(fit.h_smallest_gap) +
                ", where the bare states are still apart, so g = " + free_number(fit.g) +
                " is an extrapolation");
}

TEST(ModelWarnings, BareStatesCrossingTwice) {
  // e1 - e2 = 1e-4 (h^2 - 900): crossings at h = -30 and 30.
  const samples data =
      of_model({1.0L, 0.005L, 1.0e-4L}, {1.09L, 0.005L}, 0.05L, whole_range(-50, 50));
  const two_level_fit fit = fit_two_level_model(data.h, data.upper, data.lower, 2);
  EXPECT_NEAR(fit.g, 0.05, 1e-9 * 0.05);
  EXPECT_TRUE(fit.crosses_in_range);
  EXPECT_EQ(fit.crossings, 2);
  EXPECT_NEAR(std::fabs(fit.h_cross), 30.0, 1e-9 * 50);
  ASSERT_EQ(fit.warnings.size(), 1u);
  EXPECT_EQ(fit.warnings[0].find("the bare states cross 2 times inside the range of h: h_c = " +
                                 free_number(fit.h_cross) +
                                 " is the crossing nearest the smallest measured gap (sample "),
            0u)
      << fit.warnings[0];
  const model_point at = two_level_model_at_crossing(fit);
  EXPECT_NEAR(at.state1.bare, at.state2.bare, 1e-12);
  EXPECT_NEAR(at.state1.eigenvalue - at.state2.eigenvalue, 0.1, 1e-10);
}

TEST(ModelWarnings, UpperCurveBelowTheLowerOne) {
  samples data = of_model({1.005L, 0.01L}, {0.995L, -0.01L}, 0.2L, whole_range(-50, 50));
  for (std::size_t i : {9u, 10u, 11u}) std::swap(data.upper[i], data.lower[i]);
  const two_level_fit fit = fit_two_level_model(data.h, data.upper, data.lower, 2);
  ASSERT_FALSE(fit.warnings.empty());
  EXPECT_EQ(fit.warnings.back(),
            "eigenvalue1.dat lies below eigenvalue2.dat at 3 samples (the first is sample 10, "
            "h = -41): the model takes eigenvalue1.dat as the upper branch, so the fit is poor "
            "there");
}

TEST(ModelErrors, RefusesFitsItCannotMake) {
  const samples good = of_model({1.005L, 0.01L}, {0.995L, -0.01L}, 0.2L, whole_range(-5, 5));
  struct error_case {
    std::vector<double> h, upper, lower;
    int degree;
    std::string message;
  };
  // The good samples with sample i (from 0) replaced, and the message expected.
  const auto with = [&good](std::size_t i, double h, double upper, double lower,
                            std::string message) {
    error_case c{good.h, good.upper, good.lower, 2, std::move(message)};
    c.h[i] = h;
    c.upper[i] = upper;
    c.lower[i] = lower;
    return c;
  };
  std::vector<error_case> cases = {
      {good.h, good.upper, good.lower, 0,
       "PolynomialDegreeModel = 0 is out of range: the degree of the model fit must be from 1 "
       "to 10"},
      {good.h, good.upper, good.lower, 11,
       "PolynomialDegreeModel = 11 is out of range: the degree of the model fit must be from 1 "
       "to 10"},
      {{1, 2, 3, 4}, {2, 2, 2, 2}, {1, 1, 1, 1}, 2,
       "eigenvalue1.dat and eigenvalue2.dat hold 4 samples, too few for PolynomialDegreeModel "
       "= 2: the model fit needs at least 5 (the degree + 3)"},
      {{}, {}, {}, 1,
       "eigenvalue1.dat and eigenvalue2.dat hold 0 samples, too few for PolynomialDegreeModel "
       "= 1: the model fit needs at least 4 (the degree + 3)"},
      {{1, 2, 3}, {2, 2, 2}, {1, 1}, 1,
       "internal error: the model fit is given 3 values of h, 3 of eigenvalue1.dat and 2 of "
       "eigenvalue2.dat"},
      {{5, 5, 5, 5, 5}, {2, 2, 2, 2, 2}, {1, 1, 1, 1, 1}, 2,
       "eigenvalue1.dat: every sample has h = 5: the model fit needs at least 4 (the degree + 2) "
       "different values of h"},
      {{1, 2, 1, 2, 1, 2}, {2, 3, 2, 3, 2, 3}, {1, 1, 1, 1, 1, 1}, 1,
       "eigenvalue1.dat: only 2 different values of h, too few for PolynomialDegreeModel = 1: "
       "the model fit needs at least 3 (the degree + 2)"},
      {{-1.5e308, 1.5e308, 0, 1, 2}, {2, 2, 2, 2, 2}, {1, 1, 1, 1, 1}, 2,
       "eigenvalue1.dat: the range of h from -1.5e+308 to 1.5e+308 is too wide for the model "
       "fit"},
      {good.h, good.upper, good.upper, 2,
       "eigenvalue1.dat and eigenvalue2.dat hold the same eigenvalue at every sample: the model "
       "fit cannot separate the coupling from the bare states"},
  };
  cases.push_back(with(1, nan_value, good.upper[1], good.lower[1],
                       "eigenvalue1.dat: h = NaN at sample 2 is not finite"));
  cases.push_back(with(2, good.h[2], INFINITY, good.lower[2],
                       "eigenvalue1.dat: the eigenvalue Inf at sample 3 is not finite"));
  cases.push_back(with(0, good.h[0], good.upper[0], -INFINITY,
                       "eigenvalue2.dat: the eigenvalue -Inf at sample 1 is not finite"));
  cases.push_back(with(3, good.h[3], 1.5e308, -1.5e308,
                       "eigenvalue1.dat and eigenvalue2.dat: the sum or the difference of the "
                       "eigenvalues 1.5e+308 and -1.5e+308 at sample 4 overflows"));
  for (const error_case& e : cases) {
    EXPECT_EQ(error_of([&] { fit_two_level_model(e.h, e.upper, e.lower, e.degree); }),
              e.message);
  }
  EXPECT_EQ(error_of([] { check_model_degree(-3); }),
            "PolynomialDegreeModel = -3 is out of range: the degree of the model fit must be "
            "from 1 to 10");
  EXPECT_EQ(error_of([] { check_model_degree(1); }), "no error");
  EXPECT_EQ(error_of([] { check_model_degree(10); }), "no error");
}

TEST(ModelErrors, SaysWhenTheFitDoesNotConverge) {
  // Bare states crossing beyond the range take several iterations from the start.
  two_level model;
  model.ea = curve(-65, {2.0L, 0.02L, 1.0e-4L});
  model.eb = curve(-65, {2.0L, -0.01L});
  model.g0 = 0.3L;
  const samples data = sample(model, whole_range(-50, 50));
  const two_level_fit fit = fit_two_level_model(data.h, data.upper, data.lower, 2);
  ASSERT_GT(fit.iterations, 2);
  EXPECT_EQ(error_of([&] { fit_two_level_model(data.h, data.upper, data.lower, 2, 2); }),
            "eigenvalue1.dat and eigenvalue2.dat: the model fit (PolynomialDegreeModel = 2) did "
            "not converge in 2 iterations");
  EXPECT_EQ(error_of([&] { fit_two_level_model(data.h, data.upper, data.lower, 2, 1); }),
            "eigenvalue1.dat and eigenvalue2.dat: the model fit (PolynomialDegreeModel = 2) did "
            "not converge in 1 iteration");
  EXPECT_EQ(error_of([&] { fit_two_level_model(data.h, data.upper, data.lower, 2,
                                               fit.iterations); }),
            "no error");
}

}  // namespace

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

#include "report/run_error.h"
#include "test_support.h"

namespace {

using test_support::error_of;

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// A bare curve sum_k a_k (h - h0)^k with its exact derivatives, in long double.
struct bare_curve {
  double h0 = 0.0;
  std::vector<long double> a;

  long double derivative(long double h, int order) const {
    long double sum = 0.0L;
    for (std::size_t k = static_cast<std::size_t>(order); k < a.size(); ++k) {
      long double factor = 1.0L;
      for (int j = 0; j < order; ++j)
        factor *= static_cast<long double>(k - static_cast<std::size_t>(j));
      sum += factor * a[k] *
             std::pow(h - static_cast<long double>(h0), static_cast<long double>(k) - order);
    }
    return sum;
  }
};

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

}  // namespace

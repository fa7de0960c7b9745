// The bare states followed through their crossing: known answers from two-level models with g
// given, the setting's three values, the reported uncertainties against the scatter of noisy
// repetitions, the console lines, the refusal of files from different runs, and the bundled
// example through the built anticrossing.

#include "concavity/bare_states.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "concavity/concavity_fit.h"
#include "report/free_format.h"
#include "report/run_error.h"
#include "gaussian_noise.h"
#include "test_support.h"

namespace {

using test_support::error_of;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using test_support::gaussian_noise;

// A bare state a + b h + c h^2, with the concavity 2 c.
struct parabola {
  double a = 0, b = 0, c = 0;
  double at(double h) const { return a + b * h + c * h * h; }
  double concavity() const { return 2 * c; }
};

// A two-level model: bare states e1 and e2 coupled by g0, sampled at the whole h from h_first
// to h_last (either way round), with noise of sigma_e on each eigenvalue. The bare files are
// made as the run makes them with the coupling g: D = (E1 - E2)^2 - (4 g) g, the larger root
// sqrt(D)/2 + (E1 + E2)/2 to the first file, the smaller (E1 + E2)/2 - sqrt(D)/2 to the second,
// a sample with D < 0 left out of both; sigma_bare adds noise to each bare value afterwards.
struct two_level {
  parabola e1, e2;
  double g0 = 0.2;
  double g = 0.2;
  int h_first = -50;
  int h_last = 50;
  double sigma_e = 0;
  double sigma_bare = 0;

  // The bare state that is the upper one at the first sample: bare state 1.
  const parabola& state1() const { return e1.at(h_first) > e2.at(h_first) ? e1 : e2; }
  const parabola& state2() const { return e1.at(h_first) > e2.at(h_first) ? e2 : e1; }

  std::pair<bare_file_curve, bare_file_curve> bare_files(gaussian_noise& noise) const {
    bare_file_curve upper{"eigenvalue1-bare.dat", {}, {}};
    bare_file_curve lower{"eigenvalue2-bare.dat", {}, {}};
    const int step = h_last >= h_first ? 1 : -1;
    for (int k = h_first;; k += step) {
      const double h = k;
      const double a = e1.at(h), b = e2.at(h);
      const double mean = (a + b) / 2;
      const double half = std::sqrt(std::pow((a - b) / 2, 2) + g0 * g0);
      const double big = mean + half + sigma_e * noise.next();
      const double small = mean - half + sigma_e * noise.next();
      const double d = (big - small) * (big - small) - (4.0 * g) * g;
      if (d >= 0.0) {
        upper.h.push_back(h);
        lower.h.push_back(h);
        upper.value.push_back(std::sqrt(d) / 2.0 + (big + small) / 2.0 + sigma_bare * noise.next());
        lower.value.push_back((big + small) / 2.0 - std::sqrt(d) / 2.0 + sigma_bare * noise.next());
      }
      if (k == h_last) break;
    }
    return {upper, lower};
  }

  std::pair<bare_file_curve, bare_file_curve> bare_files(std::uint64_t seed = 1) const {
    gaussian_noise noise(seed);
    return bare_files(noise);
  }
};

two_level lines(double a1, double b1, double a2, double b2) {
  two_level m;
  m.e1 = {a1, b1, 0};
  m.e2 = {a2, b2, 0};
  return m;
}

// The bundled example: e1 = 1.005 + 0.01 h and e2 = 0.995 - 0.01 h cross at h = -0.5.
two_level bundled_example() { return lines(1.005, 0.01, 0.995, -0.01); }

// Bare curvatures 2.0e-5 and -1.0e-5 per step^2 on the lines of the bundled example.
two_level curved_crossing() {
  two_level m = bundled_example();
  m.e1.c = 1.0e-5;
  m.e2.c = -0.5e-5;
  return m;
}

// Two parabolas 0.325 to 1.825 apart over the range.
two_level parabolas_apart() {
  two_level m;
  m.e1 = {1.5, 0.01, 1.0e-5};
  m.e2 = {0.5, -0.005, -2.0e-5};
  return m;
}

// The root of e1 - e2 = a + b h + c h^2 nearest h = 0: a / q with q = -(b + sign(b) sqrt(b^2 -
// 4 a c)) / 2, which is -a / b for a straight difference.
double true_crossing(const two_level& m) {
  const double a = m.e1.a - m.e2.a, b = m.e1.b - m.e2.b, c = m.e1.c - m.e2.c;
  const double q = -(b + std::copysign(std::sqrt(b * b - 4 * a * c), b)) / 2;
  return a / q;
}

struct known_case {
  const char* name;
  two_level model;
  bare_reading reading;
  bare_curves_touch touch;
  double crossing;            // where the fitted states of the swap cross; NaN: not reported
  double crossing_tolerance;  // or three times the reported sigma of the crossing, if larger
  bool within_two_sigma;      // each concavity within 2 sigma of the truth
  double absolute;            // |concavity - truth| below this (0: not checked)
  double value_tolerance;     // each state's values against the true state (0: not checked)
  std::uint64_t seed = 1;
};

void PrintTo(const known_case& c, std::ostream* os) { *os << c.name; }

// Without noise and with g = g0 the bare values are the bare states to rounding, so each state
// must follow its true curve sample by sample and its concavity must be the truth to rounding
// (a kink left in would show as about 6e-4); with noise, each concavity must lie within two of
// its reported sigmas of the truth. The crossing of the fitted states is checked against the
// root of e1 - e2 where the states cross.
std::vector<known_case> known_cases() {
  std::vector<known_case> cases;
  const auto add = [&cases](const char* name, const two_level& m, bare_reading reading,
                            bare_curves_touch touch, double crossing, double crossing_tolerance,
                            bool within_two_sigma, double absolute, double value_tolerance,
                            std::uint64_t seed = 1) {
    cases.push_back({name, m, reading, touch, crossing, crossing_tolerance, within_two_sigma,
                     absolute, value_tolerance, seed});
  };
  const auto swapped = bare_reading::swapped;
  const auto standing = bare_reading::as_they_stand;
  {
    // The sample h = 0 has |E1 - E2| = 2 g0 and D = 0 exactly (g0 = 1/4).
    two_level m = lines(1, 0.01, 1, -0.01);
    m.g0 = m.g = 0.25;
    add("straight lines crossing at a sample, gap exactly zero", m, swapped,
        bare_curves_touch::zero_at_sample, 0, 1e-12, false, 1e-15, 1e-12);
  }
  {
    // D = 2e-17 at h = 0 instead of 0: a gap of 5e-9 from rounding alone, which shifts the
    // two values there by half of it.
    two_level m = lines(1, 0.01, 1, -0.01);
    m.g0 = m.g = 0.1;
    add("straight lines crossing at a sample, gap zero but for rounding", m, swapped,
        bare_curves_touch::zero_at_sample, 0, 1e-7, false, 1e-12, 1e-8);
  }
  {
    // D rounds to -1.1e-16 at h = 0, which is left out of both files.
    const two_level m = lines(1, 0.01, 1, -0.01);
    add("straight lines crossing at a sample left out by rounding", m, swapped,
        bare_curves_touch::across_left_out, 0, 1e-12, false, 1e-15, 1e-12);
  }
  add("straight lines crossing between samples (the bundled example, g given)", bundled_example(),
      swapped, bare_curves_touch::zero_between_samples, -0.5, 1e-12, true, 1e-15, 1e-12);
  add("curved states crossing (2.0e-5 and -1.0e-5 per step^2)", curved_crossing(), swapped,
      bare_curves_touch::zero_between_samples, true_crossing(curved_crossing()), 1e-12, true, 1e-15,
      1e-12);
  {
    two_level m = curved_crossing();
    m.sigma_e = 1.0e-6;
    add("curved states crossing, noise 1e-6 on the eigenvalues", m, swapped,
        bare_curves_touch::zero_between_samples, true_crossing(m), 0, true, 0, 0, 20240611u);
  }
  {
    two_level m = bundled_example();
    m.sigma_e = 1.0e-4;
    add("straight lines crossing, noise 1e-4 on the eigenvalues", m, swapped,
        bare_curves_touch::zero_between_samples, -0.5, 0, true, 0, 0, 7u);
  }
  {
    // The search of the bundled example finds g = 0.2015: the samples h = -2 .. 1 have no real
    // root, and the bare values next to them are pulled towards each other.
    two_level m = bundled_example();
    m.g = 0.2015;
    add("straight lines crossing over samples left out (g a little above g0)", m, swapped,
        bare_curves_touch::across_left_out, -0.5, 0.01, true, 0, 0);
  }
  add("straight lines crossing near the upper end (h = 45.5)", lines(0.545, 0.01, 1.455, -0.01),
      swapped, bare_curves_touch::zero_between_samples, 45.5, 1e-12, false, 1e-15, 1e-12);
  {
    // Listed from h = 50 down to -50: bare state 1 is the upper curve at h = 50, and only the
    // last two samples change files.
    two_level m = lines(1.485, 0.01, 0.515, -0.01);
    m.h_first = 50;
    m.h_last = -50;
    add("straight lines crossing near the far end, h decreasing (h = -48.5)", m, swapped,
        bare_curves_touch::zero_between_samples, -48.5, 1e-12, false, 1e-15, 1e-12);
  }
  add("parabolas apart", parabolas_apart(), standing, bare_curves_touch::apart, kNaN, 0, true,
      1e-15, 1e-12);
  {
    two_level m = parabolas_apart();
    m.sigma_e = 1.0e-6;
    add("parabolas apart, noise 1e-6 on the eigenvalues", m, standing, bare_curves_touch::apart,
        kNaN, 0, true, 0, 0, 99u);
  }
  {
    // A near miss: the gap falls to 0.05 at h = 0 with a rounded bottom, no kink.
    two_level m;
    m.e1 = {1.025, 0, 2.0e-4};
    m.e2 = {0.975, 0, -2.0e-4};
    add("parabolas 0.05 apart at their closest", m, standing, bare_curves_touch::apart, kNaN, 0,
        false, 1e-15, 1e-12);
  }
  {
    // Parabolas that touch at h = 0 with the same slope: each file holds one of them all along.
    // D rounds below zero at h = 0, which is left out; swapped there the states would cross
    // at h = 0, within the uncertainty of that swap.
    two_level m;
    m.e1 = {1.0, 0, 2.0e-4};
    m.e2 = {1.0, 0, -2.0e-4};
    add("parabolas touching without crossing", m, standing, bare_curves_touch::across_left_out, 0,
        1.0, false, 1e-15, 1e-12);
  }
  return cases;
}

class BareStatesKnownAnswer : public ::testing::TestWithParam<known_case> {};

TEST_P(BareStatesKnownAnswer, FollowsTheStatesAndMeasuresTheirConcavity) {
  const known_case& c = GetParam();
  const auto [upper, lower] = c.model.bare_files(c.seed);
  const bare_states s = follow_bare_states(upper, lower, 4, bare_states_cross::automatic);

  EXPECT_EQ(s.reading, c.reading);
  EXPECT_EQ(s.touch, c.touch);
  EXPECT_EQ(s.favoured, c.reading);
  EXPECT_TRUE(s.evidence_decides);
  if (std::isnan(c.crossing)) {
    EXPECT_TRUE(std::isnan(s.crossing_h)) << s.crossing_h;
  } else {
    // Within the tolerance, or within three of its sigmas where noise sets the scale.
    EXPECT_LE(std::fabs(s.crossing_h - c.crossing),
              std::max(c.crossing_tolerance, 3 * s.crossing_sigma))
        << s.crossing_h << " +/- " << s.crossing_sigma;
  }

  // The states lie on the files' rows, in file order, and (without noise, with g = g0) on the
  // true bare states: state 1 the upper one at the first sample.
  ASSERT_EQ(s.state1.h, upper.h);
  ASSERT_EQ(s.state2.h, upper.h);
  ASSERT_EQ(s.state1.value.size(), upper.h.size());
  ASSERT_EQ(s.state2.value.size(), upper.h.size());
  if (c.value_tolerance > 0) {
    for (std::size_t i = 0; i < upper.h.size(); ++i) {
      EXPECT_NEAR(s.state1.value[i], c.model.state1().at(upper.h[i]), c.value_tolerance)
          << "h = " << upper.h[i];
      EXPECT_NEAR(s.state2.value[i], c.model.state2().at(upper.h[i]), c.value_tolerance)
          << "h = " << upper.h[i];
    }
  }
  // At every sample the two states are the two values of the files, in one order or the other.
  for (std::size_t i = 0; i < upper.h.size(); ++i) {
    const bool kept = s.state1.value[i] == upper.value[i] && s.state2.value[i] == lower.value[i];
    const bool exchanged =
        s.state1.value[i] == lower.value[i] && s.state2.value[i] == upper.value[i];
    EXPECT_TRUE(kept || exchanged) << "h = " << upper.h[i];
  }

  const double truth[] = {c.model.state1().concavity(), c.model.state2().concavity()};
  const concavity_fit* fits[] = {&s.fit1, &s.fit2};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE("bare state " + std::to_string(k + 1));
    const concavity_point p = evaluate_concavity(*fits[k], fits[k]->h_mid);
    if (c.within_two_sigma) {
      EXPECT_LE(std::fabs(p.concavity - truth[k]), 2 * p.sigma) << p.concavity;
    }
    if (c.absolute > 0) {
      EXPECT_NEAR(p.concavity, truth[k], c.absolute);
    }
    if (truth[k] == 0 && c.within_two_sigma) {
      EXPECT_EQ(concavity_verdict(p.concavity, p.sigma).rfind("not significant", 0), 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BareStatesCases, BareStatesKnownAnswer, ::testing::ValuesIn(known_cases()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// The files are not sorted: the rows of both, taken in another order, give the same reading
// and crossing, each state on its own rows, and bare state 1 is the upper curve at whichever
// row comes first (here h = 10, past the crossing, where e1 = 1.105 is the upper one).
TEST(BareStatesOrder, FollowsTheStatesInAnyOrderOfTheRows) {
  const two_level m = bundled_example();
  const auto [upper, lower] = m.bare_files();
  bare_file_curve upper_mixed{upper.file, {}, {}}, lower_mixed{lower.file, {}, {}};
  // Row i of the mixed files is row (37 i + 60) mod 101 of the ordered ones: h = 10 first.
  for (std::size_t i = 0; i < upper.h.size(); ++i) {
    const std::size_t row = (37 * i + 60) % upper.h.size();
    upper_mixed.h.push_back(upper.h[row]);
    upper_mixed.value.push_back(upper.value[row]);
    lower_mixed.h.push_back(lower.h[row]);
    lower_mixed.value.push_back(lower.value[row]);
  }
  ASSERT_EQ(upper_mixed.h.front(), 10);
  const bare_states s =
      follow_bare_states(upper_mixed, lower_mixed, 4, bare_states_cross::automatic);
  EXPECT_EQ(s.reading, bare_reading::swapped);
  EXPECT_EQ(s.touch, bare_curves_touch::zero_between_samples);
  EXPECT_NEAR(s.crossing_h, -0.5, 1e-12);
  EXPECT_EQ(s.swap_h_before, 0);
  EXPECT_EQ(s.swap_h_after, -1);
  EXPECT_EQ(s.samples_swapped, 50);
  ASSERT_EQ(s.state1.h, upper_mixed.h);
  for (std::size_t i = 0; i < upper_mixed.h.size(); ++i) {
    EXPECT_NEAR(s.state1.value[i], m.e1.at(upper_mixed.h[i]), 1e-12) << "h = " << upper_mixed.h[i];
    EXPECT_NEAR(s.state2.value[i], m.e2.at(upper_mixed.h[i]), 1e-12) << "h = " << upper_mixed.h[i];
  }
  for (const concavity_fit* fit : {&s.fit1, &s.fit2}) {
    EXPECT_NEAR(evaluate_concavity(*fit, fit->h_mid).concavity, 0.0, 1e-15);
  }
}

// --- the setting BareStatesCross ---------------------------------------------------------

// Straight lines 2e-6 apart in slope under noise 1e-3 on the bare values: the curves touch (their
// gap is noise), but no reading fits clearly better.
two_level hidden_crossing() {
  two_level m = lines(1.0000005, 1.0e-6, 0.9999995, -1.0e-6);
  m.sigma_bare = 1.0e-3;
  return m;
}

// Both readings are fitted and weighed whatever the setting; the setting only picks the one
// taken, and the states and fits are that reading's.
TEST(BareStatesSetting, TakesTheReadingItAsksForAndKeepsTheEvidence) {
  struct setting_case {
    const char* name;
    two_level model;
    bare_states_cross choice;
    bare_reading taken;
    bool evidence_decides;
    bare_reading favoured;
  };
  const auto swapped = bare_reading::swapped;
  const auto standing = bare_reading::as_they_stand;
  const std::vector<setting_case> cases = {
      {"crossing, auto", bundled_example(), bare_states_cross::automatic, swapped, true, swapped},
      {"crossing, yes", bundled_example(), bare_states_cross::yes, swapped, true, swapped},
      {"crossing, no", bundled_example(), bare_states_cross::no, standing, true, swapped},
      {"apart, auto", parabolas_apart(), bare_states_cross::automatic, standing, true, standing},
      {"apart, no", parabolas_apart(), bare_states_cross::no, standing, true, standing},
      // The curves touch there (their gap is noise), or `yes` would be refused.
      {"hidden crossing, auto", hidden_crossing(), bare_states_cross::automatic, standing, false,
       standing},
      {"hidden crossing, yes", hidden_crossing(), bare_states_cross::yes, swapped, false, standing},
      {"hidden crossing, no", hidden_crossing(), bare_states_cross::no, standing, false, standing},
  };
  for (const setting_case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [upper, lower] = c.model.bare_files(5u);
    const bare_states s = follow_bare_states(upper, lower, 4, c.choice);
    const bare_states automatic = follow_bare_states(upper, lower, 4, bare_states_cross::automatic);
    EXPECT_EQ(s.choice, c.choice);
    EXPECT_EQ(s.reading, c.taken);
    EXPECT_EQ(s.evidence_decides, c.evidence_decides) << s.aic_difference;
    EXPECT_EQ(s.favoured, c.favoured);
    // The evidence does not depend on the setting.
    EXPECT_EQ(s.aic_difference, automatic.aic_difference);
    EXPECT_EQ(s.as_they_stand.rss, automatic.as_they_stand.rss);
    EXPECT_EQ(s.swapped.rss, automatic.swapped.rss);
    EXPECT_EQ(s.touch, automatic.touch);
    // The states and fits are those of the reading taken.
    const bare_reading_fit& taken = c.taken == swapped ? s.swapped : s.as_they_stand;
    EXPECT_EQ(s.fit1.coefs, taken.state1.coefs);
    EXPECT_EQ(s.fit2.coefs, taken.state2.coefs);
    if (c.taken == standing) {
      EXPECT_EQ(s.state1.value, upper.value);
      EXPECT_EQ(s.state2.value, lower.value);
    } else {
      EXPECT_NE(s.state1.value, upper.value);
      EXPECT_EQ(fit_concavity(s.state1.h, s.state1.value, 4, "state 1").coefs, s.fit1.coefs);
      EXPECT_EQ(fit_concavity(s.state2.h, s.state2.value, 4, "state 2").coefs, s.fit2.coefs);
    }
  }
}

// The AIC difference is that of the formula, from the fits of the files themselves.
TEST(BareStatesSetting, WeighsTheReadingsByTheirAkaikeInformationCriterion) {
  for (const two_level& m : {bundled_example(), parabolas_apart(), hidden_crossing()}) {
    const auto [upper, lower] = m.bare_files(5u);
    const bare_states s = follow_bare_states(upper, lower, 4, bare_states_cross::automatic);
    const double n = 2.0 * static_cast<double>(upper.h.size());
    // As they stand: the fits of the files themselves, 10 coefficients; swapped: one more.
    const double rss_a = fit_concavity(upper.h, upper.value, 4, "1").rss +
                         fit_concavity(lower.h, lower.value, 4, "2").rss;
    EXPECT_EQ(s.as_they_stand.rss, rss_a);
    EXPECT_EQ(s.as_they_stand.parameters, 10);
    EXPECT_EQ(s.swapped.parameters, 11);
    EXPECT_NEAR(s.as_they_stand.aic, n * std::log(rss_a / n) + 20,
                1e-9 * std::fabs(s.as_they_stand.aic));
    const double difference = n * std::log(rss_a / s.swapped.rss) - 2;
    EXPECT_NEAR(s.aic_difference, difference, 1e-9 * std::fabs(difference));
    EXPECT_NEAR(s.aic_difference, s.as_they_stand.aic - s.swapped.aic,
                1e-9 * std::fabs(difference));
  }
}

TEST(BareStatesSetting, YesRefusesCurvesThatDoNotTouch) {
  const auto [upper, lower] = parabolas_apart().bare_files();
  // The smallest gap is at h = -50, the first sample; the noise level is the scatter of the
  // files about their own fits (they fit best as they stand), over 2n - 10 degrees of freedom.
  const double gap = upper.value[0] - lower.value[0];
  const double rss = fit_concavity(upper.h, upper.value, 4, "1").rss +
                     fit_concavity(lower.h, lower.value, 4, "2").rss;
  const double noise = std::sqrt(rss / (2.0 * static_cast<double>(upper.h.size()) - 10));
  EXPECT_EQ(error_of([&] { follow_bare_states(upper, lower, 4, bare_states_cross::yes); }),
            "BareStatesCross = yes, but eigenvalue1-bare.dat and eigenvalue2-bare.dat do not "
            "touch: their smallest gap, " +
                free_number(gap) + " at h = -50, stays clear of their noise level " +
                free_number(noise) +
                ", so swapping them would make each bare state jump by the gap; set "
                "BareStatesCross = auto or no");
}

TEST(BareStatesSetting, NamesItsValuesAsTheUserWritesThem) {
  EXPECT_STREQ(bare_states_cross_name(bare_states_cross::automatic), "auto");
  EXPECT_STREQ(bare_states_cross_name(bare_states_cross::yes), "yes");
  EXPECT_STREQ(bare_states_cross_name(bare_states_cross::no), "no");
}

// --- files that do not belong together -------------------------------------------------

TEST(BareStatesInput, RefusesFilesWithDifferentRowsOfH) {
  const std::vector<double> h = {1, 2, 3, 4, 5, 6, 7};
  const std::vector<double> v = {0.5, 0.4, 0.3, 0.2, 0.1, 0.0, -0.1};
  const auto curve = [](const char* file, std::vector<double> hs, std::vector<double> vs) {
    return bare_file_curve{file, std::move(hs), std::move(vs)};
  };
  struct mismatch_case {
    const char* name;
    bare_file_curve upper, lower;
    int degree;
    std::string message;
  };
  const std::string same_run = " (run anticrossing again to write both)";
  const std::vector<mismatch_case> cases = {
      {"an h that differs", curve("eigenvalue1-bare.dat", h, v),
       curve("eigenvalue2-bare.dat", {1, 2, 3.5, 4, 5, 6, 7}, v), 2,
       "eigenvalue1-bare.dat and eigenvalue2-bare.dat are not a pair: sample 3 has h = 3 in "
       "eigenvalue1-bare.dat but h = 3.5 in eigenvalue2-bare.dat" +
           same_run},
      {"the first file longer", curve("eigenvalue1-bare.dat", h, v),
       curve("eigenvalue2-bare.dat", {1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}), 2,
       "eigenvalue1-bare.dat and eigenvalue2-bare.dat are not a pair: eigenvalue1-bare.dat holds "
       "7 samples and eigenvalue2-bare.dat 5, so sample 6 (h = 6) is missing from "
       "eigenvalue2-bare.dat" +
           same_run},
      {"the second file longer, other names", curve("old/e1.dat", {1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}),
       curve("new/e2.dat", h, v), 2,
       "old/e1.dat and new/e2.dat are not a pair: old/e1.dat holds 5 samples and new/e2.dat 7, "
       "so sample 6 (h = 6) is missing from old/e1.dat" +
           same_run},
      {"a negative degree comes first", curve("eigenvalue1-bare.dat", h, v),
       curve("eigenvalue2-bare.dat", {1}, {0}), -1,
       "PolynomialDegreeConcavity = -1 is negative: the degree of the concavity fit must be 0 or "
       "more"},
      {"too few samples for the degree", curve("eigenvalue1-bare.dat", {1, 2, 3}, {0, 1, 0}),
       curve("eigenvalue2-bare.dat", {1, 2, 3}, {0, -1, 0}), 2,
       "eigenvalue1-bare.dat holds 3 samples, too few for PolynomialDegreeConcavity = 2: the "
       "concavity fit needs at least 4 (the degree + 2)"},
  };
  for (const mismatch_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bare_states_cross choice :
         {bare_states_cross::automatic, bare_states_cross::yes, bare_states_cross::no}) {
      EXPECT_EQ(error_of([&] { follow_bare_states(c.upper, c.lower, c.degree, choice); }),
                c.message);
    }
  }
}

// --- reported uncertainties and the decision under noise -------------------------------------

// Over many noisy copies of one pair of bare files, every copy must be read the same way (the
// decision must not flip on noise), and the scatter of each concavity and of the crossing must
// be what the fits report: the variance against the mean reported sigma^2, within 15 % (about
// three standard errors at 1000 repetitions), the mean within four standard errors of the
// truth, and the noise level against the sigma of the noise put on the bare values.
TEST(BareStatesNoise, ReportedSigmasMatchTheScatterOfRepetitions) {
  struct noise_case {
    const char* name;
    two_level model;
    bare_reading reading;
  };
  two_level crossing = curved_crossing();
  crossing.sigma_bare = 1.0e-4;
  two_level apart = parabolas_apart();
  apart.sigma_bare = 1.0e-3;
  two_level near_end = lines(0.545, 0.01, 1.455, -0.01);
  near_end.sigma_bare = 2.0e-3;
  const noise_case cases[] = {
      {"curved states crossing", crossing, bare_reading::swapped},
      {"straight lines crossing near the end", near_end, bare_reading::swapped},
      {"parabolas apart", apart, bare_reading::as_they_stand},
  };
  const int repetitions = 1000;
  for (const noise_case& c : cases) {
    SCOPED_TRACE(c.name);
    gaussian_noise noise(20240611u);
    const double truth[] = {c.model.state1().concavity(), c.model.state2().concavity()};
    double sum[2] = {0, 0}, sum_squares[2] = {0, 0}, sigma_squares[2] = {0, 0};
    double crossing_sum = 0, crossing_squares = 0, crossing_sigma_squares = 0, noise_sum = 0;
    int other_readings = 0;
    for (int r = 0; r < repetitions; ++r) {
      const auto [upper, lower] = c.model.bare_files(noise);
      const bare_states s = follow_bare_states(upper, lower, 4, bare_states_cross::automatic);
      if (s.reading != c.reading) ++other_readings;
      const concavity_fit* fits[] = {&s.fit1, &s.fit2};
      for (int k = 0; k < 2; ++k) {
        const concavity_point p = evaluate_concavity(*fits[k], fits[k]->h_mid);
        sum[k] += p.concavity - truth[k];
        sum_squares[k] += (p.concavity - truth[k]) * (p.concavity - truth[k]);
        sigma_squares[k] += p.sigma * p.sigma;
      }
      if (c.reading == bare_reading::swapped) {
        const double d = s.crossing_h - true_crossing(c.model);
        crossing_sum += d;
        crossing_squares += d * d;
        crossing_sigma_squares += s.crossing_sigma * s.crossing_sigma;
      }
      noise_sum += s.noise_level;
    }
    EXPECT_EQ(other_readings, 0);
    const double n = repetitions;
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE("bare state " + std::to_string(k + 1));
      const double mean = sum[k] / n;
      const double variance = sum_squares[k] / n - mean * mean;
      const double reported = sigma_squares[k] / n;
      EXPECT_NEAR(variance / reported, 1.0, 0.15);
      EXPECT_LT(std::fabs(mean), 4 * std::sqrt(reported / n)) << mean;
    }
    if (c.reading == bare_reading::swapped) {
      const double mean = crossing_sum / n;
      const double variance = crossing_squares / n - mean * mean;
      const double reported = crossing_sigma_squares / n;
      EXPECT_NEAR(variance / reported, 1.0, 0.15);
      EXPECT_LT(std::fabs(mean), 4 * std::sqrt(reported / n)) << mean;
    }
    EXPECT_NEAR(noise_sum / n / c.model.sigma_bare, 1.0, 0.02);
  }
}

// --- the console lines ---------------------------------------------------------------------

// A reading made by hand, with numbers that print short.
bare_states reading_by_hand() {
  bare_states s;
  s.file1 = "eigenvalue1-bare.dat";
  s.file2 = "eigenvalue2-bare.dat";
  s.choice = bare_states_cross::automatic;
  s.reading = bare_reading::swapped;
  s.touch = bare_curves_touch::zero_between_samples;
  s.smallest_gap = 0.01;
  s.smallest_gap_h = 0;
  s.noise_level = 2.5e-16;
  s.swap_h_before = -1;
  s.swap_h_after = 0;
  s.samples_swapped = 51;
  s.crossing_h = -0.5;
  s.crossing_sigma = 3.5e-15;
  s.as_they_stand.rss = 0.0625;
  s.swapped.rss = 1e-30;
  s.aic_difference = 12962.54;
  s.evidence_decides = true;
  s.favoured = bare_reading::swapped;
  return s;
}

const char* const kFirstLine = "   Bare states (BareStatesCross = ";
const char* const kSwappedTaken =
    "bare state 1 follows eigenvalue1-bare.dat to h = -1 and eigenvalue2-bare.dat from h = 0, "
    "bare state 2 the other way round";
const char* const kStandingTaken =
    "bare state 1 is eigenvalue1-bare.dat, bare state 2 is eigenvalue2-bare.dat";

TEST(BareStatesReport, SaysWhatTheGapShowsAndWhichReadingIsTaken) {
  struct report_case {
    const char* name;
    void (*change)(bare_states&);
    std::vector<std::string> lines;
  };
  const std::string first = kFirstLine;
  const std::string swapped = kSwappedTaken;
  const std::string standing = kStandingTaken;
  const std::string criterion = " (Akaike information criterion, beyond 10 decides)";
  const std::vector<report_case> cases = {
      {"a crossing between samples, taken on the evidence",
       [](bare_states&) {},
       {"",
        first + "auto): the curves touch: their gap falls to zero between h = -1 and h = 0 "
                "(smallest gap 0.01 at h = 0)",
        "   Crossing of the bare states at h = -0.5 +/- 3.5e-15 (root of the fitted signed gap), "
        "between the samples h = -1 and h = 0",
        "   Residual sums of squares: 0.0625 as they stand, 1e-30 swapped past the crossing; "
        "AIC(as they stand) - AIC(swapped) = 12962.5" +
            criterion,
        "   Reading taken: swapped past the crossing, on the evidence: " + swapped}},
      {"curves apart",
       [](bare_states& s) {
         s.touch = bare_curves_touch::apart;
         s.reading = s.favoured = bare_reading::as_they_stand;
         s.smallest_gap = 0.325;
         s.smallest_gap_h = -50;
         s.swap_h_before = -50;
         s.swap_h_after = -49;
         s.crossing_h = s.crossing_sigma = kNaN;
         s.as_they_stand.rss = 1.5e-29;
         s.swapped.rss = 0.125;
         s.aic_difference = -13034.25;
       },
       {"",
        first + "auto): the curves do not touch: their smallest gap, 0.325 at h = -50, stays "
                "clear of their noise level 2.5e-16",
        "   Residual sums of squares: 1.5e-29 as they stand, 0.125 swapped at the smallest gap; "
        "AIC(as they stand) - AIC(swapped) = -13034.2" +
            criterion,
        "   Reading taken: as they stand, since the curves do not touch: " + standing}},
      {"a gap within the noise, no deciding evidence",
       [](bare_states& s) {
         s.touch = bare_curves_touch::at_noise_level;
         s.reading = s.favoured = bare_reading::as_they_stand;
         s.evidence_decides = false;
         s.smallest_gap = 0.125;
         s.smallest_gap_h = 3;
         s.noise_level = 0.25;
         s.crossing_sigma = 12.5;
         s.aic_difference = -1.06;
       },
       {"",
        first + "auto): the curves touch: their smallest gap, 0.125 at h = 3, is within their "
                "noise level 0.25",
        "   Swapped, the bare states would cross at h = -0.5 +/- 12.5 (root of the fitted signed "
        "gap), between the samples h = -1 and h = 0",
        "   Residual sums of squares: 0.0625 as they stand, 1e-30 swapped past the crossing; "
        "AIC(as they stand) - AIC(swapped) = -1.1" +
            criterion,
        "   Reading taken: as they stand, since the evidence does not decide (BareStatesCross = "
        "yes or no chooses): " +
            standing}},
      {"samples left out, h decreasing, no against the evidence",
       [](bare_states& s) {
         s.choice = bare_states_cross::no;
         s.touch = bare_curves_touch::across_left_out;
         s.reading = bare_reading::as_they_stand;
         s.swap_h_before = 2;
         s.swap_h_after = -3;
         s.smallest_gap = 0.0095;
         s.smallest_gap_h = 2;
       },
       {"",
        first + "no): the curves touch: their gap falls into the samples left out between "
                "h = -3 and h = 2 and rises after them (smallest gap 0.0095 at h = 2)",
        "   Swapped, the bare states would cross at h = -0.5 +/- 3.5e-15 (root of the fitted "
        "signed gap), between the samples h = -3 and h = 2",
        "   Residual sums of squares: 0.0625 as they stand, 1e-30 swapped past the crossing; "
        "AIC(as they stand) - AIC(swapped) = 12962.5" +
            criterion,
        "   Reading taken: as they stand, as BareStatesCross = no asks, against the evidence: " +
            standing}},
      {"yes without a deciding evidence, no root of the fitted gap",
       [](bare_states& s) {
         s.choice = bare_states_cross::yes;
         s.touch = bare_curves_touch::at_noise_level;
         s.evidence_decides = false;
         s.favoured = bare_reading::as_they_stand;
         s.crossing_h = s.crossing_sigma = kNaN;
         s.aic_difference = 4;
       },
       {"",
        first + "yes): the curves touch: their smallest gap, 0.01 at h = 0, is within their noise "
                "level 2.5e-16",
        "   Crossing of the bare states between the samples h = -1 and h = 0 (the fitted signed "
        "gap has no root near them)",
        "   Residual sums of squares: 0.0625 as they stand, 1e-30 swapped past the crossing; "
        "AIC(as they stand) - AIC(swapped) = 4.0" +
            criterion,
        "   Reading taken: swapped past the crossing, as BareStatesCross = yes asks: " + swapped}},
      {"a zero gap at a sample and an exact swap",
       [](bare_states& s) {
         s.touch = bare_curves_touch::zero_at_sample;
         s.smallest_gap = 0;
         s.swapped.rss = 0;
         s.aic_difference = INFINITY;
       },
       {"",
        first + "auto): the curves touch: their gap falls to 0 at h = 0, zero to the rounding of "
                "the roots",
        "   Crossing of the bare states at h = -0.5 +/- 3.5e-15 (root of the fitted signed gap), "
        "between the samples h = -1 and h = 0",
        "   Residual sums of squares: 0.0625 as they stand, 0 swapped past the crossing; "
        "AIC(as they stand) - AIC(swapped) = Inf" +
            criterion,
        "   Reading taken: swapped past the crossing, on the evidence: " + swapped}},
  };
  for (const report_case& c : cases) {
    SCOPED_TRACE(c.name);
    bare_states s = reading_by_hand();
    c.change(s);
    std::ostringstream out;
    print_bare_states_report(out, s);
    EXPECT_EQ(test_support::split_lines(out.str()), c.lines) << out.str();
    EXPECT_EQ(out.str().back(), '\n');
  }
}

TEST(BareStatesReport, NamesEachStateForItsOwnReport) {
  bare_states s = reading_by_hand();
  EXPECT_EQ(bare_state_name(s, 1),
            "bare state 1 (eigenvalue1-bare.dat to h = -1, eigenvalue2-bare.dat from h = 0)");
  EXPECT_EQ(bare_state_name(s, 2),
            "bare state 2 (eigenvalue2-bare.dat to h = -1, eigenvalue1-bare.dat from h = 0)");
  s.reading = bare_reading::as_they_stand;
  EXPECT_EQ(bare_state_name(s, 1), "eigenvalue1-bare.dat");
  EXPECT_EQ(bare_state_name(s, 2), "eigenvalue2-bare.dat");
}

// --- the bundled example through the built anticrossing --------------------------------------

// The bare files of a run of anticrossing on the bundled example with the extra settings
// `settings`, read back as "h value" lines.
std::pair<bare_file_curve, bare_file_curve> bundled_example_run(const std::string& settings) {
  test_support::scratch_directory dir;
  const std::filesystem::path example =
      std::filesystem::path(ANTICROSSING_SOURCE_DIR) / "examples" / "two-level";
  for (const char* name : {"eigenvalue1.dat", "eigenvalue2.dat"}) {
    std::filesystem::copy_file(example / name, dir.path() / name);
  }
  dir.write("JQanticrossing.in", "Nh = 101\nPolynomialDegreeConcavity = 4\n" + settings);
  const test_support::run_result run = test_support::run_anticrossing(dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  std::pair<bare_file_curve, bare_file_curve> files{{"eigenvalue1-bare.dat", {}, {}},
                                                    {"eigenvalue2-bare.dat", {}, {}}};
  for (bare_file_curve* curve : {&files.first, &files.second}) {
    std::istringstream in(dir.read(curve->file));
    double h = 0, value = 0;
    while (in >> h >> value) {
      curve->h.push_back(h);
      curve->value.push_back(value);
    }
  }
  return files;
}

TEST(BareStatesBundledExample, BothConcavitiesAreNotSignificant) {
  struct run_case {
    const char* name;
    std::string settings;
    std::size_t samples;
    bare_curves_touch touch;
    double crossing_tolerance;
  };
  // With g = 0.2 the bare files are the two lines to rounding; searched, g = 0.2015 leaves out
  // the four samples h = -2 .. 1.
  const run_case cases[] = {
      {"g given as 0.2", "g = 0.2\n", 101, bare_curves_touch::zero_between_samples, 1e-12},
      {"g searched", "", 97, bare_curves_touch::across_left_out, 0.01},
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [upper, lower] = bundled_example_run(c.settings);
    ASSERT_EQ(upper.h.size(), c.samples);
    const bare_states s = follow_bare_states(upper, lower, 4, bare_states_cross::automatic);
    EXPECT_EQ(s.reading, bare_reading::swapped);
    EXPECT_EQ(s.touch, c.touch);
    EXPECT_NEAR(s.crossing_h, -0.5, c.crossing_tolerance);
    for (const concavity_fit* fit : {&s.fit1, &s.fit2}) {
      const concavity_point p = evaluate_concavity(*fit, fit->h_mid);
      EXPECT_EQ(concavity_verdict(p.concavity, p.sigma).rfind("not significant", 0), 0u)
          << p.concavity << " +/- " << p.sigma;
    }
    // As they stand, the files give the kink as curvature.
    const concavity_fit& kinked = s.as_they_stand.state1;
    const concavity_point p = evaluate_concavity(kinked, kinked.h_mid);
    EXPECT_EQ(concavity_verdict(p.concavity, p.sigma).rfind("concave up", 0), 0u);
  }
}

}  // namespace

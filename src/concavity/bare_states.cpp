#include "concavity/bare_states.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <numeric>
#include <string_view>
#include <utility>

#include "curves/paired_curves.h"
#include "numerics/polynomial.h"
#include "report/free_format.h"
#include "report/run_error.h"

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// Splits are looked for this many samples to either side of the smallest gap (and of a run of
// left-out samples); the signed gap is judged on up to `gap_window` samples to either side.
constexpr std::size_t splits_before = 2;
constexpr std::size_t splits_after = 3;
constexpr std::size_t gap_window = 4;

// A gap between samples wider than this many typical steps marks samples left out.
constexpr double left_out_step_ratio = 1.5;

// The gap counts as zero at a sample up to this many times sqrt(epsilon) times the scale of
// the values: the root sqrt(D) of a D that is zero but for rounding is of that order.
constexpr double zero_gap_factor = 4.0;

// The gap counts as within the noise up to this many standard deviations of a difference of
// two bare values (sqrt 2 times the noise of one).
constexpr double noise_gap_factor = 3.0;

// Refuses two files that do not hold the same rows of h.
void check_same_rows(const bare_file_curve& upper, const bare_file_curve& lower) {
  for (const bare_file_curve* curve : {&upper, &lower}) {
    if (curve->h.size() != curve->value.size()) {
      throw run_error("internal error: " + curve->file + " gives " +
                      std::to_string(curve->h.size()) + " values of h but " +
                      std::to_string(curve->value.size()) + " bare eigenvalues");
    }
  }
  // Two NaN count as the same row here; the fit then refuses them as not finite.
  require_same_h(upper.file, upper.h, lower.file, lower.h, "anticrossing");
}

// The rows in increasing h; rows of equal h keep their file order.
std::vector<std::size_t> order_by_h(const std::vector<double>& h) {
  std::vector<std::size_t> order(h.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&h](std::size_t a, std::size_t b) { return h[a] < h[b]; });
  return order;
}

// The median of the positive steps between neighbours in h; 0 when there is none.
double typical_step(const std::vector<double>& sorted_h) {
  std::vector<double> steps;
  for (std::size_t i = 1; i < sorted_h.size(); ++i) {
    const double step = sorted_h[i] - sorted_h[i - 1];
    if (step > 0.0) steps.push_back(step);
  }
  if (steps.empty()) return 0.0;
  const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
  std::nth_element(steps.begin(), middle, steps.end());
  return *middle;
}

// AIC(a) - AIC(b) with AIC = N ln(RSS / N) + 2 k, written as N (ln RSS_a - ln RSS_b) +
// 2 (k_a - k_b) so that neither ratio nor logarithm of N is formed. Two exact fits differ by
// their parameters only; one exact fit against an inexact one gives +-Inf; NaN for a NaN or
// negative residual sum.
double aic_difference(double rss_a, int k_a, double rss_b, int k_b, std::size_t nvalues) {
  if (!(rss_a >= 0.0) || !(rss_b >= 0.0)) return not_a_number;
  const double penalty = 2.0 * static_cast<double>(k_a - k_b);
  if (rss_a == 0.0 && rss_b == 0.0) return penalty;
  if (rss_b == 0.0) return std::numeric_limits<double>::infinity();
  if (rss_a == 0.0) return -std::numeric_limits<double>::infinity();
  return static_cast<double>(nvalues) * (std::log(rss_a) - std::log(rss_b)) + penalty;
}

double aic_of(double rss, int parameters, std::size_t nvalues) {
  const double n = static_cast<double>(nvalues);
  if (rss == 0.0) return -std::numeric_limits<double>::infinity();
  return n * std::log(rss / n) + 2.0 * static_cast<double>(parameters);
}

bare_reading_fit fit_reading(const std::vector<double>& h, const std::vector<double>& state1,
                             const std::vector<double>& state2, int degree,
                             const std::string& name1, const std::string& name2, int parameters) {
  bare_reading_fit reading;
  reading.state1 = fit_concavity(h, state1, degree, name1);
  reading.state2 = fit_concavity(h, state2, degree, name2);
  reading.rss = reading.state1.rss + reading.state2.rss;
  reading.parameters = parameters;
  reading.aic = aic_of(reading.rss, parameters, 2 * h.size());
  return reading;
}

// The samples on the two sides of a split: sorted positions below `split` form the low side.
// The side of the first row of the files keeps its files; the other side exchanges them.
struct split_sides {
  std::size_t split = 0;      // in sorted order, 1 .. n - 1
  bool first_row_low = true;  // the first row of the files lies on the low side
};

void swapped_values(const bare_file_curve& upper, const bare_file_curve& lower,
                    const std::vector<std::size_t>& order, const split_sides& sides,
                    std::vector<double>& state1, std::vector<double>& state2) {
  state1 = upper.value;
  state2 = lower.value;
  for (std::size_t position = 0; position < order.size(); ++position) {
    const bool low = position < sides.split;
    if (low == sides.first_row_low) continue;
    const std::size_t row = order[position];
    std::swap(state1[row], state2[row]);
  }
}

// Whether the gap, with its sign changed past the split, follows a smooth curve (a parabola in
// h over up to gap_window samples each side) with a smaller residual sum than the gap itself:
// the two sides of a V meet at zero. False when the samples are too few for that comparison.
bool gap_sides_meet_at_zero(const std::vector<double>& sorted_h,
                            const std::vector<double>& sorted_gap, std::size_t split) {
  const std::size_t first = split > gap_window ? split - gap_window : 0;
  const std::size_t last = std::min(sorted_h.size(), split + gap_window);
  std::vector<double> h(sorted_h.begin() + static_cast<std::ptrdiff_t>(first),
                        sorted_h.begin() + static_cast<std::ptrdiff_t>(last));
  std::vector<double> gap(sorted_gap.begin() + static_cast<std::ptrdiff_t>(first),
                          sorted_gap.begin() + static_cast<std::ptrdiff_t>(last));
  std::vector<double> distinct(h);
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  if (h.size() < 4 || distinct.size() < 3) return false;
  for (double g : gap) {
    if (!std::isfinite(g)) return false;
  }
  std::vector<double> signed_gap(gap);
  for (std::size_t i = split - first; i < signed_gap.size(); ++i) signed_gap[i] = -signed_gap[i];
  const double rss_signed = fit_concavity(h, signed_gap, 2, "the signed gap").rss;
  const double rss_gap = fit_concavity(h, gap, 2, "the gap").rss;
  return rss_signed < rss_gap;
}

// The polynomial in the scaled variable of `fit` with the coefficients `c`, at h.
double scaled_value(const std::vector<double>& c, const concavity_fit& fit, double h) {
  return polynomial_value(c, (h - fit.h_mid) / fit.h_half);
}

// The root of the fitted signed gap (state 1 - state 2 of the swapped reading) in the interval
// between neighbours in h nearest the split that brackets a sign change, by bisection in h;
// NaN when no interval does.
double signed_gap_root(const std::vector<double>& difference, const concavity_fit& fit,
                       const std::vector<double>& sorted_h, std::size_t split) {
  const std::size_t n = sorted_h.size();
  // Intervals (i - 1, i) outward from the split: split, split + 1, split - 1, split + 2, ...
  for (std::size_t distance = 0; distance < n; ++distance) {
    for (int side = 0; side < 2; ++side) {
      if (distance == 0 && side == 1) continue;
      std::size_t i = 0;
      if (side == 0) {
        i = split + distance;
        if (i >= n) continue;
      } else {
        if (distance >= split) continue;
        i = split - distance;
      }
      double a = sorted_h[i - 1];
      double b = sorted_h[i];
      double fa = scaled_value(difference, fit, a);
      const double fb = scaled_value(difference, fit, b);
      if (fa == 0.0) return a;
      if (fb == 0.0) return b;
      if (!(std::signbit(fa) != std::signbit(fb)) || std::isnan(fa) || std::isnan(fb)) continue;
      for (int step = 0; step < 200; ++step) {
        const double middle = a + (b - a) / 2.0;
        if (middle <= a || middle >= b) break;
        const double fm = scaled_value(difference, fit, middle);
        if (fm == 0.0) return middle;
        if (std::signbit(fm) == std::signbit(fa)) {
          a = middle;
          fa = fm;
        } else {
          b = middle;
        }
      }
      return a + (b - a) / 2.0;
    }
  }
  return not_a_number;
}

// The one-sigma uncertainty of the root h0 of the fitted signed gap: the gap's fit has the
// covariance s^2 (R^T R)^-1 of the shared design, with s^2 the scatter of the signed gap about
// its fit over n - p - 1; sigma(h0) = s |R^-T v| / |d(gap)/dh| with v_k = x0^k.
double root_sigma(const std::vector<double>& difference, const concavity_fit& fit,
                  const std::vector<double>& h, const std::vector<double>& signed_gap,
                  double root) {
  const std::size_t nc = difference.size();
  double rss = 0.0;
  for (std::size_t i = 0; i < h.size(); ++i) {
    const double r = signed_gap[i] - scaled_value(difference, fit, h[i]);
    rss = rss + r * r;
  }
  const double variance = rss / static_cast<double>(h.size() - nc);
  const double x = (root - fit.h_mid) / fit.h_half;
  double norm_squared = 0.0;
  for (std::size_t j = 0; j < nc; ++j) {
    double u = 0.0;
    for (std::size_t l = 0; l <= j; ++l) {
      u = u + fit.r_inverse[j * nc + l] * integer_power(x, static_cast<int>(l));
    }
    norm_squared = norm_squared + u * u;
  }
  double slope = 0.0;
  for (std::size_t k = 1; k < nc; ++k) {
    slope =
        slope + static_cast<double>(k) * integer_power(x, static_cast<int>(k - 1)) * difference[k];
  }
  slope = slope / fit.h_half;
  return std::sqrt(variance * norm_squared) / std::fabs(slope);
}

// The AIC difference to one decimal (in exponent form from 10^9 on), "Inf" or "NaN".
std::string aic_text(double difference) {
  if (!std::isfinite(difference)) return free_number(difference);
  char text[64];
  if (std::fabs(difference) < 1.0e9) {
    std::snprintf(text, sizeof text, "%.1f", difference);
  } else {
    std::snprintf(text, sizeof text, "%.3e", difference);
  }
  return text;
}

const char* reading_name(bare_reading reading) {
  return reading == bare_reading::swapped ? "swapped past the crossing" : "as they stand";
}

}  // namespace

const char* bare_states_cross_name(bare_states_cross choice) {
  switch (choice) {
    case bare_states_cross::yes:
      return "yes";
    case bare_states_cross::no:
      return "no";
    case bare_states_cross::automatic:
      break;
  }
  return "auto";
}

bare_states follow_bare_states(const bare_file_curve& upper, const bare_file_curve& lower,
                               int degree, bare_states_cross choice) {
  check_concavity_degree(degree);
  check_same_rows(upper, lower);
  bare_states states;
  states.choice = choice;
  states.file1 = upper.file;
  states.file2 = lower.file;
  const std::vector<double>& h = upper.h;
  const std::size_t n = h.size();
  const int coefficients = 2 * (degree + 1);

  // As they stand; this fit also checks the samples (their number, their h).
  states.as_they_stand =
      fit_reading(h, upper.value, lower.value, degree, upper.file, lower.file, coefficients);

  // The gap in increasing h.
  const std::vector<std::size_t> order = order_by_h(h);
  std::vector<double> sorted_h(n), sorted_gap(n);
  double scale = 0.0;
  for (std::size_t position = 0; position < n; ++position) {
    const std::size_t row = order[position];
    sorted_h[position] = h[row];
    sorted_gap[position] = std::fabs(upper.value[row] - lower.value[row]);
    for (double v : {upper.value[row], lower.value[row]}) {
      if (std::isfinite(v)) scale = std::max(scale, std::fabs(v));
    }
  }
  std::size_t smallest = 0;
  bool any_gap = false;
  for (std::size_t position = 0; position < n; ++position) {
    if (std::isnan(sorted_gap[position])) continue;
    if (!any_gap || sorted_gap[position] < sorted_gap[smallest]) smallest = position;
    any_gap = true;
  }
  states.smallest_gap = any_gap ? sorted_gap[smallest] : not_a_number;
  states.smallest_gap_h = sorted_h[smallest];

  // Runs of left-out samples into which the gap falls and out of which it rises.
  const double step = typical_step(sorted_h);
  const auto left_out_between = [&](std::size_t a, std::size_t b) {
    return step > 0.0 && sorted_h[b] - sorted_h[a] > left_out_step_ratio * step;
  };
  const auto gap_falls_into = [&](std::size_t a, std::size_t b) {
    return a >= 1 && b + 1 < n && left_out_between(a, b) && sorted_gap[a - 1] > sorted_gap[a] &&
           sorted_gap[b + 1] > sorted_gap[b];
  };

  // The candidate splits: next to the smallest gap and to the run of left-out samples that the
  // gap falls into with the smallest gap at its edges (so that the number of fits stays
  // bounded however many such runs noise makes); never between rows of equal h.
  std::vector<std::size_t> centres = {smallest};
  {
    bool any_run = false;
    std::size_t run_edge = 0;
    for (std::size_t position = 1; position < n; ++position) {
      if (!gap_falls_into(position - 1, position)) continue;
      const std::size_t edge =
          sorted_gap[position] < sorted_gap[position - 1] ? position : position - 1;
      if (!any_run || sorted_gap[edge] < sorted_gap[run_edge]) run_edge = edge;
      any_run = true;
    }
    if (any_run) centres.push_back(run_edge);
  }
  std::vector<std::size_t> splits;
  for (std::size_t centre : centres) {
    const std::size_t from = centre > splits_before ? centre - splits_before : 1;
    for (std::size_t split = std::max<std::size_t>(from, 1);
         split <= centre + splits_after && split < n; ++split) {
      if (sorted_h[split - 1] < sorted_h[split]) splits.push_back(split);
    }
  }
  if (splits.empty()) {
    // Rows of equal h all around the smallest gap: the nearest split between different h.
    for (std::size_t distance = 1; distance < n && splits.empty(); ++distance) {
      for (std::size_t split : {smallest + distance, smallest + 1 - distance}) {
        if (split >= 1 && split < n && sorted_h[split - 1] < sorted_h[split]) {
          splits.push_back(split);
        }
      }
    }
  }
  std::sort(splits.begin(), splits.end());
  splits.erase(std::unique(splits.begin(), splits.end()), splits.end());

  // The swapped reading at the split with the smallest residual sum.
  std::size_t first_row_position = 0;
  while (order[first_row_position] != 0) ++first_row_position;
  split_sides best;
  bool have_swap = false;
  std::vector<double> state1, state2;
  for (std::size_t split : splits) {
    const split_sides sides{split, first_row_position < split};
    swapped_values(upper, lower, order, sides, state1, state2);
    bare_reading_fit candidate =
        fit_reading(h, state1, state2, degree, "bare state 1", "bare state 2", coefficients + 1);
    if (!have_swap || candidate.rss < states.swapped.rss ||
        (std::isnan(states.swapped.rss) && !std::isnan(candidate.rss))) {
      states.swapped = std::move(candidate);
      best = sides;
      have_swap = true;
    }
  }
  if (!have_swap) {
    // Every sample has the same h: fit_concavity has refused that already; keep the swap
    // undefined rather than guessing one.
    throw run_error(upper.file + ": no two samples with different h to place a crossing between");
  }
  const std::size_t below = best.split - 1;
  const std::size_t above = best.split;
  states.swap_h_before = best.first_row_low ? sorted_h[below] : sorted_h[above];
  states.swap_h_after = best.first_row_low ? sorted_h[above] : sorted_h[below];
  states.samples_swapped = static_cast<int>(best.first_row_low ? n - best.split : best.split);

  // The evidence and the noise level.
  const std::size_t nvalues = 2 * n;
  states.aic_difference = aic_difference(states.as_they_stand.rss, states.as_they_stand.parameters,
                                         states.swapped.rss, states.swapped.parameters, nvalues);
  const bare_reading_fit& better =
      states.swapped.rss < states.as_they_stand.rss ? states.swapped : states.as_they_stand;
  states.noise_level = std::sqrt(
      better.rss / static_cast<double>(nvalues - static_cast<std::size_t>(better.parameters)));

  // The crossing point: where the fitted states of the swapped reading are equal.
  swapped_values(upper, lower, order, best, state1, state2);
  double root = not_a_number;
  double root_uncertainty = not_a_number;
  {
    const concavity_fit& fit1 = states.swapped.state1;
    const concavity_fit& fit2 = states.swapped.state2;
    std::vector<double> difference(fit1.coefs.size());
    for (std::size_t k = 0; k < difference.size(); ++k) {
      difference[k] = fit1.coefs[k] - fit2.coefs[k];
    }
    root = signed_gap_root(difference, fit1, sorted_h, best.split);
    if (!std::isnan(root)) {
      std::vector<double> signed_gap(n);
      for (std::size_t i = 0; i < n; ++i) signed_gap[i] = state1[i] - state2[i];
      root_uncertainty = root_sigma(difference, fit1, h, signed_gap, root);
    }
  }

  // How the curves meet at the split. Between samples, the gap falls to zero when its two
  // sides line up through zero (a V) or, where the noise hides the V from a few samples, when
  // the states fitted through the swap explain the data clearly better than the files as they
  // stand and cross between those samples (within a step).
  const double flanking_gap = std::min(sorted_gap[below], sorted_gap[above]);
  const double rounding_gap =
      zero_gap_factor * std::sqrt(std::numeric_limits<double>::epsilon()) * scale;
  const bool root_at_swap = root >= sorted_h[below] - step && root <= sorted_h[above] + step;
  if (flanking_gap <= rounding_gap) {
    states.touch = bare_curves_touch::zero_at_sample;
  } else if (gap_falls_into(below, above)) {
    states.touch = bare_curves_touch::across_left_out;
  } else if (gap_sides_meet_at_zero(sorted_h, sorted_gap, best.split) ||
             (states.aic_difference > bare_states_aic_threshold && root_at_swap)) {
    states.touch = bare_curves_touch::zero_between_samples;
  } else if (flanking_gap <= noise_gap_factor * std::sqrt(2.0) * states.noise_level) {
    states.touch = bare_curves_touch::at_noise_level;
  } else {
    states.touch = bare_curves_touch::apart;
  }
  const bool touching = states.touch != bare_curves_touch::apart;
  states.crossing_h = touching ? root : not_a_number;
  states.crossing_sigma = touching ? root_uncertainty : not_a_number;

  // The decision.
  const bool evidence_for_swap = touching && states.aic_difference > bare_states_aic_threshold;
  const bool evidence_for_stand = states.aic_difference < -bare_states_aic_threshold;
  states.evidence_decides = evidence_for_swap || evidence_for_stand;
  states.favoured = evidence_for_swap ? bare_reading::swapped : bare_reading::as_they_stand;
  switch (choice) {
    case bare_states_cross::automatic:
      states.reading = states.favoured;
      break;
    case bare_states_cross::yes:
      if (!touching) {
        throw run_error("BareStatesCross = yes, but " + upper.file + " and " + lower.file +
                        " do not touch: their smallest gap, " + free_number(states.smallest_gap) +
                        " at h = " + free_number(states.smallest_gap_h) +
                        ", stays clear of their noise level " + free_number(states.noise_level) +
                        ", so swapping them would make each bare state jump by the gap; set "
                        "BareStatesCross = auto or no");
      }
      states.reading = bare_reading::swapped;
      break;
    case bare_states_cross::no:
      states.reading = bare_reading::as_they_stand;
      break;
  }

  // The states taken.
  if (states.reading == bare_reading::swapped) {
    states.state1 = {h, state1};
    states.state2 = {h, state2};
    states.fit1 = states.swapped.state1;
    states.fit2 = states.swapped.state2;
  } else {
    states.state1 = {h, upper.value};
    states.state2 = {h, lower.value};
    states.fit1 = states.as_they_stand.state1;
    states.fit2 = states.as_they_stand.state2;
  }
  return states;
}

std::string bare_state_name(const bare_states& states, int state) {
  const std::string& own = state == 1 ? states.file1 : states.file2;
  const std::string& other = state == 1 ? states.file2 : states.file1;
  if (states.reading == bare_reading::as_they_stand) return own;
  return "bare state " + std::to_string(state) + " (" + own +
         " to h = " + free_number(states.swap_h_before) + ", " + other +
         " from h = " + free_number(states.swap_h_after) + ")";
}

void print_bare_states_report(std::ostream& out, const bare_states& states) {
  const double low = std::min(states.swap_h_before, states.swap_h_after);
  const double high = std::max(states.swap_h_before, states.swap_h_after);
  const std::string smallest =
      free_number(states.smallest_gap) + " at h = " + free_number(states.smallest_gap_h);
  std::string gap;
  switch (states.touch) {
    case bare_curves_touch::zero_at_sample:
      gap = "the curves touch: their gap falls to " + smallest +
            ", zero to the rounding of the roots";
      break;
    case bare_curves_touch::zero_between_samples:
      gap = "the curves touch: their gap falls to zero between h = " + free_number(low) +
            " and h = " + free_number(high) + " (smallest gap " + smallest + ")";
      break;
    case bare_curves_touch::across_left_out:
      gap = "the curves touch: their gap falls into the samples left out between h = " +
            free_number(low) + " and h = " + free_number(high) +
            " and rises after them (smallest gap " + smallest + ")";
      break;
    case bare_curves_touch::at_noise_level:
      gap = "the curves touch: their smallest gap, " + smallest + ", is within their noise " +
            "level " + free_number(states.noise_level);
      break;
    case bare_curves_touch::apart:
      gap = "the curves do not touch: their smallest gap, " + smallest +
            ", stays clear of their noise level " + free_number(states.noise_level);
      break;
  }
  const std::string choice = bare_states_cross_name(states.choice);
  write_free_line(out, {});
  write_free_line(out, {"  Bare states (BareStatesCross = ", std::string_view(choice),
                        "): ", std::string_view(gap)});
  const bool touching = states.touch != bare_curves_touch::apart;
  if (touching) {
    // The crossing belongs to the swapped reading; when the files are taken as they stand it
    // is where the swap would have put it.
    const char* crossing = states.reading == bare_reading::swapped
                               ? "  Crossing of the bare states"
                               : "  Swapped, the bare states would cross";
    if (std::isnan(states.crossing_h)) {
      write_free_line(out, {crossing, " between the samples h = ", low, " and h = ", high,
                            " (the fitted signed gap has no root near them)"});
    } else {
      write_free_line(out, {crossing, " at h = ", states.crossing_h, " +/- ", states.crossing_sigma,
                            " (root of the fitted signed gap), between the samples h = ", low,
                            " and h = ", high});
    }
  }
  const std::string difference = aic_text(states.aic_difference);
  write_free_line(out, {"  Residual sums of squares: ", states.as_they_stand.rss,
                        " as they stand, ", states.swapped.rss,
                        touching ? " swapped past the crossing" : " swapped at the smallest gap",
                        "; AIC(as they stand) - AIC(swapped) = ", std::string_view(difference),
                        " (Akaike information criterion, beyond 10 decides)"});

  std::string reason;
  if (states.choice == bare_states_cross::automatic) {
    if (!touching) {
      reason = "since the curves do not touch";
    } else if (states.evidence_decides) {
      reason = "on the evidence";
    } else {
      reason = "since the evidence does not decide (BareStatesCross = yes or no chooses)";
    }
  } else {
    reason = "as BareStatesCross = " + choice + " asks";
    if (states.evidence_decides && states.favoured != states.reading) {
      reason += ", against the evidence";
    }
  }
  std::string taken;
  if (states.reading == bare_reading::swapped) {
    taken = "bare state 1 follows " + states.file1 +
            " to h = " + free_number(states.swap_h_before) + " and " + states.file2 +
            " from h = " + free_number(states.swap_h_after) + ", bare state 2 the other way round";
  } else {
    taken = "bare state 1 is " + states.file1 + ", bare state 2 is " + states.file2;
  }
  write_free_line(out, {"  Reading taken: ", std::string_view(reading_name(states.reading)), ", ",
                        std::string_view(reason), ": ", std::string_view(taken)});
}

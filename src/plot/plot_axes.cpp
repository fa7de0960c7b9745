#include "plot/plot_axes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// 10^k for 0 <= k <= 22, exact: every such power of ten is a double.
double exact_power_of_ten(int k) {
  double p = 1.0;
  for (int i = 0; i < k; ++i) p *= 10.0;
  return p;
}

// k x mantissa x 10^exponent, the double nearest to that decimal wherever the power of ten is
// exact (a product with it, or a quotient by it for a negative exponent).
double scaled_value(long long k, int mantissa, int exponent) {
  const double whole = static_cast<double>(k) * mantissa;
  if (exponent >= 0 && exponent <= 22) return whole * exact_power_of_ten(exponent);
  if (exponent < 0 && -exponent <= 22) return whole / exact_power_of_ten(-exponent);
  return whole * std::pow(10.0, exponent);
}

// Widths below this fraction of the magnitude of the range's ends cannot be labelled with a
// sensible number of digits: they count as zero width.
constexpr double narrowest_relative_width = 1e-9;

}  // namespace

value_range usable_range(double lo, double hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return {0.0, 1.0};
  if (lo > hi) std::swap(lo, hi);
  const double magnitude = std::max(std::fabs(lo), std::fabs(hi));
  const double width = hi - lo;
  if (!std::isfinite(width)) return {-8e307, 8e307};
  if (width > magnitude * narrowest_relative_width) return {lo, hi};
  const double centre = lo / 2 + hi / 2;
  if (centre == 0.0) return {-1.0, 1.0};
  const double half = std::fabs(centre) * 0.05;
  return {centre - half, centre + half};
}

value_range padded_range(double lo, double hi, double fraction) {
  const value_range r = usable_range(lo, hi);
  const double pad = (r.hi - r.lo) * fraction;
  const value_range padded{r.lo - pad, r.hi + pad};
  if (!std::isfinite(padded.lo) || !std::isfinite(padded.hi)) return r;
  return padded;
}

tick_scale choose_ticks(double lo, double hi, int target) {
  tick_scale scale;
  scale.range = usable_range(lo, hi);
  const value_range& r = scale.range;
  const int intervals = std::max(1, target);
  const double raw = (r.hi - r.lo) / intervals;

  int exponent = static_cast<int>(std::floor(std::log10(raw)));
  const double fraction = raw / std::pow(10.0, exponent);
  int mantissa;
  if (fraction < 1.5) {
    mantissa = 1;
  } else if (fraction < 3.0) {
    mantissa = 2;
  } else if (fraction < 7.0) {
    mantissa = 5;
  } else {
    mantissa = 1;
    exponent += 1;
  }
  scale.mantissa = mantissa;
  scale.exponent = exponent;
  scale.step = scaled_value(1, mantissa, exponent);

  // Multiples of the step inside the range, allowing for the rounding of the quotients at
  // the ends; the values themselves decide.
  const double slack = (r.hi - r.lo) * 1e-9;
  const long long first = static_cast<long long>(std::floor(r.lo / scale.step)) - 1;
  const long long last = static_cast<long long>(std::ceil(r.hi / scale.step)) + 1;
  for (long long k = first; k <= last; ++k) {
    const double value = scaled_value(k, mantissa, exponent);
    if (value >= r.lo - slack && value <= r.hi + slack) scale.ticks.push_back(value);
  }
  return scale;
}

std::string tick_label(double value, const tick_scale& scale) {
  if (value == 0.0) return "0";
  double largest = 0.0;
  for (double t : scale.ticks) largest = std::max(largest, std::fabs(t));
  largest = std::max(largest, std::fabs(value));
  char text[64];
  if (scale.exponent < -4 || largest >= 1e6) {
    // The same number of decimals on every label of the axis, as the largest tick needs.
    const int largest_exponent = static_cast<int>(std::floor(std::log10(largest)));
    const int decimals = std::clamp(largest_exponent - scale.exponent, 0, 16);
    std::snprintf(text, sizeof text, "%.*e", decimals, value);
  } else {
    const int decimals = std::max(0, -scale.exponent);
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
  }
  return text;
}

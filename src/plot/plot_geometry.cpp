/*
 * Prepares lists of points for drawing as polylines. A curve is first cut at sample positions by
 * split_at, then stripped of non-finite points by finite_runs, both in data units, and its pixel
 * form is cut to a band of rows by clip_to_rows. gap_breaks supplies the positions that split_at
 * expects. No state is kept between calls.
 */
#include "plot/plot_geometry.h"

#include <cmath>

std::vector<plot_run> finite_runs(const std::vector<plot_point>& points) {
  std::vector<plot_run> runs;
  plot_run current;
  for (const plot_point& p : points) {
    if (std::isfinite(p.first) && std::isfinite(p.second)) {
      current.push_back(p);
    } else if (!current.empty()) {
      runs.push_back(std::move(current));
      // A moved-from vector has unspecified contents, so it is emptied before reuse.
      current.clear();
    }
  }
  if (!current.empty()) runs.push_back(std::move(current));
  return runs;
}

namespace {

bool inside(double y, double y_lo, double y_hi) { return y >= y_lo && y <= y_hi; }

// The point of the segment from a to b at row `y`.
plot_point at_row(const plot_point& a, const plot_point& b, double y) {
  // The two rows must differ, which holds for each caller because the ends lie on different sides
  // of a band edge. From (0, 0) to (10, 20), row 5 gives t = 0.25 and x = 2.5.
  const double t = (y - a.second) / (b.second - a.second);
  return {a.first + t * (b.first - a.first), y};
}

}  // namespace

std::vector<plot_run> clip_to_rows(const plot_run& run, double y_lo, double y_hi) {
  std::vector<plot_run> parts;
  if (run.size() == 1) {
    if (inside(run[0].second, y_lo, y_hi)) parts.push_back(run);
    return parts;
  }
  plot_run current;
  for (std::size_t k = 0; k + 1 < run.size(); ++k) {
    const plot_point& a = run[k];
    const plot_point& b = run[k + 1];
    const bool a_in = inside(a.second, y_lo, y_hi);
    const bool b_in = inside(b.second, y_lo, y_hi);
    // Acts only on the first segment; later an inside point is already in the part as the previous
    // segment's b.
    if (a_in && current.empty()) current.push_back(a);
    if (a_in && b_in) {
      current.push_back(b);
    } else if (a_in && !b_in) {
      current.push_back(at_row(a, b, b.second < y_lo ? y_lo : y_hi));
      parts.push_back(std::move(current));
      current.clear();
    } else if (!a_in && b_in) {
      current.push_back(at_row(a, b, a.second < y_lo ? y_lo : y_hi));
      current.push_back(b);
    } else if ((a.second < y_lo && b.second > y_hi) || (a.second > y_hi && b.second < y_lo)) {
      // Both ends outside, on opposite sides: the segment crosses the whole band.
      const double enter = a.second < y_lo ? y_lo : y_hi;
      const double leave = a.second < y_lo ? y_hi : y_lo;
      // With a band of 0 to 100, the segment (0, -50) to (10, 150) becomes (2.5, 0) to (7.5, 100).
      parts.push_back({at_row(a, b, enter), at_row(a, b, leave)});
    }
  }
  if (current.size() > 1) parts.push_back(std::move(current));
  return parts;
}

std::vector<std::size_t> gap_breaks(const std::vector<double>& bare_h,
                                    const std::vector<double>& window_h) {
  std::vector<std::size_t> breaks;
  std::size_t w = 0;  // the window sample after the one matched last
  for (std::size_t k = 0; k < bare_h.size(); ++k) {
    std::size_t found = w;
    while (found < window_h.size() && window_h[found] != bare_h[k]) ++found;
    if (found == window_h.size()) return {};
    // Window 1, 2, 3, 4 against bare 1, 2, 4 finds 4 at index 3 while w is 2, so position 2 is a
    // break. Window samples skipped before the first bare one make none.
    if (k > 0 && found > w) breaks.push_back(k);
    w = found + 1;
  }
  return breaks;
}

std::vector<plot_run> split_at(const std::vector<plot_point>& points,
                               const std::vector<std::size_t>& breaks) {
  std::vector<plot_run> runs;
  plot_run current;
  std::size_t next = 0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    // The breaks must ascend, since `next` moves on only when its break is met.
    if (next < breaks.size() && breaks[next] == k) {
      if (!current.empty()) runs.push_back(std::move(current));
      current.clear();
      ++next;
    }
    current.push_back(points[k]);
  }
  if (!current.empty()) runs.push_back(std::move(current));
  return runs;
}

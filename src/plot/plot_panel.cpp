/*
 * Draws the frame of a panel and the curves inside it into an svg_writer. A panel comes from
 * make_panel, which fixes the axis maps that the drawing functions then share; open_panel must
 * come first, then open_data with its curves, and close_panel last. SVG paints later elements over
 * earlier ones, so this order puts the grid beneath the curves and the frame on top. The groups
 * opened by open_panel and open_data stay open on return, and the data group has to be closed by
 * the caller before close_panel.
 */
#include "plot/plot_panel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "report/free_format.h"

// Starting with the limits inverted lets the first finite value become both of them. While nothing
// finite has been added, lo stays above hi.
extent::extent()
    : lo(std::numeric_limits<double>::infinity()), hi(-std::numeric_limits<double>::infinity()) {}

void extent::add(double v) {
  // A single infinity would otherwise stretch the axis without bound, so non-finite values leave
  // the limits as they are.
  if (!std::isfinite(v)) return;
  lo = std::min(lo, v);
  hi = std::max(hi, v);
}

void extent::add(const std::vector<double>& values) {
  for (double v : values) add(v);
}

panel make_panel(const std::string& id, double top, double height, const value_range& h,
                 const extent& values, int y_intervals) {
  panel p;
  p.id = id;
  p.top = top;
  p.height = height;
  const value_range v = padded_range(values.lo, values.hi, 0.05);
  p.x = axis_map{h.lo, h.hi, plot_left, plot_right};
  // Pixel rows grow downwards, so the low value is paired with the larger row, top + height. The h
  // axis keeps its range unpadded, while the value ticks are chosen from the padded range.
  p.y = axis_map{v.lo, v.hi, top + height, top};
  p.x_ticks = choose_ticks(h.lo, h.hi, 10);
  p.y_ticks = choose_ticks(v.lo, v.hi, y_intervals);
  return p;
}

double text_width(std::string_view text, double font_size) {
  std::size_t chars = 0;
  for (char c : text) {
    // UTF-8 continuation bytes have the bit pattern 10xxxxxx and are skipped, so a two-byte Greek
    // letter counts once.
    if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) ++chars;
  }
  // Takes 0.58 of the font size as the width of a character: ten characters at size 13 give 75.4
  // pixels.
  return static_cast<double>(chars) * font_size * 0.58;
}

void draw_legend(svg_writer& svg, double baseline, const std::vector<legend_entry>& entries) {
  svg.open("g", {{"class", "legend"}, {"font-size", "13"}});
  double x = plot_left;
  // The symbols are centred a little above the baseline, level with the middle of the lettering.
  const double mid = baseline - 4.5;
  for (const legend_entry& e : entries) {
    switch (e.kind) {
      case symbol::marker_and_line:
        // The circle follows the line and is filled white, so it hides the line behind it. This is
        // the one kind that reads e.dark, which is null by default, so an entry of this kind has
        // to set it.
        svg.element("line", {{"x1", num(x)}, {"y1", num(mid)}, {"x2", num(x + 24)},
                             {"y2", num(mid)}, {"stroke", e.dark}, {"stroke-width", "1.6"}});
        svg.element("circle", {{"cx", num(x + 12)}, {"cy", num(mid)}, {"r", "3.5"},
                               {"fill", "white"}, {"stroke", e.colour}, {"stroke-width", "1.4"}});
        break;
      case symbol::line:
        svg.element("line", {{"x1", num(x)}, {"y1", num(mid)}, {"x2", num(x + 24)},
                             {"y2", num(mid)}, {"stroke", e.colour}, {"stroke-width", "2"}});
        break;
      case symbol::faint_line:
        svg.element("line", {{"x1", num(x)}, {"y1", num(mid)}, {"x2", num(x + 24)},
                             {"y2", num(mid)}, {"stroke", e.colour}, {"stroke-width", "4"},
                             {"stroke-opacity", "0.25"}});
        break;
      case symbol::band:
        svg.element("rect", {{"x", num(x)}, {"y", num(mid - 6)}, {"width", "24"},
                             {"height", "12"}, {"fill", e.colour}, {"fill-opacity", "0.2"}});
        svg.element("line", {{"x1", num(x)}, {"y1", num(mid)}, {"x2", num(x + 24)},
                             {"y2", num(mid)}, {"stroke", e.colour}, {"stroke-width", "2"}});
        break;
      case symbol::segment:
        svg.element("line", {{"x1", num(x + 12)}, {"y1", num(mid - 7)}, {"x2", num(x + 12)},
                             {"y2", num(mid + 7)}, {"stroke", e.colour}, {"stroke-width", "2"}});
        svg.element("circle", {{"cx", num(x + 12)}, {"cy", num(mid - 7)}, {"r", "2.5"},
                               {"fill", e.colour}});
        svg.element("circle", {{"cx", num(x + 12)}, {"cy", num(mid + 7)}, {"r", "2.5"},
                               {"fill", e.colour}});
        break;
      case symbol::dashed:
        svg.element("line", {{"x1", num(x)}, {"y1", num(mid)}, {"x2", num(x + 24)},
                             {"y2", num(mid)}, {"stroke", e.colour}, {"stroke-width", "1.5"},
                             {"stroke-dasharray", "6 4"}});
        break;
    }
    svg.element("text", {{"x", num(x + 30)}, {"y", num(baseline)}, {"fill", "#222222"}}, e.text);
    // The text starts 30 pixels in, past the 24-pixel symbol, and 26 pixels separate it from the
    // next entry. A ten-character text moves x by 30 + 75.4 + 26 = 131.4. Entries do not wrap, so
    // their total width has to fit the figure.
    x += 30 + text_width(e.text, 13) + 26;
  }
  svg.close();
}

void open_panel(svg_writer& svg, const panel& p, const std::string& heading,
                const std::vector<legend_entry>& legend) {
  // The data ranges go through free_number because num keeps four decimals, which suits pixels but
  // would turn a limit of 0.00001 into 0.
  svg.open("g", {{"class", "panel"},
                 {"id", p.id},
                 {"data-h-range", free_number(p.x.data_lo) + " " + free_number(p.x.data_hi)},
                 {"data-value-range", free_number(p.y.data_lo) + " " + free_number(p.y.data_hi)},
                 {"data-plot-area", num(plot_left) + " " + num(p.top) + " " +
                                        num(plot_right - plot_left) + " " + num(p.height)}});
  svg.element("text", {{"class", "heading"}, {"x", num(plot_left)}, {"y", num(p.top - 34)},
                       {"font-size", "15"}, {"font-weight", "bold"}, {"fill", "#111111"}},
              heading);
  draw_legend(svg, p.top - 11, legend);
  svg.element("rect", {{"class", "plot-area"}, {"x", num(plot_left)}, {"y", num(p.top)},
                       {"width", num(plot_right - plot_left)}, {"height", num(p.height)},
                       {"fill", "white"}});
  // open_data refers to this id, so panel ids must differ within a document. The rectangle matches
  // the plot area drawn above.
  svg.open("clipPath", {{"id", "clip-" + p.id}});
  svg.element("rect", {{"x", num(plot_left)}, {"y", num(p.top)},
                       {"width", num(plot_right - plot_left)}, {"height", num(p.height)}});
  svg.close();

  // Font size and fill are set once here and inherited by the tick labels.
  svg.open("g", {{"class", "ticks"}, {"font-size", "12"}, {"fill", "#333333"}});
  for (double t : p.x_ticks.ticks) {
    const double x = p.px(t);
    svg.open("g", {{"class", "tick x"}});
    svg.element("line", {{"class", "grid"}, {"x1", num(x)}, {"y1", num(p.top)}, {"x2", num(x)},
                         {"y2", num(p.bottom())}, {"stroke", "#e4e4e4"}, {"stroke-width", "1"}});
    svg.element("line", {{"x1", num(x)}, {"y1", num(p.bottom())}, {"x2", num(x)},
                         {"y2", num(p.bottom() + 5)}, {"stroke", "#444444"}});
    svg.element("text", {{"x", num(x)}, {"y", num(p.bottom() + 18)}, {"text-anchor", "middle"}},
                tick_label(t, p.x_ticks));
    svg.close();
  }
  for (double t : p.y_ticks.ticks) {
    const double y = p.py(t);
    svg.open("g", {{"class", "tick y"}});
    svg.element("line", {{"class", "grid"}, {"x1", num(plot_left)}, {"y1", num(y)},
                         {"x2", num(plot_right)}, {"y2", num(y)}, {"stroke", "#e4e4e4"},
                         {"stroke-width", "1"}});
    svg.element("line", {{"x1", num(plot_left - 5)}, {"y1", num(y)}, {"x2", num(plot_left)},
                         {"y2", num(y)}, {"stroke", "#444444"}});
    // The y of an SVG text is its baseline, so 4 pixels down centres the label on its grid line.
    svg.element("text", {{"x", num(plot_left - 8)}, {"y", num(y + 4)}, {"text-anchor", "end"}},
                tick_label(t, p.y_ticks));
    svg.close();
  }
  svg.close();
}

void close_panel(svg_writer& svg, const panel& p, const std::string& y_label) {
  // Without a fill of none the rectangle would be painted black over the data.
  svg.element("rect", {{"class", "frame"}, {"x", num(plot_left)}, {"y", num(p.top)},
                       {"width", num(plot_right - plot_left)}, {"height", num(p.height)},
                       {"fill", "none"}, {"stroke", "#444444"}, {"stroke-width", "1"}});
  svg.element("text", {{"class", "axis-label"}, {"x", num((plot_left + plot_right) / 2)},
                       {"y", num(p.bottom() + 38)}, {"text-anchor", "middle"},
                       {"font-size", "14"}, {"fill", "#222222"}},
              "control parameter h");
  // The label is turned about its own anchor, so it stays in place and reads upwards. A panel with
  // top 100 and height 200 gives cy = 200 and rotate(-90 22 200).
  const double cy = p.top + p.height / 2;
  svg.element("text", {{"class", "axis-label"}, {"x", "22"}, {"y", num(cy)},
                       {"text-anchor", "middle"}, {"font-size", "14"}, {"fill", "#222222"},
                       {"transform", "rotate(-90 22 " + num(cy) + ")"}},
              y_label);
  // Closes the innermost open group, which is the panel's only if the data group has been closed
  // already.
  svg.close();
}

// The clip path named here is the one open_panel wrote for the same panel.
void open_data(svg_writer& svg, const panel& p) {
  svg.open("g", {{"class", "data"}, {"clip-path", "url(#clip-" + p.id + ")"}});
}

void draw_polylines(svg_writer& svg, const panel& p, const std::vector<plot_point>& points,
                    const std::vector<std::size_t>& breaks, const svg_attributes& style) {
  // Breaks are indices into `points`, so they are applied before finite_runs drops points and
  // shifts the positions.
  for (const plot_run& stretch : split_at(points, breaks)) {
    for (const plot_run& run : finite_runs(stretch)) {
      plot_run pixels;
      pixels.reserve(run.size());
      for (const plot_point& q : run) pixels.emplace_back(p.px(q.first), p.py(q.second));
      // For top 100 and height 200 the rows kept are -100 to 500. Far outliers thus never reach
      // the file as huge coordinates, while the cut ends stay outside the visible area.
      for (const plot_run& part : clip_to_rows(pixels, p.top - p.height, p.bottom() + p.height)) {
        // A lone point has no line to draw.
        if (part.size() < 2) continue;
        // Each part gets its own copy, as the attributes appended below must not pile up from one
        // polyline to the next.
        svg_attributes attributes = style;
        attributes.emplace_back("fill", "none");
        attributes.emplace_back("stroke-linejoin", "round");
        attributes.emplace_back("points", svg_points(part));
        svg.element("polyline", attributes);
      }
    }
  }
}

std::vector<plot_point> zip(const std::vector<double>& x, const std::vector<double>& y) {
  std::vector<plot_point> points;
  // Surplus values of the longer array are ignored.
  const std::size_t n = std::min(x.size(), y.size());
  points.reserve(n);
  for (std::size_t k = 0; k < n; ++k) points.emplace_back(x[k], y[k]);
  return points;
}

/*
 * Turns the results of one run into the text of an SVG figure with two stacked panels, and a third
 * when at least one concavity curve is present. render_plot first gathers the extents of the data,
 * fixes one h range for the panels and places them from top to bottom. It then writes the
 * background, title and subtitle and passes the same svg_writer to one drawing function per panel.
 * That writer is the shared state: elements are appended in paint order, so later ones cover
 * earlier ones, and groups have to be closed in the reverse order of their opening. The inputs are
 * only read, and the legends are built from the same optional results that decide what is drawn.
 */
#include "plot/plot_figure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>
#include <vector>

#include "files/run_files.h"
#include "numerics/polynomial.h"
#include "plot/plot_axes.h"
#include "plot/plot_geometry.h"
#include "plot/plot_panel.h"
#include "plot/svg_writer.h"
#include "report/free_format.h"

namespace {

// --- layout, in pixels ------------------------------------------------------------------
constexpr double first_block_top = 66.0;
constexpr double block_head = 50.0;  // heading and legend above a plot area
constexpr double block_foot = 48.0;  // tick labels and axis label below it
constexpr double eigenvalue_plot_height = 300.0;
constexpr double lower_plot_height = 230.0;
constexpr int fit_curve_points = 600;

const char* const font_family = "DejaVu Sans, Helvetica, Arial, sans-serif";

// `main` colours the samples and the curves of a file; `dark` colours the fitted polynomial, so
// that it stands out from the markers it runs through.
struct curve_colours {
  const char* main;
  const char* dark;
};
constexpr curve_colours colours1{"#1f5fbf", "#0b2a66"};
constexpr curve_colours colours2{"#c8102e", "#5e0612"};
constexpr const char* segment_colour = "#111111";
constexpr const char* window_colour = "#6b6b6b";
// The bare states have colours of their own: a state is not a file once it is followed through
// the crossing.
constexpr const char* state_colours[2] = {"#1b8a3a", "#7b3fa0"};
constexpr const char* crossing_colour = "#333333";
constexpr const char* model_colour = "#d17a00";

// Whether the run searched for g, and the closest pair it found then.
bool searched(const plot_inputs& in) { return in.run.coupling.search.has_value(); }
// Call it only where searched(in) holds: it dereferences the optional search result without a
// test, which is undefined when there is none.
const closest_pair& pair_of(const plot_inputs& in) { return in.run.coupling.search->pair; }

// --- the three panels -------------------------------------------------------------------------

void draw_markers(svg_writer& svg, const panel& p, const std::vector<double>& h,
                  const std::vector<double>& values, const char* curve_class, const char* colour) {
  svg.open("g", {{"class", std::string("samples ") + curve_class}, {"fill", "white"},
                 {"stroke", colour}, {"stroke-width", "1.3"}});
  // The shorter of the two vectors sets the count, so a length mismatch drops the surplus instead
  // of reading past an end. Pairs with a NaN or infinite member get no circle.
  for (std::size_t k = 0; k < std::min(h.size(), values.size()); ++k) {
    if (!std::isfinite(h[k]) || !std::isfinite(values[k])) continue;
    svg.element("circle", {{"class", std::string("sample ") + curve_class},
                           {"cx", num(p.px(h[k]))}, {"cy", num(p.py(values[k]))}, {"r", "3.2"}});
  }
  svg.close();
}

// Samples the fitted polynomial at evenly spaced h, both ends included. An extent with lo > hi
// holds no value and gives no points; one with lo == hi gives a single point, since the division
// by count - 1 would otherwise be by zero.
std::vector<plot_point> fit_points(const std::vector<double>& coefs, const extent& h) {
  std::vector<plot_point> points;
  if (h.lo > h.hi) return points;
  const int count = h.lo < h.hi ? fit_curve_points : 1;
  for (int k = 0; k < count; ++k) {
    // Evaluated from left to right, so the product with k is already a double when it is divided.
    // Grouping k / (count - 1) would be an integer division, 0 for every k but the last. From h =
    // 0 to 599, the 600 points fall on 0, 1, ..., 599.
    const double x = count == 1 ? h.lo : h.lo + (h.hi - h.lo) * k / (count - 1);
    points.emplace_back(x, polynomial_value(coefs, x));
  }
  return points;
}

// The model over its range of h: its eigenvalue (E1 for state 1, E2 for state 2) or its bare
// state.
std::vector<plot_point> model_points(const two_level_fit& model, int state, bool bare) {
  // The range comes from the model itself, h_min to h_max, not from the samples, so the model's
  // curve can cover a different stretch of h than the fitted polynomials.
  std::vector<plot_point> points;
  for (int k = 0; k < fit_curve_points; ++k) {
    const double h = model.h_min + (model.h_max - model.h_min) * k / (fit_curve_points - 1);
    const model_point p = evaluate_two_level_model(model, h);
    const model_state& s = state == 1 ? p.state1 : p.state2;
    points.emplace_back(h, bare ? s.bare : s.eigenvalue);
  }
  return points;
}

// Paints from back to front: window lines, markers, fitted polynomials, model, and the closest
// pair with its label on top. h_samples limits the fits to the range of the samples, although the
// axis of the panel is wider.
void draw_eigenvalue_panel(svg_writer& svg, const plot_inputs& in, const panel& p,
                           const extent& h_samples) {
  // Each optional entry is added under the same condition that draws its curve below. Keep the two
  // in step, or the legend names something that is not in the panel.
  std::vector<legend_entry> legend = {
      {symbol::marker_and_line, colours1.main, "eigenvalue1.dat and fit", colours1.dark},
      {symbol::marker_and_line, colours2.main, "eigenvalue2.dat and fit", colours2.dark},
  };
  if (searched(in)) legend.push_back({symbol::segment, segment_colour, "closest pair (2g)"});
  if (in.model) legend.push_back({symbol::dashed, model_colour, "two-level model"});
  if (!in.run.bare.window.empty()) {
    legend.push_back({symbol::dashed, window_colour, "bare-eigenvalue window"});
  }
  open_panel(svg, p,
             "Eigenvalue curves: samples and fitted polynomials of degree " +
                 std::to_string(in.run.settings.degree_g),
             legend);
  open_data(svg, p);

  if (!in.run.bare.window.empty()) {
    // The window stores sample numbers counted from 1, hence the - 1 for the vector index: a
    // window from 3 to 7 puts its lines at h[2] and h[6]. Both numbers have to lie within the
    // samples, as operator[] does not check them.
    const double first = in.run.samples.h[static_cast<std::size_t>(in.run.bare.window.first) - 1];
    const double last = in.run.samples.h[static_cast<std::size_t>(in.run.bare.window.last) - 1];
    svg.open("g", {{"class", "window"}, {"stroke", window_colour}, {"stroke-width", "1.5"},
                   {"stroke-dasharray", "6 4"}});
    for (double w : {first, last}) {
      svg.element("line", {{"class", "window"}, {"x1", num(p.px(w))}, {"y1", num(p.top)},
                           {"x2", num(p.px(w))}, {"y2", num(p.bottom())}});
    }
    svg.close();
  }

  draw_markers(svg, p, in.run.samples.h, in.run.samples.eigv1, "curve1", colours1.main);
  draw_markers(svg, p, in.run.samples.h, in.run.samples.eigv2, "curve2", colours2.main);
  // The fits follow the markers so that they are painted over them; the markers are filled white
  // and would otherwise hide parts of the line.
  draw_polylines(svg, p, fit_points(in.run.fit1.coefs, h_samples), {},
                 {{"class", "fit curve1"}, {"stroke", colours1.dark}, {"stroke-width", "1.6"}});
  draw_polylines(svg, p, fit_points(in.run.fit2.coefs, h_samples), {},
                 {{"class", "fit curve2"}, {"stroke", colours2.dark}, {"stroke-width", "1.6"}});
  if (in.model) {
    for (int state = 1; state <= 2; ++state) {
      draw_polylines(svg, p, model_points(*in.model, state, false), {},
                     {{"class", "model curve" + std::to_string(state)}, {"stroke", model_colour},
                      {"stroke-width", "1.6"}, {"stroke-dasharray", "7 4"}});
    }
  }

  if (searched(in)) {
    const double x1 = pair_of(in).x1;
    const double x2 = pair_of(in).x2;
    // Each end is taken on its own fit, x1 on the first and x2 on the second. The two h may
    // differ, so the segment may be slanted. render_plot adds these same two values to the extent
    // of the panel so that both ends lie inside it.
    const double y1 = polynomial_value(in.run.fit1.coefs, x1);
    const double y2 = polynomial_value(in.run.fit2.coefs, x2);
    const double px1 = p.px(x1), py1 = p.py(y1), px2 = p.px(x2), py2 = p.py(y2);
    svg.open("g",
             {{"class", "closest-pair"}, {"stroke", segment_colour}, {"fill", segment_colour}});
    svg.element("line", {{"class", "closest-pair"}, {"x1", num(px1)}, {"y1", num(py1)},
                         {"x2", num(px2)}, {"y2", num(py2)}, {"stroke-width", "2"}});
    svg.element("circle", {{"cx", num(px1)}, {"cy", num(py1)}, {"r", "3"}});
    svg.element("circle", {{"cx", num(px2)}, {"cy", num(py2)}, {"r", "3"}});
    svg.close();

    // The label beside the segment, on the side with more room.
    const double mx = std::max(px1, px2);
    const double my = (py1 + py2) / 2;
    // The right side is taken whenever more than 170 pixels remain between the right end of the
    // segment and plot_right. With ends at 400 and 410 the text then starts at 420; otherwise it
    // is anchored by its end and stops at 390, 10 pixels left of the left end.
    const bool right = mx < plot_right - 170;
    const double lx = right ? mx + 10 : std::min(px1, px2) - 10;
    // With paint-order "stroke" the white outline is painted before the fill, so it forms a halo
    // that keeps the letters readable where they cross curves without eating into them.
    const svg_attributes halo = {{"text-anchor", right ? "start" : "end"}, {"font-size", "14"},
                                 {"fill", segment_colour}, {"stroke", "white"},
                                 {"stroke-width", "4"}, {"paint-order", "stroke"},
                                 {"stroke-linejoin", "round"}};
    // Both lines share the halo attributes and differ in class and position only. Their baselines
    // lie 18 pixels apart, at my - 3 and my + 15, on either side of the middle of the segment.
    svg_attributes first = halo, second = halo;
    first.insert(first.begin(),
                 {{"class", "coupling-label"}, {"x", num(lx)}, {"y", num(my - 3)}});
    second.insert(second.begin(),
                  {{"class", "coupling-label"}, {"x", num(lx)}, {"y", num(my + 15)}});
    svg.element("text", first, "2g = " + figure_number(2 * in.run.coupling.g));
    svg.element("text", second, "g = " + figure_number(in.run.coupling.g));
  }
  // Closes the group that open_data began; it has to come before close_panel, which finishes the
  // panel around it.
  svg.close();  // data
  close_panel(svg, p, "eigenvalue");
}

// The curves of the lower panel: the two bare states when they are followed, the two files as
// they stand otherwise.
struct lower_curve {
  // The two vectors are borrowed from the plot_inputs, not copied, so a lower_curve must not
  // outlive the inputs it was made from.
  const std::vector<double>* h;
  const std::vector<double>* value;
  const char* curve_class;
  const char* colour;
  std::string label;
};

// Both branches return exactly two curves, the first state or file at index 0.
// draw_concavity_panel relies on this when it indexes 0 and 1 without a check.
std::vector<lower_curve> lower_curves(const plot_inputs& in) {
  if (in.states) {
    return {{&in.states->state1.h, &in.states->state1.value, "curve1", state_colours[0],
             "bare state 1"},
            {&in.states->state2.h, &in.states->state2.value, "curve2", state_colours[1],
             "bare state 2"}};
  }
  return {{&in.bare1.h, &in.bare1.value, "curve1", colours1.main, run_files::bare1},
          {&in.bare2.h, &in.bare2.value, "curve2", colours2.main, run_files::bare2}};
}

// Whether the figure marks a crossing of the bare states, and where.
bool crossing_drawn(const plot_inputs& in) {
  // The crossing needs both a swapped reading and a finite h. A swapped reading alone still
  // changes the heading of the lower panel, but neither the marker nor its legend entry appears
  // without a position to draw.
  return in.states && in.states->reading == bare_reading::swapped &&
         std::isfinite(in.states->crossing_h);
}

// Shows what is left once the coupling is removed, against the input curves. Those are painted
// first, wide and faint, so that the model, the bare curves and the crossing stay visible on top
// of them.
void draw_bare_panel(svg_writer& svg, const plot_inputs& in, const panel& p) {
  const std::vector<lower_curve> curves = lower_curves(in);
  std::vector<legend_entry> legend;
  for (const lower_curve& c : curves) legend.push_back({symbol::line, c.colour, c.label});
  if (crossing_drawn(in)) legend.push_back({symbol::dashed, crossing_colour, "their crossing"});
  // One neutral grey entry stands for both model curves, which are drawn below in the colours of
  // their states.
  if (in.model) {
    legend.push_back({symbol::dashed, "#555555", "model bare states"});
  }
  legend.push_back(
      {symbol::faint_line, "#555555", "input curves (eigenvalue1.dat, eigenvalue2.dat)"});
  const std::string heading =
      in.states && in.states->reading == bare_reading::swapped
          ? "Bare states: the coupling g taken out, followed through their crossing"
          : "Bare eigenvalues: the coupling g taken out";
  open_panel(svg, p, heading, legend);
  open_data(svg, p);
  draw_polylines(svg, p, zip(in.run.samples.h, in.run.samples.eigv1), {},
                 {{"class", "input curve1"}, {"stroke", colours1.main}, {"stroke-width", "4"},
                  {"stroke-opacity", "0.22"}});
  draw_polylines(svg, p, zip(in.run.samples.h, in.run.samples.eigv2), {},
                 {{"class", "input curve2"}, {"stroke", colours2.main}, {"stroke-width", "4"},
                  {"stroke-opacity", "0.22"}});

  if (in.model) {
    for (int state = 1; state <= 2; ++state) {
      draw_polylines(svg, p, model_points(*in.model, state, true), {},
                     {{"class", "model-bare curve" + std::to_string(state)},
                      {"stroke", state_colours[state - 1]}, {"stroke-width", "1.6"},
                      {"stroke-dasharray", "7 4"}});
    }
  }

  // Collects h for every sample of the window, with the same shift from sample numbers to indices
  // as above. gap_breaks needs this list beside the curve's own h because a curve can hold fewer
  // points than the window has samples.
  std::vector<double> window_h;
  for (int k = in.run.bare.window.first; k <= in.run.bare.window.last; ++k) {
    window_h.push_back(in.run.samples.h[static_cast<std::size_t>(k) - 1]);
  }
  for (const lower_curve& c : curves) {
    draw_polylines(svg, p, zip(*c.h, *c.value), gap_breaks(*c.h, window_h),
                   {{"class", std::string("bare ") + c.curve_class}, {"stroke", c.colour},
                    {"stroke-width", "2"}});
    svg.open("g", {{"class", std::string("bare-samples ") + c.curve_class}, {"fill", c.colour}});
    // A dot marks each finite point of the curve, so a value with a gap on both sides can still be
    // seen where no line segment reaches it.
    for (std::size_t k = 0; k < c.h->size(); ++k) {
      const double h = (*c.h)[k], v = (*c.value)[k];
      if (!std::isfinite(h) || !std::isfinite(v)) continue;
      svg.element("circle", {{"class", std::string("bare-sample ") + c.curve_class},
                             {"cx", num(p.px(h))}, {"cy", num(p.py(v))}, {"r", "2"}});
    }
    svg.close();
  }
  if (crossing_drawn(in)) {
    // The crossing point: where the fits of the two states meet, with its uncertainty in h.
    const double hc = in.states->crossing_h;
    // The fits of the two states meet at hc, so the value of the first one is enough to place the
    // circle. crossing_drawn has already made sure that the states exist and that hc is finite.
    const double vc = evaluate_concavity(in.states->fit1, hc).fitted;
    const double x = p.px(hc);
    svg.open("g", {{"class", "crossing"}, {"stroke", crossing_colour}});
    svg.element("line", {{"class", "crossing"}, {"x1", num(x)}, {"y1", num(p.top)}, {"x2", num(x)},
                         {"y2", num(p.bottom())}, {"stroke-width", "1.2"},
                         {"stroke-dasharray", "3 3"}});
    svg.element("circle", {{"class", "crossing"}, {"cx", num(x)}, {"cy", num(p.py(vc))},
                           {"r", "4.5"}, {"fill", "none"}, {"stroke-width", "1.6"}});
    // The text sets stroke to "none" because it would otherwise inherit the stroke of the group,
    // which would thicken its letters.
    svg.element("text", {{"class", "crossing-label"}, {"x", num(x + 8)}, {"y", num(p.top + 16)},
                         {"font-size", "13"}, {"fill", crossing_colour}, {"stroke", "none"}},
                "crossing at h = " + figure_number(hc) + " \u00b1 " +
                    figure_number(in.states->crossing_sigma, 2));
    svg.close();
  }
  svg.close();  // data
  close_panel(svg, p, "bare eigenvalue");
}

// Draws the second derivative of each curve with its one-sigma band. Either concavity curve may be
// absent, so legend and drawing test them one by one; a lone second curve still keeps the label
// and colour of the second state.
void draw_concavity_panel(svg_writer& svg, const plot_inputs& in, const panel& p) {
  std::vector<legend_entry> legend;
  const std::string one_sigma = " \u00b1 1\u03c3";
  // The concavity files hold the bare states, in the colours of the lower panel.
  const std::vector<lower_curve> states = lower_curves(in);
  if (in.concavity1) {
    legend.push_back({symbol::band, states[0].colour,
                      states[0].label + " (" + run_files::concavity1 + ")" + one_sigma});
  }
  if (in.concavity2) {
    legend.push_back({symbol::band, states[1].colour,
                      states[1].label + " (" + run_files::concavity2 + ")" + one_sigma});
  }
  open_panel(svg, p,
             std::string("Concavity d\u00b2E/dh\u00b2 of the ") +
                 (in.states ? "bare states" : "bare curves") + " (fit of degree " +
                 std::to_string(in.run.settings.degree_concavity) + ") with one-sigma bands",
             legend);
  open_data(svg, p);
  // The zero line is drawn only when zero lies strictly inside the axis range; with zero on or
  // beyond an end it would fall on the frame or outside the plot area.
  if (p.y.data_lo < 0.0 && p.y.data_hi > 0.0) {
    svg.element("line", {{"class", "zero"}, {"x1", num(plot_left)}, {"y1", num(p.py(0.0))},
                         {"x2", num(plot_right)}, {"y2", num(p.py(0.0))}, {"stroke", "#888888"},
                         {"stroke-width", "1"}, {"stroke-dasharray", "2 3"}});
  }
  // Pairs each optional curve with its class and colour so that one loop serves both. The members
  // point into `in` and into the local `states`, which both outlive the loop.
  const struct {
    const std::optional<concavity_curve>* curve;
    const char* curve_class;
    const char* colour;
  } curves[] = {{&in.concavity1, "curve1", states[0].colour},
                {&in.concavity2, "curve2", states[1].colour}};
  for (const auto& c : curves) {
    if (!c.curve->has_value()) continue;
    const concavity_curve& cc = **c.curve;
    // Bands over the stretches where h, the concavity and its uncertainty are all finite.
    std::vector<plot_point> line;
    // Starts with one empty stretch, so back() is valid from the first sample on.
    std::vector<std::vector<std::size_t>> stretches(1);
    for (std::size_t k = 0; k < cc.h.size(); ++k) {
      const bool ok = std::isfinite(cc.h[k]) && std::isfinite(cc.concavity[k]) &&
                      std::isfinite(cc.sigma[k]);
      if (ok) {
        stretches.back().push_back(k);
      } else if (!stretches.back().empty()) {
        // A new stretch begins only after one that holds samples, so a run of unusable samples
        // adds a single break: usable, usable, unusable, unusable, usable gives {0, 1} and {4}.
        // When the last sample is unusable, an empty stretch remains at the end, which the loop
        // below skips.
        stretches.emplace_back();
      }
      // The line gets every sample, also those left out of the band: a finite concavity with a NaN
      // sigma still belongs to the curve, only without a band around it.
      line.emplace_back(cc.h[k], cc.concavity[k]);
    }
    for (const std::vector<std::size_t>& stretch : stretches) {
      if (stretch.empty()) continue;
      std::vector<plot_point> outline;
      for (std::size_t k : stretch) {
        outline.emplace_back(p.px(cc.h[k]), p.py(cc.concavity[k] + cc.sigma[k]));
      }
      // The lower edge is walked backwards so that the outline goes once around the band: for
      // samples 0, 1, 2 it visits upper 0, 1, 2 and then lower 2, 1, 0. In forward order the
      // polygon would cross itself.
      for (auto it = stretch.rbegin(); it != stretch.rend(); ++it) {
        outline.emplace_back(p.px(cc.h[*it]), p.py(cc.concavity[*it] - cc.sigma[*it]));
      }
      svg.element("polygon", {{"class", std::string("band ") + c.curve_class},
                              {"points", svg_points(outline)}, {"fill", c.colour},
                              {"fill-opacity", "0.18"}, {"stroke", c.colour},
                              {"stroke-opacity", "0.35"}, {"stroke-width", "0.8"}});
    }
    // Drawn after the bands of the same curve, so its translucent fill does not tint the line.
    draw_polylines(svg, p, line, {},
                   {{"class", std::string("concavity ") + c.curve_class}, {"stroke", c.colour},
                    {"stroke-width", "2"}});
  }
  svg.close();  // data
  close_panel(svg, p, "concavity d\u00b2E/dh\u00b2");
}

// The R-squared of both fits.
std::string rsquared_text(const plot_inputs& in) {
  return "R\u00b2 = " + figure_number(in.run.fit1.rsquared) + " (eigenvalue1.dat), " +
         figure_number(in.run.fit2.rsquared) + " (eigenvalue2.dat)";
}

// The coupling of the run and, when it was fitted, the model's.
std::string coupling_text(const plot_inputs& in) {
  std::string g = "g = " + figure_number(in.run.coupling.g) +
                  (searched(in) ? " (searched for)" : " (from JQanticrossing.in)");
  if (in.model) {
    g += ", two-level model g = " + figure_number(in.model->g) + " \u00b1 " +
         figure_number(in.model->g_sigma, 2);
  }
  return g;
}

// Whether the title holds the R-squared too, or leaves it to the subtitle for want of room.
bool title_holds_rsquared(const plot_inputs& in) {
  const std::string full =
      "Anticrossing:  " + coupling_text(in) + "   \u00b7   " + rsquared_text(in);
  // Measures the complete title at size 19, the font size render_plot gives it, and keeps 40
  // pixels of the width free. The text has to be put together exactly as in title_text, and a
  // change of the font size has to be made in both places.
  return text_width(full, 19) <= figure_width - 40;
}

std::string title_text(const plot_inputs& in) {
  std::string title = "Anticrossing:  " + coupling_text(in);
  if (title_holds_rsquared(in)) title += "   \u00b7   " + rsquared_text(in);
  return title;
}

// The parts of the subtitle: the samples, the window, the closest pair, and what went wrong.
std::vector<std::string> subtitle_parts(const plot_inputs& in) {
  const std::vector<double>& h = in.run.samples.h;
  const sample_window& window = in.run.bare.window;
  std::vector<std::string> parts;
  // The R-squared goes here exactly when title_text leaves it out, so it is neither lost nor shown
  // twice. It comes first because render_plot draws a limited number of subtitle lines.
  if (!title_holds_rsquared(in)) parts.push_back(rsquared_text(in));
  std::string samples = std::to_string(h.size()) + " samples";
  if (!h.empty()) {
    // These are the first and last sample in stored order, not the smallest and largest h.
    samples += ", h from " + figure_number(h.front()) + " to " + figure_number(h.back());
  }
  parts.push_back(samples);
  if (!window.empty()) {
    parts.push_back("bare eigenvalues at samples " + std::to_string(window.first) + " to " +
                    std::to_string(window.last) + " (h = " +
                    figure_number(h[static_cast<std::size_t>(window.first) - 1]) + " to " +
                    figure_number(h[static_cast<std::size_t>(window.last) - 1]) + "), " +
                    std::to_string(in.bare1.h.size()) + " with a real root");
  }
  if (searched(in)) {
    parts.push_back("closest pair at h = " + figure_number(pair_of(in).x1) + " and " +
                    figure_number(pair_of(in).x2));
  }
  if (!in.states_note.empty()) parts.push_back("bare states not followed: " + in.states_note);
  if (!in.model_note.empty()) parts.push_back("no two-level model: " + in.model_note);
  const polynomial_fit* fits[2] = {&in.run.fit1, &in.run.fit2};
  for (int k = 0; k < 2; ++k) {
    // Only a positive rank deficiency is reported; a fit of full rank adds nothing to the
    // subtitle.
    if (fits[k]->rank_deficiency <= 0) continue;
    const char* file = k == 0 ? run_files::eigenvalue1 : run_files::eigenvalue2;
    parts.push_back(std::string("the fit of ") + file + " is rank-deficient");
  }
  return parts;
}

// The subtitle in lines that fit the width of the figure, its parts joined by a dot.
std::vector<std::string> subtitle_lines(const plot_inputs& in) {
  const std::string dot = "   \u00b7   ";
  std::vector<std::string> lines;
  for (const std::string& part : subtitle_parts(in)) {
    // Fills the lines greedily: a part joins the current line if the result, separator included,
    // fits at size 13 with 60 pixels to spare, and otherwise starts a new one. Parts are never
    // split, so one that is too wide by itself stays whole on its own line. The size has to match
    // the subtitle's in render_plot.
    if (!lines.empty() && text_width(lines.back() + dot + part, 13) <= figure_width - 60) {
      lines.back() += dot + part;
    } else {
      lines.push_back(part);
    }
  }
  return lines;
}

}  // namespace

// Formats to `digits` significant digits with %g, which drops trailing zeros: 0.01234 with 2
// digits gives "0.012", and 0.5 with 2 gives "0.5". NaN and infinities are spelled out first
// because printf's own spelling of them varies between platforms. The digits are held to 1 to 17,
// and 17 are enough to tell any two doubles apart.
std::string figure_number(double value, int digits) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", std::clamp(digits, 1, 17), value);
  return text;
}

// Everything that depends on the data's range is settled before the first element is written,
// since the panels need their axes in order to turn values into pixels. The height follows the
// same `third` flag that later decides whether the concavity panel is drawn.
std::string render_plot(const plot_inputs& in) {
  const bool third = in.concavity1.has_value() || in.concavity2.has_value();
  const double height = third ? figure_height_three_panels : figure_height_two_panels;

  // One h axis for every panel, so that the panels line up.
  extent h_samples;
  h_samples.add(in.run.samples.h);
  // A copy, so that h_samples keeps the range of the samples alone for the fitted polynomials
  // while h_all grows to hold the h of the bare and concavity curves as well.
  extent h_all = h_samples;
  h_all.add(in.bare1.h);
  h_all.add(in.bare2.h);
  if (in.concavity1) h_all.add(in.concavity1->h);
  if (in.concavity2) h_all.add(in.concavity2->h);
  // The 2 % on each side keeps markers at the ends off the frame: h from 0 to 10 gives an axis
  // from -0.2 to 10.2.
  const value_range h_range = padded_range(h_all.lo, h_all.hi, 0.02);

  extent upper;
  upper.add(in.run.samples.eigv1);
  upper.add(in.run.samples.eigv2);
  if (searched(in)) {
    upper.add(polynomial_value(in.run.fit1.coefs, pair_of(in).x1));
    upper.add(polynomial_value(in.run.fit2.coefs, pair_of(in).x2));
  }
  extent lower;
  lower.add(in.bare1.value);
  lower.add(in.bare2.value);
  // The input curves count here too, because the lower panel draws them behind the bare ones.
  lower.add(in.run.samples.eigv1);
  lower.add(in.run.samples.eigv2);
  extent concavity;
  for (const auto* c : {&in.concavity1, &in.concavity2}) {
    if (!c->has_value()) continue;
    const concavity_curve& cc = **c;
    for (std::size_t k = 0; k < cc.concavity.size(); ++k) {
      concavity.add(cc.concavity[k]);
      // Both edges of the band widen the axis, so a concavity of 3 with sigma 1 makes room from 2
      // to 4. A non-finite sigma has no edges to add, and the concavity itself still counts.
      if (std::isfinite(cc.sigma[k])) {
        concavity.add(cc.concavity[k] + cc.sigma[k]);
        concavity.add(cc.concavity[k] - cc.sigma[k]);
      }
    }
  }

  // `top` is the upper edge of a plot area, not of its block, so each step adds the plot height,
  // the foot below it and the head of the next block. The plot areas start at 66 + 50 = 116, at
  // 116 + 300 + 48 + 50 = 514 and at 514 + 230 + 48 + 50 = 842.
  double top = first_block_top + block_head;
  const panel upper_panel =
      make_panel(eigenvalue_panel_id, top, eigenvalue_plot_height, h_range, upper, 6);
  top += eigenvalue_plot_height + block_foot + block_head;
  const panel bare_panel = make_panel(bare_panel_id, top, lower_plot_height, h_range, lower, 5);
  top += lower_plot_height + block_foot + block_head;
  // Built in every case but drawn only when `third` is set; without a concavity curve its extent
  // has received no values.
  const panel concavity_panel =
      make_panel(concavity_panel_id, top, lower_plot_height, h_range, concavity, 5);

  svg_writer svg(figure_width, height);
  svg.element("title", {}, "Anticrossing plot: " + title_text(in));
  // The background comes before all visible elements, as SVG paints in document order and it would
  // cover whatever was written earlier.
  svg.element("rect", {{"x", "0"}, {"y", "0"}, {"width", num(figure_width)},
                       {"height", num(height)}, {"fill", "#fafafa"}});
  svg.open("g", {{"font-family", font_family}});
  svg.element("text", {{"class", "title"}, {"x", num(figure_width / 2)}, {"y", "30"},
                       {"text-anchor", "middle"}, {"font-size", "19"}, {"font-weight", "bold"},
                       {"fill", "#111111"}},
              title_text(in));
  const std::vector<std::string> subtitle = subtitle_lines(in);
  // At most two lines are drawn, with baselines at 50 and 65, just above first_block_top at 66.
  // Parts on later lines do not appear, so the order in subtitle_parts decides which ones are
  // kept.
  for (std::size_t k = 0; k < subtitle.size() && k < 2; ++k) {
    svg.element("text", {{"class", "subtitle"}, {"x", num(figure_width / 2)},
                         {"y", num(50 + 15 * static_cast<double>(k))}, {"text-anchor", "middle"},
                         {"font-size", "13"}, {"fill", "#555555"}},
                subtitle[k]);
  }
  draw_eigenvalue_panel(svg, in, upper_panel, h_samples);
  draw_bare_panel(svg, in, bare_panel);
  if (third) draw_concavity_panel(svg, in, concavity_panel);
  return svg.finish();
}

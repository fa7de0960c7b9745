#pragma once
// The frame of a panel of the figure: its plot area with the axes, ticks, grid and labels, its
// heading and legend, the clip path of its data, and polylines drawn through it. The contents of
// each panel are the figure's (plot_figure.cpp).

#include <string>
#include <string_view>
#include <vector>

#include "plot/plot_axes.h"
#include "plot/plot_geometry.h"
#include "plot/svg_writer.h"

// The horizontal extent of every plot area, in pixels.
inline constexpr double plot_left = 100.0;
inline constexpr double plot_right = 1170.0;

// A coordinate in an attribute (svg_number).
inline std::string num(double v) { return svg_number(v); }

// The smallest and largest finite values added.
struct extent {
  double lo;
  double hi;
  extent();
  void add(double v);
  void add(const std::vector<double>& values);
};

// A panel: its place on the figure and the maps of its two axes.
struct panel {
  std::string id;
  double top = 0.0;
  double height = 0.0;
  axis_map x;
  axis_map y;
  tick_scale x_ticks;
  tick_scale y_ticks;
  double bottom() const { return top + height; }
  double px(double h) const { return x.to_pixel(h); }
  double py(double v) const { return y.to_pixel(v); }
};

// A panel from `top` down `height` pixels, with the h axis over `h` and the value axis over the
// values added to `values` (padded by 5 %), ticks at about 10 and `y_intervals` intervals.
panel make_panel(const std::string& id, double top, double height, const value_range& h,
                 const extent& values, int y_intervals);

// The width of a text in pixels, roughly, counting characters rather than bytes.
double text_width(std::string_view text, double font_size);

// The symbols of a legend.
enum class symbol { marker_and_line, line, faint_line, band, segment, dashed };

struct legend_entry {
  symbol kind;
  const char* colour;
  std::string text;
  const char* dark = nullptr;  // the line of a marker_and_line entry
};

// A legend on one line at `baseline`, entries from the left edge of the plot area.
void draw_legend(svg_writer& svg, double baseline, const std::vector<legend_entry>& entries);

// Opens the panel's group and draws its heading, legend, background and ticks.
void open_panel(svg_writer& svg, const panel& p, const std::string& heading,
                const std::vector<legend_entry>& legend);

// Draws the frame and the axis labels over the data, and closes the panel's group.
void close_panel(svg_writer& svg, const panel& p, const std::string& y_label);

// Opens the group of the panel's data, clipped to its plot area.
void open_data(svg_writer& svg, const panel& p);

// Polylines through the data points (h, value) of `points`, broken where a value is not
// finite, at the given breaks, and clipped to one plot height above and below the plot area
// (the clip path does the rest).
void draw_polylines(svg_writer& svg, const panel& p, const std::vector<plot_point>& points,
                    const std::vector<std::size_t>& breaks, const svg_attributes& style);

// The points (x[k], y[k]) of two arrays, as far as both go.
std::vector<plot_point> zip(const std::vector<double>& x, const std::vector<double>& y);

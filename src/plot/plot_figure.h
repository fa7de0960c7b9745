#pragma once
// The figure of an anticrossing run as a self-contained SVG document.
//
// Upper panel: the samples of both eigenvalue curves as markers, both fitted polynomials as
// smooth lines over the range of h, the closest pair of the coupling search as a segment
// labelled with 2g and g, and the window of the bare eigenvalues as two dashed verticals.
// Lower panel: the two bare curves, with the input curves faint behind them. When concavity
// curves are given, a third panel shows them with their one-sigma bands, and the document
// grows taller for it. A title line gives g and the R-squared of both fits.
//
// Every panel is a group <g class="panel" id="..."> whose attributes data-h-range and
// data-value-range give the data ranges of its axes ("lo hi", shortest round-trip numbers)
// and data-plot-area the pixel box of its plot area ("left top width height"): the value lo
// of an axis is drawn at the left (bottom) edge, hi at the right (top) edge. Each tick is a
// group <g class="tick x"> or <g class="tick y"> holding its grid line and its label.

#include <string>

#include "plot/plot_inputs.h"

// Panel identifiers, in the order the panels appear.
inline constexpr const char* eigenvalue_panel_id = "eigenvalue-panel";
inline constexpr const char* bare_panel_id = "bare-panel";
inline constexpr const char* concavity_panel_id = "concavity-panel";

// The width of the figure, and its height with two panels and with three.
inline constexpr double figure_width = 1200.0;
inline constexpr double figure_height_two_panels = 800.0;
inline constexpr double figure_height_three_panels = 1120.0;

// A number for the text of the figure: `digits` significant digits, shortest form
// ("0.201473", "1e-06", "NaN", "Inf", "-Inf").
std::string figure_number(double value, int digits = 6);

// The SVG document of the figure.
std::string render_plot(const plot_inputs& in);

#pragma once
// Polylines of the plot: split where a value is not finite, clipped to a band of pixel rows,
// and broken where the bare eigenvalue files leave out samples of the window.

#include <cstddef>
#include <utility>
#include <vector>

using plot_point = std::pair<double, double>;  // (x, y), in data units or pixels
using plot_run = std::vector<plot_point>;      // points joined by straight lines

// The stretches of `points` in which both coordinates are finite, each of at least one point;
// a point with a non-finite coordinate ends a stretch and belongs to none.
std::vector<plot_run> finite_runs(const std::vector<plot_point>& points);

// The parts of the polyline `run` that lie between the pixel rows y_lo and y_hi (y_lo < y_hi):
// a segment that leaves the band ends its part at the crossing point, found by linear
// interpolation along the segment, and one that comes back starts a new part there. A part of
// a single point is kept only when the run has only that point.
std::vector<plot_run> clip_to_rows(const plot_run& run, double y_lo, double y_hi);

// Where the polyline through the samples of a bare eigenvalue file must be broken: positions
// k (from 1) such that a sample of the window lies between bare samples k - 1 and k, because
// the run left it out (no real root there). `bare_h` are the h values of the file in order,
// `window_h` those of the window in order. When the file's samples are not a subsequence of
// the window (a file from another run), no break is returned.
std::vector<std::size_t> gap_breaks(const std::vector<double>& bare_h,
                                    const std::vector<double>& window_h);

// The runs of `points` between the breaks of gap_breaks (each break starts a new run).
std::vector<plot_run> split_at(const std::vector<plot_point>& points,
                               const std::vector<std::size_t>& breaks);

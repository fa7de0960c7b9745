#pragma once
// The plot step, run in the directory of a finished anticrossing run: reads the run's inputs
// and results, draws them and writes "anticrossing.svg", its only output file.

#include <string>

inline constexpr const char* plot_file = "anticrossing.svg";

// Writes `contents` to `filename` through a temporary file in the same directory that is then
// renamed, so that `filename` is either the complete new file or untouched, and no temporary
// file is left behind. Throws run_error naming `filename` and the reason.
void write_file_replacing(const std::string& filename, const std::string& contents);

// The whole step in the current directory: read_plot_inputs, render_plot, write the figure and
// print " Plot written to anticrossing.svg". Throws run_error (nothing written then).
void run_plot();

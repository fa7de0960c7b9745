#pragma once
// The plot step, run in the directory of a finished anticrossing run: reads the run's inputs
// and results, draws them and writes "anticrossing.svg", its only output file.

// The whole step in the current directory: read_plot_inputs, render_plot, replace the figure
// whole and print " Plot written to anticrossing.svg". Throws run_error (nothing written then).
void run_plot();

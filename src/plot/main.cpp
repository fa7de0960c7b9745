// The entry point of `anticrossing-plot`: draws the analysis of an anticrossing run in the
// current directory into "anticrossing.svg". Command-line arguments are ignored.

#include "plot/plot_run.h"
#include "report/entry_point.h"

int main() { return run_entry_point("anticrossing-plot", run_plot); }

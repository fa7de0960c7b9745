/*
 * Renders the whole figure in memory before replacing the output file, so a failure while reading
 * leaves an existing figure untouched.
 */
#include "plot/plot_run.h"

#include <iostream>

#include "files/file_replacement.h"
#include "files/run_files.h"
#include "plot/plot_figure.h"
#include "plot/plot_inputs.h"
#include "report/free_format.h"

void run_plot() {
  const std::string figure = render_plot(read_plot_inputs());
  replace_file(run_files::plot, figure);
  write_free_line(std::cout, {"Plot written to anticrossing.svg"});
}

// The entry point of `anticrossing-plot`: draws the analysis of an anticrossing run in the
// current directory into "anticrossing.svg". Command-line arguments are ignored.

#include <exception>
#include <iostream>
#include <new>

#include "plot/plot_run.h"
#include "report/run_error.h"

int main() {
  try {
    run_plot();
  } catch (const run_error& e) {
    std::cout.flush();
    std::cerr << "anticrossing-plot: " << e.what() << '\n';
    return 2;
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "anticrossing-plot: not enough memory for the plot\n";
    return 2;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "anticrossing-plot: internal error: " << e.what() << '\n';
    return 2;
  }
  std::cout.flush();
  return 0;
}

// The entry point of `anticrossing-plot`: draws the analysis of an anticrossing run in the
// current directory into "anticrossing.svg".

#include "plot/plot_run.h"
#include "report/entry_point.h"

namespace {

constexpr program_description plot{
    "anticrossing-plot",
    "Draws the anticrossing run of the current directory into anticrossing.svg: the curves\n"
    "and their fits, the coupling, the bare curves and, after anticrossing-concavity, their\n"
    "concavities. Reads JQanticrossing.in, eigenvalue1.dat, eigenvalue2.dat and the result\n"
    "files of the run; writes only anticrossing.svg.\n"
    "Exit status: 0 done; 2 an error, named in one line on standard error. The README of the\n"
    "anticrossing sources describes the figure.\n"};

}  // namespace

int main(int argc, char** argv) { return run_entry_point(plot, argc, argv, run_plot); }

// The entry point of `anticrossing`: runs the analysis in the current directory.

#include "driver/run_driver.h"
#include "report/entry_point.h"

namespace {

// Adjacent literals join into one string, so a line of the text ends only where a \n is written.
constexpr program_description anticrossing{
    "anticrossing",
    "Analyses a two-state anticrossing in the current directory. Reads the settings\n"
    "JQanticrossing.in and the two eigenvalue curves eigenvalue1.dat and eigenvalue2.dat (h and\n"
    "E per line), fits both curves with polynomials, estimates the coupling g (or takes it from\n"
    "the settings) and writes the bare eigenvalues to eigenvalue1-bare.dat and\n"
    "eigenvalue2-bare.dat, with its report on standard output.\n"
    "Exit status: 0 done; 1 no JQanticrossing.in; 2 an error, named in one line on standard\n"
    "error. The README of the anticrossing sources describes the files and the settings.\n"};

}  // namespace

// run_driver is handed over, not called here: run_entry_point decides whether the analysis starts,
// and what it returns becomes the exit status.
int main(int argc, char** argv) { return run_entry_point(anticrossing, argc, argv, run_driver); }

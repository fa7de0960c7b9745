// The entry point of `anticrossing-concavity`: the concavity of the bare eigenvalue curves of
// an anticrossing run, in the current directory.

#include "concavity/concavity_run.h"
#include "report/entry_point.h"

namespace {

constexpr program_description concavity{
    "anticrossing-concavity",
    "Measures the concavity d2E/dh2 of the bare eigenvalue curves of an anticrossing run, in\n"
    "the directory where anticrossing ran. Reads PolynomialDegreeConcavity from\n"
    "JQanticrossing.in and eigenvalue1-bare.dat, eigenvalue2-bare.dat; writes\n"
    "eigenvalue1-concavity.dat and eigenvalue2-concavity.dat (h, fitted value, slope,\n"
    "concavity, its uncertainty) and a report on standard output.\n"
    "Exit status: 0 done; 2 an error, named in one line on standard error. The README of the\n"
    "anticrossing sources describes the step.\n"};

}  // namespace

int main(int argc, char** argv) {
  return run_entry_point(concavity, argc, argv, run_concavity);
}

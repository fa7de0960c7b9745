// The entry point of `anticrossing-concavity`: the concavity of the bare eigenvalue curves of
// an anticrossing run, in the current directory. Command-line arguments are ignored.

#include "concavity/concavity_run.h"
#include "report/entry_point.h"

int main() { return run_entry_point("anticrossing-concavity", run_concavity); }

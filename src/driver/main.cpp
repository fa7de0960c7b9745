// The entry point of `anticrossing`: runs the analysis in the current directory.
// Command-line arguments are ignored.

#include "driver/run_driver.h"
#include "report/entry_point.h"

int main() { return run_entry_point("anticrossing", run_driver); }

#include "anticrossing/bare_eigenvalues.h"
#include "report/run_error.h"
sample_window solution_window(int, int) { return {}; }
void solve_double_anticrossing_equation(int, int, double, const std::vector<double>&, const std::vector<double>&, const std::vector<double>&) { throw run_error("bare eigenvalues not built yet"); }

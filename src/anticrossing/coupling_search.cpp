#include "anticrossing/coupling_search.h"
#include "report/run_error.h"
int grid_size(int n) { return n; }
closest_pair search_closest_pair(int, double, double, const std::vector<double>&, const std::vector<double>&) { return {}; }
bool at_limit(double, double) { return false; }
void find_g(int, int, int&, const std::vector<double>&, const std::vector<double>&, const std::vector<double>&, double&) { throw run_error("search not built yet"); }

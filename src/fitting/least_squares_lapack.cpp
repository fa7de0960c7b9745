#include "fitting/least_squares_lapack.h"
#include "report/run_error.h"
int fit_polynomial_lapack(int, const std::vector<double>&, const std::vector<double>&, int, std::vector<double>&, std::vector<double>&) { throw run_error("fit not built yet"); }
double rsquared_of(int, const std::vector<double>&, const std::vector<double>&) { return 0; }
void least_squares_lapack(int, const std::vector<double>&, const std::vector<double>&, int, std::vector<double>&, std::vector<double>&, double&) { throw run_error("fit not built yet"); }
void calculate_rsquared(int, const std::vector<double>&, const std::vector<double>&, double&) {}

#include "curves/eigenvalue_files.h"
#include "report/run_error.h"
free_format_reader::free_format_reader(std::istream& in, std::string filename) : in_(in), filename_(std::move(filename)) {}
bool free_format_reader::read_pair(double&, double&, const std::string&) { throw run_error("reader not built yet"); }
double round_control_parameter(double x, const std::string&) { return x; }
void read_eigenvalue_files(int, std::vector<double>&, std::vector<double>&, std::vector<double>&) { throw run_error("reader not built yet"); }

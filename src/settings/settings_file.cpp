#include "settings/settings_file.h"
#include "report/run_error.h"
run_settings parse_settings(std::istream&, const std::string&) { throw run_error("settings reader not built yet"); }
void normalise_nh_to_solve(int, int&) {}
run_settings read_settings_quietly() { throw run_error("settings reader not built yet"); }
void read_input_file(int&, int&, int&, int&, int&, double&) { throw run_error("settings reader not built yet"); }
void stripspaces(std::string&) {}

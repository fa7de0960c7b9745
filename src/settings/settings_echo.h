#pragma once
// What the run prints of its settings: the banner, the box of a missing settings file and the
// echo of the settings read.

#include <ostream>

#include "settings/settings_file.h"

// An empty line, then the line of 79 asterisks, the title line and the asterisks again.
void print_banner(std::ostream& out);

// The box that says "JQanticrossing.in" does not exist: an empty line, 75 asterisks, the
// message, 75 asterisks, an empty line.
void print_missing_settings_box(std::ostream& out);

// The echo: an empty line, npoints, nh_to_solve (as normalised), degree_g, degree_concavity,
// g when it is the coupling itself (coupling_source_of), an empty line. nintervals and the
// settings of the later tools are not echoed.
void print_settings_echo(std::ostream& out, const run_settings& settings);

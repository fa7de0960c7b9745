#pragma once
// The search for the coupling g: half the smallest distance between the two fitted curves.

#include <vector>

#include "anticrossing/closest_pair_search.h"

// The grid size the search uses: nintervals below 100 or above 99999999 becomes 4097.
int grid_size(int nintervals);

// True when x lies at the limit `limit`: |(x - limit) / limit| < tau for a non-zero limit,
// |x| < tau for a limit of 0, with tau = 1e-4 in single precision widened to double.
bool at_limit(double x, double limit);

// Estimates g: replaces nintervals by grid_size(nintervals), searches the grid between h(1)
// and h(npoints), sets g = sqrt(squared_distance) / 2, prints the two report lines and a warning block for
// each of x1, x2 that lies at a limit of the range. Throws run_error when no pair gives a
// finite distance.
void find_g(int npoints, int degree_g, int& nintervals, const std::vector<double>& h,
            const std::vector<double>& fitting_coefs_eigv1,
            const std::vector<double>& fitting_coefs_eigv2, double& g);

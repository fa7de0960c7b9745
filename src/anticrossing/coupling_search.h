#pragma once
// The search for the coupling g: half the smallest distance between the two fitted curves.

#include <ostream>
#include <vector>

#include "anticrossing/closest_pair_search.h"

// The grid size the search uses: nintervals below 100 or above 99999999 becomes 4097.
int grid_size(int nintervals);

// True when x lies at the limit `limit`: |(x - limit) / limit| < tau for a non-zero limit,
// |x| < tau for a limit of 0, with tau = 1e-4 in single precision widened to double.
bool at_limit(double x, double limit);

// What the search for g finds.
struct coupling_estimate {
  int nintervals = 0;        // the grid size used: grid_size of the setting
  closest_pair pair;         // the closest pair of points of the two fitted curves
  double distance = 0.0;     // their distance, sqrt of the smallest squared distance
  double g = 0.0;            // distance / 2
  bool x1_at_limit = false;  // x1 lies at a limit of the range of h (at_limit), so may x2
  bool x2_at_limit = false;
};

// Searches the grid of grid_size(nintervals) points between h(1) and h(npoints) for the closest
// pair of the fitted curves and sets g = sqrt(squared_distance) / 2. Prints nothing. Throws run_error
// ("the coupling g could not be estimated: ...") when there is no sample, when the coefficient
// arrays do not hold degree_g + 1 values, or when no pair gives a finite distance (saying why).
coupling_estimate estimate_coupling(int npoints, int degree_g, int nintervals,
                                    const std::vector<double>& h,
                                    const std::vector<double>& fitting_coefs_eigv1,
                                    const std::vector<double>& fitting_coefs_eigv2);

// The report of the search: the minimum distance with x1 and x2, "Hence    g = ", and the
// four-line warning block for each of x1, x2 that lies at a limit of the range.
void print_coupling_report(std::ostream& out, const coupling_estimate& estimate);

// The warning on standard error when the searched coupling `g` is decided by the units of h and
// E: half the smallest vertical gap between the fits over the range of h exceeds g by more than
// 1 %, so the closest pair is not vertical and its distance in the (h, E) plane mixes the units
// of h and E. Gives both values. Nothing otherwise.
void warn_if_distance_mixes_units(const std::vector<double>& fitting_coefs_eigv1,
                                  const std::vector<double>& fitting_coefs_eigv2, double lo,
                                  double hi, double g);

// The run's stage: replaces nintervals by grid_size(nintervals), estimates g as
// estimate_coupling does and prints its report on standard output.
void find_g(int npoints, int degree_g, int& nintervals, const std::vector<double>& h,
            const std::vector<double>& fitting_coefs_eigv1,
            const std::vector<double>& fitting_coefs_eigv2, double& g);

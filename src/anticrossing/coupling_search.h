#pragma once
// The search for the coupling g: half the smallest distance between the two fitted curves.

#include <vector>

// The result of the search over the n x n grid of point pairs.
struct closest_pair {
  bool found = false;  // false when no pair gives a finite squared distance
  double dmin = 0.0;   // the smallest squared distance (valid when found)
  double x1 = 0.0;     // the grid position on curve 1 of the pair that gave it
  double x2 = 0.0;     // the grid position on curve 2
  long long i = 0;     // the pair's grid indices, counted from 1
  long long j = 0;
};

// The grid size the search uses: nintervals below 100 or above 99999999 becomes 4097.
int grid_size(int nintervals);

// Grid point i (from 1) of n between lo and hi: ((i - 1) * (hi - lo)) / (n - 1) + lo.
inline double grid_point(long long i, long long n, double lo, double hi) {
  return (static_cast<double>(i - 1) * (hi - lo)) / static_cast<double>(n - 1) + lo;
}

// The lexicographically first pair (i, j) of the n x n grid between lo and hi with the
// smallest finite squared distance d = (P1(xa) - P2(xb))^2 + (xa - xb)^2, the same pair the
// exhaustive scan with a strict comparison finds. Prints nothing.
closest_pair search_closest_pair(int n, double lo, double hi, const std::vector<double>& c1,
                                 const std::vector<double>& c2);

// The same search with leaf blocks of `leaf_block` points instead of the size it chooses
// itself (at least 256 points, at most 2^18 blocks), which a `leaf_block` of 0 or less keeps.
// Small blocks make deep trees of blocks at small n, for the tests.
closest_pair search_closest_pair_with_blocks(int n, double lo, double hi,
                                             const std::vector<double>& c1,
                                             const std::vector<double>& c2, int leaf_block);

// True when x lies at the limit `limit`: |(x - limit) / limit| < tau for a non-zero limit,
// |x| < tau for a limit of 0, with tau = 1e-4 in single precision widened to double.
bool at_limit(double x, double limit);

// Estimates g: replaces nintervals by grid_size(nintervals), searches the grid between h(1)
// and h(npoints), sets g = sqrt(dmin) / 2, prints the two report lines and a warning block for
// each of x1, x2 that lies at a limit of the range. Throws run_error when no pair gives a
// finite distance.
void find_g(int npoints, int degree_g, int& nintervals, const std::vector<double>& h,
            const std::vector<double>& fitting_coefs_eigv1,
            const std::vector<double>& fitting_coefs_eigv2, double& g);

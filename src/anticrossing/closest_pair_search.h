#pragma once
// The closest pair of points of two polynomial curves over a square grid of positions: the exact
// result of the exhaustive scan over every pair, found by a branch and bound over blocks.

#include <vector>

// The result of the search over the n x n grid of point pairs.
struct closest_pair {
  bool found = false;             // false when no pair gives a finite squared distance
  double squared_distance = 0.0;  // the smallest squared distance (valid when found)
  double x1 = 0.0;                // the grid position on curve 1 of the pair that gave it
  double x2 = 0.0;                // the grid position on curve 2
  long long i = 0;                // the pair's grid indices, counted from 1
  long long j = 0;
};

// Grid point i (from 1) of n between lo and hi: ((i - 1) * (hi - lo)) / (n - 1) + lo.
inline double grid_point(long long i, long long n, double lo, double hi) {
  return (static_cast<double>(i - 1) * (hi - lo)) / static_cast<double>(n - 1) + lo;
}

// The lexicographically first pair (i, j) of the n x n grid between lo and hi with the
// smallest finite squared distance d = (P1(xa) - P2(xb))^2 + (xa - xb)^2, the same pair the
// exhaustive scan with a strict comparison finds. Prints nothing.
closest_pair search_closest_pair(int n, double lo, double hi, const std::vector<double>& c1,
                                 const std::vector<double>& c2);


#pragma once
// The closest pair of points of two polynomial curves over a square grid of positions: the exact
// result of the exhaustive scan over every pair, found by a branch and bound over blocks.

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

#pragma once
// Hooks of the closest-pair search for the tests and the benchmarks only: the program never
// includes this header. They change how the search divides its work, never its result.

#include <vector>

#include "anticrossing/closest_pair_search.h"

namespace closest_pair_testing {

// search_closest_pair with leaf blocks of `leaf_block` points and units of `unit` points (the
// pieces into which a pair of leaf blocks is refined) instead of the sizes the search chooses
// itself, which a value of 0 or less keeps. Small blocks make deep trees at small n, small units
// deep refinements.
closest_pair search_with_blocks(int n, double lo, double hi, const std::vector<double>& c1,
                                const std::vector<double>& c2, int leaf_block, int unit = 0);

// The number of doubles the block evaluation handles at once: 4 where the processor has AVX2,
// 2 otherwise. restrict_vector_width(2) makes it use 2 on every processor (for the tests, which
// compare the widths), restrict_vector_width(4) restores the widest available; each returns the
// width used before.
int vector_width();
int restrict_vector_width(int width);

}  // namespace closest_pair_testing

// The fast closest-pair search against the exhaustive scan, bit for bit, on fuzzed grids (size,
// range), degrees and coefficients (realistic, extreme and not finite), leaf blocks, units and
// vector widths. Any difference in the pair found or in the bits of its distance and positions
// is a failure.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "anticrossing/closest_pair_search.h"
#include "anticrossing/closest_pair_search_testing.h"
#include "coupling_reference.h"
#include "fuzz_bytes.h"
#include "fuzz_check.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  byte_source in{data, size};
  const std::uint8_t mode = in.byte();
  // Mostly small grids, where small leaf blocks and units still make deep trees and the scan
  // is quick; now and then one of up to 1200 points.
  const unsigned draw = static_cast<unsigned>(in.byte()) << 8 | in.byte();
  const int n = 1 + static_cast<int>(draw % ((mode & 0xE0) == 0xE0 ? 1200u : 300u));
  double lo = 0.0, hi = 0.0;
  if (mode & 1) {
    lo = in.raw_double();
    hi = in.raw_double();
  } else {
    lo = static_cast<double>(static_cast<std::int8_t>(in.byte())) * (1 + in.byte() % 4);
    hi = static_cast<double>(static_cast<std::int8_t>(in.byte())) * (1 + in.byte() % 4);
  }
  const std::size_t m1 = 1 + in.byte() % 11;
  const std::size_t m2 = (mode & 8) ? 1 + in.byte() % 11 : m1;
  std::vector<double> c1(m1), c2(m2);
  for (std::vector<double>* c : {&c1, &c2}) {
    for (double& v : *c) v = (mode & 2) ? in.raw_double() : in.scaled();
  }
  // A second curve near the first, as fits of an anticrossing are: the same coefficients with
  // a shift of the constant term.
  if ((mode & 4) && m1 == m2) {
    c2 = c1;
    c2[0] = c1[0] + in.scaled();
  }
  const int leaf_block = in.byte() % 70;
  const int unit = in.byte() % 40;
  const int width = closest_pair_testing::restrict_vector_width((mode & 16) ? 2 : 4);

  const closest_pair fast =
      closest_pair_testing::search_with_blocks(n, lo, hi, c1, c2, leaf_block, unit);
  closest_pair_testing::restrict_vector_width(width);
  const closest_pair scan = coupling_reference::exhaustive_scan(n, lo, hi, c1, c2);

  using coupling_reference::bits_of;
  const bool same = fast.found == scan.found &&
                    (!scan.found ||
                     (fast.i == scan.i && fast.j == scan.j &&
                      bits_of(fast.squared_distance) == bits_of(scan.squared_distance) &&
                      bits_of(fast.x1) == bits_of(scan.x1) &&
                      bits_of(fast.x2) == bits_of(scan.x2)));
  if (!same) {
    std::fprintf(stderr, "n %d lo %.17g hi %.17g leaf %d unit %d: fast (%d, %lld, %lld, %.17g) "
                 "scan (%d, %lld, %lld, %.17g)\n", n, lo, hi, leaf_block, unit, fast.found,
                 fast.i, fast.j, fast.squared_distance, scan.found, scan.i, scan.j,
                 scan.squared_distance);
    fail("the fast search differs from the exhaustive scan");
  }
  return 0;
}

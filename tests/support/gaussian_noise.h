#pragma once
// Noise of a known sigma for the physics tests: standard normal numbers by the Box-Muller
// transform from a fixed 64-bit generator, so that the noise does not depend on the standard
// library's distributions and a seed gives the same numbers everywhere.

#include <cmath>
#include <cstdint>
#include <random>

namespace test_support {

class gaussian_noise {
 public:
  explicit gaussian_noise(std::uint64_t seed) : engine_(seed) {}
  double next() {
    if (has_spare_) {
      has_spare_ = false;
      return spare_;
    }
    // u1 in (0, 1], u2 in [0, 1), from the top 53 bits.
    const double u1 = (static_cast<double>(engine_() >> 11) + 1.0) * 0x1.0p-53;
    const double u2 = static_cast<double>(engine_() >> 11) * 0x1.0p-53;
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double angle = 2.0 * 3.14159265358979323846 * u2;
    spare_ = r * std::sin(angle);
    has_spare_ = true;
    return r * std::cos(angle);
  }

 private:
  std::mt19937_64 engine_;
  bool has_spare_ = false;
  double spare_ = 0.0;
};

}  // namespace test_support

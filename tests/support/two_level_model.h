#pragma once
// A two-level model for end-to-end tests: bare lines e1 = a1 + b1 h and e2 = a2 + b2 h coupled
// by g0, with eigenvalues E1/E2 = (e1 + e2)/2 +/- sqrt(((e1 - e2)/2)^2 + g0^2) at whole h.

#include <cmath>
#include <string>

#include "report/free_format.h"
#include "test_support.h"

namespace test_support {

// By default the lines cross at h = -0.5, between two samples, so that the discriminant at the
// closest samples is not a rounding of zero.
struct two_level_model {
  double a1 = 1.005, b1 = 0.01;
  double a2 = 0.995, b2 = -0.01;
  double g0 = 0.2;
  int h_first = -50;
  int h_last = 50;

  int count() const { return h_last >= h_first ? h_last - h_first + 1 : h_first - h_last + 1; }
  int h_at(int sample) const { return h_last >= h_first ? h_first + sample : h_first - sample; }
  double e1(double h) const { return a1 + b1 * h; }
  double e2(double h) const { return a2 + b2 * h; }
  double upper(double h) const {
    return (e1(h) + e2(h)) / 2 + std::sqrt(std::pow((e1(h) - e2(h)) / 2, 2) + g0 * g0);
  }
  double lower(double h) const {
    return (e1(h) + e2(h)) / 2 - std::sqrt(std::pow((e1(h) - e2(h)) / 2, 2) + g0 * g0);
  }

  // Writes eigenvalue1.dat (upper curve) and eigenvalue2.dat (lower curve) into `dir`.
  void write_curves(const scratch_directory& dir) const {
    std::string one, two;
    for (int s = 0; s < count(); ++s) {
      const double h = h_at(s);
      one += free_format_line({h, upper(h)}) + "\n";
      two += free_format_line({h, lower(h)}) + "\n";
    }
    dir.write("eigenvalue1.dat", one);
    dir.write("eigenvalue2.dat", two);
  }
};

}  // namespace test_support

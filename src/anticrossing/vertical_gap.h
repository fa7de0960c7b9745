#pragma once
// The smallest vertical gap between the two fitted curves: the distance at one h, in units of E
// alone, which the coupling search's distance in the (h, E) plane can only undercut.

#include <vector>

struct vertical_gap {
  double gap = 0.0;  // min over [lo, hi] of |P1(h) - P2(h)|
  double h = 0.0;    // where it is reached
};

// The smallest |P1(h) - P2(h)| for h between lo and hi (in either order), P1 and P2 the
// polynomials of c1 and c2 (constant term first) evaluated as the run evaluates them. |P1 - P2|
// is smallest at an end of the range, at a root of P1 - P2 (where the fits cross) or at a root
// of its derivative, so only those places are looked at: the cost does not depend on any grid.
// The real roots come from the companion matrix of each polynomial (GSL). Non-finite
// coefficients or ends give a gap that is not a number.
vertical_gap smallest_vertical_gap(const std::vector<double>& c1, const std::vector<double>& c2,
                                   double lo, double hi);

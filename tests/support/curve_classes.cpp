/*
 * Builds pairs of analytic curves over h and turns them into polynomial coefficients by least
 * squares. search_classes returns the pairs, each with its two curves as closures and the degree
 * to fit; fit_class samples both closures at whole h and fits each curve on its own. The closures
 * capture by value, so a pair stays usable after search_classes has returned.
 */
#include "curve_classes.h"

#include <cmath>
#include <cstddef>

#include "fitting/least_squares_lapack.h"

namespace test_support {

namespace {

// The eigenvalues of bare lines e1 = 1 + 0.01 (h - h0) and e2 = 1 - 0.01 (h - h0), crossing at
// h0, coupled by g0: (e1 + e2)/2 +/- sqrt(((e1 - e2)/2)^2 + g0^2), plus an offset.
curve_class anticrossing(const std::string& name, double g0, double h0, double offset = 0.0) {
  // At h = h0 the first term vanishes and the root is |g0|, so the curves are 2 |g0| apart at
  // their closest: g0 = 0.2 gives 1.2 and 0.8 without an offset.
  const auto half_gap = [g0, h0](double h) {
    const double half = 0.01 * (h - h0);
    return std::sqrt(half * half + g0 * g0);
  };
  return {name, 6, [=](double h) { return offset + 1.0 + half_gap(h); },
          [=](double h) { return offset + 1.0 - half_gap(h); }};
}

// The Chebyshev polynomial T6 on [-1, 1], which equioscillates between -1 and 1.
double chebyshev6(double t) {
  // Horner's scheme in t^2, as T6 is even: t = 1 gives ((32 - 48) + 18) - 1 = 1, and t = 0 gives
  // -1.
  const double t2 = t * t;
  return ((32.0 * t2 - 48.0) * t2 + 18.0) * t2 - 1.0;
}

}  // namespace

std::vector<curve_class> search_classes() {
  std::vector<curve_class> classes;
  classes.push_back(anticrossing("anticrossing g0=1e-4", 1e-4, 0.0));
  classes.push_back(anticrossing("anticrossing g0=0.2", 0.2, 0.0));
  classes.push_back(anticrossing("crossing at an end", 0.2, -100.0));
  classes.push_back(anticrossing("crossing outside", 0.2, -150.0));
  classes.push_back({"crossing lines", 6, [](double h) { return 1.0 + 0.01 * h; },
                     [](double h) { return 1.0 - 0.01 * h; }});
  const curve_class realistic = anticrossing("", 0.2, 0.0);
  classes.push_back({"identical curves", 6, realistic.upper, realistic.upper});
  classes.push_back(anticrossing("values near 1e8", 0.2, 0.0, 1e8));
  classes.push_back(anticrossing("large coupling g0=5", 5.0, 0.0));
  // Dividing by 100 maps the default range -100..100 onto [-1, 1], where the gap stays within
  // 0.399 and 0.401.
  const auto gap = [](double h) { return 0.4 + 1e-3 * chebyshev6(h / 100.0); };
  classes.push_back({"gap 0.4+1e-3 T6", 6, [gap](double h) { return 1.0 + 0.002 * h + gap(h) / 2; },
                     [gap](double h) { return 1.0 + 0.002 * h - gap(h) / 2; }});
  const auto e1 = realistic.upper;
  classes.push_back({"parallel E2=E1+0.4", 6, e1, [e1](double h) { return e1(h) + 0.4; }});
  classes.push_back({"nearly parallel +1e-9 h", 6, e1,
                     [e1](double h) { return e1(h) + 0.4 + 1e-9 * h; }});
  classes.push_back({"lines slope 0.01 degree 1", 1, [](double h) { return 1.0 + 0.01 * h; },
                     [](double h) { return 1.4 + 0.01 * h; }});
  classes.push_back({"lines slope 0.01 degree 6", 6, [](double h) { return 1.0 + 0.01 * h; },
                     [](double h) { return 1.4 + 0.01 * h; }});
  classes.push_back({"lines slope 1 degree 6", 6, [](double h) { return 1.0 + h; },
                     [](double h) { return 1.4 + h; }});
  return classes;
}

fitted_pair fit_class(const curve_class& c, int h_first, int h_last) {
  fitted_pair f;
  f.lo = h_first;
  f.hi = h_last;
  std::vector<double> h, y1, y2;
  const int step = h_last >= h_first ? 1 : -1;
  // The end test comes after the sample, so h_last is included and equal ends give one sample. A
  // descending range works too, leaving lo above hi.
  for (int k = h_first;; k += step) {
    h.push_back(k);
    y1.push_back(c.upper(k));
    y2.push_back(c.lower(k));
    if (k == h_last) break;
  }
  const int npoints = static_cast<int>(h.size());
  std::vector<double> yfit(h.size());
  f.c1.assign(static_cast<std::size_t>(c.degree) + 1u, 0.0);
  f.c2 = f.c1;
  fit_polynomial_lapack(npoints, h, y1, c.degree, f.c1, yfit);
  fit_polynomial_lapack(npoints, h, y2, c.degree, f.c2, yfit);
  return f;
}

}  // namespace test_support

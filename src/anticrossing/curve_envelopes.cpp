#include "anticrossing/curve_envelopes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace coupling {

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double not_a_number = std::numeric_limits<double>::quiet_NaN();

// Magnitudes up to this keep every product and square below formed from envelope numbers far
// from overflow.
constexpr double moderate = 0x1p400;
// Slopes up to this keep 1 + slope^2 and the products with it far from overflow.
constexpr double moderate_slope = 0x1p100;


inline bool is_moderate(double v) { return std::fabs(v) <= moderate; }  // false for inf, NaN

// [lo, hi] holding every product of a number of [alo, ahi] and one of [blo, bhi]: the exact
// products are extreme at the corners, and each corner is moved outward from its rounding.
void product_range(double alo, double ahi, double blo, double bhi, double& lo, double& hi) {
  const double p[4] = {alo * blo, alo * bhi, ahi * blo, ahi * bhi};
  lo = below(p[0]);
  hi = above(p[0]);
  for (int k = 1; k < 4; ++k) {
    lo = std::min(lo, below(p[k]));
    hi = std::max(hi, above(p[k]));
  }
}

// [lo, hi] holding P - slope * x for every point of e, slope given: the envelope's own range
// plus (e.slope - slope) * x over [xlo, xhi], since P - slope x = (P - e.slope x) +
// (e.slope - slope) x. The difference of the slopes is exact when they are equal, else held in
// [below, above] of its rounding.
void range_at_slope(const envelope& e, double slope, double& lo, double& hi) {
  if (e.slope == slope) {
    lo = e.elo;
    hi = e.ehi;
    return;
  }
  const double d = e.slope - slope;
  double clo, chi;
  product_range(below(d), above(d), e.xlo, e.xhi, clo, chi);
  lo = below(e.elo + clo);
  hi = above(e.ehi + chi);
}

bool moderate_envelope(const envelope& e) {
  const double x = std::max(std::fabs(e.xlo), std::fabs(e.xhi));
  return e.xlo <= e.xhi && is_moderate(x) && std::fabs(e.slope) <= moderate_slope &&
         is_moderate(std::fabs(e.slope) * x) && e.elo <= e.ehi && is_moderate(e.elo) &&
         is_moderate(e.ehi);
}

envelope checked(const envelope& e) { return moderate_envelope(e) ? e : invalid_envelope(); }

// The box of differences of a pair of envelopes in the coordinates of the bounds: with sigma the
// slope of a, du = (P1 - sigma xa) - (P2 - sigma xb) lies in [u1, u2] and dx = xa - xb in
// [x1, x2], and P1 - P2 = du + sigma dx exactly, so the squared distance in exact arithmetic is
// Q(du, dx) = (du + sigma dx)^2 + dx^2.
struct difference_box {
  double sigma, u1, u2, x1, x2;
};

difference_box box_of(const envelope& a, const envelope& b) {
  difference_box d;
  d.sigma = a.slope;
  double blo, bhi;
  range_at_slope(b, d.sigma, blo, bhi);
  d.u1 = below(a.elo - bhi);
  d.u2 = above(a.ehi - blo);
  d.x1 = below(a.xlo - b.xhi);
  d.x2 = above(a.xhi - b.xlo);
  return d;
}

}  // namespace

envelope invalid_envelope() { return {0.0, 0.0, not_a_number, 0.0, 0.0}; }

bool is_valid(const envelope& e) { return e.slope == e.slope; }

envelope polynomial_envelope(const double* c, int ncoefs, double xlo, double xhi) {
  const int m = ncoefs;
  if (m < 1 || m > max_envelope_coefs || !(xlo <= xhi) || !std::isfinite(xlo) ||
      !std::isfinite(xhi)) {
    return invalid_envelope();
  }
  const double big_x = std::max(std::fabs(xlo), std::fabs(xhi));
  if (!is_moderate(big_x)) return invalid_envelope();

  // Sums of magnitudes: csum = sum |c_k|, s = sum |c_k| X^k, and X^m, (1 + X)^m.
  double csum = 0.0, s = 0.0, power = 1.0, growth = 1.0;
  for (int k = 0; k < m; ++k) {
    if (!std::isfinite(c[k])) return invalid_envelope();
    csum = csum + std::fabs(c[k]);
    s = s + std::fabs(c[k]) * power;
    power = power * big_x;
    growth = growth * (1.0 + big_x);
  }
  // Far from overflow: every power |x|^k, term and partial sum of the running sum at a point of
  // the interval stays below about 2^900, so every value computed there is finite.
  if (!(csum <= moderate && s <= moderate && power <= 0x1p900 && growth <= 0x1p200)) {
    return invalid_envelope();
  }

  // Rounding of the values. integer_power(x, k) forms x^k with k - 1 rounded multiplications in
  // effect (a squaring doubles the relative error of its operand), the product with c_k adds one
  // and the running sum at most m - 1 more: each term carries a relative error of at most
  // gamma(2m) = 2m u / (1 - 2m u), u = 2^-53, so |computed P - P| <= gamma(2m) sum |c_k||x|^k
  // <= gamma(2m) s. rel = (4m + 8) u is more than twice gamma(2m), which also covers the
  // rounding of s and of these allowances themselves. Below the normal range a product can lose
  // up to 2^-1075 absolutely; carried through at most m^2 operations whose factors are bounded by
  // (1 + X)^m, that adds at most m^2 (1 + X)^m 2^-1075, and the running sum's terms at most
  // m 2^-1075 (1 + max |c_k|): abs_err bounds both with room.
  const double rel = (4.0 * m + 8.0) * 0x1p-53;
  const double abs_err = growth * m * m * 0x1p-1070 + 0x1p-1060 * (csum + m);
  const double eta = rel * s + abs_err;

  // The Taylor expansion P(center + t) = sum a_k t^k by repeated synthetic division, and the
  // same steps on the magnitudes |c_k| and |center|, which bound the rounding of each a_k: every
  // path from a c_j to a_k passes at most 2m rounded operations, so |computed a_k - a_k| <=
  // gamma(2m) mag_k (plus the part below the normal range, in abs_err).
  double a[max_envelope_coefs], mag[max_envelope_coefs];
  for (int k = 0; k < m; ++k) {
    a[k] = c[k];
    mag[k] = std::fabs(c[k]);
  }
  const double center = xlo * 0.5 + xhi * 0.5;
  const double center_mag = std::fabs(center);
  for (int i = 0; i + 1 < m; ++i) {
    for (int j = m - 2; j >= i; --j) {
      a[j] = a[j] + center * a[j + 1];
      mag[j] = mag[j] + center_mag * mag[j + 1];
    }
  }
  double err[max_envelope_coefs];
  for (int k = 0; k < m; ++k) err[k] = rel * mag[k] + abs_err;

  // Every point x of the interval has |x - center| <= rho.
  const double rho = above(std::max(std::fabs(xhi - center), std::fabs(center - xlo)));

  // With slope = computed a_1 and t = x - center, a point's P - slope x is exactly
  //   (a_0 - slope center) + (a_1 - slope) t + a_2 t^2 + sum_(k>=3) a_k t^k + (computed P - P),
  // the terms bounded in turn by v0 +/- e0, err_1 rho, [q_lo, q_hi], tail and eta.
  const double slope = m >= 2 ? a[1] : 0.0;
  const double sc = slope * center;
  const double v0 = a[0] - sc;
  const double e0 = err[0] + 0x1p-52 * (std::fabs(sc) + std::fabs(v0)) + 0x1p-1060;
  const double t1 = m >= 2 ? err[1] * rho : 0.0;
  double tail = 0.0;
  double rho_k = rho * rho * rho;
  for (int k = 3; k < m; ++k) {
    tail = tail + (std::fabs(a[k]) + err[k]) * rho_k;
    rho_k = rho_k * rho;
  }
  const double rho2 = above(rho * rho);
  double q_lo = 0.0, q_hi = 0.0;
  if (m >= 3) {
    q_lo = std::min(0.0, below(below(a[2] - err[2]) * rho2));
    q_hi = std::max(0.0, above(above(a[2] + err[2]) * rho2));
  }
  // A sum of a few positive terms computed with a relative error far below 2^-40.
  const double spread = (e0 + t1 + tail + eta) * (1.0 + 0x1p-40);
  envelope e;
  e.xlo = xlo;
  e.xhi = xhi;
  e.slope = slope;
  e.elo = below(below(v0 - spread) + q_lo);
  e.ehi = above(above(v0 + spread) + q_hi);
  return checked(e);
}

envelope measured_envelope(const double* x, const double* p, int count) {
  if (count < 1) return invalid_envelope();
  const double dx = x[count - 1] - x[0];
  const double slope = dx != 0.0 ? (p[count - 1] - p[0]) / dx : 0.0;
  if (!(std::fabs(slope) <= moderate_slope)) return invalid_envelope();
  double emin = inf, emax = -inf, eabs = 0.0, xabs = 0.0, xlo = inf, xhi = -inf;
  for (int t = 0; t < count; ++t) {
    if (!is_moderate(x[t]) || !is_moderate(p[t])) return invalid_envelope();
    const double e = p[t] - slope * x[t];
    emin = std::min(emin, e);
    emax = std::max(emax, e);
    eabs = std::max(eabs, std::fabs(e));
    xabs = std::max(xabs, std::fabs(x[t]));
    xlo = std::min(xlo, x[t]);
    xhi = std::max(xhi, x[t]);
  }
  // The computed e = fl(p - fl(slope x)) differs from the exact p - slope x by the two roundings,
  // at most 2^-53 (|slope x| + |e|) each up to a factor 1 + 2^-52, plus 2^-1075 below the normal
  // range: alpha is twice that, which also covers its own rounding.
  const double alpha = 0x1p-51 * (std::fabs(slope) * xabs + eabs) + 0x1p-1060;
  envelope e;
  e.xlo = xlo;
  e.xhi = xhi;
  e.slope = slope;
  e.elo = below(emin - alpha);
  e.ehi = above(emax + alpha);
  return checked(e);
}

envelope merged_envelope(const envelope& a, const envelope& b) {
  if (!is_valid(a) || !is_valid(b)) return invalid_envelope();
  envelope m;
  m.xlo = std::min(a.xlo, b.xlo);
  m.xhi = std::max(a.xhi, b.xhi);
  m.slope = a.slope * 0.5 + b.slope * 0.5;
  double alo, ahi, blo, bhi;
  range_at_slope(a, m.slope, alo, ahi);
  range_at_slope(b, m.slope, blo, bhi);
  m.elo = std::min(alo, blo);
  m.ehi = std::max(ahi, bhi);
  return checked(m);
}

void envelope_range(const envelope& e, double& plo, double& phi) {
  // P = slope x + (P - slope x), the first term extreme at an end of [xlo, xhi].
  const double a = e.slope * e.xlo;
  const double b = e.slope * e.xhi;
  plo = below(std::min(below(a), below(b)) + e.elo);
  phi = above(std::max(above(a), above(b)) + e.ehi);
}

double envelope_pair_bound(const envelope& a, const envelope& b) {
  if (!is_valid(a) || !is_valid(b)) return 0.0;
  const difference_box d = box_of(a, b);
  if (d.u1 <= 0.0 && 0.0 <= d.u2 && d.x1 <= 0.0 && 0.0 <= d.x2) return 0.0;
  // Q is convex with its minimum 0 at the origin, outside the box here: its minimum over the box
  // lies on an edge.
  // - On an edge dx = X: the minimum over du in [u1, u2] is dist(-sigma X, [u1, u2])^2 + X^2.
  // - On an edge du = U: the minimum over all dx is U^2 / (1 + sigma^2), at dx = -sigma U /
  //   (1 + sigma^2); when that point is outside [x1, x2] the edge's minimum is at a corner,
  //   which the edges dx = x1, x2 cover, and the edge is passed over.
  const double s = d.sigma;
  const double a_hi = above(1.0 + above(s * s));
  const double a_mid = 1.0 + s * s;
  double least = inf;
  for (double x : {d.x1, d.x2}) {
    const double sx = s * x;
    // -sigma x lies in [-above(sx), -below(sx)]; its distance to [u1, u2] is at least the
    // larger of 0, u1 + below(sx) and -above(sx) - u2, each rounded down.
    const double dist =
        std::max(0.0, std::max(below(d.u1 + below(sx)), below(-above(sx) - d.u2)));
    least = std::min(least, below(below(dist * dist) + below(x * x)));
  }
  for (double u : {d.u1, d.u2}) {
    // -sigma u / (1 + sigma^2) rounded in four operations: within 2^-48 of its value.
    const double at = (-s * u) / a_mid;
    const double slack = std::fabs(at) * 0x1p-48 + 0x1p-1060;
    if (at + slack < d.x1 || at - slack > d.x2) continue;
    least = std::min(least, below(below(u * u) / a_hi));
  }
  if (!(least > 0.0)) return 0.0;  // also a not-a-number from an overflow
  // The scan's computed distance of exact differences dp, dx is at least (1 - 4u) Q - 2^-1073:
  // each of its five operations loses at most a factor 1 - u, the two squares 2^-1075 each.
  return std::max(0.0, least * (1.0 - 0x1p-49) - 0x1p-1060);
}

bool envelope_window(const envelope& a, const envelope& b, double best, double& dxlo,
                     double& dxhi) {
  if (!is_valid(a) || !is_valid(b)) {
    dxlo = below(a.xlo - b.xhi);
    dxhi = above(a.xhi - b.xlo);
    return true;
  }
  const difference_box d = box_of(a, b);
  dxlo = d.x1;
  dxhi = d.x2;
  if (!(best <= std::numeric_limits<double>::max())) return true;
  // A computed distance of at most best has Q <= (best + 2^-1073) / (1 - 4u) <= r2.
  const double r2 = above(above(best + 0x1p-1060) * (1.0 + 0x1p-49));
  // For a fixed du, Q <= r2 holds for dx within sqrt(r2 (1 + s^2) - du^2) / (1 + s^2) of
  // -s du / (1 + s^2) (s = sigma): the ellipse Q <= r2 cut at du. Over du in [u1, u2] those
  // centres lie between the values at u1 and u2, and the half width is largest at the du
  // closest to 0; no du qualifies when even that one has du^2 > r2 (1 + s^2).
  const double s = d.sigma;
  const double a_hi = above(1.0 + above(s * s));
  const double a_lo = std::max(1.0, below(1.0 + std::max(0.0, below(s * s))));
  const double a_mid = 1.0 + s * s;
  const double rho2 = above(r2 * a_hi);
  const double closest = std::max(0.0, std::max(d.u1, -d.u2));
  const double closest2 = below(closest * closest);
  if (closest2 > rho2) return false;
  const double half = above(above(std::sqrt(above(rho2 - closest2))) / a_lo);
  const double c1 = (-s * d.u1) / a_mid;
  const double c2 = (-s * d.u2) / a_mid;
  const double c_lo = std::min(c1, c2);
  const double c_hi = std::max(c1, c2);
  // Each centre is rounded in four operations: within 2^-48 of its value.
  double lo = below(c_lo - (std::fabs(c_lo) * 0x1p-48 + 0x1p-1060) - half);
  double hi = above(c_hi + (std::fabs(c_hi) * 0x1p-48 + 0x1p-1060) + half);
  // And |dx| <= sqrt(Q) <= sqrt(r2).
  const double reach = above(std::sqrt(r2));
  lo = std::max(lo, -reach);
  hi = std::min(hi, reach);
  if (!(lo == lo) || !(hi == hi)) return true;  // an overflow: keep the whole range
  dxlo = std::max(dxlo, lo);
  dxhi = std::min(dxhi, hi);
  return dxlo <= dxhi;
}

}  // namespace coupling

#pragma once
// Envelopes of runs of computed curve points for the closest-pair search, and the rigorous bounds
// that follow from them.
//
// An envelope holds the computed points (x, P) of a run of grid points of one curve, x and P
// being the doubles the exhaustive scan computes, in a parallelogram: x in [xlo, xhi] and
// P - slope * x in [elo, ehi], with slope, elo and ehi doubles and P - slope * x taken in exact
// arithmetic. Along a smooth curve the height ehi - elo of a run of width w is about
// |P''| w^2 / 8 plus the rounding of the values: second order in w, where a box of the same
// run is |P'| w high. An envelope whose slope is not a number is invalid: it says nothing.
//
// Every number below is a bound in the direction that keeps it safe, rounding included: each
// computed result is moved outward by more than rounding to nearest can have cost it (lower()
// and upper() in the .cpp), and the allowances for the rounding in the polynomial values are
// derived where they are computed.

namespace coupling {

// Rounding to nearest moves a result by at most half a unit in its last place (and by at most
// 2^-1075 below the normal range). v - (|v| 2^-50 + 2^-1060) is at least three units below v
// even after its own rounding (|v| 2^-50 is four units or more), so when v is the computed result
// of one operation on exact operands, below(v) is below the exact result and above(v) above it.
// Only for finite v.
inline double below(double v) { return v - ((v < 0.0 ? -v : v) * 0x1p-50 + 0x1p-1060); }
inline double above(double v) { return v + ((v < 0.0 ? -v : v) * 0x1p-50 + 0x1p-1060); }

struct envelope {
  double xlo, xhi;    // every point of the run has xlo <= x <= xhi
  double slope;       // not a number: invalid
  double elo, ehi;    // every point has elo <= P - slope * x <= ehi (exact arithmetic)
};

envelope invalid_envelope();
bool is_valid(const envelope& e);

// The largest number of coefficients for which polynomial_envelope gives a valid envelope.
constexpr int max_envelope_coefs = 32;

// The envelope of the values polynomial_value(c, ncoefs, x) at every double x in [xlo, xhi],
// from the coefficients alone (no value is computed): the Taylor expansion of P at the middle of
// the interval, with rigorous allowances for the rounding of the expansion and of the running
// sum. Invalid when ncoefs is not in 1 .. max_envelope_coefs, a coefficient or an end is not
// finite, xlo > xhi, or the magnitudes are so large or so small that the allowances would not
// hold (values beyond about 2^400, powers near overflow); a valid envelope implies that every
// such value is finite.
envelope polynomial_envelope(const double* c, int ncoefs, double xlo, double xhi);

// The envelope of a run of computed points x[t], p[t], t = 0 .. count - 1 (count >= 1), all
// finite: the slope through the first and the last point, the smallest and largest computed
// P - slope * x widened by the rounding of that difference. Invalid when a value is not finite
// or a magnitude is beyond 2^400.
envelope measured_envelope(const double* x, const double* p, int count);

// An envelope of the union of the points of a and b: a slope between theirs, each child's range
// carried over to it exactly as intervals. Invalid when either is.
envelope merged_envelope(const envelope& a, const envelope& b);

// Bounds of P over the envelope's points: plo <= P <= phi (from the corners of the
// parallelogram). Only for a valid envelope.
void envelope_range(const envelope& e, double& plo, double& phi);

// A lower bound of the computed squared distance (P1(xa) - P2(xb))^2 + (xa - xb)^2 of every pair
// of a point (xa, P1) of `a` (curve 1) and a point (xb, P2) of `b` (curve 2); 0 when either
// envelope is invalid or nothing better can be said.
double envelope_pair_bound(const envelope& a, const envelope& b);

// For the pairs of a point of `a` (curve 1) and a point of `b` (curve 2) whose computed squared
// distance is at most `best`: returns false when there is none; otherwise sets [dxlo, dxhi] to an
// interval that holds xa - xb for every such pair (the whole difference range when `best` is
// not finite or an envelope is invalid).
bool envelope_window(const envelope& a, const envelope& b, double best, double& dxlo,
                     double& dxhi);

}  // namespace coupling

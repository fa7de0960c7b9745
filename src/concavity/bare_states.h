#pragma once
// The bare states behind the two bare files, followed through their crossing.
//
// The run writes the larger bare eigenvalue of each sample to eigenvalue1-bare.dat and the
// smaller to eigenvalue2-bare.dat. Two bare states that cross inside the range of h therefore
// change files at the crossing: each file holds one state on one side and the other state on
// the other side, a V with a kink. This part finds out whether the two curves of the files
// touch, estimates where the states cross, weighs the two readings of the files against each
// other and returns the two bare states with their concavity fits:
//
// - as they stand: bare state 1 is eigenvalue1-bare.dat, bare state 2 eigenvalue2-bare.dat;
// - swapped past the crossing: bare state 1 is the curve of eigenvalue1-bare.dat from the first
//   sample up to the crossing and that of eigenvalue2-bare.dat past it, bare state 2 the other
//   way round.
//
// In both readings bare state 1 is the upper bare curve at the first sample of the files.
//
// The evidence. Both readings are fitted with a polynomial of the concavity degree p per state
// (fit_concavity), over the same N = 2n values. The readings are not nested (neither is a
// special case of the other), so an F-test of nested models does not apply; they are compared
// by the Akaike information criterion for Gaussian residuals of one unknown variance,
// AIC = N ln(RSS / N) + 2 k, with k = 2 (p + 1) coefficients as they stand and 2 (p + 1) + 1
// swapped, the crossing being one more parameter estimated from the data (the swap is placed
// between the two samples, near the smallest gap, that give the smallest residual sum). The
// difference AIC(as they stand) - AIC(swapped) = N ln(RSS_stand / RSS_swapped) - 2 is positive
// when the swap explains the data better; a difference beyond 10 in either direction leaves
// essentially no support for the other reading and decides. Anything in between does not
// decide, and the files are then taken as they stand.

#include <ostream>
#include <string>
#include <vector>

#include "concavity/concavity_fit.h"

// The setting BareStatesCross: `automatic` ("auto", the default) follows the evidence, `yes`
// and `no` impose a reading whatever the evidence says.
enum class bare_states_cross { automatic, yes, no };

// The value of the setting as the user writes it: "auto", "yes" or "no".
const char* bare_states_cross_name(bare_states_cross choice);

// The two readings of the bare files.
enum class bare_reading { as_they_stand, swapped };

// How the two curves of the bare files come together at their closest approach, judged at the
// two samples between which a swap would be placed (see `bare_states::swap_*`).
enum class bare_curves_touch {
  apart,                 // the gap stays clear of zero (and of the noise)
  zero_at_sample,        // the gap is zero at a sample, to the rounding of the roots
  zero_between_samples,  // the gap falls to zero between two samples and rises again: the gap
                         // with its sign changed past the swap follows one smooth curve (a
                         // parabola over a few samples each side) better than the gap itself,
                         // or the states fitted through the swap are clearly better by the AIC
                         // and cross between those samples (within a step)
  across_left_out,       // the gap falls into a run of samples left out for want of a real root
                         // and rises after it
  at_noise_level,        // the smallest gap lies within 3 sqrt(2) noise levels (noise_level)
};

// One bare curve as read from its file: the samples in file order.
struct bare_file_curve {
  std::string file;  // the file it was read from, for messages
  std::vector<double> h;
  std::vector<double> value;
};

// One bare state: its samples in the order of the files, on the files' h rows.
struct bare_state_curve {
  std::vector<double> h;
  std::vector<double> value;
};

// The fits of one reading.
struct bare_reading_fit {
  concavity_fit state1;
  concavity_fit state2;
  double rss = 0.0;    // state1.rss + state2.rss
  int parameters = 0;  // k: 2 (p + 1) as they stand, 2 (p + 1) + 1 swapped
  double aic = 0.0;    // N ln(RSS / N) + 2 k, N = 2n; -Inf when RSS = 0
};

struct bare_states {
  bare_states_cross choice = bare_states_cross::automatic;  // the setting
  bare_reading reading = bare_reading::as_they_stand;       // the reading taken
  std::string file1;  // the file of the upper bare curve (eigenvalue1-bare.dat)
  std::string file2;  // the file of the lower bare curve (eigenvalue2-bare.dat)

  // The gap between the curves.
  bare_curves_touch touch = bare_curves_touch::apart;
  double smallest_gap = 0.0;    // min over the samples of |value1 - value2|
  double smallest_gap_h = 0.0;  // the h where it is reached (the first such sample)
  // sigma of one bare value: sqrt(RSS / (N - k)) of the reading with the smaller residual sum.
  double noise_level = 0.0;

  // Where the swapped reading exchanges the files: between the samples swap_h_before (the last
  // one, counted from the first sample of the files, that keeps its file) and swap_h_after (the
  // first one that changes), neighbours in h; samples_swapped rows change files. Set for the
  // swapped reading also when it is not taken (at the smallest gap when the curves are apart).
  double swap_h_before = 0.0;
  double swap_h_after = 0.0;
  int samples_swapped = 0;

  // The crossing of the bare states, when the curves touch: the root, next to the swap, of the
  // fitted signed gap (state 1 - state 2 of the swapped reading, which is the least-squares fit
  // of degree p to the signed gap), with its one-sigma uncertainty from the scatter of the
  // signed gap about its fit. NaN when the curves are apart or the fitted gap has no root.
  double crossing_h = 0.0;
  double crossing_sigma = 0.0;

  // The evidence: both readings and AIC(as they stand) - AIC(swapped).
  bare_reading_fit as_they_stand;
  bare_reading_fit swapped;
  double aic_difference = 0.0;
  // The reading the evidence decides for (|aic_difference| > 10 and, for the swap, curves that
  // touch), and whether it decides at all.
  bool evidence_decides = false;
  bare_reading favoured = bare_reading::as_they_stand;

  // The two bare states of the reading taken, in file order, and their fits (copies of the
  // fits of that reading). State 1 is the upper bare curve at the first sample.
  bare_state_curve state1;
  bare_state_curve state2;
  concavity_fit fit1;
  concavity_fit fit2;
};

// The AIC difference beyond which one reading is taken on the evidence.
constexpr double bare_states_aic_threshold = 10.0;

// Follows the bare states of `upper` (eigenvalue1-bare.dat) and `lower` (eigenvalue2-bare.dat)
// through their crossing, fits each state with a polynomial of degree `degree` and takes the
// reading that `choice` asks for:
// - automatic: swapped when the curves touch and the AIC difference exceeds 10, otherwise as
//   they stand;
// - yes: swapped, whatever the AIC says; curves that do not touch are an error, since their
//   swap would make each state jump by the gap;
// - no: as they stand, whatever the AIC says.
// Both readings are always fitted and reported. Throws run_error for a negative degree (before
// anything else), when the two files hold different h rows (naming both files and the first
// sample where they differ), as fit_concavity does for too few samples or values of h, and with
// `yes` when the curves do not touch (naming the smallest gap and the noise level).
bare_states follow_bare_states(const bare_file_curve& upper, const bare_file_curve& lower,
                               int degree, bare_states_cross choice);

// Names one bare state of the reading taken for the per-curve report: the file itself as they
// stand ("eigenvalue1-bare.dat"), otherwise "bare state 1 (eigenvalue1-bare.dat to h = -1,
// eigenvalue2-bare.dat from h = 0)". `state` is 1 or 2.
std::string bare_state_name(const bare_states& states, int state);

// The console lines on the reading: an empty line, then what the gap shows, the crossing point
// (when the curves touch), both residual sums with the AIC difference, and the reading taken
// with the reason (the evidence, or the setting, with a note when the setting goes against a
// deciding evidence or the evidence does not decide). Free-format lines.
void print_bare_states_report(std::ostream& out, const bare_states& states);

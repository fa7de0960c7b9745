#include "anticrossing/closest_pair_search.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "anticrossing/closest_pair_search_testing.h"
#include "anticrossing/coupling_kernels.h"
#include "anticrossing/curve_envelopes.h"

// How the search finds the exhaustive scan's pair without looking at every pair.
//
// 1. The answer. The scan replaces its best pair only by a strictly closer one, so it ends with
//    the lexicographically first (i, j) among the pairs with the smallest computed squared
//    distance below +infinity (a not-a-number never counts). Any order of visiting the pairs
//    finds that same pair when a pair replaces the best one so far exactly when it is closer, or
//    as close and lexicographically earlier (may_improve). A set of pairs can be passed over
//    when a lower bound of its computed distances is above the best distance, or equal to it
//    with the best pair no later than the set's first pair. Every bound below is a lower bound
//    of the distances as the scan computes them, rounding included.
//
// 2. Leaf blocks and their ranges. The grid is cut into leaf blocks of consecutive points (at
//    least 256, and so many that there are at most 2^15 blocks). Each block has, for each curve,
//    a box (its range of x and of the computed P) and an envelope (curve_envelopes.h): a
//    parallelogram of the curve's slope, about |P''| w^2 / 8 high for a block of width w, that
//    holds every computed point. Both come from the coefficients alone, through the Taylor
//    expansion of P at the block's middle with rigorous allowances for the rounding: no value
//    is computed to build them. Where they cannot be vouched for (a coefficient or position
//    that is not finite, values near overflow, more than 32 coefficients, a block of one
//    position) the block's values are computed and its box taken from them, the values that are
//    not finite left out, and its envelope is invalid.
//
// 3. The tree. Pairs of neighbouring blocks merge into nodes, level by level up to one root: a
//    node's box is the union of its children's, its envelope holds both children's envelopes.
//
// 4. Depth first, and the pruning rule. The search starts from the pair (root, root) of a node
//    of curve 1 and a node of curve 2. The bound of a pair of nodes is the box bound (the scan's
//    operations applied to the ends of the ranges, pair_bound), raised to the envelope bound
//    (envelope_pair_bound, of second order in the width) where the box bound alone does not
//    prune. A pair whose bound cannot beat the best pair (point 1) is dropped; otherwise its four
//    child pairs are visited, closest bound first, and of equal bounds the lexicographically
//    earlier first, so that close pairs are found early and prune the rest.
//
// 5. A pair of leaf blocks: rows against diagonals. The positions and values of both blocks are
//    computed, or taken from the cache of the 64 blocks computed last (both curves share a
//    block's positions, and a band of pairs along two curves computes each block about once per
//    curve). Until a first finite distance is known, whole rows are evaluated. Then the
//    envelopes give the interval of xa - xb that a pair within the best distance can have
//    (envelope_window), and the grid formula turns it into a range of j - i, diagonals of the
//    grid of pairs (delta_range). A narrow range is evaluated diagonal by diagonal, each
//    diagonal a run of pairs evaluated several at a time with the scan's own operations; a wide
//    one is refined, first the rows into units of 64 points, then the points of the other
//    block, each unit with an envelope measured from its values and a window of its own. A pair
//    of blocks whose envelopes are invalid is searched row by row against chunks of 16 points
//    with box bounds.
//
// 6. The cost, counted in passes (one pass evaluates both polynomials at every grid point).
//    Building the tree costs a few hundred operations per block, a few hundredths of a pass.
//    Where the curves approach each other at one place (an anticrossing, crossing curves), only
//    the few leaf pairs near it are evaluated: the whole search stays far below one pass. Where
//    they keep a nearly constant distance (parallel curves and lines), every row may hold the
//    answer: each block of each curve is evaluated about once, and each row costs one or two
//    pairs on its diagonals, about one and a half passes in all. The memory is the tree (about
//    8 MiB) and the cache (about 6 MiB at the finest grid).

namespace {

const double infinity = std::numeric_limits<double>::infinity();

struct best_so_far {
  bool found = false;
  double squared_distance = infinity;
  long long i = 0;  // indices counted from 0
  long long j = 0;
};

// Whether a set of pairs, each with a computed distance of at least `bound`, whose
// lexicographically first pair is (i, j), may hold a pair that replaces `best`. For a single pair
// with distance `bound` this is the replacement rule itself.
inline bool may_improve(double bound, long long i, long long j, const best_so_far& best) {
  if (bound < best.squared_distance) return true;
  return bound == best.squared_distance && best.found && (i < best.i || (i == best.i && j < best.j));
}

// A lower bound of fl(t * t) over the computed differences t in [lo, hi].
inline double square_bound(double lo, double hi) {
  if (lo > 0.0) return lo * lo;
  if (hi < 0.0) return hi * hi;
  return 0.0;
}

// The box bound. Over a block the computed values lie between the block's smallest and largest
// computed x and P, and rounding to nearest is monotonic: fl(a - b) grows with a and falls with
// b, fl(t * t) grows with |t|, fl(u + v) grows with u and v. The scan's operations applied to
// the ends of the ranges therefore give a lower bound of the computed distance of every pair of
// two blocks (with 0 for a difference range that holds 0); a range wider than the values only
// lowers it. +infinity when either side has no point with finite values.
inline double pair_bound(double xalo, double xahi, double palo, double pahi, double xblo,
                         double xbhi, double pblo, double pbhi) {
  if (!(palo <= pahi) || !(pblo <= pbhi)) return infinity;
  return square_bound(palo - pbhi, pahi - pblo) + square_bound(xalo - xbhi, xahi - xblo);
}

inline bool is_finite(double v) { return v - v == 0.0; }

// A leaf block's summary and those of the tree's nodes.
struct node {
  coupling::block_summary box;
  coupling::envelope e1, e2;  // of curve 1 and curve 2
};

// The computed positions of a leaf block and the values of each curve there, each curve's values
// computed when first asked for, with the envelopes of its units (measured from the values, also
// when first asked for).
struct evaluated_block {
  long long leaf = -1;
  int count = 0;
  std::vector<double> x;
  std::vector<double> p[2];
  bool ready[2] = {false, false};
  std::vector<coupling::envelope> units[2];
  std::vector<unsigned char> unit_ready[2];
};

// The blocks computed last: block b is kept in slot b mod the number of slots, which the two
// curves share, so a block's positions are computed once for both. One more slot takes the second
// block of a pair of leaf blocks that falls on the same slot as the first.
class block_cache {
 public:
  void init(int slots, int block, int unit, const coupling::grid_spec& grid, const double* c1,
            int m1, const double* c2, int m2) {
    grid_ = grid;
    c_[0] = c1;
    c_[1] = c2;
    m_[0] = m1;
    m_[1] = m2;
    unit_ = unit;
    slots_.assign(static_cast<std::size_t>(slots) + 1u, evaluated_block{});
    const std::size_t units = static_cast<std::size_t>((block + unit - 1) / unit);
    for (evaluated_block& b : slots_) {
      b.x.resize(static_cast<std::size_t>(block));
      for (int curve = 0; curve < 2; ++curve) {
        b.p[curve].resize(static_cast<std::size_t>(block));
        b.units[curve].resize(units);
        b.unit_ready[curve].resize(units);
      }
    }
  }

  // Block `leaf` (first point `first`, `count` points) with the values of curve 0 or 1. A slot
  // other than `keep` (the slot of the block the caller still uses) is taken.
  evaluated_block& get(long long leaf, long long first, int count, int curve,
                       const evaluated_block* keep = nullptr) {
    const std::size_t spare = slots_.size() - 1u;
    std::size_t k = static_cast<std::size_t>(leaf % static_cast<long long>(spare));
    if (&slots_[k] == keep && keep->leaf != leaf) k = spare;
    evaluated_block& b = slots_[k];
    if (b.leaf != leaf) {
      coupling::grid_polynomial_values(grid_, first, count, c_[curve], m_[curve], b.x.data(),
                                       b.p[curve].data());
      b.leaf = leaf;
      b.count = count;
      b.ready[0] = b.ready[1] = false;
      b.ready[curve] = true;
      std::fill(b.unit_ready[curve].begin(), b.unit_ready[curve].end(), 0);
    }
    if (!b.ready[curve]) {
      coupling::polynomial_values(c_[curve], m_[curve], b.x.data(), count, b.p[curve].data());
      b.ready[curve] = true;
      std::fill(b.unit_ready[curve].begin(), b.unit_ready[curve].end(), 0);
    }
    return b;
  }

  const coupling::envelope& unit(evaluated_block& b, int curve, int u) {
    const std::size_t k = static_cast<std::size_t>(u);
    if (b.unit_ready[curve][k] == 0) {
      const int first = u * unit_;
      const int count = std::min(unit_, b.count - first);
      b.units[curve][k] = coupling::measured_envelope(b.x.data() + first,
                                                      b.p[curve].data() + first, count);
      b.unit_ready[curve][k] = 1;
    }
    return b.units[curve][k];
  }

 private:
  coupling::grid_spec grid_;
  const double* c_[2] = {nullptr, nullptr};
  int m_[2] = {0, 0};
  int unit_ = 64;
  std::vector<evaluated_block> slots_;
};

class pair_search {
 public:
  pair_search(int n, double lo, double hi, const std::vector<double>& c1,
              const std::vector<double>& c2, int leaf_block, int unit)
      : n_(n),
        grid_(coupling::make_grid(n, lo, hi)),
        c1_(c1.data()),
        c2_(c2.data()),
        m1_(static_cast<int>(c1.size())),
        m2_(static_cast<int>(c2.size())) {
    block_ = 256;
    while (static_cast<long long>(n_) / block_ >= (1ll << 15)) block_ *= 2;
    if (leaf_block > 0) block_ = leaf_block;
    unit_ = unit > 0 ? std::min(unit, block_) : std::min(64, block_);
    leaves_ = (static_cast<long long>(n_) + block_ - 1) / block_;
    const std::size_t room = static_cast<std::size_t>(block_) + 4u;
    for (std::vector<double>* v : {&xa_, &pa_, &pa2_, &xb_, &pb_, &distances_}) v->resize(room);
    const std::size_t chunks = static_cast<std::size_t>(block_ / chunk) + 2u;
    for (std::vector<double>* v :
         {&chunk_xlo_, &chunk_xhi_, &chunk_plo_, &chunk_phi_, &chunk_bound_}) {
      v->resize(chunks);
    }
    set_up_diagonals(lo);
  }

  best_so_far run() {
    build_leaves();
    build_levels();
    const int slots = static_cast<int>(std::min<long long>(cache_slots, leaves_));
    cache_.init(slots, block_, unit_, grid_, c1_, m1_, c2_, m2_);
    search_tree();
    return best_;
  }

 private:
  static constexpr int chunk = 16;
  static constexpr int cache_slots = 64;
  // A range of at most this many diagonals is evaluated as it is; a wider one is refined.
  static constexpr long long narrow = 6;

  struct node_pair {
    double bound;
    int level;
    long long a, b;
  };

  long long first_point(int level, long long node) const { return (node << level) * block_; }
  int block_count(long long leaf) const {
    const long long rest = static_cast<long long>(n_) - leaf * block_;
    return static_cast<int>(rest < block_ ? rest : block_);
  }

  double bound_of(int level, long long a, long long b) const {
    const node& sa = levels_[static_cast<std::size_t>(level)][static_cast<std::size_t>(a)];
    const node& sb = levels_[static_cast<std::size_t>(level)][static_cast<std::size_t>(b)];
    const double box = pair_bound(sa.box.xlo, sa.box.xhi, sa.box.p1lo, sa.box.p1hi, sb.box.xlo,
                                  sb.box.xhi, sb.box.p2lo, sb.box.p2hi);
    // The envelope bound only matters where the box bound does not already prune.
    if (!may_improve(box, first_point(level, a), first_point(level, b), best_)) return box;
    return std::max(box, coupling::envelope_pair_bound(sa.e1, sb.e2));
  }

  // The grid positions against their index k (from 0): x_k = fl(fl(fl(k span) / divisor) + lo)
  // differs from the exact k step + lo, step = span / divisor, by at most three roundings of
  // magnitudes up to |span| (k <= divisor) and one of |lo|: |error| <= 2^-51 (|span| + |lo|)
  // (+ 2^-1060 for the range below the normal numbers). So for two positions,
  // x_i - x_j = (i - j) step + e with |e| <= 2 error, which turns an interval of x_i - x_j into
  // an interval of j - i. Not usable when the step is 0 or not finite.
  void set_up_diagonals(double lo) {
    step_ = grid_.span / grid_.divisor;
    twice_error_ = 2.0 * (0x1p-51 * (std::fabs(grid_.span) + std::fabs(lo)) + 0x1p-1060);
    diagonals_ok_ = n_ >= 2 && std::isfinite(grid_.span) && std::isfinite(lo) &&
                    std::isfinite(step_) && step_ != 0.0 && std::isfinite(twice_error_);
  }

  // [lo, hi] of j - i (the whole numbers of an interval) for the pairs with xa_i - xb_j in
  // [dxlo, dxhi]: (j - i) step lies in
  // [-dxhi - 2 error, -dxlo + 2 error]; the computed step is within a factor 1 +/- 2^-53 of the
  // exact one and the quotient is rounded once more, which the margin of 2^-49 covers.
  void delta_range(double dxlo, double dxhi, long long& lo, long long& hi) const {
    const double vlo = coupling::below(-dxhi - twice_error_);
    const double vhi = coupling::above(-dxlo + twice_error_);
    double qlo = vlo / step_, qhi = vhi / step_;
    if (step_ < 0.0) std::swap(qlo, qhi);
    qlo = std::ceil(qlo - std::fabs(qlo) * 0x1p-49);
    qhi = std::floor(qhi + std::fabs(qhi) * 0x1p-49);
    const double limit = 4.0 * static_cast<double>(n_) + 4.0;
    lo = qlo >= -limit ? static_cast<long long>(qlo) : -static_cast<long long>(limit);
    hi = qhi <= limit ? static_cast<long long>(qhi) : static_cast<long long>(limit);
  }

  // The summary of each leaf block. From the envelopes when both are valid; otherwise from the
  // computed values: on a grid of finite positions with curves of the same degree in one fused
  // pass that stores no values, else from the stored values of the block, whose closest
  // diagonal pair (i, i) then becomes the best pair when it is closer than the one so far.
  void build_leaves() {
    std::vector<node> leaves(static_cast<std::size_t>(leaves_));
    const bool fused = m1_ == m2_ && coupling::grid_is_finite(grid_, n_);
    for (long long leaf = 0; leaf < leaves_; ++leaf) {
      const long long first = leaf * block_;
      const int count = block_count(leaf);
      node& s = leaves[static_cast<std::size_t>(leaf)];
      double ends[2];
      coupling::grid_values(grid_, first, 1, &ends[0]);
      coupling::grid_values(grid_, first + count - 1, 1, &ends[1]);
      const double xlo = std::min(ends[0], ends[1]);
      const double xhi = std::max(ends[0], ends[1]);
      // A block whose positions are all equal has a single value per curve, whose exact box
      // prunes the ties of equal distances, which the widened ranges of an envelope would not.
      const bool one_position = xlo == xhi;
      s.e1 = one_position ? coupling::invalid_envelope()
                          : coupling::polynomial_envelope(c1_, m1_, xlo, xhi);
      s.e2 = one_position ? coupling::invalid_envelope()
                          : coupling::polynomial_envelope(c2_, m2_, xlo, xhi);
      if (coupling::is_valid(s.e1) && coupling::is_valid(s.e2)) {
        s.box.xlo = xlo;
        s.box.xhi = xhi;
        coupling::envelope_range(s.e1, s.box.p1lo, s.box.p1hi);
        coupling::envelope_range(s.e2, s.box.p2lo, s.box.p2hi);
        continue;
      }
      if (fused && coupling::fused_ranges(grid_, first, count, c1_, c2_, m1_, s.box)) continue;
      coupling::grid_values(grid_, first, count, xa_.data());
      if (m1_ == m2_) {
        coupling::polynomial_pair_values(c1_, c2_, m1_, xa_.data(), count, pa_.data(), pa2_.data());
      } else {
        coupling::polynomial_values(c1_, m1_, xa_.data(), count, pa_.data());
        coupling::polynomial_values(c2_, m2_, xa_.data(), count, pa2_.data());
      }
      s.box = coupling::summarize(xa_.data(), pa_.data(), pa2_.data(), count);
      const double least =
          coupling::diagonal_distances(xa_.data(), pa_.data(), pa2_.data(), count, distances_.data());
      if (least < best_.squared_distance) {
        int t = 0;
        while (!(distances_[static_cast<std::size_t>(t)] == least)) ++t;
        best_ = {true, least, first + t, first + t};
      }
    }
    levels_.push_back(std::move(leaves));
  }

  void build_levels() {
    while (levels_.back().size() > 1u) {
      const std::vector<node>& below = levels_.back();
      std::vector<node> above((below.size() + 1u) / 2u);
      for (std::size_t k = 0; k < above.size(); ++k) {
        if (2u * k + 1u >= below.size()) {
          above[k] = below[2u * k];
          continue;
        }
        const node& l = below[2u * k];
        const node& r = below[2u * k + 1u];
        above[k].box = coupling::merged(l.box, r.box);
        above[k].e1 = coupling::merged_envelope(l.e1, r.e1);
        above[k].e2 = coupling::merged_envelope(l.e2, r.e2);
      }
      levels_.push_back(std::move(above));
    }
  }

  // Depth first from the pair (root, root); the children of a pair of nodes are visited closest
  // bound first, and of equal bounds the lexicographically earlier first.
  void search_tree() {
    const int top = static_cast<int>(levels_.size()) - 1;
    std::vector<node_pair> stack;
    stack.push_back({bound_of(top, 0, 0), top, 0, 0});
    node_pair children[4];
    while (!stack.empty()) {
      const node_pair e = stack.back();
      stack.pop_back();
      if (!may_improve(e.bound, first_point(e.level, e.a), first_point(e.level, e.b), best_))
        continue;
      if (e.level == 0) {
        leaf_pair(e.a, e.b);
        continue;
      }
      const int level = e.level - 1;
      const long long size =
          static_cast<long long>(levels_[static_cast<std::size_t>(level)].size());
      int count = 0;
      for (long long a = 2 * e.a; a < 2 * e.a + 2 && a < size; ++a) {
        for (long long b = 2 * e.b; b < 2 * e.b + 2 && b < size; ++b) {
          const double bound = bound_of(level, a, b);
          if (may_improve(bound, first_point(level, a), first_point(level, b), best_)) {
            children[count++] = {bound, level, a, b};
          }
        }
      }
      // Pushed latest first: the closest bound, then the lexicographically first, on top.
      const auto before = [](const node_pair& u, const node_pair& v) {
        if (u.bound != v.bound) return u.bound > v.bound;
        if (u.a != v.a) return u.a > v.a;
        return u.b > v.b;
      };
      for (int k = 1; k < count; ++k) {
        for (int m = k; m > 0 && before(children[m], children[m - 1]); --m) {
          std::swap(children[m], children[m - 1]);
        }
      }
      for (int k = 0; k < count; ++k) stack.push_back(children[k]);
    }
  }

  // Offers the pair (i, j) with computed distance d: the replacement rule.
  void offer(double d, long long i, long long j) {
    if (may_improve(d, i, j, best_)) best_ = {true, d, i, j};
  }

  // The pairs of leaf block la of curve 1 and leaf block lb of curve 2 (point 5 of the
  // overview).
  void leaf_pair(long long la, long long lb) {
    const node& sa = levels_[0][static_cast<std::size_t>(la)];
    const node& sb = levels_[0][static_cast<std::size_t>(lb)];
    if (!diagonals_ok_ || !coupling::is_valid(sa.e1) || !coupling::is_valid(sb.e2)) {
      leaf_pair_by_rows(la, lb);
      return;
    }
    evaluated_block& a = cache_.get(la, la * block_, block_count(la), 0);
    evaluated_block& b = cache_.get(lb, lb * block_, block_count(lb), 1, &a);
    current_ = {&a, &b, la * block_, lb * block_};
    int r = 0;
    // Whole rows until a finite distance is known: the windows need one.
    for (; r < a.count && !best_.found; ++r) {
      const double least = coupling::row_distances(a.p[0][static_cast<std::size_t>(r)],
                                                   a.x[static_cast<std::size_t>(r)], b.x.data(),
                                                   b.p[1].data(), b.count, distances_.data());
      if (!(least < infinity)) continue;
      int t = 0;
      while (!(distances_[static_cast<std::size_t>(t)] == least)) ++t;
      offer(least, current_.ia0 + r, current_.jb0 + t);
    }
    if (r < a.count) strip(r, a.count, sa.e1, 0, b.count, sb.e2, 0);
  }

  // The rows [r0, r1) of the current block of curve 1, whose points lie in envelope ea, against
  // the points [t0, t1) of the current block of curve 2, in envelope eb. Stage 0: the rows are
  // refined into units when the window is wide; stage 1: then the points; stage 2: evaluated.
  void strip(int r0, int r1, const coupling::envelope& ea, int t0, int t1,
             const coupling::envelope& eb, int stage) {
    double dxlo, dxhi;
    if (!coupling::envelope_window(ea, eb, best_.squared_distance, dxlo, dxhi)) return;
    long long dlo, dhi;
    delta_range(dxlo, dxhi, dlo, dhi);
    const long long i0 = current_.ia0 + r0, i1 = current_.ia0 + r1;  // rows i0 .. i1 - 1
    const long long j0 = current_.jb0 + t0, j1 = current_.jb0 + t1;
    dlo = std::max(dlo, j0 - (i1 - 1));
    dhi = std::min(dhi, (j1 - 1) - i0);
    if (dlo > dhi) return;
    if (dhi - dlo < narrow || stage == 2) {
      diagonals(r0, r1, t0, t1, dlo, dhi);
      return;
    }
    if (stage == 0 && r1 - r0 > unit_) {
      for (int u = r0 / unit_; u * unit_ < r1; ++u) {
        const int u0 = std::max(r0, u * unit_), u1 = std::min(r1, (u + 1) * unit_);
        const coupling::envelope& eu = cache_.unit(*current_.a, 0, u);
        if (!coupling::is_valid(eu)) {
          diagonals(u0, u1, t0, t1, dlo, dhi);
        } else {
          strip(u0, u1, eu, t0, t1, eb, 1);
        }
      }
      return;
    }
    if (t1 - t0 > unit_) {
      // The points that a row of [r0, r1) can pair with on those diagonals.
      const int tlo = static_cast<int>(std::max(j0, i0 + dlo) - current_.jb0);
      const int thi = static_cast<int>(std::min(j1 - 1, i1 - 1 + dhi) - current_.jb0);
      for (int u = tlo / unit_; u * unit_ <= thi; ++u) {
        const int u0 = std::max(t0, u * unit_), u1 = std::min(t1, (u + 1) * unit_);
        const coupling::envelope& eu = cache_.unit(*current_.b, 1, u);
        if (!coupling::is_valid(eu)) {
          diagonals(r0, r1, u0, u1, dlo, dhi);
        } else {
          strip(r0, r1, ea, u0, u1, eu, 2);
        }
      }
      return;
    }
    diagonals(r0, r1, t0, t1, dlo, dhi);
  }

  // Every pair (i, j) with a row of [r0, r1) and a point of [t0, t1) and j - i in [dlo, dhi],
  // as runs along the diagonals. Along a diagonal the pairs are in lexicographic order, so a
  // run's candidate is its first pair at its smallest distance.
  void diagonals(int r0, int r1, int t0, int t1, long long dlo, long long dhi) {
    const evaluated_block& a = *current_.a;
    const evaluated_block& b = *current_.b;
    for (long long delta = dlo; delta <= dhi; ++delta) {
      const long long shift = current_.jb0 - current_.ia0 - delta;  // t = r - shift on it
      const long long rb = std::max<long long>(r0, t0 + shift);
      const long long re = std::min<long long>(r1, t1 + shift);
      if (rb >= re) continue;
      const int r = static_cast<int>(rb);
      const int t = static_cast<int>(rb - shift);
      const int count = static_cast<int>(re - rb);
      const std::size_t ur = static_cast<std::size_t>(r), ut = static_cast<std::size_t>(t);
      const double least = coupling::paired_distances(a.x.data() + ur, a.p[0].data() + ur,
                                                      b.x.data() + ut, b.p[1].data() + ut, count,
                                                      distances_.data());
      const long long i = current_.ia0 + r, j = current_.jb0 + t;
      if (!may_improve(least, i, j, best_)) continue;
      int k = 0;
      while (!(distances_[static_cast<std::size_t>(k)] == least)) ++k;
      offer(least, i + k, j + k);
    }
  }

  // Every pair of leaf block la on curve 1 and leaf block lb on curve 2, row by row. In a row,
  // the runs of `chunk` points of block lb whose bound cannot beat the best pair are skipped;
  // each run of consecutive chunks that may is evaluated at once, and its smallest distance,
  // at its first point, is the only candidate of the run (every other pair of the run is
  // farther, or as far and later).
  void leaf_pair_by_rows(long long la, long long lb) {
    const long long ia0 = la * block_;
    const long long jb0 = lb * block_;
    const int na = block_count(la);
    const int nb = block_count(lb);
    coupling::grid_values(grid_, ia0, na, xa_.data());
    coupling::polynomial_values(c1_, m1_, xa_.data(), na, pa_.data());
    coupling::grid_values(grid_, jb0, nb, xb_.data());
    coupling::polynomial_values(c2_, m2_, xb_.data(), nb, pb_.data());

    // The ranges of each chunk of block lb, over its points with finite x and P.
    const int nchunks = (nb + chunk - 1) / chunk;
    for (int q = 0; q < nchunks; ++q) {
      double xlo = infinity, xhi = -infinity, plo = infinity, phi = -infinity;
      const int end = std::min(nb, (q + 1) * chunk);
      for (int t = q * chunk; t < end; ++t) {
        const double x = xb_[static_cast<std::size_t>(t)];
        const double p = pb_[static_cast<std::size_t>(t)];
        if (!is_finite(x) || !is_finite(p)) continue;
        xlo = std::min(xlo, x);
        xhi = std::max(xhi, x);
        plo = std::min(plo, p);
        phi = std::max(phi, p);
      }
      const std::size_t u = static_cast<std::size_t>(q);
      chunk_xlo_[u] = xlo;
      chunk_xhi_[u] = xhi;
      chunk_plo_[u] = plo;
      chunk_phi_[u] = phi;
    }
    const coupling::block_summary& whole = levels_[0][static_cast<std::size_t>(lb)].box;

    for (int r = 0; r < na; ++r) {
      const double xa = xa_[static_cast<std::size_t>(r)];
      const double pa = pa_[static_cast<std::size_t>(r)];
      if (!is_finite(xa) || !is_finite(pa)) continue;
      const long long i = ia0 + r;
      if (!may_improve(pair_bound(xa, xa, pa, pa, whole.xlo, whole.xhi, whole.p2lo, whole.p2hi), i,
                       jb0, best_)) {
        continue;
      }
      coupling::point_bounds(pa, xa, chunk_xlo_.data(), chunk_xhi_.data(), chunk_plo_.data(),
                             chunk_phi_.data(), nchunks, chunk_bound_.data());
      const auto may = [&](int q) {
        return may_improve(chunk_bound_[static_cast<std::size_t>(q)], i, jb0 + q * chunk, best_);
      };
      for (int q = 0; q < nchunks;) {
        if (!may(q)) {
          ++q;
          continue;
        }
        int q_end = q + 1;
        while (q_end < nchunks && may(q_end)) ++q_end;
        const int t0 = q * chunk;
        const int t1 = std::min(nb, q_end * chunk);
        const double least =
            coupling::row_distances(pa, xa, xb_.data() + t0, pb_.data() + t0, t1 - t0, distances_.data());
        if (may_improve(least, i, jb0 + t0, best_)) {
          int t = 0;
          while (!(distances_[static_cast<std::size_t>(t)] == least)) ++t;
          offer(least, i, jb0 + t0 + t);
        }
        q = q_end;
      }
    }
  }

  struct leaf_pair_values {
    evaluated_block* a = nullptr;  // curve 1 on the current block of rows
    evaluated_block* b = nullptr;  // curve 2 on the current block of points
    long long ia0 = 0, jb0 = 0;    // their first grid indices (from 0)
  };

  int n_;
  coupling::grid_spec grid_;
  const double* c1_;
  const double* c2_;
  int m1_, m2_;
  int block_ = 256;
  int unit_ = 64;
  long long leaves_ = 0;
  double step_ = 0.0, twice_error_ = 0.0;
  bool diagonals_ok_ = false;
  std::vector<std::vector<node>> levels_;
  block_cache cache_;
  leaf_pair_values current_;
  std::vector<double> xa_, pa_, pa2_, xb_, pb_, distances_;
  std::vector<double> chunk_xlo_, chunk_xhi_, chunk_plo_, chunk_phi_, chunk_bound_;
  best_so_far best_;
};

closest_pair search(int n, double lo, double hi, const std::vector<double>& c1,
                    const std::vector<double>& c2, int leaf_block, int unit) {
  closest_pair result;
  if (n < 1) return result;
  pair_search s(n, lo, hi, c1, c2, leaf_block, unit);
  const best_so_far best = s.run();
  if (!best.found) return result;
  result.found = true;
  result.squared_distance = best.squared_distance;
  result.i = best.i + 1;
  result.j = best.j + 1;
  result.x1 = grid_point(result.i, n, lo, hi);
  result.x2 = grid_point(result.j, n, lo, hi);
  return result;
}

}  // namespace

closest_pair closest_pair_testing::search_with_blocks(int n, double lo, double hi,
                                                     const std::vector<double>& c1,
                                                     const std::vector<double>& c2,
                                                     int leaf_block, int unit) {
  return search(n, lo, hi, c1, c2, leaf_block, unit);
}

closest_pair search_closest_pair(int n, double lo, double hi, const std::vector<double>& c1,
                                 const std::vector<double>& c2) {
  return search(n, lo, hi, c1, c2, 0, 0);
}

#include "anticrossing/closest_pair_search.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "anticrossing/closest_pair_search_testing.h"
#include "anticrossing/coupling_kernels.h"

namespace {

const double infinity = std::numeric_limits<double>::infinity();

// The search finds the pair the exhaustive scan keeps: the scan replaces its best pair only by a
// strictly closer one, so it ends with the lexicographically first (i, j) among the pairs with
// the smallest squared distance below +infinity (a not-a-number never counts). Any order of
// visiting the pairs finds that same pair when a pair replaces the best one found so far
// exactly when it is closer, or as close and lexicographically earlier.
//
// A pair involving a point whose x or P is not finite has a distance that is infinite or not a
// number, so only the points where both are finite matter. Over a block of such points the
// computed values lie between the block's smallest and largest computed x and P, and rounding
// to nearest is monotonic: fl(a - b) grows with a and falls with b, fl(t * t) grows with |t|,
// fl(u + v) grows with u and v. The same operations applied to the ends of the ranges
// therefore give a lower bound of the computed distance of every pair of two blocks (with 0 for
// a difference range that holds 0). A range may be wider than that without harm, since a wider
// range only lowers the bound: a block's x range is taken from its two end positions (each step
// of the grid formula is monotonic in i, so the positions of a block lie between those of its
// ends) and, in the one pass, an infinite P is kept in its block's range. A pair of blocks is
// dropped when its bound is above the best distance so far, or equal to it with the best pair
// lexicographically no later than the blocks' first pair; only the pairs of blocks that survive
// are evaluated point by point.

struct best_so_far {
  bool found = false;
  double d = infinity;
  long long i = 0;  // indices counted from 0
  long long j = 0;
};

// Whether a set of pairs, each with a computed distance of at least `bound`, whose
// lexicographically first pair is (i, j), may hold a pair that replaces `best`. For a single pair
// with distance `bound` this is the replacement rule itself.
inline bool may_improve(double bound, long long i, long long j, const best_so_far& best) {
  if (bound < best.d) return true;
  return bound == best.d && best.found && (i < best.i || (i == best.i && j < best.j));
}

// A lower bound of fl(t * t) over the computed differences t in [lo, hi].
inline double square_bound(double lo, double hi) {
  if (lo > 0.0) return lo * lo;
  if (hi < 0.0) return hi * hi;
  return 0.0;
}

// A lower bound of the computed distance of the pairs of points with xa in [xalo, xahi], pa in
// [palo, pahi] on curve 1 and xb in [xblo, xbhi], pb in [pblo, pbhi] on curve 2; +infinity when
// either side has no point with finite values.
inline double pair_bound(double xalo, double xahi, double palo, double pahi, double xblo,
                         double xbhi, double pblo, double pbhi) {
  if (!(palo <= pahi) || !(pblo <= pbhi)) return infinity;
  return square_bound(palo - pbhi, pahi - pblo) + square_bound(xalo - xbhi, xahi - xblo);
}

inline bool is_finite(double v) { return v - v == 0.0; }

class pair_search {
 public:
  pair_search(int n, double lo, double hi, const std::vector<double>& c1,
              const std::vector<double>& c2, int leaf_block)
      : n_(n),
        grid_(coupling::make_grid(n, lo, hi)),
        c1_(c1.data()),
        c2_(c2.data()),
        m1_(static_cast<int>(c1.size())),
        m2_(static_cast<int>(c2.size())) {
    // At most 2^18 leaf blocks, so the summaries of every level stay below 25 MiB.
    block_ = 256;
    while (static_cast<long long>(n_) / block_ >= (1ll << 18)) block_ *= 2;
    if (leaf_block > 0) block_ = leaf_block;
    leaves_ = (static_cast<long long>(n_) + block_ - 1) / block_;
    const std::size_t room = static_cast<std::size_t>(block_) + 4u;
    for (std::vector<double>* v : {&xa_, &pa_, &pa2_, &xb_, &pb_, &d_}) v->resize(room);
    const std::size_t chunks = static_cast<std::size_t>(block_ / chunk) + 2u;
    for (std::vector<double>* v :
         {&chunk_xlo_, &chunk_xhi_, &chunk_plo_, &chunk_phi_, &chunk_bound_}) {
      v->resize(chunks);
    }
  }

  best_so_far run() {
    build_leaves();
    build_levels();
    search_tree();
    return best_;
  }

 private:
  static constexpr int chunk = 16;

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
    const coupling::block_summary& sa =
        levels_[static_cast<std::size_t>(level)][static_cast<std::size_t>(a)];
    const coupling::block_summary& sb =
        levels_[static_cast<std::size_t>(level)][static_cast<std::size_t>(b)];
    return pair_bound(sa.xlo, sa.xhi, sa.p1lo, sa.p1hi, sb.xlo, sb.xhi, sb.p2lo, sb.p2hi);
  }

  // The one pass over the grid: every P1 and P2 value once, and the summary of each leaf
  // block. On a grid of finite positions with curves of the same degree this is one fused pass
  // that stores no values. Otherwise the values of each block are stored and summarised, and the
  // closest diagonal pair (i, i) becomes the first best pair.
  void build_leaves() {
    std::vector<coupling::block_summary> leaves(static_cast<std::size_t>(leaves_));
    const bool fused = m1_ == m2_ && coupling::grid_is_finite(grid_, n_);
    for (long long leaf = 0; leaf < leaves_; ++leaf) {
      const long long first = leaf * block_;
      const int count = block_count(leaf);
      coupling::block_summary& summary = leaves[static_cast<std::size_t>(leaf)];
      if (fused && coupling::fused_ranges(grid_, first, count, c1_, c2_, m1_, summary)) continue;
      coupling::grid_values(grid_, first, count, xa_.data());
      if (m1_ == m2_) {
        coupling::polynomial_pair_values(c1_, c2_, m1_, xa_.data(), count, pa_.data(), pa2_.data());
      } else {
        coupling::polynomial_values(c1_, m1_, xa_.data(), count, pa_.data());
        coupling::polynomial_values(c2_, m2_, xa_.data(), count, pa2_.data());
      }
      summary = coupling::summarize(xa_.data(), pa_.data(), pa2_.data(), count);
      const double least =
          coupling::diagonal_distances(xa_.data(), pa_.data(), pa2_.data(), count, d_.data());
      if (least < best_.d) {
        int t = 0;
        while (!(d_[static_cast<std::size_t>(t)] == least)) ++t;
        best_ = {true, least, first + t, first + t};
      }
    }
    levels_.push_back(std::move(leaves));
  }

  void build_levels() {
    while (levels_.back().size() > 1u) {
      const std::vector<coupling::block_summary>& below = levels_.back();
      std::vector<coupling::block_summary> above((below.size() + 1u) / 2u);
      for (std::size_t k = 0; k < above.size(); ++k) {
        above[k] = 2u * k + 1u < below.size() ? coupling::merged(below[2u * k], below[2u * k + 1u])
                                              : below[2u * k];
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

  // Every pair of leaf block la on curve 1 and leaf block lb on curve 2, row by row. In a row,
  // the runs of `chunk` points of block lb whose bound cannot beat the best pair are skipped;
  // each run of consecutive chunks that may is evaluated at once, and its smallest distance,
  // at its first point, is the only candidate of the run (every other pair of the run is
  // farther, or as far and later).
  void leaf_pair(long long la, long long lb) {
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
    const coupling::block_summary& whole = levels_[0][static_cast<std::size_t>(lb)];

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
            coupling::row_distances(pa, xa, xb_.data() + t0, pb_.data() + t0, t1 - t0, d_.data());
        if (may_improve(least, i, jb0 + t0, best_)) {
          int t = 0;
          while (!(d_[static_cast<std::size_t>(t)] == least)) ++t;
          if (may_improve(least, i, jb0 + t0 + t, best_)) best_ = {true, least, i, jb0 + t0 + t};
        }
        q = q_end;
      }
    }
  }

  int n_;
  coupling::grid_spec grid_;
  const double* c1_;
  const double* c2_;
  int m1_, m2_;
  int block_ = 256;
  long long leaves_ = 0;
  std::vector<std::vector<coupling::block_summary>> levels_;
  std::vector<double> xa_, pa_, pa2_, xb_, pb_, d_;
  std::vector<double> chunk_xlo_, chunk_xhi_, chunk_plo_, chunk_phi_, chunk_bound_;
  best_so_far best_;
};

}  // namespace

closest_pair closest_pair_testing::search_with_blocks(int n, double lo, double hi,
                                                     const std::vector<double>& c1,
                                                     const std::vector<double>& c2,
                                                     int leaf_block) {
  closest_pair result;
  if (n < 1) return result;
  pair_search search(n, lo, hi, c1, c2, leaf_block);
  const best_so_far best = search.run();
  if (!best.found) return result;
  result.found = true;
  result.squared_distance = best.d;
  result.i = best.i + 1;
  result.j = best.j + 1;
  result.x1 = grid_point(result.i, n, lo, hi);
  result.x2 = grid_point(result.j, n, lo, hi);
  return result;
}

closest_pair search_closest_pair(int n, double lo, double hi, const std::vector<double>& c1,
                                 const std::vector<double>& c2) {
  return closest_pair_testing::search_with_blocks(n, lo, hi, c1, c2, 0);
}


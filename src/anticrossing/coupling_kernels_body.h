// The block evaluation of the coupling search for one vector width: included by
// coupling_kernels.cpp once per width, inside its own namespace, with COUPLING_LANES set to the
// number of doubles per vector. Not a header of its own.
//
// Every vector operation is the correctly rounded IEEE operation on each element, and the build
// contracts no multiply-add, so each element gets exactly the value of the scalar formula.

typedef double vec __attribute__((vector_size(8 * COUPLING_LANES)));
constexpr int lanes = COUPLING_LANES;

inline vec load(const double* p) {
  vec v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store(double* p, vec v) { std::memcpy(p, &v, sizeof v); }

inline vec splat(double a) {
  vec v;
  for (int l = 0; l < lanes; ++l) v[l] = a;
  return v;
}

// The powers x^k of integer_power for k = 0 .. m - 1 follow from one another: the square
// s_b = x^(2^b) is the same for every k (s_0 = x, s_b = s_(b-1) * s_(b-1)), and the running
// product of integer_power goes through the set bits of k from the lowest, so for
// 2^b < k < 2^(b+1) it is the product for k - 2^b times s_b, and for k = 2^b it is
// 1 * s_b = s_b.
template <int M>
inline void powers_fixed(vec x, vec* pw) {
  vec square = x;
  pw[0] = splat(1.0);
  for (int k = 1; k < M; ++k) {
    if ((k & (k - 1)) == 0) {
      if (k > 1) square = square * square;
      pw[k] = square;
    } else {
      int top = 1;
      while (top * 2 <= k) top *= 2;
      pw[k] = pw[k - top] * square;
    }
  }
}

inline void powers_any(vec x, int m, vec* pw) {
  vec square = x;
  pw[0] = splat(1.0);
  int top = 1;
  for (int k = 1; k < m; ++k) {
    if (k == 2 * top) {
      square = square * square;
      top = k;
    }
    pw[k] = k == top ? square : pw[k - top] * square;
  }
}

// The running sum from 0 of x^k * c_k for k = 0 upwards.
inline vec running_sum(const double* c, int m, const vec* pw) {
  vec sum = splat(0.0);
  for (int k = 0; k < m; ++k) sum = sum + pw[k] * c[k];
  return sum;
}

// The same with the coefficients already in vectors (cv[k] = c_k in every element): the same
// operations on the same values. The loops below load the coefficients into vectors once, since
// their stores could otherwise alias the coefficients and force a reload at every step.
inline vec running_sum(const vec* cv, int m, const vec* pw) {
  vec sum = splat(0.0);
  for (int k = 0; k < m; ++k) sum = sum + pw[k] * cv[k];
  return sum;
}

inline void splat_all(const double* c, int m, vec* cv) {
  for (int k = 0; k < m; ++k) cv[k] = splat(c[k]);
}

template <int M>
void pair_fixed(const double* c1, const double* c2, const double* x, int vcount, double* p1,
                double* p2) {
  vec cv1[M], cv2[M];
  splat_all(c1, M, cv1);
  splat_all(c2, M, cv2);
  for (int t = 0; t < vcount; t += lanes) {
    vec pw[M];
    powers_fixed<M>(load(x + t), pw);
    store(p1 + t, running_sum(cv1, M, pw));
    store(p2 + t, running_sum(cv2, M, pw));
  }
}

// Only for m up to max_vector_coefs when vcount > 0.
void pair_any(const double* c1, const double* c2, int m, const double* x, int vcount, double* p1,
              double* p2) {
  if (vcount <= 0) return;
  vec pw[max_vector_coefs], cv1[max_vector_coefs], cv2[max_vector_coefs];
  splat_all(c1, m, cv1);
  splat_all(c2, m, cv2);
  for (int t = 0; t < vcount; t += lanes) {
    powers_any(load(x + t), m, pw);
    store(p1 + t, running_sum(cv1, m, pw));
    store(p2 + t, running_sum(cv2, m, pw));
  }
}

template <int M>
void single_fixed(const double* c, const double* x, int vcount, double* p) {
  vec cv[M];
  splat_all(c, M, cv);
  for (int t = 0; t < vcount; t += lanes) {
    vec pw[M];
    powers_fixed<M>(load(x + t), pw);
    store(p + t, running_sum(cv, M, pw));
  }
}

// Only for m up to max_vector_coefs when vcount > 0.
void single_any(const double* c, int m, const double* x, int vcount, double* p) {
  if (vcount <= 0) return;
  vec pw[max_vector_coefs], cv[max_vector_coefs];
  splat_all(c, m, cv);
  for (int t = 0; t < vcount; t += lanes) {
    powers_any(load(x + t), m, pw);
    store(p + t, running_sum(cv, m, pw));
  }
}

void grid_values(const grid_spec& grid, long long first, int count, double* x) {
  // first + t is below 2^53, so the index as a double is exact, whichever way it is formed.
  const double base = static_cast<double>(first);
  vec offsets;
  for (int l = 0; l < lanes; ++l) offsets[l] = l;
  const int vcount = count - count % lanes;
  for (int t = 0; t < vcount; t += lanes) {
    const vec index = splat(base + static_cast<double>(t)) + offsets;
    store(x + t, (index * grid.span) / grid.divisor + grid.lo);
  }
  for (int t = vcount; t < count; ++t) {
    x[t] = (static_cast<double>(first + t) * grid.span) / grid.divisor + grid.lo;
  }
}

// x[t] as grid_values and p[t] as polynomial_values give them, in one loop: the positions are
// used while they are in registers. M is the number of coefficients, or 0 for any number m up to
// max_vector_coefs.
template <int M>
void grid_single_fixed(const grid_spec& grid, long long first, int vcount, const double* c, int m,
                       double* x, double* p) {
  const double base = static_cast<double>(first);
  vec offsets;
  for (int l = 0; l < lanes; ++l) offsets[l] = l;
  const int mm = M > 0 ? M : m;
  vec cv[M > 0 ? M : max_vector_coefs];
  splat_all(c, mm, cv);
  for (int t = 0; t < vcount; t += lanes) {
    const vec index = splat(base + static_cast<double>(t)) + offsets;
    const vec xv = (index * grid.span) / grid.divisor + grid.lo;
    store(x + t, xv);
    vec pw[M > 0 ? M : max_vector_coefs];
    if constexpr (M > 0) {
      powers_fixed<M>(xv, pw);
    } else {
      powers_any(xv, m, pw);
    }
    store(p + t, running_sum(cv, mm, pw));
  }
}

void grid_polynomial_values(const grid_spec& grid, long long first, int count, const double* c,
                            int ncoefs, double* x, double* p) {
  int vcount = ncoefs > max_vector_coefs || ncoefs < 1 ? 0 : count - count % lanes;
  switch (ncoefs) {
    case 1: grid_single_fixed<1>(grid, first, vcount, c, 1, x, p); break;
    case 2: grid_single_fixed<2>(grid, first, vcount, c, 2, x, p); break;
    case 3: grid_single_fixed<3>(grid, first, vcount, c, 3, x, p); break;
    case 4: grid_single_fixed<4>(grid, first, vcount, c, 4, x, p); break;
    case 5: grid_single_fixed<5>(grid, first, vcount, c, 5, x, p); break;
    case 6: grid_single_fixed<6>(grid, first, vcount, c, 6, x, p); break;
    case 7: grid_single_fixed<7>(grid, first, vcount, c, 7, x, p); break;
    case 8: grid_single_fixed<8>(grid, first, vcount, c, 8, x, p); break;
    case 9: grid_single_fixed<9>(grid, first, vcount, c, 9, x, p); break;
    default:
      if (vcount > 0) grid_single_fixed<0>(grid, first, vcount, c, ncoefs, x, p);
  }
  for (int t = vcount; t < count; ++t) {
    x[t] = (static_cast<double>(first + t) * grid.span) / grid.divisor + grid.lo;
    p[t] = polynomial_value(c, ncoefs, x[t]);
  }
}

void polynomial_values(const double* c, int ncoefs, const double* x, int count, double* p) {
  int vcount = ncoefs > max_vector_coefs ? 0 : count - count % lanes;
  switch (ncoefs) {
    case 1: single_fixed<1>(c, x, vcount, p); break;
    case 2: single_fixed<2>(c, x, vcount, p); break;
    case 3: single_fixed<3>(c, x, vcount, p); break;
    case 4: single_fixed<4>(c, x, vcount, p); break;
    case 5: single_fixed<5>(c, x, vcount, p); break;
    case 6: single_fixed<6>(c, x, vcount, p); break;
    case 7: single_fixed<7>(c, x, vcount, p); break;
    case 8: single_fixed<8>(c, x, vcount, p); break;
    case 9: single_fixed<9>(c, x, vcount, p); break;
    default:
      if (ncoefs > 0)
        single_any(c, ncoefs, x, vcount, p);
      else
        vcount = 0;
  }
  for (int t = vcount; t < count; ++t) p[t] = polynomial_value(c, ncoefs, x[t]);
}

void polynomial_pair_values(const double* c1, const double* c2, int ncoefs, const double* x,
                            int count, double* p1, double* p2) {
  int vcount = ncoefs > max_vector_coefs ? 0 : count - count % lanes;
  switch (ncoefs) {
    case 1: pair_fixed<1>(c1, c2, x, vcount, p1, p2); break;
    case 2: pair_fixed<2>(c1, c2, x, vcount, p1, p2); break;
    case 3: pair_fixed<3>(c1, c2, x, vcount, p1, p2); break;
    case 4: pair_fixed<4>(c1, c2, x, vcount, p1, p2); break;
    case 5: pair_fixed<5>(c1, c2, x, vcount, p1, p2); break;
    case 6: pair_fixed<6>(c1, c2, x, vcount, p1, p2); break;
    case 7: pair_fixed<7>(c1, c2, x, vcount, p1, p2); break;
    case 8: pair_fixed<8>(c1, c2, x, vcount, p1, p2); break;
    case 9: pair_fixed<9>(c1, c2, x, vcount, p1, p2); break;
    default:
      if (ncoefs > 0)
        pair_any(c1, c2, ncoefs, x, vcount, p1, p2);
      else
        vcount = 0;
  }
  for (int t = vcount; t < count; ++t) {
    p1[t] = polynomial_value(c1, ncoefs, x[t]);
    p2[t] = polynomial_value(c2, ncoefs, x[t]);
  }
}

block_summary summarize(const double* x, const double* p1, const double* p2, int count) {
  // v - v is 0 for a finite v and not a number otherwise, and 0 + v = v in value (only the sign
  // of a zero may change, which changes no bound), so the values below are those of the points
  // that count and not-a-numbers for the others; the comparisons pass a not-a-number over.
  const vec up = splat(inf);
  const vec down = splat(-inf);
  vec xlo = up, xhi = down, p1lo = up, p1hi = down, p2lo = up, p2hi = down;
  const int vcount = count - count % lanes;
  for (int t = 0; t < vcount; t += lanes) {
    const vec xv = load(x + t);
    const vec xz = xv - xv;
    const vec xc = xz + xv;
    const vec a = load(p1 + t);
    const vec b = load(p2 + t);
    const vec ac = (xz + (a - a)) + a;
    const vec bc = (xz + (b - b)) + b;
    xlo = xc < xlo ? xc : xlo;
    xhi = xc > xhi ? xc : xhi;
    p1lo = ac < p1lo ? ac : p1lo;
    p1hi = ac > p1hi ? ac : p1hi;
    p2lo = bc < p2lo ? bc : p2lo;
    p2hi = bc > p2hi ? bc : p2hi;
  }
  block_summary s = empty_summary();
  for (int l = 0; l < lanes; ++l) {
    s = merged(s, block_summary{xlo[l], xhi[l], p1lo[l], p1hi[l], p2lo[l], p2hi[l]});
  }
  for (int t = vcount; t < count; ++t) {
    if (!(x[t] - x[t] == 0.0)) continue;
    s = merged(s, block_summary{x[t], x[t], inf, -inf, inf, -inf});
    if (p1[t] - p1[t] == 0.0) s = merged(s, block_summary{inf, -inf, p1[t], p1[t], inf, -inf});
    if (p2[t] - p2[t] == 0.0) s = merged(s, block_summary{inf, -inf, inf, -inf, p2[t], p2[t]});
  }
  return s;
}

double diagonal_distances(const double* x, const double* p1, const double* p2, int count,
                          double* d) {
  vec least = splat(inf);
  const int vcount = count - count % lanes;
  for (int t = 0; t < vcount; t += lanes) {
    const vec xv = load(x + t);
    const vec a = load(p1 + t);
    const vec b = load(p2 + t);
    const vec dv = (a - b) * (a - b) + (xv - xv) * (xv - xv);
    store(d + t, dv);
    least = dv < least ? dv : least;  // a not-a-number never counts
  }
  double m = inf;
  for (int l = 0; l < lanes; ++l) {
    if (least[l] < m) m = least[l];
  }
  for (int t = vcount; t < count; ++t) {
    d[t] = (p1[t] - p2[t]) * (p1[t] - p2[t]) + (x[t] - x[t]) * (x[t] - x[t]);
    if (d[t] < m) m = d[t];
  }
  return m;
}

// The fused pass over a run of a grid whose positions are all finite: positions, P1 and P2 in
// registers, and the smallest and largest of each P, a not-a-number passed over. Infinite P
// values are kept, which only widens a range. The result goes to out[0..3] (p1lo, p1hi, p2lo,
// p2hi). With Checksum the pass keeps the sum of all P values in out[0] instead: the plain pass
// that the benchmark compares the search with. M is the number of coefficients, or 0 for any
// number m up to max_vector_coefs.
template <int M, bool Checksum>
void fused_fixed(const grid_spec& grid, long long first, int count, const double* c1,
                 const double* c2, int m, double* out) {
  const double base = static_cast<double>(first);
  vec offsets;
  for (int l = 0; l < lanes; ++l) offsets[l] = l;
  const vec up = splat(inf);
  const vec down = splat(-inf);
  vec p1lo = up, p1hi = down, p2lo = up, p2hi = down;
  vec sum = splat(0.0);
  const int vcount = count - count % lanes;
  for (int t = 0; t < vcount; t += lanes) {
    const vec index = splat(base + static_cast<double>(t)) + offsets;
    const vec x = (index * grid.span) / grid.divisor + grid.lo;
    vec a, b;
    if constexpr (M > 0) {
      vec pw[M];
      powers_fixed<M>(x, pw);
      a = splat(0.0);
      b = splat(0.0);
      for (int k = 0; k < M; ++k) {
        a = a + pw[k] * c1[k];
        b = b + pw[k] * c2[k];
      }
    } else {
      vec pw[max_vector_coefs];
      powers_any(x, m, pw);
      a = running_sum(c1, m, pw);
      b = running_sum(c2, m, pw);
    }
    if constexpr (Checksum) {
      sum = sum + (a + b);
    } else {
      p1lo = a < p1lo ? a : p1lo;
      p1hi = a > p1hi ? a : p1hi;
      p2lo = b < p2lo ? b : p2lo;
      p2hi = b > p2hi ? b : p2hi;
    }
  }
  double s1lo = inf, s1hi = -inf, s2lo = inf, s2hi = -inf, total = 0.0;
  for (int l = 0; l < lanes; ++l) {
    if (p1lo[l] < s1lo) s1lo = p1lo[l];
    if (p1hi[l] > s1hi) s1hi = p1hi[l];
    if (p2lo[l] < s2lo) s2lo = p2lo[l];
    if (p2hi[l] > s2hi) s2hi = p2hi[l];
    total = total + sum[l];
  }
  const int mm = M > 0 ? M : m;
  for (int t = vcount; t < count; ++t) {
    const double x = (static_cast<double>(first + t) * grid.span) / grid.divisor + grid.lo;
    const double a = polynomial_value(c1, mm, x);
    const double b = polynomial_value(c2, mm, x);
    total = total + (a + b);
    if (a < s1lo) s1lo = a;
    if (a > s1hi) s1hi = a;
    if (b < s2lo) s2lo = b;
    if (b > s2hi) s2hi = b;
  }
  if (Checksum) {
    out[0] = total;
  } else {
    out[0] = s1lo;
    out[1] = s1hi;
    out[2] = s2lo;
    out[3] = s2hi;
  }
}

template <bool Checksum>
void fused_pass(const grid_spec& grid, long long first, int count, const double* c1,
                const double* c2, int ncoefs, double* out) {
  switch (ncoefs) {
    case 1: fused_fixed<1, Checksum>(grid, first, count, c1, c2, 1, out); break;
    case 2: fused_fixed<2, Checksum>(grid, first, count, c1, c2, 2, out); break;
    case 3: fused_fixed<3, Checksum>(grid, first, count, c1, c2, 3, out); break;
    case 4: fused_fixed<4, Checksum>(grid, first, count, c1, c2, 4, out); break;
    case 5: fused_fixed<5, Checksum>(grid, first, count, c1, c2, 5, out); break;
    case 6: fused_fixed<6, Checksum>(grid, first, count, c1, c2, 6, out); break;
    case 7: fused_fixed<7, Checksum>(grid, first, count, c1, c2, 7, out); break;
    case 8: fused_fixed<8, Checksum>(grid, first, count, c1, c2, 8, out); break;
    case 9: fused_fixed<9, Checksum>(grid, first, count, c1, c2, 9, out); break;
    default: fused_fixed<0, Checksum>(grid, first, count, c1, c2, ncoefs, out);
  }
}

double row_distances(double pa, double xa, const double* xb, const double* pb, int count,
                     double* d) {
  const vec pav = splat(pa);
  const vec xav = splat(xa);
  vec least = splat(inf);
  const int vcount = count - count % lanes;
  for (int t = 0; t < vcount; t += lanes) {
    const vec b = load(pb + t);
    const vec x = load(xb + t);
    const vec dv = (pav - b) * (pav - b) + (xav - x) * (xav - x);
    store(d + t, dv);
    least = dv < least ? dv : least;  // a not-a-number never counts
  }
  double m = inf;
  for (int l = 0; l < lanes; ++l) {
    if (least[l] < m) m = least[l];
  }
  for (int t = vcount; t < count; ++t) {
    d[t] = (pa - pb[t]) * (pa - pb[t]) + (xa - xb[t]) * (xa - xb[t]);
    if (d[t] < m) m = d[t];
  }
  return m;
}

double paired_distances(const double* xa, const double* pa, const double* xb, const double* pb,
                        int count, double* d) {
  vec least = splat(inf);
  const int vcount = count - count % lanes;
  for (int t = 0; t < vcount; t += lanes) {
    const vec a = load(pa + t);
    const vec b = load(pb + t);
    const vec x = load(xa + t);
    const vec y = load(xb + t);
    const vec dv = (a - b) * (a - b) + (x - y) * (x - y);
    store(d + t, dv);
    least = dv < least ? dv : least;  // a not-a-number never counts
  }
  double m = inf;
  for (int l = 0; l < lanes; ++l) {
    if (least[l] < m) m = least[l];
  }
  for (int t = vcount; t < count; ++t) {
    d[t] = (pa[t] - pb[t]) * (pa[t] - pb[t]) + (xa[t] - xb[t]) * (xa[t] - xb[t]);
    if (d[t] < m) m = d[t];
  }
  return m;
}

// The lower bound of square_bound in the search, for differences in [lo, hi]: lo^2 when lo > 0,
// hi^2 when hi < 0, else 0.
inline vec square_bounds(vec lo, vec hi) {
  const vec zero = splat(0.0);
  return lo > zero ? lo * lo : (hi < zero ? hi * hi : zero);
}

void point_bounds(double pa, double xa, const double* xlo, const double* xhi, const double* plo,
                  const double* phi, int count, double* bound) {
  const vec pav = splat(pa);
  const vec xav = splat(xa);
  const vec up = splat(inf);
  const int vcount = count - count % lanes;
  for (int t = 0; t < vcount; t += lanes) {
    const vec lo = load(plo + t);
    const vec hi = load(phi + t);
    const vec b =
        square_bounds(pav - hi, pav - lo) + square_bounds(xav - load(xhi + t), xav - load(xlo + t));
    store(bound + t, lo <= hi ? b : up);
  }
  for (int t = vcount; t < count; ++t) {
    if (!(plo[t] <= phi[t])) {
      bound[t] = inf;
      continue;
    }
    const double dpl = pa - phi[t], dph = pa - plo[t];
    const double dxl = xa - xhi[t], dxh = xa - xlo[t];
    const double sp = dpl > 0.0 ? dpl * dpl : (dph < 0.0 ? dph * dph : 0.0);
    const double sx = dxl > 0.0 ? dxl * dxl : (dxh < 0.0 ? dxh * dxh : 0.0);
    bound[t] = sp + sx;
  }
}

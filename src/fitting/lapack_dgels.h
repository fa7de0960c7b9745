#pragma once
// The one binding of LAPACK in the program: the linear least-squares driver dgels, called
// through its Fortran interface. Every argument goes by address; the length of the character
// argument TRANS follows the others as a hidden value argument (size_t with gfortran 8 and
// later, which builds the reference LAPACK).

#include <cstddef>

extern "C" void dgels_(const char* trans, const int* m, const int* n, const int* nrhs, double* a,
                       const int* lda, double* b, const int* ldb, double* work, const int* lwork,
                       int* info, std::size_t trans_len);

// Solves min || b - A x || for a column-major m-by-n matrix A with m >= n and one right-hand
// side, by the QR factorisation of A without transposition. Returns dgels' INFO: 0 on success,
// -i when argument i was illegal (reported by LAPACK's error handler), i > 0 when the i-th
// diagonal element of the triangular factor is exactly zero (A is not of full rank; b then holds
// no least-squares solution).
inline int lapack_dgels(int m, int n, double* a, int lda, double* b, int ldb, double* work,
                        int lwork) {
  const char trans = 'N';  // TRANS: use A as it stands, not its transpose
  const int nrhs = 1;      // NRHS: one right-hand side, b is a single column
  int info = 0;            // INFO: the status dgels returns
  dgels_(&trans,  // TRANS: "N", the problem min || b - A x || for a tall A
         &m,      // M: rows of A (the samples)
         &n,      // N: columns of A (the coefficients)
         &nrhs,   // NRHS: columns of b
         a,       // A: m-by-n, column-major; overwritten by its QR factorisation
         &lda,    // LDA: leading dimension of A, at least max(1, m)
         b,       // B: the right-hand side; rows 1 to n receive the solution
         &ldb,    // LDB: leading dimension of B, at least max(1, m, n)
         work,    // WORK: workspace of lwork doubles
         &lwork,  // LWORK: its length, at least max(1, 2 n) here; no workspace query
         &info,   // INFO: the status, see above
         1);      // hidden length of TRANS: one character
  return info;
}

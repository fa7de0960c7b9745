#pragma once
// The one binding of LAPACK in the programs: every routine they call, through its Fortran
// interface. Every argument goes by address; the length of each character argument follows the
// others as a hidden value argument, in the order of the character arguments (size_t with
// gfortran 8 and later, which builds the reference LAPACK).
//
// - dgels: the linear least-squares driver of the run's polynomial fits;
// - dgeqrf, dormqr, dtrtrs, dtrtri: the QR factorisation, the product with Q^T, the triangular
//   solve and the triangular inverse of the fits in a scaled variable (concavity, model).
//
// Reference LAPACK stops the whole process when it meets an illegal argument (its error handler
// prints a message and exits with status 0), so the callers check their dimensions before they
// call; the wrappers return INFO all the same.

#include <cstddef>

extern "C" {
void dgels_(const char* trans, const int* m, const int* n, const int* nrhs, double* a,
            const int* lda, double* b, const int* ldb, double* work, const int* lwork, int* info,
            std::size_t trans_len);
void dgeqrf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work,
             const int* lwork, int* info);
void dormqr_(const char* side, const char* trans, const int* m, const int* n, const int* k,
             const double* a, const int* lda, const double* tau, double* c, const int* ldc,
             double* work, const int* lwork, int* info, std::size_t side_len,
             std::size_t trans_len);
void dtrtrs_(const char* uplo, const char* trans, const char* diag, const int* n,
             const int* nrhs, const double* a, const int* lda, double* b, const int* ldb,
             int* info, std::size_t uplo_len, std::size_t trans_len, std::size_t diag_len);
void dtrtri_(const char* uplo, const char* diag, const int* n, double* a, const int* lda,
             int* info, std::size_t uplo_len, std::size_t diag_len);
}

namespace lapack {

// Solves min || b - A x || for a column-major m-by-n matrix A with m >= n and one right-hand
// side, by the QR factorisation of A without transposition. Returns dgels' INFO: 0 on success,
// -i when argument i was illegal (reported by LAPACK's error handler), i > 0 when the i-th
// diagonal element of the triangular factor is exactly zero (A is not of full rank; b then holds
// no least-squares solution).
inline int dgels(int m, int n, double* a, int lda, double* b, int ldb, double* work, int lwork) {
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

// QR factorisation A = Q R of a column-major m-by-n matrix with m >= n. On return the upper
// triangle of `a` holds R and the part below it, with `tau`, the Householder reflectors of Q.
// lwork = -1 asks for the best workspace length, which then stands in work[0].
// Returns INFO: 0 on success, -i when argument i was illegal.
inline int dgeqrf(int m, int n, double* a, int lda, double* tau, double* work, int lwork) {
  int info = 0;
  dgeqrf_(&m,      // M: rows of A (the samples)
          &n,      // N: columns of A (the coefficients)
          a,       // A: m-by-n, column-major; overwritten by R and the reflectors
          &lda,    // LDA: leading dimension of A, at least max(1, m)
          tau,     // TAU: min(m, n) scalar factors of the reflectors
          work,    // WORK: workspace of lwork doubles (work[0] receives the best length)
          &lwork,  // LWORK: its length, at least max(1, n), or -1 for a workspace query
          &info);  // INFO: the status, see above
  return info;
}

// Overwrites the column-major m-by-ncols matrix c by Q^T c, with Q from dgeqrf of an m-by-k
// matrix (k reflectors). lwork = -1 asks for the best workspace length, as for dgeqrf.
// Returns INFO: 0 on success, -i when argument i was illegal.
inline int dormqr_left_transposed(int m, int ncols, int k, const double* a, int lda,
                                  const double* tau, double* c, int ldc, double* work,
                                  int lwork) {
  const char side = 'L';   // SIDE: Q^T is applied from the left
  const char trans = 'T';  // TRANS: apply Q^T, not Q
  int info = 0;
  dormqr_(&side,   // SIDE: "L", the product Q^T c
          &trans,  // TRANS: "T", the transpose of Q
          &m,      // M: rows of c, the rows of the factorised matrix
          &ncols,  // N: columns of c
          &k,      // K: number of reflectors, the columns of the factorised matrix
          a,       // A: the reflectors below the diagonal, as dgeqrf left them
          &lda,    // LDA: leading dimension of A, at least max(1, m)
          tau,     // TAU: the scalar factors from dgeqrf
          c,       // C: m-by-ncols, column-major; overwritten by Q^T c
          &ldc,    // LDC: leading dimension of C, at least max(1, m)
          work,    // WORK: workspace of lwork doubles (work[0] receives the best length)
          &lwork,  // LWORK: its length, at least max(1, ncols), or -1 for a workspace query
          &info,   // INFO: the status, see above
          1,       // hidden length of SIDE: one character
          1);      // hidden length of TRANS: one character
  return info;
}

// Solves R x = b in place for the upper triangular n-by-n matrix R held in the upper triangle
// of `a` (the rest of `a` is not read) and one right-hand side b.
// Returns INFO: 0 on success, -i when argument i was illegal, i > 0 when R(i, i) is exactly
// zero (b then holds no solution).
inline int dtrtrs_upper(int n, const double* a, int lda, double* b, int ldb) {
  const char uplo = 'U';   // UPLO: R is upper triangular
  const char trans = 'N';  // TRANS: solve with R itself, not its transpose
  const char diag = 'N';   // DIAG: the diagonal of R is stored, not taken as ones
  const int nrhs = 1;      // NRHS: one right-hand side
  int info = 0;
  dtrtrs_(&uplo,   // UPLO: "U", the upper triangle of A holds R
          &trans,  // TRANS: "N", the system R x = b
          &diag,   // DIAG: "N", a general diagonal
          &n,      // N: order of R
          &nrhs,   // NRHS: columns of b
          a,       // A: R in its upper triangle; not changed
          &lda,    // LDA: leading dimension of A, at least max(1, n)
          b,       // B: the right-hand side; overwritten by the solution
          &ldb,    // LDB: leading dimension of B, at least max(1, n)
          &info,   // INFO: the status, see above
          1,       // hidden length of UPLO: one character
          1,       // hidden length of TRANS: one character
          1);      // hidden length of DIAG: one character
  return info;
}

// Overwrites the upper triangular n-by-n matrix R in the upper triangle of `a` by its inverse
// (also upper triangular; the strict lower triangle of `a` is not touched).
// Returns INFO: 0 on success, -i when argument i was illegal, i > 0 when R(i, i) is exactly
// zero (R is singular).
inline int dtrtri_upper(int n, double* a, int lda) {
  const char uplo = 'U';  // UPLO: R is upper triangular
  const char diag = 'N';  // DIAG: the diagonal of R is stored, not taken as ones
  int info = 0;
  dtrtri_(&uplo,  // UPLO: "U", the upper triangle of A holds R
          &diag,  // DIAG: "N", a general diagonal
          &n,     // N: order of R
          a,      // A: R in its upper triangle; overwritten by R^-1
          &lda,   // LDA: leading dimension of A, at least max(1, n)
          &info,  // INFO: the status, see above
          1,      // hidden length of UPLO: one character
          1);     // hidden length of DIAG: one character
  return info;
}

}  // namespace lapack

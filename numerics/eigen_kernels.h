#pragma once
// Eigenvalue kernels over Matrix, zero-based. A complex matrix P + iQ travels as its two
// real parts. Every kernel returns false instead of looping or producing garbage: the QR
// iteration is bounded (a budget of 30 iterations per eigenvalue, at least 300, shared by the
// whole matrix) and NaN or infinite input fails.

#include "numerics/matrix.h"
#include "platform/analysis_ui.h"

namespace zor {

// Radix-2 balancing of a general matrix (a similar matrix replaces a).
void balanceMatrix(Matrix& a, int n);

// Reduction to upper Hessenberg form by stabilised elementary similarity transformations;
// entries below the subdiagonal are left as multipliers.
void reduceToHessenberg(Matrix& a, int n);

// All n eigenvalues of a (destroyed): balance, Hessenberg, Francis double-shift QR.
// Position k holds the value isolated at row k (unsorted); a conjugate pair stands at
// adjacent positions, the negative imaginary part first. false when the iteration does
// not converge or the input is not finite.
bool realEigenvalues(int n, Matrix& a, double* wr, double* wi);

// The d roots of c[0] + c[1]·x + … + c[d]·x^d from the companion matrix (first row
// −c[d−i]/c[d], ones on the subdiagonal), in realEigenvalues' order. false when c[d] is 0 or
// not finite, or realEigenvalues fails.
bool polynomialRoots(int degree, const double* coefficients, double* re, double* im);

// The d roots of the Chebyshev series c[0]·T_0(x) + c[1]·T_1(x) + … + c[d]·T_d(x) as the
// eigenvalues of its d × d colleague matrix, in realEigenvalues' order (a conjugate pair at
// adjacent positions, the negative imaginary part first; a real root has im exactly 0).
// false when c[d] is 0 or not finite, or the iteration fails.
bool chebyshevRoots(int degree, const double* coefficients, double* re, double* im);

// Eigenvalues (decreasing) of the Hermitian P + iQ (n × n) with unit eigenvectors in the
// rows of vecRe/vecIm (last component real and positive before normalisation). Computed from
// the real parts of the spectrum of the 2n × 2n matrix [[P, −Q], [Q, P]], where each value
// appears twice: the nonzero real parts are taken largest first (above −1e10; when none is
// left, position 0), and every second one is kept. false when realEigenvalues or one of the
// eigenvectors fails (for instance a repeated eigenvalue, or an eigenvector whose last
// component is 0).
bool hermitianEigen(const Reporter& reporter, const Matrix& p, const Matrix& q, int n,
                    Matrix& vecRe, Matrix& vecIm, double* values);

// Unit eigenvector of P + iQ for the real eigenvalue lambda, with the last component fixed
// to 1 before normalisation: the leading n−1 equations of (P + iQ − lambda·I)·x = 0 are
// solved as a real (2n−2) × (2n−2) system by luDecompose/luSolve. false, with the vectors
// untouched, when the reduced system has a zero row (after the LU message) or the solution
// is not finite.
bool complexEigenvector(const Reporter& reporter, const Matrix& p, const Matrix& q, int n,
                        double* vecRe, double* vecIm, double lambda);

}  // namespace zor

#pragma once
// The modal assurance criterion of mode shapes: how nearly two complex shapes are the same
// vector up to a complex scale,
//   MAC(a, b) = |aᴴ·b|² / ((aᴴ·a)·(bᴴ·b)),
// 1 for shapes that differ only by a factor, 0 for orthogonal ones. The AutoMAC of a mode list
// compares its shapes with each other (a diagonal of ones); off the diagonal, values near 1
// tell of a mode found twice or of points that cannot tell two modes apart.

#include <complex>
#include <vector>

#include "core/modal_fit.h"
#include "input/modal_summary.h"

namespace zor {

using ComplexShape = std::vector<std::complex<double>>;
// Row a, column b: MAC of shape a of the first list against shape b of the second.
using MacMatrix = std::vector<std::vector<double>>;

// MAC over the first min(a.size(), b.size()) coefficients; 0 when either shape is 0 there or
// a value is not finite.
double modalAssurance(const ComplexShape& a, const ComplexShape& b);

// Every shape of first against every shape of second.
MacMatrix macMatrix(const std::vector<ComplexShape>& first,
                    const std::vector<ComplexShape>& second);

// The fitted shapes of input `input` of the modes in `modes` (column indices of the fit), in
// that order: the modal constants of rows input·pointCount + t, t = 0 … pointCount − 1. A mode
// or input the fit does not hold gives an empty shape.
std::vector<ComplexShape> fittedShapes(const ModalFit& fit, const std::vector<int>& modes,
                                       int pointCount, int inputCount, int input);

// The AutoMAC of the fitted shapes, one matrix per input, modes in the order of `modes`.
std::vector<MacMatrix> autoMac(const ModalFit& fit, const std::vector<int>& modes, int pointCount,
                               int inputCount);

// The shapes of a modal summary's modes in table order, over its first `rows` record rows
// (all when rows < 0): amplitude·e^(j·phase), in the OMA way relative to each row's group
// reference pair (0 where a row has none). The scale of each mode is left as stored.
std::vector<ComplexShape> summaryShapes(const ModalSummary& summary, int rows = -1);

// MAC of every mode of one summary against every mode of another, over the record rows both
// hold.
MacMatrix summaryMac(const ModalSummary& first, const ModalSummary& second);

}  // namespace zor

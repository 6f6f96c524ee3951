#pragma once
// A dense test structure: a free-free rectangular plate on four soft supports, with local
// dashpots, so that its damping is non-proportional and its modes complex. Many modes lie in
// the band (25 … 40), with close pairs (0.3 … 2 % apart, a 0.3 % pair and a triplet about
// 0.6 % apart among them), a damping range of about 0.2 … 5 % and a heavily damped mode
// (4 … 5 %) beside a sharp one (0.6 … 0.9 %), three rigid-body modes on the supports below
// the band and the modes up to 2.5 times the band's top above it.
//
// The model is a Ritz model in the plate's free-free modal coordinates q: the products
// X_m(x/a)·Y_n(y/b) of free-free beam functions (two rigid ones, then the flexible ones of
// cos βL·cosh βL = 1), mass-normalised over the uniform plate, so the mass matrix is the
// identity. Its stiffness is diagonal, with the designed frequencies, plus the supports'
// springs Σ k·φ(p)·φ(p)ᵀ; its damping is diagonal modal damping plus the supports' and the
// dashpots' Σ c·φ(p)·φ(p)ᵀ. The diagonal terms are tuned so that the exact eigenvalues of
//   (λ²·I + λ·C + K)·x = 0
// meet the designed frequencies and damping ratios; the modes of the StructureModel are
// those exact eigensolutions, so an FRF synthesised from them is the plate's FRF.
// Everything follows from the seed: the aspect ratio, the places of the close groups, the
// damping ratios and the supports' and dashpots' positions.

#include <cstdint>
#include <string>
#include <vector>

#include "simulation/structure_models.h"

namespace zor {

struct FreePlateDesign {
  int points = 42;           // measured points on a plateGrid over the whole plate
  int bandModes = 30;        // flexible modes below maxFrequency
  double maxFrequency = 1000;  // Hz
  std::uint64_t seed = 1;
};

// The n-th flexible root (n ≥ 1) of cos βL·cosh βL = 1: 4.7300, 7.8532, 10.9956, …, tending
// to (n + ½)π.
double freeFreeRoot(int n);

// The free-free beam function of index m at ξ (0 … 1), normalised to ∫₀¹ X² dξ = 1: m = 0 the
// translation 1, m = 1 the rotation √3·(2ξ − 1), m ≥ 2 the flexible mode of root
// freeFreeRoot(m − 1), evaluated in a form that stays finite for every root.
double freeFreeShape(int m, double xi);

// The plate: its modes ascending in frequency, the rigid-body modes first; m and n are the
// beam-function indices of each mode's dominant coordinate. false with a message when the
// design cannot be met (too few points for a grid, a mode count outside 10 … 60).
bool makeFreePlateModel(const FreePlateDesign& design, StructureModel& model, std::string& error);

}  // namespace zor

#pragma once
// Modal models of the structures the simulator tests: a simply supported Euler–Bernoulli beam,
// a clamped-free (cantilever) Euler–Bernoulli beam and a simply supported rectangular plate,
// all with known modes, and the modal mathematics the simulator needs (FRF synthesis, the
// choice of excitation points, the exact discrete state transition of one mode).
//
// Conventions: time dependence e^{+jωt}, Laplace variable s = jω (+ β with an exponential
// window). Frequencies in Hz are undamped natural frequencies f_r = ω_r/2π; damping ratios
// are fractions. Shapes are mass-normalised (Σ over the structure of mass·φ_r·φ_s = δ_rs), so
// the displacement receptance is H_ij(s) = Σ_r φ_r(i)·φ_r(j) / (s² + 2ζ_r·ω_r·s + ω_r²), whose
// poles are λ_r = −ζ_r·ω_r ± j·ω_r·√(1 − ζ_r²). At resonance the driving-point receptance is
// −j/(2ζ_r·ω_r²)·φ_r(i)², a negative imaginary part.
//
// A complex mode (non-proportional damping, see applyDampingSpread) has the shape
// ψ_r(i) = φ_r(i)·e^{j·θ_r(i)} and the residue R = ψ_r(i)·ψ_r(j)/(2j·ω_r·√(1 − ζ_r²)) at its
// pole λ_r: its response of kind k (0 displacement, 1 velocity, 2 acceleration) is
//   R·λ_r^k/(s − λ_r) + conj(R·λ_r^k)/(s − conj(λ_r))   (+ 2·Re(R·λ_r) for k = 2),
// which for θ_r = 0 is s^k times the real mode's receptance above. For complex modes s^k times
// the receptance would also hold the polynomial terms Σ_r 2·Re(R) (velocity) and
// s·Σ_r 2·Re(R) (acceleration); the modes of a physical structure cancel them
// (Σ_r 2·Re(R) = 0, as its receptance falls off as 1/s²), so the model leaves them out.

#include <array>
#include <complex>
#include <string>
#include <vector>

namespace zor {

// The lowest natural frequency of each structure, Hz.
inline constexpr double kBeamFirstFrequency = 10.0;
inline constexpr double kCantileverFirstFrequency = 4.0;
inline constexpr double kPlateFirstFrequency = 25.0;  // mode (1, 1)

struct StructureMode {
  double frequency = 0;       // undamped natural frequency, Hz
  double damping = 0;         // damping ratio, fraction
  int m = 0;                  // beam: half-wave count; cantilever: mode number; plate: along a
  int n = 0;                  // half-wave count along the plate's side b (0 for the beams)
  double peakAmplitude = 0;   // the largest |φ| over the whole structure
  std::vector<double> shape;  // mass-normalised φ at each measured point (index = point − 1)
  std::vector<double> phase;  // θ in radians at each measured point; empty for a real mode
};

// The complex shape ψ = φ·e^{jθ} of mode at point (from 0).
std::complex<double> complexShape(const StructureMode& mode, int point);

// The pole λ = −ζω + jω√(1 − ζ²) of mode, rad/s.
std::complex<double> modePole(const StructureMode& mode);

struct StructureModel {
  std::string name;  // "beam", "cantilever" or "plate"
  int pointCount = 0;
  int gridColumns = 0;                           // plate: points along side a (x); beam: pointCount
  int gridRows = 0;                              // plate: points along side b (y); beam: 1
  std::vector<std::array<double, 3>> positions;  // metres, one per measured point
  std::vector<StructureMode> modes;              // ascending frequency
};

// Beam of length 1 m and mass 1 kg with f_n = 10 Hz·n²; point i (1 … points) at
// x_i = i/(points + 1) m; φ_n(x) = √(2/M)·sin(nπx/L). Every mode up to highestFrequency Hz.
StructureModel makeBeamModel(int points, double damping, double highestFrequency);

// The n-th root (n ≥ 1) of cos βL·cosh βL = −1, the clamped-free characteristic equation:
// βL = 1.8751, 4.6941, 7.8548, …, tending to (n − ½)π.
double cantileverRoot(int n);

// Mass-normalised shape of the cantilever mode with root rootBetaL at x (fraction of the
// length from the clamped end, 0 … 1), for a beam of mass 1 kg:
// φ(x) = cosh βx − cos βx − σ·(sinh βx − sin βx), σ = (cosh βL + cos βL)/(sinh βL + sin βL),
// evaluated in a form that stays finite for every root.
double cantileverShape(double rootBetaL, double x);

// Cantilever of length 1 m and mass 1 kg clamped at x = 0, with f_n = 4 Hz·(β_nL/β_1L)², so
// f = 4, 25.1, 70.2, 137.6, 227.4, 339.7, … Hz; point i (1 … points) at x_i = i/points m, the
// last one at the free end. Every mode up to highestFrequency Hz.
StructureModel makeCantileverModel(int points, double damping, double highestFrequency);

// Splits points into a grid of columns × rows (columns ≥ rows ≥ 2, rows the largest divisor
// of points not above √points). false when there is no such grid (e.g. a prime count).
bool plateGrid(int points, int& columns, int& rows);

// Plate of sides a = 1 m (x) and b = 0.97 m (y), mass 1 kg, with
// f_mn = 25 Hz·((m/a)² + (n/b)²)/((1/a)² + (1/b)²), so that the modes (m, n) and (n, m) form
// close pairs; φ_mn = 2/√M·sin(mπx/a)·sin(nπy/b). Points on a plateGrid: column c, row r
// (from 0) is point r·columns + c + 1 at x = (c + 1)·a/(columns + 1), y = (r + 1)·b/(rows + 1).
// Every mode up to highestFrequency Hz. The grid must exist (see plateGrid).
StructureModel makePlateModel(int points, double damping, double highestFrequency);

// Non-proportional damping of the given spread (radians, 0 … π): the shape of mode r (in the
// model's order) turns through the phase field θ_r = ±spread·(ξ − ½), where ξ (0 … 1) is the
// position along the structure (the beams: x/L; the plate: (x/a + y/b)/2) and the sign
// alternates from mode to mode, so that the phases of every mode differ by up to spread over
// the structure; and its damping ratio becomes damping·e^{±spread/2} with the same sign, so
// that neighbouring modes are damped unequally. Spread 0 leaves the modes real and unchanged.
void applyDampingSpread(StructureModel& model, double spread);

// The response term of one mode between responsePoint and excitationPoint (from 0) at s, of
// responseKind 0 (displacement), 1 (velocity) or 2 (acceleration), as above.
std::complex<double> modeResponse(const StructureMode& mode, int responsePoint, int excitationPoint,
                                  std::complex<double> s, int responseKind);

// The response of responsePoint to a unit force at excitationPoint (both from 0) at
// s = j·2π·frequency + windowDecay, over every mode of the model: displacement
// (responseKind 0), velocity (1, times s) or acceleration (2, times s²), complex modes in the
// form above.
std::complex<double> modalFrf(const StructureModel& model, int responsePoint, int excitationPoint,
                              double frequency, double windowDecay, int responseKind);

// Chooses count excitation points (from 0) so that every mode below bandTop Hz is excited:
// greedily the point whose smallest |φ_r|/peak over those modes is largest and, from the
// second point on, whose choice keeps the excitation vectors of close modes (within 10 % of
// each other) furthest from parallel; ties go to the point with the larger mean |φ_r|/peak,
// then to the lower point. Points in excluded are not
// taken. weakest receives the smallest |φ_r|/peak over the chosen points and the modes.
// Empty when fewer than count points are available.
std::vector<int> chooseExcitationPoints(const StructureModel& model, double bandTop, int count,
                                        const std::vector<int>& excluded, double& weakest);

// The exact state transition over one sample of a single mode
// q̈ + 2ζω·q̇ + ω²·q = u with u held constant over the sample (zero-order hold):
// [q, q̇](k+1) = transition·[q, q̇](k) + input·u(k). Requires 0 < damping < 1.
struct ModalStep {
  std::array<std::array<double, 2>, 2> transition{};
  std::array<double, 2> input{};
};
ModalStep exactModalStep(double frequency, double damping, double samplePeriod);

}  // namespace zor

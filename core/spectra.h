#pragma once
// The measured data set of the current way and the models derived from it alone.
//
// Rows are input·pointCount + point; lines are indexed from 0 (0 Hz) with frequencyStep Hz
// per line. Units: Hz, seconds, 1/s.

#include <vector>

#include "core/modes.h"
#include "numerics/matrix.h"

namespace zor {

inline constexpr int maxDenominatorMatrices = 101;

struct Spectra {
  int pointCount = 1;
  int blockSize = 0;
  int lineCount = 0;
  double sampleRate = 0;
  double maxFrequency = 0;
  double windowDecay = 0;    // 1/s; 0 = no exponential window applied
  // The way: 0 = Classical, frfRe/frfIm hold the FRFs of the test's response kind; 1 = OMA,
  // they hold the half spectra of the grouped points. Set by view start and by switching the way.
  int omaWay = 0;
  double frequencyStep = 0;
  std::vector<double> lineValues;  // 2·lineCount
  Matrix frfRe, frfIm;             // rows × (2·lineCount + 1): FRFs or half spectra, by the way
  Matrix inputPower, responsePower, lineWeight;
  Matrix timeResponses;  // rows × blockSize
  // OMA way, half spectra of one reference computed from the time series: per batch of
  // consecutive segments, the batch's half spectra less the whole record's (rows ×
  // lineCount), scaled so that Σ_batches D·Dᴴ estimates the covariance of the half spectra at
  // and across the lines and rows. Empty when not known (read from files, several
  // references, or records too short for enough batches).
  std::vector<Matrix> spreadRe, spreadIm;
  // OMA way: the variance of every row's half spectrum at every line (rows × lineCount), Σ over
  // the batches of |D|², kept beside the half-spectrum files so that reading them back gives
  // it too. Empty when not known.
  Matrix errorVariance;

  bool halfSpectra() const { return omaWay != 0; }
  // Whether a data set is loaded that shapes can be fitted to.
  bool loaded() const { return lineCount >= 3 && frequencyStep > 0 && !frfRe.empty(); }
};

// What the pipeline derives from the spectra before any mode is known: the mode indicator,
// the records' power and noise floor per line and, with several inputs, the
// common-denominator model.
struct SpectraModel {
  Matrix mifTable;                          // inputs × lineCount
  std::vector<double> linePower;            // per line: Σ over the rows of w·|H|²; or empty
  std::vector<double> lineNoise;            // per line: Σ over the rows of w·noise floor
  std::vector<double> recordWeight;         // per row: w, or empty (every row weighs 1)
  std::vector<Matrix> denominatorMatrices;  // up to maxDenominatorMatrices, inputs × inputs
  int denominatorCount = 0;
};

// (Re)allocates the spectra's arrays for inputs·pointCount rows, lineCount lines and
// blockSize samples, zero-filled, and the indicator table of the model. false at the first
// allocation that fails.
bool allocSpectra(Spectra& spectra, SpectraModel& model, int inputCount);

// The denominator model's matrices for the inputs (none with one input); false without memory.
bool allocDenominatorMatrices(SpectraModel& model, int inputCount);

}  // namespace zor

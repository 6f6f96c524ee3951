#include <algorithm>

#include "core/modal_fit.h"
#include "core/spectra.h"
#include "core/stabilization.h"

namespace zor {
namespace {

bool allocInto(Matrix& matrix, int rows, int cols) {
  matrix = allocMatrix(rows, cols);
  return static_cast<bool>(matrix);
}

}  // namespace

bool allocSpectra(Spectra& spectra, SpectraModel& model, int inputCount) {
  for (Matrix* matrix :
       {&spectra.frfRe, &spectra.frfIm, &spectra.inputPower, &spectra.responsePower,
        &spectra.lineWeight, &spectra.timeResponses, &spectra.errorVariance, &model.mifTable})
    freeMatrix(*matrix);
  spectra.lineValues.clear();
  spectra.spreadRe.clear();
  spectra.spreadIm.clear();
  model.linePower.clear();
  model.lineNoise.clear();
  model.recordWeight.clear();
  const int rows = inputCount * spectra.pointCount;
  const int spectrumColumns = 2 * spectra.lineCount + 1;
  return allocVector(spectra.lineValues, 2 * static_cast<size_t>(std::max(spectra.lineCount, 0))) &&
         allocInto(spectra.frfRe, rows, spectrumColumns) &&
         allocInto(spectra.frfIm, rows, spectrumColumns) &&
         allocInto(spectra.inputPower, rows, spectrumColumns) &&
         allocInto(spectra.responsePower, rows, spectrumColumns) &&
         allocInto(spectra.lineWeight, rows, spectrumColumns) &&
         allocInto(model.mifTable, inputCount, spectra.lineCount) &&
         allocInto(spectra.timeResponses, rows, spectra.blockSize);
}

bool allocDenominatorMatrices(SpectraModel& model, int inputCount) {
  model.denominatorMatrices.clear();
  model.denominatorCount = 0;
  if (inputCount <= 1) return true;
  model.denominatorMatrices.reserve(maxDenominatorMatrices);
  for (int k = 0; k < maxDenominatorMatrices; ++k) {
    Matrix matrix = allocMatrix(inputCount, inputCount);
    if (!matrix) {
      model.denominatorMatrices.clear();
      return false;
    }
    model.denominatorMatrices.push_back(std::move(matrix));
  }
  return true;
}

bool allocFitArrays(ModalFit& fit, const Spectra& spectra, int inputCount) {
  for (Matrix* matrix : {&fit.residualRe, &fit.residualIm, &fit.shapeRe, &fit.shapeIm,
                         &fit.trialShapeRe, &fit.trialShapeIm})
    freeMatrix(*matrix);
  const int rows = inputCount * spectra.pointCount;
  const int spectrumColumns = 2 * spectra.lineCount + 1;
  // One column per mode and, after the last mode, the residual terms: b and a in one column,
  // the response kind's third term in the next, then the constants of the poles above the band.
  const int shapeColumns = maxModes + 2 + maxUpperResidualPoles;
  return allocInto(fit.residualRe, rows, spectrumColumns) &&
         allocInto(fit.residualIm, rows, spectrumColumns) &&
         allocInto(fit.shapeRe, rows, shapeColumns) && allocInto(fit.shapeIm, rows, shapeColumns) &&
         allocInto(fit.trialShapeRe, rows, shapeColumns) &&
         allocInto(fit.trialShapeIm, rows, shapeColumns);
}

bool allocParticipation(ModalFit& fit, int inputCount) {
  fit.participationRe = allocMatrix(inputCount, maxModes);
  fit.participationIm = allocMatrix(inputCount, maxModes);
  return fit.participationRe && fit.participationIm;
}

bool allocStabilizationDiagram(StabilizationDiagram& diagram, int capacity) {
  diagram.frequency = allocMatrix(stabilizationRows, capacity);
  diagram.damping = allocMatrix(stabilizationRows, capacity);
  diagram.mark = allocMatrix(stabilizationRows, capacity);
  diagram.poleCount.fill(0);
  diagram.capacity = capacity;
  return diagram.frequency && diagram.damping && diagram.mark;
}

}  // namespace zor

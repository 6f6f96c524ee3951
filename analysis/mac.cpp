#include "analysis/mac.h"

#include <algorithm>
#include <cmath>

namespace zor {

double modalAssurance(const ComplexShape& a, const ComplexShape& b) {
  const size_t n = std::min(a.size(), b.size());
  std::complex<double> cross;
  double normA = 0, normB = 0;
  for (size_t k = 0; k < n; ++k) {
    cross += std::conj(a[k]) * b[k];
    normA += std::norm(a[k]);
    normB += std::norm(b[k]);
  }
  if (!(normA > 0) || !(normB > 0)) return 0;
  const double mac = std::norm(cross) / normA / normB;
  // Rounding can put the MAC of equal shapes a little above 1.
  return std::isfinite(mac) ? std::min(mac, 1.0) : 0.0;
}

MacMatrix macMatrix(const std::vector<ComplexShape>& first,
                    const std::vector<ComplexShape>& second) {
  MacMatrix mac(first.size(), std::vector<double>(second.size(), 0.0));
  for (size_t a = 0; a < first.size(); ++a)
    for (size_t b = 0; b < second.size(); ++b) mac[a][b] = modalAssurance(first[a], second[b]);
  return mac;
}

std::vector<ComplexShape> fittedShapes(const ModalFit& fit, const std::vector<int>& modes,
                                       int pointCount, int inputCount, int input) {
  std::vector<ComplexShape> shapes;
  const int rows = pointCount * inputCount;
  const bool held = input >= 0 && input < inputCount && pointCount > 0 &&
                    fit.shapeRe.rows() >= rows && fit.shapeIm.rows() >= rows;
  for (int m : modes) {
    ComplexShape shape;
    if (held && m >= 0 && m < fit.shapeRe.cols() && m < fit.shapeIm.cols())
      for (int t = 0; t < pointCount; ++t)
        shape.emplace_back(fit.shapeRe[input * pointCount + t][m],
                           fit.shapeIm[input * pointCount + t][m]);
    shapes.push_back(std::move(shape));
  }
  return shapes;
}

std::vector<MacMatrix> autoMac(const ModalFit& fit, const std::vector<int>& modes, int pointCount,
                               int inputCount) {
  std::vector<MacMatrix> matrices;
  for (int i = 0; i < inputCount; ++i) {
    const std::vector<ComplexShape> shapes = fittedShapes(fit, modes, pointCount, inputCount, i);
    matrices.push_back(macMatrix(shapes, shapes));
  }
  return matrices;
}

std::vector<ComplexShape> summaryShapes(const ModalSummary& summary, int rows) {
  const int held = rows < 0 ? summary.recordRows : std::min(rows, summary.recordRows);
  constexpr double degree = 3.14159265358979323846 / 180.0;
  std::vector<ComplexShape> shapes;
  for (int rank = 0; rank < summary.modeCount; ++rank) {
    ComplexShape shape;
    for (int k = 0; k < held; ++k) {
      const ModalSummaryRecord& record = summary.record(k, rank);
      double amplitude = record.amplitude;
      double phase = record.phase;
      if (summary.oma()) {
        // A row without a reference pair carries no shape information.
        amplitude = record.referenceAmplitude == 0 ? 0 : amplitude / record.referenceAmplitude;
        phase -= record.referencePhase;
      }
      shape.emplace_back(amplitude * std::cos(phase * degree),
                         amplitude * std::sin(phase * degree));
    }
    shapes.push_back(std::move(shape));
  }
  return shapes;
}

MacMatrix summaryMac(const ModalSummary& first, const ModalSummary& second) {
  const int rows = std::min(first.recordRows, second.recordRows);
  return macMatrix(summaryShapes(first, rows), summaryShapes(second, rows));
}

}  // namespace zor

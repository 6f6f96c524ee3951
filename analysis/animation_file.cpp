#include "analysis/animation_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdarg>
#include <cstdio>
#include <numbers>

#include "platform/atomic_file.h"
#include "platform/file_lookup.h"
#include "platform/format.h"

namespace zor {
namespace {

using Vector3 = std::array<double, 3>;

bool finite(const Vector3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// The row of M whose products with the local displacement are not finite (the first row
// when only their sum is not).
int overflowingRow(const StructureComponent& component, const Vector3& local) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (!std::isfinite(component.orientation[r][c] * local[r])) return r;
  return 0;
}

}  // namespace

namespace {

// Writes one line, formatted once, into every output.
void writeLine(const std::vector<AtomicFile*>& outputs, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void writeLine(const std::vector<AtomicFile*>& outputs, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatTextV(format, args);
  va_end(args);
  for (AtomicFile* output : outputs) output->write(text);
}

// The mode's normalised shape and the nodes' displacements of one mode, checked for numbers
// that are not finite; the message names their cause.
class ModeDisplacements {
 public:
  ModeDisplacements(ResultJob& job, const std::string& summaryName, const ModalSummary& summary,
                    int rank)
      : job_(job), summaryName_(summaryName), summary_(summary), rank_(rank) {}

  // The shape over the points; false after a message when a value is not finite.
  bool shape(int points, int reference) {
    const std::vector<std::complex<double>> shape =
        normalisedModeShape(summary_, rank_, points, reference, job_.test.responseKind);
    re_.resize(shape.size());
    im_.resize(shape.size());
    for (size_t k = 0; k < shape.size(); ++k) {
      re_[k] = shape[k].real();
      im_[k] = shape[k].imag();
    }
    for (int k = 0; k < points; ++k)
      if (!std::isfinite(re_[k]) || !std::isfinite(im_[k]))
        return fail(formatText(
            job_.test.text("Modal summary %s: the shape of mode %d (%g Hz) at point %d is not "
                           "a finite number!",
                           "模态结果文件 %s: 第 %d 阶模态 (%g Hz) 在测点 %d 的振型不是有限数值!"),
            summaryName_.c_str(), rank_ + 1, summary_.frequencies[rank_], k + 1));
    return true;
  }

  // The real and imaginary global displacement of a node; false after a message naming the
  // file and line at fault when one is not finite.
  bool node(const StructureComponent& component, size_t index, Vector3& real, Vector3& imag) {
    const ComponentNode& node = component.nodes[index];
    for (int part = 0; part < 2; ++part) {
      const Vector3 e = constraintValues(node, part == 0 ? re_.data() : im_.data());
      if (!finite(e))
        return fail(component.constraintName, static_cast<int>(index) + 1, "Constraint file",
                    "约束文件");
      const Vector3 local = localDisplacement(component, node, e);
      if (!finite(local))
        return fail(component.coordinateName, node.coordinateLine, "Coordinate file", "坐标文件");
      (part == 0 ? real : imag) = globalDisplacement(component, local);
      if (!finite(part == 0 ? real : imag))
        return fail(component.structureName,
                    component.orientationLines[overflowingRow(component, local)], "Structure file",
                    "几何结构文件");
    }
    return true;
  }

 private:
  bool fail(const std::string& text) {
    job_.report(text);
    return false;
  }
  bool fail(const std::string& name, int line, const char* english, const char* chinese) {
    const std::string detail =
        formatText(job_.test.text("the displacement of mode %d (%g Hz) is not a finite number",
                                  "第 %d 阶模态 (%g Hz) 的位移不是有限数值"),
                   rank_ + 1, summary_.frequencies[rank_]);
    return fail(formatText(job_.test.text("%s %s, line %d: %s!", "%s %s, 第 %d 行: %s!"),
                           job_.test.text(english, chinese), name.c_str(), line, detail.c_str()));
  }

  ResultJob& job_;
  const std::string& summaryName_;
  const ModalSummary& summary_;
  int rank_;
  std::vector<double> re_, im_;
};

}  // namespace

bool writeAnimationFile(ResultJob& job, const std::vector<AtomicFile*>& outputs,
                        const std::string& summaryName, const ModalSummary& summary,
                        const std::vector<StructureComponent>& components, int points,
                        int reference) {
  int totalNodes = 0;
  for (const StructureComponent& component : components) totalNodes += component.nodeCount;
  writeLine(outputs, "%d %d\n", summary.modeCount, -totalNodes);
  for (double f : summary.frequencies) writeLine(outputs, "%f\n", f);
  for (double zeta : summary.dampings) writeLine(outputs, "%f\n", zeta);
  for (int rank = 0; rank < summary.modeCount; ++rank) {
    ModeDisplacements mode(job, summaryName, summary, rank);
    if (!mode.shape(points, reference)) return false;
    for (const StructureComponent& component : components)
      for (size_t node = 0; node < component.nodes.size(); ++node) {
        Vector3 real, imag;
        if (!mode.node(component, node, real, imag)) return false;
        writeLine(outputs, "%e %e %e %e %e %e\n", real[0], imag[0], real[1], imag[1], real[2],
                  imag[2]);
      }
  }
  return true;
}

}  // namespace zor

#include "analysis/mass_stiffness_file.h"

#include <cstdio>
#include <numbers>

#include "platform/atomic_file.h"

namespace zor {

bool writeMassStiffnessFile(ResultJob& job, const std::string& path, const ModalSummary& summary) {
  AtomicFile out(path);
  bool written = out.isOpen();
  if (written) {
    std::fprintf(out.get(), "%d %d\n", summary.modeCount, summary.kindCode);
    for (double f : summary.frequencies) {
      const double omega = 2.0 * std::numbers::pi * f;
      std::fprintf(out.get(), "%e %e\n", 1.0, omega * omega);
    }
    written = out.commit();
  }
  if (!written) showCannotWrite(job, path);
  return written;
}

}  // namespace zor

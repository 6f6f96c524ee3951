#pragma once
// The modal mass and stiffness file testPath + ".gmk" (text): "n code" with the summary's
// mode count and method code, then one line "%e %e" per mode of the summary's table: the
// modal mass 1 and the modal stiffness (2π·f)².

#include <string>

#include "analysis/modal_summary_file.h"
#include "analysis/result_writing.h"

namespace zor {

// Writes the file at path for the summary's modes; false after a message naming the file
// when it cannot be written (the previous file stays).
bool writeMassStiffnessFile(ResultJob& job, const std::string& path, const ModalSummary& summary);

}  // namespace zor

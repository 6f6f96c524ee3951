#pragma once
// A set of parts of the analysis state, as one bit per StatePart: what a refresh of the window
// has to show again.

#include "platform/analysis_ui.h"

namespace zor {

using StateParts = unsigned;

constexpr StateParts partBit(StatePart part) { return 1u << static_cast<unsigned>(part); }
constexpr bool hasPart(StateParts parts, StatePart part) { return (parts & partBit(part)) != 0; }

}  // namespace zor

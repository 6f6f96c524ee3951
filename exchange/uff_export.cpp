/*
 * Writes the identified modes of a test as one universal-file text: node positions and trace lines
 * first, then the mode shapes, then the participation. exportUff reads the test description and
 * hands it to Exporter::run, which checks its inputs step by step and collects the datasets in a
 * string. ExportNodes settles whether a dataset speaks of structure nodes or of measured points,
 * and fillNodes turns its displacements into the nodes and values of a record. The output file is
 * opened only after the last check has passed, so a refused input never reaches it.
 */
#include "exchange/uff_export.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <optional>
#include <vector>

#include "core/host_context.h"
#include "core/test_description.h"
#include "exchange/structure_geometry.h"
#include "exchange/uff.h"
#include "grouping/headless_grouping.h"
#include "input/modal_summary.h"
#include "platform/atomic_file.h"
#include "platform/file_lookup.h"
#include "platform/format.h"
#include "platform/headless_ui.h"
#include "platform/number_text.h"
#include "session/commands.h"

namespace zor {
namespace {

using Complex = std::complex<double>;
using Factors = std::vector<std::vector<Complex>>;  // [mode rank][input]

// A shape record and a participation record of one mode carry the same mode number; in their
// integers only the load case tells them apart.
constexpr int shapeLoadCase = 1;
constexpr int participationLoadCase = 2;

// The nodes the datasets 55 and 15 speak of, and how the point values move them.
class ExportNodes {
 public:
  ExportNodes(const std::optional<StructureGeometry>& geometry, int points)
      : geometry_(geometry), points_(points) {}

  // Also the upper bound for the node numbers a trace line may name, see readTraceLines.
  int count() const { return geometry_ ? geometry_->nodeCount() : points_; }

  // Three translations per node for the point values (index = point − 1).
  std::vector<std::array<Complex, 3>> displacements(const std::vector<Complex>& values) const {
    std::vector<std::array<Complex, 3>> result;
    if (!geometry_) {
      for (const Complex& value : values) result.push_back({Complex(), Complex(), value});
      return result;
    }
    // nodeDisplacement works on separate arrays of real and imaginary parts, so the complex values
    // are split once, before the walk over the nodes.
    std::vector<double> re(values.size()), im(values.size());
    for (size_t k = 0; k < values.size(); ++k) {
      re[k] = values[k].real();
      im[k] = values[k].imag();
    }
    // Components and then their nodes, the same order as in positions(): entry n here belongs to
    // the node labelled n + 1 there. Changing one loop alone would attach displacements to the
    // wrong nodes.
    for (const StructureComponent& component : geometry_->components)
      for (const ComponentNode& node : component.nodes)
        result.push_back(nodeDisplacement(component, node, re, im));
    return result;
  }

  // Empty without a structure, which makes run() leave out dataset 15.
  std::vector<UffNode> positions() const {
    std::vector<UffNode> nodes;
    if (!geometry_) return nodes;
    for (const StructureComponent& component : geometry_->components)
      for (const ComponentNode& node : component.nodes) {
        UffNode entry;
        // The label runs on over the components: with components of 3 and 2 nodes, the second one
        // gets the labels 4 and 5.
        entry.label = static_cast<int>(nodes.size()) + 1;
        entry.color = 1;
        entry.coordinates = nodePosition(component, node);
        nodes.push_back(entry);
      }
    return nodes;
  }

 private:
  // A reference, not a copy: the optional handed to the constructor must outlive this object.
  const std::optional<StructureGeometry>& geometry_;
  int points_;
};

// rank counts from 0, the written mode number from 1. damping is a ratio: 0.02 appears as 2 % in
// the title and stays 0.02 among the reals.
UffDataAtNodes modeRecord(const std::string& testName, int rank, double frequency, double damping,
                          int loadCase) {
  UffDataAtNodes data;
  data.idLines = {formatText("Mode %d", rank + 1), testName, "NONE",
                  formatText("%.6g Hz, damping %.4g %%", frequency, 100 * damping), "NONE"};
  data.integers = {loadCase, rank + 1};
  data.reals = {frequency, 1.0, damping, 0.0};
  return data;
}

// The records' nodes and values: every node, or with skipZeros only those that move.
void fillNodes(UffDataAtNodes& data, const std::vector<std::array<Complex, 3>>& displacements,
               bool skipZeros) {
  // Each node written adds one number to nodes and six to values, real and imaginary part of three
  // translations. With skipZeros, two nodes of which only the second moves give the node list {2}
  // and six values.
  for (size_t n = 0; n < displacements.size(); ++n) {
    const auto& d = displacements[n];
    if (skipZeros && d[0] == Complex() && d[1] == Complex() && d[2] == Complex()) continue;
    data.nodes.push_back(static_cast<int>(n) + 1);
    for (const Complex& value : d) {
      data.values.push_back(value.real());
      data.values.push_back(value.imag());
    }
  }
}

// The participation factors of the summary's modes from the test's data: the view starts
// with the summary's mode list and the pipeline estimates them, as when the window opens.
bool estimateParticipation(const TestDescription& description, const ProfileReader& profile,
                           int modeCount, Factors& factors, std::string& why) {
  const HostContext& host = description.host;
  HeadlessUi ui(nullptr);
  HeadlessGrouping grouping(ui, host.referencePoints, description.samePosition);
  AnalysisState state;
  // The order of the conditions matters: data are loaded only into a test that opened, and the
  // matrix sizes are checked before the loops below index them. The mode count must equal the
  // summary's because run() pairs factors and shapes by rank.
  const bool loaded =
      openTest(host, profile, state, ui).ok() && loadTestData(state, &grouping, ui).ok() &&
      state.modes.modeCount == modeCount && state.fit.participationRe.rows() >= host.inputCount &&
      state.fit.participationRe.cols() >= modeCount;
  if (!loaded) {
    why = ui.messages().empty() ? std::string("the test's data could not be loaded")
                                : ui.messages().back();
    return false;
  }
  factors.assign(static_cast<size_t>(modeCount),
                 std::vector<Complex>(static_cast<size_t>(host.inputCount)));
  // The state holds the participation by input and then mode; it is turned round here so that
  // run() can take one mode's factors as a row.
  for (int m = 0; m < modeCount; ++m)
    for (int j = 0; j < host.inputCount; ++j)
      factors[m][j] = Complex(state.fit.participationRe[j][m], state.fit.participationIm[j][m]);
  return true;
}

// Whether every number of a dataset can be written as one (no file holds inf or nan).
bool allFinite(const UffDataAtNodes& data) {
  for (const std::vector<double>* numbers : {&data.reals, &data.values})
    for (double value : *numbers)
      if (!std::isfinite(value)) return false;
  return true;
}

class Exporter {
 public:
  Exporter(const TestDescription& description, const ProfileReader& profile, std::FILE* log)
      : description_(description), profile_(profile), log_(log) {}
  int run(const std::string& outFile);

 private:
  // Returns the exit status, so that a failed check can log its reason and leave run() in one
  // statement.
  int refuse(const std::string& text) {
    std::fprintf(log_, "zor export uff: %s\n", text.c_str());
    return 1;
  }
  bool readTraceLines(int nodeCount, std::vector<UffTraceLine>& traceLines, std::string& message);

  const TestDescription& description_;
  const ProfileReader& profile_;
  std::FILE* log_;
  std::string testPath_;
};

bool Exporter::readTraceLines(int nodeCount, std::vector<UffTraceLine>& traceLines,
                              std::string& message) {
  // A missing file counts as success and leaves traceLines empty. On false, message says why and
  // traceLines is untouched, since it is assigned only after every line has passed.
  const std::string name = resolveFileName(testPath_ + "lines.uff");
  if (!fileExists(name)) return true;
  UffFile file;
  if (!readUffFile(name, file, message)) return false;
  for (const UffTraceLine& traceLine : file.traceLines)
    for (int node : traceLine.nodes)
      if (node > nodeCount) {
        message = formatText(
            "%s, dataset 82, line %d: trace line %d names node %d; the structure "
            "has %d.",
            name.c_str(), traceLine.line, traceLine.number, node, nodeCount);
        return false;
      }
  traceLines = file.traceLines;
  return true;
}

int Exporter::run(const std::string& outFile) {
  const HostContext& host = description_.host;
  // Must be set before readTraceLines, which builds its file name on it.
  testPath_ = makeTestPath(host.dataDirectory, host.testPrefix, host.testName);
  std::string message;
  const std::optional<ModalSummary> summary = readModalSummary(testPath_ + ".mds", message);
  if (!summary) return refuse(message + " Analyse the test first (zor analyze).");
  if (summary->modeCount == 0) return refuse("The modal summary of the test holds no mode.");
  const int points = integerPrefixValue(host.pointCountText);
  if (summary->recordRows < points)
    return refuse(formatText("The modal summary holds shapes of %d points; the test has %d.",
                             summary->recordRows, points));
  // An index from 0. With one input, a reference point of 3 gives 2, and 0 or less falls back to
  // index 0; with several inputs the first input's reference point counts.
  const int reference = host.inputCount <= 1
                            ? std::max(integerPrefixValue(host.referencePointText) - 1, 0)
                            : host.referencePoints.front() - 1;
  if (reference >= points)
    return refuse(formatText("The reference point %d is not a measured point 1 ... %d.",
                             reference + 1, points));

  const std::optional<StructureGeometry> geometry =
      readStructureGeometry(testPath_, points, message);
  // No geometry and no message is a test without a structure, which goes on with the measured
  // points as nodes; with a message the export stops.
  if (!geometry && !message.empty()) return refuse(message);
  const ExportNodes nodes(geometry, points);
  std::vector<UffTraceLine> traceLines;
  if (!readTraceLines(nodes.count(), traceLines, message)) return refuse(message);

  Factors factors;
  // Failing to estimate the participation does not refuse the export: the reason is logged,
  // factors is emptied and the shapes are still written with status 0. With a single input factors
  // stays empty from the start, so the last loop writes nothing.
  if (host.inputCount > 1 &&
      !estimateParticipation(description_, profile_, summary->modeCount, factors, message)) {
    std::fprintf(log_, "zor export uff: the modal participation is left out: %s\n",
                 message.c_str());
    factors.clear();
  }

  std::string text;
  const std::vector<UffNode> positions = nodes.positions();
  for (const UffNode& node : positions)
    for (double value : node.coordinates)
      if (!std::isfinite(value))
        return refuse(formatText("The position of node %d of the structure is not a finite "
                                 "number; nothing is written.",
                                 node.label));
  if (!positions.empty()) text += uffNodesText(positions);
  for (const UffTraceLine& traceLine : traceLines) text += uffTraceLineText(traceLine);
  // Kept for all modes because the participation loop scales its factors by each shape's value at
  // the reference point.
  std::vector<std::vector<Complex>> shapes;
  for (int rank = 0; rank < summary->modeCount; ++rank) {
    shapes.push_back(normalisedModeShape(*summary, rank, points, reference, host.responseKind));
    UffDataAtNodes data = modeRecord(host.testName, rank, summary->frequencies[rank],
                                     summary->dampings[rank], shapeLoadCase);
    fillNodes(data, nodes.displacements(shapes.back()), false);
    // The record's title states the damping in per cent, which overflows before the ratio does.
    if (!allFinite(data) || !std::isfinite(100 * summary->dampings[rank]))
      return refuse(formatText("Mode %d of the modal summary gives a shape or a value that is "
                               "not a finite number; nothing is written.",
                               rank + 1));
    text += uffDataAtNodesText(data);
  }
  for (size_t rank = 0; rank < factors.size(); ++rank) {
    const std::vector<Complex>& factor = factors[rank];
    std::vector<Complex> values(static_cast<size_t>(points));
    const Complex first = factor.front();
    for (int j = 0; j < host.inputCount; ++j) {
      const int point = host.referencePoints[static_cast<size_t>(j)];
      // The test of first guards the division below; points outside 1 ... points are passed over.
      // With a shape value of 2 at the reference and the factors 4 and 1, input 1 gets 2 · 4 / 4 =
      // 2 and input 2 gets 2 · 1 / 4 = 0.5.
      if (point >= 1 && point <= points && first != Complex())
        values[static_cast<size_t>(point - 1)] =
            shapes[rank][static_cast<size_t>(reference)] * factor[j] / first;
    }
    UffDataAtNodes data =
        modeRecord(host.testName, static_cast<int>(rank), summary->frequencies[rank],
                   summary->dampings[rank], participationLoadCase);
    // Replaces the test name that modeRecord put there.
    data.idLines[1] = "Modal participation";
    data.specificDataType = 0;
    // Only the inputs' reference points carry values, so nodes that stay at exactly zero are
    // skipped, whereas the shapes above list every node.
    fillNodes(data, nodes.displacements(values), true);
    if (!allFinite(data))
      return refuse(formatText("The modal participation of mode %zu is not a finite number; "
                               "nothing is written.",
                               rank + 1));
    text += uffDataAtNodesText(data);
  }

  AtomicFile out(outFile, true);
  // A short write ends the chain before commit() is called.
  if (!out.isOpen() || std::fwrite(text.data(), 1, text.size(), out.get()) != text.size() ||
      !out.commit())
    return refuse("Cannot write " + outFile + ".");
  return 0;
}

}  // namespace

int exportUff(const std::string& testFile, const std::string& outFile, const ProfileReader& profile,
              std::FILE* log) {
  std::string message;
  const std::optional<TestDescription> description = readTestDescription(testFile, message);
  if (!description) {
    std::fprintf(log, "zor export uff: %s\n", message.c_str());
    return 1;
  }
  // The Exporter keeps references to the description and the profile; both live until run() has
  // returned.
  return Exporter(*description, profile, log).run(outFile);
}

}  // namespace zor

/*
 * Turns the FRFs or time responses of universal files into the files of a new test: description,
 * data files, groups file and structure. importUff checks the test name, reads every file into a
 * Source and lets Importer::build gather the result in an ImportedTest, which placeTestFiles then
 * puts in place. The type of the first record decides between buildFrfs and buildTimeSeries; both
 * number the points, write the data and end in buildStructure. A refusal at any depth is thrown as
 * a Refusal and becomes a status and a text in importUff. Records and nodes are held by pointer
 * into the sources, which must therefore stay in place during the build.
 */
#include "exchange/uff_import.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "exchange/frf_lines.h"
#include "grouping/reference_groups.h"
#include "input/frf_file.h"
#include "input/test_file_set.h"
#include "input/time_series_file.h"
#include "platform/file_lookup.h"
#include "platform/format.h"
#include "platform/text_output.h"

namespace zor {
namespace {

namespace fs = std::filesystem;
using Complex = std::complex<double>;

// A half-spectrum block of 1024 samples takes two blocks of 512, so three of them need 6 · 512 =
// 3072 samples.
constexpr int minimumBlocks = 6;    // three half-spectrum blocks of 1024 samples
constexpr size_t commentItems = 8;  // DOFs per comment line of the test description

// A refusal of the input (status 1) or of the arguments (status 2).
struct Refusal {
  // Becomes the return value of importUff, and text its error string.
  UffImportResult result;
  std::string text;
};

// Being noreturn, both functions let the code after a failed check rely on the condition without
// an else branch.
[[noreturn]] void refuse(const std::string& text) { throw Refusal{UffImportResult::refused, text}; }
[[noreturn]] void refuseArguments(const std::string& text) {
  throw Refusal{UffImportResult::unusableArguments, text};
}

// One file's path and parsed content. Records point to elements of uff.functions and to the Source
// itself, so the vector of sources must not grow once an Importer works on it.
struct Source {
  std::string path;
  UffFile uff;
};

// One function record and the file it comes from.
struct Record {
  // Neither pointer is owned. Copying, sorting and replacing records therefore moves two pointers
  // and no data.
  const UffFunction* function = nullptr;
  const Source* source = nullptr;
};

// A number as short as it can be written and still read back exactly.
std::string number(double value) {
  std::string text;
  appendShortest(text, value);
  return text;
}

std::string recordName(const Record& record) {
  return formatText("%s, dataset %s, line %d", record.source->path.c_str(),
                    record.function->binary ? "58b" : "58", record.function->line);
}

// The records with one of each key, in their order: of records with the same key the first or
// the last stands, said in a note, or the input is refused. keyOf gives a record's key and the
// text that names it in messages ("the FRF of response 1+Z for reference 3+Z").
template <typename Key, typename KeyOf>
std::vector<Record> resolveDuplicates(const std::vector<Record>& records, UffDuplicates rule,
                                      KeyOf keyOf, std::vector<std::string>& notes) {
  std::map<Key, size_t> kept;  // key → index in result
  std::vector<Record> result;
  for (const Record& record : records) {
    const auto [key, what] = keyOf(record);
    // emplace leaves the map as it is when the key exists, so at leads to the slot of the record
    // kept so far.
    const auto [at, fresh] = kept.emplace(key, result.size());
    if (fresh) {
      result.push_back(record);
      continue;
    }
    Record& earlier = result[at->second];
    if (rule == UffDuplicates::refuse)
      refuse(formatText("%s and %s both hold %s; give --on-duplicate first or last to keep one.",
                        recordName(earlier).c_str(), recordName(record).c_str(), what.c_str()));
    const bool last = rule == UffDuplicates::last;
    // The note must be made before the assignment below, because earlier refers to the slot that
    // is overwritten. Three records with one key give two notes.
    notes.push_back(formatText("%s and %s both hold %s; the %s one is used (--on-duplicate %s)",
                               recordName(earlier).c_str(), recordName(record).c_str(),
                               what.c_str(), last ? "later" : "earlier", last ? "last" : "first"));
    // The later record takes over the slot of the earlier one, so the order of keys does not
    // change: A, B, A under the rule last gives the third record and then the second.
    if (last) earlier = record;
  }
  return result;
}

using DofKey = std::pair<int, int>;
// The direction keeps its sign, so +Z and -Z of a node are different keys and never count as
// duplicates of each other.
DofKey keyOf(const UffDof& dof) { return {dof.node, dof.direction}; }

// The universal-file codes for displacement, velocity and acceleration become 0, 1 and 2, which
// describeUnits uses as an index; -1 means that the ordinate is none of them.
int responseKindOf(int dataType) {
  return dataType == 8 ? 0 : dataType == 11 ? 1 : dataType == 12 ? 2 : -1;
}

// Orders by node, then by axis without its sign, then the positive direction before the negative:
// the directions 3, -1 and 1 of one node come out as 1, -1, 3. The points are numbered in this
// order, so changing it renumbers the points of imported tests.
bool dofLess(const UffDof& a, const UffDof& b) {
  const int da = std::abs(a.direction), db = std::abs(b.direction);
  if (a.node != b.node) return a.node < b.node;
  if (da != db) return da < db;
  return a.direction > b.direction;
}

// The points: the distinct DOFs, in the order of node and direction.
std::vector<UffDof> pointDofs(const std::vector<UffDof>& dofs) {
  // Sorting brings equal DOFs together, which std::unique needs. Opposite directions of one axis
  // remain two points.
  std::vector<UffDof> points = dofs;
  std::sort(points.begin(), points.end(), dofLess);
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

// Counts from 1, and 0 means that the DOF is not among the points. The direction must match with
// its sign; referencePointsOf tries the opposite one itself.
int pointNumber(const std::vector<UffDof>& points, const UffDof& dof) {
  const auto found = std::find(points.begin(), points.end(), dof);
  return found == points.end() ? 0 : static_cast<int>(found - points.begin()) + 1;
}

using Grid = FrequencyGrid;
using HostLines = EngineLines;

Grid gridOf(const Record& record) {
  const UffFunction& f = *record.function;
  // The stored minimum and increment are taken as they are; only explicit abscissa values go
  // through the check below.
  if (f.evenSpacing) return {f.abscissaMinimum, f.abscissaIncrement, f.pointCount};
  // Abscissa values stored one by one are taken when they lie on one step.
  const std::vector<double>& x = f.abscissaValues;
  // The mean step over the whole range. A single value has no step; the 0 given here avoids a
  // division by zero and makes the check below fail.
  const double step = f.pointCount > 1 ? (x.back() - x.front()) / (f.pointCount - 1) : 0;
  // A step that is zero, negative or NaN is refused here, so falling abscissas do not pass.
  bool uniform = step > 0;
  // Every value is compared with its place counted from the first one, so small deviations cannot
  // add up unseen. The tolerance is a millionth of the step: with a step of 0.5 a value may be off
  // by 5e-7.
  for (size_t k = 0; k < x.size() && uniform; ++k)
    uniform = std::fabs(x[k] - (x.front() + static_cast<double>(k) * step)) <= 1e-6 * step;
  if (!uniform)
    refuse(recordName(record) +
           ": its abscissa values are not evenly spaced; the test needs one "
           "constant step");
  return {x.front(), step, f.pointCount};
}

std::vector<std::string> listComments(const char* title, const std::vector<std::string>& items) {
  std::vector<std::string> lines;
  // Ten items give a line with the title and eight of them, then an indented line with two. An
  // empty list gives no line, not even the title.
  for (size_t k = 0; k < items.size(); k += commentItems) {
    std::string line = k == 0 ? std::string(title) : std::string("  ");
    for (size_t i = k; i < std::min(items.size(), k + commentItems); ++i)
      line += (i == k ? " " : ", ") + items[i];
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> dofComments(const char* title, const std::vector<UffDof>& dofs) {
  std::vector<std::string> items;
  // The number before each DOF is its place in the list, which for the points is the number used
  // in the names of the data files.
  for (size_t k = 0; k < dofs.size(); ++k)
    items.push_back(std::to_string(k + 1) + " = " + dofText(dofs[k]));
  return listComments(title, items);
}

// ---------------------------------------------------------------------------------------
// The test being built.

// What every group's series are placed by: the points, the references and the sampling rate.
struct SeriesLayout {
  // points is sorted and decides the point numbers; references keeps the order of --references.
  std::vector<UffDof> points, references;
  double sampleRate = 0;
};

// The numbers given to the series so far: the group each point was first recorded in, and
// the own numbers (from base + 1) of references recorded again.
struct SeriesNumbering {
  // The next own number is base + ownNumbers + 1; ownNumbers grows through all groups, so no two
  // series share a number.
  int base = 0;
  int ownNumbers = 0;
  // Only the first recording of a point is entered; finding a point here is what marks a later one
  // as recorded again.
  std::map<int, int> groupOfPoint;  // point → group (from 1) that recorded it
};

struct ImportedTest : TestFileSet {
  std::vector<std::string> notes;  // reported on standard error
};

// Serves a single build(), which first fills records_ and then adds to test_ step by step. The
// options and sources are held by reference and must outlive the object.
class Importer {
 public:
  Importer(const UffImportOptions& options, std::vector<Source>& sources)
      : options_(options), sources_(sources) {}

  ImportedTest build();

 private:
  void collectRecords();
  int responseKind() const;
  std::vector<UffDof> resolveReferences(const std::vector<UffDof>& present) const;
  void buildFrfs();
  Grid frfGrid() const;
  HostLines placeOnHostLines(const Grid& grid) const;
  std::vector<std::pair<int, double>> referencePointsOf(const std::vector<UffDof>& inputs,
                                                        const std::vector<UffDof>& points) const;
  std::map<std::pair<int, int>, Record> frfTable(const std::vector<UffDof>& inputs,
                                                 const std::vector<UffDof>& points,
                                                 size_t& leftOut) const;
  void describePadding(const Grid& grid, const HostLines& lines);
  void buildTimeSeries();
  double samplingStep() const;
  GroupsFileGroup addGroupSeries(const std::vector<Record>& group, size_t g, int blocks,
                                 const SeriesLayout& layout, SeriesNumbering& numbering);
  std::vector<std::vector<Record>> groupRecords() const;
  void buildStructure(const std::vector<UffDof>& points);
  void describeSources();
  void describeUnits(const Record& first);

  const UffImportOptions& options_;
  std::vector<Source>& sources_;
  // In the order of the files and of the functions within them. buildFrfs replaces the list by one
  // without duplicates, while buildTimeSeries leaves it whole and resolves duplicates within each
  // group.
  std::vector<Record> records_;
  ImportedTest test_;
};

void Importer::collectRecords() {
  // This order gives "first" and "last" of --on-duplicate their meaning and makes records_.front()
  // the record the others are compared with.
  for (const Source& source : sources_)
    for (const UffFunction& function : source.uff.functions)
      records_.push_back({&function, &source});
  if (records_.empty())
    refuse("The files hold no function at a DOF (dataset 58 or 58b): nothing to import.");
  // After this loop all records share one type, either 1 or 4, so build() need only look at the
  // first to choose its path.
  const int firstType = records_.front().function->functionType;
  for (const Record& record : records_) {
    const int type = record.function->functionType;
    if (type != 1 && type != 4)
      refuse(
          formatText("%s: function type %d (%s) cannot be imported; zor takes FRFs (4) and "
                     "time responses (1).",
                     recordName(record).c_str(), type, uffFunctionTypeName(type)));
    if (type != firstType)
      refuse(formatText("%s: a %s among %ss; a test holds FRFs or time responses, not both.",
                        recordName(record).c_str(), uffFunctionTypeName(type),
                        uffFunctionTypeName(firstType)));
  }
}

int Importer::responseKind() const {
  // With --response-kind given, the data types are not looked at, which is how ordinates of
  // another or of mixed types can be imported.
  if (options_.responseKind) return *options_.responseKind;
  const Record& first = records_.front();
  // The loop includes the first record, so the value returned at the end cannot be -1.
  for (const Record& record : records_) {
    const int type = record.function->ordinate.dataType;
    if (responseKindOf(type) < 0)
      refuse(
          formatText("%s: the ordinate is %s (data type %d), not a displacement, velocity or "
                     "acceleration; give --response-kind to import it as one.",
                     recordName(record).c_str(), uffDataTypeName(type), type));
    if (type != first.function->ordinate.dataType)
      refuse(formatText("%s: the ordinate is %s, but that of %s is %s; give --response-kind.",
                        recordName(record).c_str(), uffDataTypeName(type),
                        recordName(first).c_str(),
                        uffDataTypeName(first.function->ordinate.dataType)));
  }
  return responseKindOf(first.function->ordinate.dataType);
}

// The DOFs that --references names, each matched against the DOFs present.
std::vector<UffDof> Importer::resolveReferences(const std::vector<UffDof>& recorded) const {
  // Repeated DOFs are merged first: an FRF set names the same reference in many records, and
  // without this a plain node number would seem ambiguous.
  const std::vector<UffDof> present = pointDofs(recorded);
  std::vector<UffDof> references;
  // options_.references must be set here. buildFrfs asks before it calls, and buildTimeSeries
  // relies on the refusal in samplingStep.
  for (const UffDof& wanted : *options_.references) {
    std::vector<UffDof> matches;
    for (const UffDof& dof : present)
      if (dof.node == wanted.node &&
          (wanted.direction == anyDirection || dof.direction == wanted.direction))
        matches.push_back(dof);
    if (matches.empty())
      refuse(formatText("--references %s: no record has this DOF.", dofText(wanted).c_str()));
    // Can only happen when the direction was left open: a node recorded in X and Z is ambiguous,
    // while a full DOF matches one entry at most.
    if (matches.size() > 1)
      refuse(formatText(
          "--references %d: node %d has the DOFs %s and %s; name one with its "
          "direction.",
          wanted.node, wanted.node, dofText(matches[0]).c_str(), dofText(matches[1]).c_str()));
    // The DOFs found are compared, not the text given, so a bare node number and the same node
    // with its direction count as a repetition.
    if (std::find(references.begin(), references.end(), matches.front()) != references.end())
      refuse(formatText("--references names %s twice.", dofText(matches.front()).c_str()));
    // The order of the option is kept, because it numbers the inputs of an FRF test and orders the
    // references of a group.
    references.push_back(matches.front());
  }
  return references;
}

void Importer::describeSources() {
  std::vector<std::string> names;
  for (const Source& source : sources_) names.push_back(fs::path(source.path).filename().string());
  for (const std::string& line : listComments("Imported from the universal files", names))
    test_.description.comments.push_back(line);
}

void Importer::describeUnits(const Record& first) {
  const UffFunction& f = *first.function;
  auto axis = [](const UffAxis& a) {
    return formatText("%s (%s)", a.unitsLabel.empty() ? "NONE" : a.unitsLabel.c_str(),
                      uffDataTypeName(a.dataType));
  };
  std::string units = "units: abscissa " + axis(f.abscissa) + ", ordinate " + axis(f.ordinate);
  if (f.functionType == 4) units += " over " + axis(f.denominator);
  test_.description.comments.push_back(units);
  // Indexed by the response kind, which build() must have stored before this method runs.
  static const char* const kinds[] = {"displacement", "velocity", "acceleration"};
  test_.description.comments.push_back(formatText(
      "response kind %s, %s", kinds[test_.description.responseKind],
      options_.responseKind ? "as --response-kind gives it" : "from the ordinate's data type"));
  for (const Source& source : sources_)
    for (const UffUnits& u : source.uff.units)
      test_.description.comments.push_back(
          formatText("units of %s: code %d %s, length %s, force %s, temperature %s + %s",
                     fs::path(source.path).filename().c_str(), u.code, u.description.c_str(),
                     number(u.lengthFactor).c_str(), number(u.forceFactor).c_str(),
                     number(u.temperatureFactor).c_str(), number(u.temperatureOffset).c_str()));
}

// ---------------------------------------------------------------------------------------
// FRFs.

// The FRFs' common lines: every record complex, all on the lines of the first.
Grid Importer::frfGrid() const {
  // An unfitting option is a matter of the arguments, so it gives another status than the refusals
  // of data below.
  if (!options_.groups.empty())
    refuseArguments("--group applies to time responses; the files hold FRFs");
  for (const Record& record : records_)
    if (!record.function->isComplex())
      refuse(recordName(record) + ": the FRF holds real values; an FRF must be complex.");
  // All FRF files are written with one line count, one offset and one highest frequency, so a
  // single grid has to hold for every record.
  const Grid grid = gridOf(records_.front());
  for (const Record& record : records_) {
    const Grid other = gridOf(record);
    if (!(other == grid))
      refuse(
          formatText("%s: its %d lines from %s Hz at %s Hz differ from the %d lines from %s Hz at "
                     "%s Hz of %s; every FRF must have the same lines.",
                     recordName(record).c_str(), other.count, number(other.first).c_str(),
                     number(other.step).c_str(), grid.count, number(grid.first).c_str(),
                     number(grid.step).c_str(), recordName(records_.front()).c_str()));
  }
  return grid;
}

// Where the data's lines fall on the host's grid of 512·k + 1 lines from 0 Hz.
HostLines Importer::placeOnHostLines(const Grid& grid) const {
  HostLines placed;
  std::string error;
  // Naming the first record in a refusal is enough, since frfGrid has already found all records on
  // the same lines.
  if (!placeOnEngineLines(grid, recordName(records_.front()), placed, error)) refuse(error);
  return placed;
}

// Each input's reference point is its DOF among the points; measured in the opposite
// direction, the input's FRFs change sign so the point sees its own direction.
std::vector<std::pair<int, double>> Importer::referencePointsOf(
    const std::vector<UffDof>& inputs, const std::vector<UffDof>& points) const {
  std::vector<std::pair<int, double>> pointAndSign;
  for (const UffDof& input : inputs) {
    // The input's own direction is tried first, so the sign stays 1 when both directions were
    // measured. If the input is 3-Z and only 3+Z was measured, the point of 3+Z is taken with the
    // sign -1.
    int point = pointNumber(points, input);
    double sign = 1;
    // A DOF with direction 0 has no opposite to look for.
    if (point == 0 && input.direction != 0) {
      point = pointNumber(points, {input.node, -input.direction});
      sign = -1;
    }
    if (point == 0)
      refuse(
          formatText("The reference DOF %s is not among the measured responses: every input "
                     "needs its driving-point FRF, whose point is the input's reference point.",
                     dofText(input).c_str()));
    pointAndSign.emplace_back(point, sign);
  }
  return pointAndSign;
}

// The FRF of every point for every input, each once; leftOut counts the records of
// references that are not inputs.
std::map<std::pair<int, int>, Record> Importer::frfTable(const std::vector<UffDof>& inputs,
                                                         const std::vector<UffDof>& points,
                                                         size_t& leftOut) const {
  // Inputs count from 0 and points from 1 in the key. The map's order makes buildFrfs write all
  // points of one input before those of the next.
  std::map<std::pair<int, int>, Record> table;  // (input, point) → FRF
  leftOut = 0;
  for (const Record& record : records_) {
    const int input = static_cast<int>(
        std::find(inputs.begin(), inputs.end(), record.function->reference) - inputs.begin());
    // An index equal to the size means that the reference was not found. This happens only with
    // --references, since otherwise the inputs are made from all references present.
    if (input == static_cast<int>(inputs.size())) {
      ++leftOut;
      continue;
    }
    const int point = pointNumber(points, record.function->response);
    const auto [at, fresh] = table.emplace(std::make_pair(input, point), record);
    if (!fresh)
      refuse(formatText("%s and %s both hold the FRF of response %s for reference %s.",
                        recordName(at->second).c_str(), recordName(record).c_str(),
                        dofText(record.function->response).c_str(),
                        dofText(record.function->reference).c_str()));
  }
  // Reached once no pair occurs twice; it then makes sure that none is absent. Two inputs and
  // three points need all six FRFs.
  for (int j = 0; j < static_cast<int>(inputs.size()); ++j)
    for (int p = 1; p <= static_cast<int>(points.size()); ++p)
      if (table.count({j, p}) == 0)
        refuse(
            formatText("No FRF of response %s for reference %s: the test needs the FRF of "
                       "every point for every input.",
                       dofText(points[p - 1]).c_str(), dofText(inputs[j]).c_str()));
  return table;
}

void Importer::buildFrfs() {
  // Duplicates go first, so that a record that is not kept takes no part in the later checks of
  // complex values and equal lines.
  records_ = resolveDuplicates<std::pair<DofKey, DofKey>>(
      records_, options_.onDuplicate,
      [](const Record& r) {
        const UffFunction& f = *r.function;
        return std::make_pair(std::make_pair(keyOf(f.response), keyOf(f.reference)),
                              formatText("the FRF of response %s for reference %s",
                                         dofText(f.response).c_str(),
                                         dofText(f.reference).c_str()));
      },
      test_.notes);
  const Grid grid = frfGrid();
  const HostLines lines = placeOnHostLines(grid);
  std::vector<UffDof> responses, referencesPresent;
  for (const Record& record : records_) {
    responses.push_back(record.function->response);
    referencesPresent.push_back(record.function->reference);
  }
  // The points come from all records, including those of references that --references leaves out.
  // A point measured only for such a reference therefore makes frfTable refuse the test.
  const std::vector<UffDof> points = pointDofs(responses);
  const std::vector<UffDof> inputs =
      options_.references ? resolveReferences(referencesPresent) : pointDofs(referencesPresent);
  const std::vector<std::pair<int, double>> references = referencePointsOf(inputs, points);
  size_t leftOut = 0;
  const std::map<std::pair<int, int>, Record> table = frfTable(inputs, points, leftOut);

  // The FRF files, the data's lines in place and zeros around them.
  const int inputCount = static_cast<int>(inputs.size());
  const FrfDigits exact{17, 16};
  // The frequency of the last line written, which counts from 0 Hz: 1025 lines at 0.5 Hz end at
  // 512 Hz.
  const double maxFrequency = grid.step * (lines.count - 1);
  for (const auto& [key, record] : table) {
    std::vector<Complex> values(static_cast<size_t>(lines.count), Complex(0, 0));
    // One sign for all FRFs of an input, not only for its driving point, so the relation between
    // the points is kept.
    const double sign = references[static_cast<size_t>(key.first)].second;
    for (int k = 0; k < grid.count; ++k) {
      const Complex value = sign * record.function->value(static_cast<size_t>(k));
      // The file holds |H|² too: a value whose square overflows cannot be written.
      if (!std::isfinite(std::norm(value)))
        refuse(formatText("%s: value %d (%s, %s) is too large; its squared magnitude is not a "
                          "finite number.",
                          recordName(record).c_str(), k + 1, number(value.real()).c_str(),
                          number(value.imag()).c_str()));
      // The data's line k lands lines.first places further on: with first = 20 the first value
      // goes to index 20, and the lines before it stay zero.
      values[static_cast<size_t>(lines.first + k)] = value;
    }
    // For point 4 the only input gives 4.frf; with several inputs the second one gives 4_2.frf,
    // the point first and the input counted from 1.
    const std::string name = inputCount == 1 ? formatText("%d.frf", key.second)
                                             : formatText("%d_%d.frf", key.second, key.first + 1);
    test_.files.emplace_back(name, frfFileText(maxFrequency, 0.0, values, exact));
  }

  TestDescriptionFields& d = test_.description;
  d.points = static_cast<int>(points.size());
  // The sign is dropped here because the values written above already carry it.
  for (const auto& [point, sign] : references) d.references.push_back(point);
  describeSources();
  for (const std::string& line : dofComments("points (response DOFs):", points))
    d.comments.push_back(line);
  for (const std::string& line : dofComments("inputs (reference DOFs):", inputs))
    d.comments.push_back(line);
  describeUnits(records_.front());
  describePadding(grid, lines);
  if (leftOut > 0)
    test_.notes.push_back(
        formatText("%zu FRFs of references not named by --references are left out", leftOut));
  buildStructure(points);
}

// When the data do not fill the lines written: a comment, and a note with the band to analyse.
void Importer::describePadding(const Grid& grid, const HostLines& lines) {
  const std::string padding = paddingText(grid, lines);
  // An empty text stands for data that fill the lines, so neither comment nor note is due.
  if (padding.empty()) return;
  test_.description.comments.push_back(padding);
  test_.notes.push_back(padding + "; analyse within the data, e.g. zor analyze --band " +
                        dataBandText(grid));
}

// ---------------------------------------------------------------------------------------
// Time responses.

std::vector<std::vector<Record>> Importer::groupRecords() const {
  std::vector<std::vector<Record>> groups;
  // Without --group each file is one measurement group, in the order of the files. A file without
  // time responses, such as one with only the geometry, forms none.
  if (options_.groups.empty()) {
    for (const Source& source : sources_) {
      std::vector<Record> group;
      for (const Record& record : records_)
        if (record.source == &source) group.push_back(record);
      if (!group.empty()) groups.push_back(group);
    }
    return groups;
  }
  std::set<const Source*> grouped;
  for (const std::vector<std::string>& files : options_.groups) {
    std::vector<Record> group;
    for (const std::string& file : files) {
      const Source* source = nullptr;
      for (const Source& candidate : sources_)
        if (candidate.path == file || fs::path(candidate.path).filename() == file)
          source = &candidate;
      if (source == nullptr)
        refuseArguments("--group names " + file + ", which is not among the files");
      // insert reports false for a source already in the set, whether in this group or an earlier
      // one, so no record can enter two groups.
      if (!grouped.insert(source).second) refuseArguments("--group names " + file + " twice");
      for (const Record& record : records_)
        if (record.source == source) group.push_back(record);
    }
    if (group.empty()) refuseArguments("a --group holds no time response");
    groups.push_back(group);
  }
  // Nothing is dropped silently. Only files with records are asked for, so a file with nothing but
  // nodes may be left out of the groups.
  for (const Record& record : records_)
    if (grouped.count(record.source) == 0)
      refuseArguments("with --group every file with time responses must be in a group: " +
                      record.source->path + " is in none");
  return groups;
}

// The sampling step of the time responses: every record real, all at the step of the first.
double Importer::samplingStep() const {
  // buildTimeSeries calls this method before resolveReferences, which uses the option without
  // asking again.
  if (!options_.references)
    refuseArguments("time responses need --references: the reference DOFs recorded in every group");
  const Grid first = gridOf(records_.front());
  for (const Record& record : records_) {
    if (record.function->isComplex())
      refuse(recordName(record) + ": the time response holds complex values; it must be real.");
    const Grid grid = gridOf(record);
    // Compared without a tolerance: all series share the one sampling rate that is written into
    // their headers.
    if (grid.step != first.step)
      refuse(formatText(
          "%s: its sampling step %s s differs from the %s s of %s; every time response must "
          "have the same sampling rate.",
          recordName(record).c_str(), number(grid.step).c_str(), number(first.step).c_str(),
          recordName(records_.front()).c_str()));
  }
  // Written as a negation so that NaN is refused too. The reciprocal is tested because a tiny step
  // such as 1e-310 is positive and finite, yet 1 / step overflows.
  if (!(first.step > 0) || !std::isfinite(1.0 / first.step) || !std::isfinite(first.step))
    refuse(formatText("%s: its sampling step %s s gives no finite sampling rate.",
                      recordName(records_.front()).c_str(), number(first.step).c_str()));
  return first.step;
}

// The whole blocks of 512 samples that every series of the group holds.
int groupBlocks(const std::vector<Record>& group) {
  // The integer division counts whole blocks: series of 5000 and 3500 samples hold 9 and 6, so the
  // group is cut to 6. The group must not be empty, which groupRecords takes care of.
  int blocks = std::numeric_limits<int>::max();
  const Record* shortest = nullptr;
  for (const Record& record : group) {
    // Must come before blocks is lowered in the next line, or no record would ever be smaller than
    // it and shortest would stay null.
    if (record.function->pointCount / 512 < blocks) shortest = &record;
    blocks = std::min(blocks, record.function->pointCount / 512);
  }
  if (blocks < minimumBlocks)
    refuse(
        formatText("%s: %d samples; a time series needs at least %d (%d blocks of 512) for "
                   "three half-spectrum blocks.",
                   recordName(*shortest).c_str(), shortest->function->pointCount,
                   512 * minimumBlocks, minimumBlocks));
  return blocks;
}

// The group's records in the order of the groups file: the references first, in the order of
// --references, then the points in their order. Every reference must be recorded.
std::vector<Record> orderedGroup(std::vector<Record> group, size_t g,
                                 const std::vector<UffDof>& references) {
  // Checked before sorting, so that the message names the file of the group's first record as it
  // was given.
  for (const UffDof& reference : references)
    if (std::none_of(group.begin(), group.end(),
                     [&](const Record& r) { return r.function->response == reference; }))
      refuse(
          formatText("Group %zu (%s) holds no record of the reference DOF %s: every group "
                     "records the references.",
                     g + 1, group.front().source->path.c_str(), dofText(reference).c_str()));
  // A record that is no reference gets the rank references.size(), which puts it behind all
  // references.
  auto referenceRank = [&](const Record& r) {
    return std::find(references.begin(), references.end(), r.function->response) -
           references.begin();
  };
  // Equal DOFs end up side by side; addGroupSeries counts on this when it looks for repetitions in
  // the previous record only.
  std::stable_sort(group.begin(), group.end(), [&](const Record& a, const Record& b) {
    const auto ra = referenceRank(a), rb = referenceRank(b);
    if (ra != rb) return ra < rb;
    return dofLess(a.function->response, b.function->response);
  });
  return group;
}

// The series of group g (from 0) as files, and its entry of the groups file. A point is
// recorded in one group; a reference recorded again carries a number of its own at the same
// position.
GroupsFileGroup Importer::addGroupSeries(const std::vector<Record>& group, size_t g,
                                         int blocks, const SeriesLayout& layout,
                                         SeriesNumbering& numbering) {
  GroupsFileGroup entry;
  size_t dropped = 0;
  for (size_t i = 0; i < group.size(); ++i) {
    const Record& record = group[i];
    // Comparing neighbours is enough because orderedGroup has sorted the group.
    if (i > 0 && record.function->response == group[i - 1].function->response)
      refuse(formatText("%s and %s record the same DOF %s in one group.",
                        recordName(group[i - 1]).c_str(), recordName(record).c_str(),
                        dofText(record.function->response).c_str()));
    const int point = pointNumber(layout.points, record.function->response);
    const bool reference = std::find(layout.references.begin(), layout.references.end(),
                                     record.function->response) != layout.references.end();
    // A point keeps its plain number in the first group that records it. If points 1 and 2 are the
    // references and the base is 100, the first group writes 1 and 2, and the second writes 101
    // and 102 with the positions 1 and 2.
    std::string name = std::to_string(point);
    int samePosition = 0;
    const auto earlier = numbering.groupOfPoint.find(point);
    if (earlier != numbering.groupOfPoint.end()) {
      // A point that is no reference may occur in one group only, as it has no way to take a
      // second number.
      if (!reference)
        refuse(
            formatText("%s: the DOF %s is recorded in groups %d and %zu; only the reference "
                       "DOFs are recorded in several groups.",
                       recordName(record).c_str(), dofText(record.function->response).c_str(),
                       earlier->second, g + 1));
      // The counter is raised before it is added, so the own numbers start at base + 1.
      name = std::to_string(numbering.base + ++numbering.ownNumbers);
      samePosition = point;
      test_.description.samePosition.emplace_back(name, point);
    } else {
      // Stored counting from 1, ready for the message above.
      numbering.groupOfPoint[point] = static_cast<int>(g) + 1;
    }
    // blocks is the smallest count in the group, so the range ends within each series, and all
    // series of the group become equally long.
    std::vector<double> samples(record.function->values.begin(),
                                record.function->values.begin() + 512 * blocks);
    // Summed over the series of the group: 5000 samples cut to 9 blocks, or 4608, add 392.
    dropped += record.function->values.size() - samples.size();
    // The same divisor passes through encodeSamples and then into the header text, so the samples
    // must be encoded before the header is made.
    double divisor = 1;
    test_.files.emplace_back(name + ".sts", encodeSamples(samples, 4, divisor));
    test_.files.emplace_back(name + ".tsp",
                             timeSeriesHeaderText(layout.sampleRate, 4, blocks, divisor, name, 17));
    // The three lists run in parallel, one entry per series. A samePosition of 0 marks a series
    // that goes by its point's own number.
    entry.names.push_back(name);
    entry.references.push_back(reference ? 1 : 0);
    entry.samePosition.push_back(samePosition);
  }
  if (dropped > 0)
    test_.notes.push_back(formatText(
        "group %zu: %zu samples after the last whole block of 512 are left out", g + 1, dropped));
  return entry;
}

void Importer::buildTimeSeries() {
  SeriesLayout layout;
  // Comes first because samplingStep also checks that --references is given and that every record
  // is real and evenly sampled.
  layout.sampleRate = 1.0 / samplingStep();
  std::vector<UffDof> present;
  for (const Record& record : records_) present.push_back(record.function->response);
  layout.references = resolveReferences(present);
  layout.points = pointDofs(present);
  std::vector<std::vector<Record>> groups = groupRecords();
  // Resolved group by group, since a reference is meant to occur once in every group; over all
  // records it would look like a duplicate.
  for (std::vector<Record>& group : groups)
    group = resolveDuplicates<DofKey>(
        group, options_.onDuplicate,
        [](const Record& r) {
          return std::make_pair(keyOf(r.function->response),
                                "a time response of the DOF " + dofText(r.function->response) +
                                    " in one measurement group");
        },
        test_.notes);
  // Several groups are accepted only with two or more references; with one, the records have to be
  // joined into a single group.
  if (layout.references.size() == 1 && groups.size() > 1)
    refuse(
        formatText("With one reference DOF the test is one measurement group, but the time "
                   "responses form %zu; give --group with all files to join them.",
                   groups.size()));

  const int pointCount = static_cast<int>(layout.points.size());
  SeriesNumbering numbering;
  numbering.base = ownNumberBase(pointCount);
  std::vector<GroupsFileGroup> groupsFile;
  // The groups must be handled in order with one shared numbering: the first to record a reference
  // keeps its point number, and the later ones draw own numbers.
  for (size_t g = 0; g < groups.size(); ++g) {
    const int blocks = groupBlocks(groups[g]);
    groupsFile.push_back(addGroupSeries(orderedGroup(groups[g], g, layout.references), g, blocks,
                                        layout, numbering));
  }
  if (groups.size() == 1) test_.description.samePosition.clear();
  test_.files.emplace_back(".grp", groupsFileText(groupsFile));

  TestDescriptionFields& d = test_.description;
  d.points = pointCount;
  // Each reference was picked from the DOFs present, from which the points are made too, so
  // pointNumber finds it and does not return 0.
  for (const UffDof& reference : layout.references)
    d.references.push_back(pointNumber(layout.points, reference));
  describeSources();
  for (const std::string& line : dofComments("points (response DOFs):", layout.points))
    d.comments.push_back(line);
  for (const std::string& line : dofComments("references:", layout.references))
    d.comments.push_back(line);
  describeUnits(records_.front());
  d.comments.push_back(formatText("sampling rate %s Hz, %zu measurement group%s",
                                  number(layout.sampleRate).c_str(), groups.size(),
                                  groups.size() == 1 ? "" : "s"));
  buildStructure(layout.points);
}

// ---------------------------------------------------------------------------------------
// Geometry.

void Importer::buildStructure(const std::vector<UffDof>& points) {
  // Sorted by label. The source is kept beside the node so that a conflict can name both places.
  std::map<int, std::pair<const UffNode*, const Source*>> nodes;
  for (const Source& source : sources_)
    for (const UffNode& node : source.uff.nodes) {
      const auto [at, fresh] = nodes.emplace(node.label, std::make_pair(&node, &source));
      const UffNode& known = *at->second.first;
      // The same node may be defined in several files as long as coordinates and system agree
      // exactly; the first definition is then kept.
      if (!fresh && (known.coordinates != node.coordinates ||
                     known.definitionSystem != node.definitionSystem))
        refuse(formatText("%s, line %d: node %d is defined again, elsewhere than in %s, line %d.",
                          source.path.c_str(), node.line, node.label,
                          at->second.second->path.c_str(), known.line));
    }
  std::map<int, int> structureNode;  // label → node number in the structure, from 1
  std::vector<StructureNode> structure;
  bool otherSystems = false;
  for (const auto& [label, entry] : nodes) {
    // Labels become running numbers in rising order: 10, 20 and 35 turn into 1, 2 and 3.
    structureNode[label] = static_cast<int>(structure.size()) + 1;
    StructureNode node;
    node.position = entry.first->coordinates;
    // The systems 0 and 1 pass as global; a higher number only leads to a note, and the
    // coordinates are taken unchanged.
    otherSystems |= entry.first->definitionSystem > 1;
    structure.push_back(node);
  }
  if (otherSystems)
    test_.notes.push_back(
        "nodes defined in coordinate systems other than the global one are taken as global");

  std::vector<UffTraceLine> traceLines;
  for (const Source& source : sources_)
    for (const UffTraceLine& traceLine : source.uff.traceLines) {
      // A copy, because the sources are read only and keep their labels.
      UffTraceLine renumbered = traceLine;
      for (int& node : renumbered.nodes) {
        if (node == 0) continue;
        const auto found = structureNode.find(node);
        if (found == structureNode.end())
          refuse(
              formatText("%s, dataset 82, line %d: trace line %d names node %d, which no "
                         "dataset 15 or 2411 defines.",
                         source.path.c_str(), traceLine.line, traceLine.number, node));
        node = found->second;
      }
      traceLines.push_back(renumbered);
    }
  // Comes after the trace lines on purpose: without nodes, a trace line that names one has already
  // been refused above.
  if (structure.empty()) {
    test_.notes.push_back(
        "the files hold no nodes (dataset 15 or 2411): the test has no structure, so its analysis "
        "writes no mode-shape animation file and asks to construct the structure");
    return;
  }

  std::vector<std::string> unplaced;
  for (size_t p = 0; p < points.size(); ++p) {
    const UffDof& dof = points[p];
    const auto found = structureNode.find(dof.node);
    // The codes 1 to 3 are the translations along X, Y and Z. Scalar DOFs with 0 and rotations
    // with 4 to 6 go to the unplaced list.
    const int axis = std::abs(dof.direction);
    if (found == structureNode.end() || axis < 1 || axis > 3) {
      unplaced.push_back(std::to_string(p + 1) + " = " + dofText(dof));
      continue;
    }
    std::string& expression = structure[static_cast<size_t>(found->second - 1)]
                                  .constraints[static_cast<size_t>(axis - 1)];
    // "0" marks an axis that no point moves yet, and the first point to come takes it. As the
    // points are sorted with the positive direction first, +Z wins over -Z of the same node.
    if (expression != "0") {
      unplaced.push_back(std::to_string(p + 1) + " = " + dofText(dof));
      continue;
    }
    // The expression names the point whose motion the axis follows: point 5 measured in -Y gives
    // "-5" on the node's Y axis.
    expression = (dof.direction < 0 ? "-" : "") + std::to_string(p + 1);
  }
  if (!unplaced.empty()) {
    std::string list;
    for (const std::string& item : unplaced) list += (list.empty() ? "" : ", ") + item;
    test_.notes.push_back(
        "points that move no node of the structure (no such node, a rotation or scalar DOF, or "
        "a second point on one axis of a node): " +
        list);
  }
  // Labels that already run from 1 without gaps equal their new numbers, and no note is needed.
  const bool renumbered =
      std::any_of(structureNode.begin(), structureNode.end(),
                  [](const auto& entry) { return entry.first != entry.second; });
  if (renumbered)
    test_.notes.push_back(
        formatText("the %zu nodes are numbered 1 ... %zu in the order of their labels",
                   structure.size(), structure.size()));
  // structure is empty after the move, so the notes that state its size have to be made before.
  test_.structure = std::move(structure);
  // The host's files have no place for trace lines: they are kept as universal-file text.
  if (!traceLines.empty()) {
    std::string text;
    for (const UffTraceLine& traceLine : traceLines) text += uffTraceLineText(traceLine);
    // The node numbers in this text are the new ones, which the exporter later checks against the
    // node count of the structure.
    test_.files.emplace_back("lines.uff", text);
  }
}

// A comment line of the test description: one line, short enough for the description's
// reader, and not cut inside a UTF-8 character.
std::string commentLine(std::string text) {
  constexpr size_t longest = 180;
  // Control characters such as line breaks become blanks, since a break would end the comment and
  // turn its rest into a line of its own.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  if (text.size() > longest) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to the start of
    // one. If a two-byte character lies at 179 and 180, the cut goes to 179 and drops it whole.
    // With the dots a line has at most 184 bytes.
    size_t cut = longest;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut) + " ...";
  }
  return text;
}

ImportedTest Importer::build() {
  collectRecords();
  // Set before either path runs, because describeUnits reads it.
  test_.description.responseKind = responseKind();
  if (records_.front().function->functionType == 4)
    buildFrfs();
  else
    buildTimeSeries();
  // Done once at the end, so that comments from every step, with their file names and unit labels,
  // get the same treatment.
  for (std::string& comment : test_.description.comments) comment = commentLine(comment);
  return test_;
}

// ---------------------------------------------------------------------------------------
// Writing.

}  // namespace

// Drops the directories and the last extension only: data/plate.a.uff gives plate.a.
std::string defaultTestName(const std::string& file) {
  return fs::path(file).stem().string();
}

UffImportResult importUff(const UffImportOptions& options, std::FILE* log, std::string& error) {
  try {
    // A copy, so that the default name can be filled in while the caller's options stay as they
    // were.
    UffImportOptions checked = options;
    // Needs at least one entry in files when no name is given.
    if (checked.name.empty()) checked.name = defaultTestName(checked.files.front());
    // Checked before any file is read, and for a default name too, since the name becomes part of
    // the file names of the test.
    if (checked.name.empty() || !isSafeFileNamePart(checked.name) ||
        checked.name.find('#') != std::string::npos)
      refuseArguments("\"" + checked.name +
                      "\" cannot name the test's files: give --name without /, \\, .. or #");
    std::vector<Source> sources;
    for (const std::string& file : checked.files) {
      Source source;
      source.path = file;
      std::string problem;
      if (!readUffFile(file, source.uff, problem)) refuse(problem);
      // Logged at once, so the notes on reading appear even when a later step refuses the import.
      for (const std::string& note : source.uff.notes)
        std::fprintf(log, "zor import: %s\n", note.c_str());
      sources.push_back(std::move(source));
    }
    // Built only when all sources are in the vector: a later push_back could move them and leave
    // the records' pointers dangling.
    ImportedTest test = Importer(checked, sources).build();
    test.description.name = checked.name;
    // Reports failure through its result and error rather than by throwing. The notes of the test
    // are logged only after it has succeeded.
    if (!placeTestFiles(test, fs::path(checked.outdir), checked.replace, test.notes, error))
      return UffImportResult::refused;
    for (const std::string& note : test.notes) std::fprintf(log, "zor import: %s\n", note.c_str());
    error.clear();
    return UffImportResult::written;
  } catch (const Refusal& refusal) {
    // The deepest check that failed has already worded its message, so it is passed on unchanged
    // together with its status.
    error = refusal.text;
    return refusal.result;
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return UffImportResult::refused;
  }
}

}  // namespace zor

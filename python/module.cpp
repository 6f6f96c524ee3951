// The extension zor._zor: conversions between Python and the engine. The package zor
// (python/zor/__init__.py) wraps these in the documented functions and the Result class.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <complex>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exchange/frf_arrays.h"
#include "exchange/series_arrays.h"
#include "exchange/uff.h"
#include "exchange/uff_export.h"
#include "platform/format.h"
#include "platform/memory_profile.h"
#include "python/module_analysis.h"
#include "simulation/simulate.h"

namespace py = pybind11;
using zor::EngineError;

namespace {

// A vector handed to NumPy without copying: the array owns it from then on.
template <typename T>
py::array_t<T> toArray(std::vector<T>&& values, std::vector<py::ssize_t> shape) {
  // The vector moves to the heap so that its buffer outlives this call. The capsule deletes it
  // when the last array or view that refers to it is gone.
  auto* owned = new std::vector<T>(std::move(values));
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  // Passing a base object is what makes pybind11 wrap the buffer instead of copying it. No strides
  // are given, so values are taken in row-major order (last axis fastest), and the product of
  // shape must equal the vector's length, which is not checked here.
  return py::array_t<T>(shape, owned->data(), owner);
}

// The one-axis form: the array is as long as the vector, and an empty vector gives shape (0).
template <typename T>
py::array_t<T> toArray(std::vector<T>&& values) {
  const auto size = static_cast<py::ssize_t>(values.size());
  return toArray(std::move(values), {size});
}

// Calls a Python progress callback from the engine's thread with the interpreter's lock, and
// looks for signals there (Ctrl+C). An exception the callback raises, or KeyboardInterrupt,
// stops the run at the engine's next step; it is kept and raised once the run ends.
class Progress {
 public:
  // The callback may be None; the run is then still stopped by signals, just not reported to
  // Python.
  explicit Progress(py::object callback) : callback_(std::move(callback)) {}

  std::function<bool(const std::string&)> function() {
    // The function captures this, so the Progress object must stay in place and outlive every run
    // that holds the function.
    return [this](const std::string& text) {
      // The engine runs with the interpreter's lock released, so the lock is taken before anything
      // of Python is touched, the stored exception included.
      py::gil_scoped_acquire gil;
      // Once an exception is kept, later calls only repeat the request to stop. The callback is
      // not entered again and the first exception is not overwritten.
      if (failure_) return false;
      try {
        // What the callback returns is ignored; only raising an exception stops the run.
        if (!callback_.is_none()) callback_(py::str(text));
        // A nonzero result means a signal handler raised, and error_already_set picks up that
        // pending Python exception. Python runs its handlers only in the main thread, so from
        // another thread this finds nothing.
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      } catch (py::error_already_set& error) {
        // The exception must not unwind through the engine, so it is stored here and the engine
        // sees only false.
        failure_ = std::make_unique<py::error_already_set>(std::move(error));
        return false;
      }
      return true;
    };
  }
  // Must be called with the interpreter's lock held, after the run has ended. It does nothing when
  // no exception was kept.
  void raiseIfFailed() {
    if (failure_) throw std::move(*failure_);
  }

 private:
  py::object callback_;
  std::unique_ptr<py::error_already_set> failure_;
};

// Turns the options dictionary into the engine's run. For nearly every key, a missing entry and
// None both leave the default of ModuleRun. The result holds a function bound to progress, so
// progress must live at least as long as the run.
zor::ModuleRun moduleRun(const py::dict& options, Progress& progress) {
  zor::ModuleRun run;
  if (options.contains("way") && !options["way"].is_none())
    run.choices.omaWay = options["way"].cast<int>();
  if (options.contains("band") && !options["band"].is_none()) {
    const auto band = options["band"].cast<std::pair<double, double>>();
    // The comparisons are written negated so that NaN is refused too: NaN >= 0 is false, hence its
    // negation is true. (0, 100) passes, while (5, 5) and (-1, 10) raise ValueError.
    if (!(band.first >= 0) || !(band.second > band.first))
      throw py::value_error("band must be (low, high) in Hz with 0 <= low < high");
    run.choices.band = band;
  }
  if (options.contains("optimize_only"))
    run.choices.optimizeOnly = options["optimize_only"].cast<bool>();
  // Settings keep the dictionary's order, and their values become doubles, so an integer 3 arrives
  // as 3.0.
  if (options.contains("settings") && !options["settings"].is_none())
    for (const auto& [key, value] : options["settings"].cast<py::dict>())
      run.settings.emplace_back(key.cast<std::string>(), value.cast<double>());
  if (options.contains("profile") && !options["profile"].is_none())
    run.profilePath = options["profile"].cast<std::string>();
  if (options.contains("threads") && !options["threads"].is_none())
    run.threads = options["threads"].cast<int>();
  if (options.contains("same_position") && !options["same_position"].is_none()) {
    std::vector<std::pair<std::string, int>> list;
    // Keys go through str(), so a point given as the integer 7 is taken as "7". The values must
    // convert to int.
    for (const auto& [key, value] : options["same_position"].cast<py::dict>())
      list.emplace_back(py::str(key).cast<std::string>(), value.cast<int>());
    run.samePosition = list;
  }
  run.progress = progress.function();
  return run;
}

// Consumes the result: its numeric vectors are moved into NumPy arrays without copying, so r must
// not be used for them afterwards. Creating the arrays needs the interpreter's lock.
py::dict resultDict(zor::ModuleResult&& r) {
  // Counted before frequency is moved away below, because the shapes of several later arrays
  // depend on it.
  const auto modes = static_cast<py::ssize_t>(r.frequency.size());
  py::dict d;
  d["way"] = r.way;
  d["frequency"] = toArray(std::move(r.frequency));
  d["damping"] = toArray(std::move(r.damping));
  // The flat vector is read as [mode, output, input] with the input running fastest. With 2 modes,
  // 3 outputs and 1 input it must hold 6 values.
  d["shapes"] = toArray(std::move(r.shapes), {modes, r.outputs, r.inputs});
  d["participation"] = toArray(std::move(r.participation), {modes, r.inputs});
  d["fit_error_f"] = r.fitErrorF;
  d["fit_error_t"] = r.fitErrorT;
  d["points"] = r.pointNames;
  d["point_error_f"] = toArray(std::move(r.pointErrorF));
  d["point_error_t"] = toArray(std::move(r.pointErrorT));
  py::dict poles;
  poles["row"] = toArray(std::move(r.poleRow));
  poles["frequency"] = toArray(std::move(r.poleFrequency));
  poles["damping"] = toArray(std::move(r.poleDamping));
  // The flags arrive as plain elements, since toArray needs a contiguous buffer that
  // std::vector<bool> does not offer. astype then makes a copy with NumPy's bool type, so the
  // array can be used as a mask.
  poles["candidate"] = toArray(std::move(r.poleCandidate)).attr("astype")("bool");
  d["stabilization"] = poles;
  py::dict quality;
  quality["sigma_frequency"] = toArray(std::move(r.sigmaFrequency));
  quality["sigma_damping"] = toArray(std::move(r.sigmaDamping));
  quality["mpc"] = toArray(std::move(r.mpc));
  quality["mpd"] = toArray(std::move(r.mpd));
  quality["row_spread"] = toArray(std::move(r.rowSpread));
  quality["row_spread_damping"] = toArray(std::move(r.rowSpreadDamping));
  quality["rows_holding"] = toArray(std::move(r.rowsHolding));
  quality["energy_share"] = toArray(std::move(r.energyShare));
  py::dict margins;
  margins["energy"] = toArray(std::move(r.marginEnergy));
  margins["noise"] = toArray(std::move(r.marginNoise));
  margins["residual"] = toArray(std::move(r.marginResidual));
  margins["peak_share"] = toArray(std::move(r.marginPeakShare));
  margins["damping"] = toArray(std::move(r.marginDamping));
  margins["pwmac"] = toArray(std::move(r.marginPwmac));
  margins["shared_pole"] = toArray(std::move(r.marginSharedPole));
  quality["margins"] = margins;
  d["quality"] = quality;
  // The number of matrices follows from the length: 18 values for 3 modes are 18 / 9 = 2 matrices,
  // shaped [2, 3, 3]. Without modes the division is skipped and the shape is [0, 0, 0]. The size
  // is read before the next line moves the vector.
  const auto macs = static_cast<py::ssize_t>(modes == 0 ? 0 : r.autoMac.size() / (modes * modes));
  d["auto_mac"] = toArray(std::move(r.autoMac), {macs, modes, modes});
  d["residual_variance"] = r.residualVariance;
  d["warnings"] = r.warnings;
  d["test_file"] = r.testFile;
  return d;
}

// Releases the interpreter's lock for just this call, so other Python threads run meanwhile and
// the progress function can take it. The lock is back by the time the result or an exception
// reaches the caller.
zor::ModuleResult analyzeReleased(const std::string& testFile, const zor::ModuleRun& run) {
  py::gil_scoped_release released;
  return zor::analyzeTestFile(testFile, run);
}

// analyze(test_file, options): the test on disk as `zor analyze` runs it.
py::dict analyze(const std::string& testFile, const py::dict& options) {
  // Created before the run that points to it and in the same scope, so it outlives the analysis. A
  // missing "progress" entry counts as None.
  Progress progress(options.contains("progress") ? py::object(options["progress"]) : py::none());
  const zor::ModuleRun run = moduleRun(options, progress);
  zor::ModuleResult result;
  try {
    result = analyzeReleased(testFile, run);
  } catch (const std::exception&) {
    progress.raiseIfFailed();  // what stopped the run goes first
    throw;
  }
  // Covers a run that returned normally although the callback had failed; without this the kept
  // exception would be lost and a result returned instead.
  progress.raiseIfFailed();
  return resultDict(std::move(result));
}

// An FRF array's values read where they lie, whatever the strides, for complex128 and
// complex64 arrays.
std::function<std::complex<double>(int, int, int)> frfValues(const py::array& frf) {
  // The view holds only a pointer and the strides, not a reference to the array, so the caller
  // must keep frf alive while the function is in use. Reading through it touches no Python object,
  // which lets the engine call it without the interpreter's lock.
  if (py::isinstance<py::array_t<std::complex<double>>>(frf)) {
    auto view = std::make_shared<py::detail::unchecked_reference<std::complex<double>, 3>>(
        py::array_t<std::complex<double>>(frf).unchecked<3>());
    return [view](int o, int i, int k) { return (*view)(o, i, k); };
  }
  // Reached for complex64 only, because frfArrays refuses other types first. Each value is widened
  // to double when it is read, so the array is not converted as a whole.
  auto view = std::make_shared<py::detail::unchecked_reference<std::complex<float>, 3>>(
      py::array_t<std::complex<float>>(frf).unchecked<3>());
  return [view](int o, int i, int k) { return std::complex<double>((*view)(o, i, k)); };
}

// The FRF arrays checked as the module's frf and frequencies.
zor::FrfArrays frfArrays(const py::array& frf, const py::array& frequencies,
                         const std::vector<int>& references, int responseKind,
                         const std::string& name, std::vector<double>& lines) {
  // This compares the identity of the dtype objects, so a byte-swapped complex type is refused as
  // well. frfValues relies on that: a type needing conversion would give a temporary array that is
  // gone before its view is used.
  const bool complex128 = frf.dtype().is(py::dtype::of<std::complex<double>>());
  const bool complex64 = frf.dtype().is(py::dtype::of<std::complex<float>>());
  if (!complex128 && !complex64)
    throw py::type_error("frf must be a complex array (complex128 or complex64), not " +
                         py::str(frf.dtype()).cast<std::string>());
  // The number of axes is settled first because the checks and sizes below ask for shape(2), which
  // a smaller array does not have.
  if (frf.ndim() != 3)
    throw py::value_error("frf must have three axes [outputs, inputs, lines], not " +
                          std::to_string(frf.ndim()));
  // The axis count is tested before shape(0), which a zero-dimensional array lacks. For frf of
  // shape [4, 2, 100], frequencies must have shape [100].
  if (frequencies.ndim() != 1 || frequencies.shape(0) != frf.shape(2))
    throw py::value_error("frequencies must be one value per line of frf: " +
                          std::to_string(frf.shape(2)) + " lines");
  const auto hz = py::array_t<double, py::array::forcecast>(frequencies).unchecked<1>();
  lines.resize(static_cast<size_t>(hz.shape(0)));
  for (py::ssize_t k = 0; k < hz.shape(0); ++k) lines[static_cast<size_t>(k)] = hz(k);
  // The grid is left unset here: both callers fill it from lines with gridOfFrequencies before
  // they pass data on. The value function reads frf's own memory, so data is usable only while frf
  // lives.
  zor::FrfArrays data;
  data.outputs = static_cast<int>(frf.shape(0));
  data.inputs = static_cast<int>(frf.shape(1));
  data.references = references;
  data.responseKind = responseKind;
  data.name = name;
  data.what = "frf";
  data.value = frfValues(frf);
  return data;
}

// build_frf_test(frf, frequencies, references, response_kind, name, folder): the test's
// files from the arrays, placed in folder; returns its description's path and the notes.
py::tuple buildFrfTest(const py::array& frf, const py::array& frequencies,
                       const std::vector<int>& references, int responseKind,
                       const std::string& name, const std::string& folder) {
  std::vector<double> lines;
  zor::FrfArrays data = frfArrays(frf, frequencies, references, responseKind, name, lines);
  std::string error;
  std::string testFile;
  zor::ArrayTest test;
  {
    // Everything in this block works on C++ values and raw array memory, so the lock can be
    // released. When an exception leaves the block, the lock is taken again before pybind11
    // translates it.
    py::gil_scoped_release released;
    // The order matters: the grid must be in data before frfArraysTest receives it. The || stops
    // at the first failure, so error carries the message of the step that failed.
    if (!zor::gridOfFrequencies(lines, "frequencies", data.grid, error) ||
        !zor::frfArraysTest(data, test, error))
      throw EngineError(error);
    testFile = zor::placeArrayTest(test, folder);
  }
  return py::make_tuple(testFile, test.notes);
}

// identify_frfs(frf, frequencies, references, response_kind, folder, options): the arrays
// analysed where they lie, the result files in folder; returns the result and the notes.
py::tuple identifyFrfs(const py::array& frf, const py::array& frequencies,
                       const std::vector<int>& references, int responseKind,
                       const std::string& folder, const py::dict& options) {
  std::vector<double> lines;
  // This entry point takes no test name, so the fixed name "arrays" is used.
  zor::FrfArrays data = frfArrays(frf, frequencies, references, responseKind, "arrays", lines);
  Progress progress(options.contains("progress") ? py::object(options["progress"]) : py::none());
  const zor::ModuleRun run = moduleRun(options, progress);
  std::vector<std::string> notes;
  zor::ModuleResult result;
  try {
    // The release sits inside the try block on purpose: unwinding destroys it before the handler
    // runs, so raiseIfFailed and the rethrow have the interpreter's lock again.
    py::gil_scoped_release released;
    std::string error;
    if (!zor::gridOfFrequencies(lines, "frequencies", data.grid, error)) throw EngineError(error);
    result = zor::analyzeFrfArrays(data, folder, run, notes);
  } catch (const std::exception&) {
    progress.raiseIfFailed();  // what stopped the run goes first
    throw;
  }
  // As in analyze, a kept exception wins over a result that was still produced.
  progress.raiseIfFailed();
  return py::make_tuple(resultDict(std::move(result)), notes);
}

// build_series_test(series, points, references, sample_rate, response_kind, name, folder):
// the OMA test's files from one real array [series, samples] per group, placed in folder.
py::tuple buildSeriesTest(const std::vector<py::array>& series,
                          const std::vector<std::vector<int>>& points,
                          const std::vector<int>& references, double sampleRate, int responseKind,
                          const std::string& name, const std::string& folder) {
  // Checked first because the loop below indexes both lists with the same g.
  if (series.size() != points.size())
    throw py::value_error("groups must give the points of every group's series");
  zor::SeriesArrays data;
  data.sampleRate = sampleRate;
  data.references = references;
  data.responseKind = responseKind;
  data.name = name;
  std::vector<py::array_t<double>> kept;  // the arrays the views read, alive until the end
  for (size_t g = 0; g < series.size(); ++g) {
    const py::array& array = series[g];
    // Accepts floating, signed and unsigned integer arrays of whatever width. Boolean and complex
    // arrays are refused; converting complex values to double would drop their imaginary parts.
    if (array.dtype().kind() != 'f' && array.dtype().kind() != 'i' && array.dtype().kind() != 'u')
      throw py::type_error("series must be real numbers, not " +
                           py::str(array.dtype()).cast<std::string>());
    if (array.ndim() != 2)
      throw py::value_error("every group's series must have two axes [series, samples], not " +
                            std::to_string(array.ndim()));
    // Each row of the array belongs to one entry of points[g]: a [3, 5000] array needs three
    // points. The message counts groups from 1.
    if (array.shape(0) != static_cast<py::ssize_t>(points[g].size()))
      throw py::value_error("group " + std::to_string(g + 1) + ": " +
                            std::to_string(array.shape(0)) + " series but " +
                            std::to_string(points[g].size()) + " points");
    // Doubles are read where they lie; other types are converted once.
    kept.push_back(py::array_t<double>::ensure(array));
    // The view points into the NumPy buffer, not into the vector's element. Growing kept moves
    // only the handles, so the views of earlier groups stay valid.
    auto view =
        std::make_shared<py::detail::unchecked_reference<double, 2>>(kept.back().unchecked<2>());
    zor::SeriesGroup group;
    group.points = points[g];
    group.samples = static_cast<int>(array.shape(1));
    // s selects the series (row) and n the sample (column). The lambda shares ownership of the
    // view, but the data behind it lives through kept.
    group.value = [view](int s, int n) { return (*view)(s, n); };
    data.groups.push_back(std::move(group));
  }
  std::string error, testFile;
  zor::ArrayTest test;
  {
    // Must end before kept goes out of scope: the groups' functions read the arrays here without
    // the interpreter's lock, and dropping the arrays afterwards needs it.
    py::gil_scoped_release released;
    if (!zor::seriesArraysTest(data, test, error)) throw EngineError(error);
    testFile = zor::placeArrayTest(test, folder);
  }
  return py::make_tuple(testFile, test.notes);
}

// read_test(test_file, way, same_position): the test's data as the engine loads them.
py::dict readTest(const std::string& testFile, std::optional<int> way,
                  std::optional<std::map<std::string, int>> samePosition) {
  std::optional<std::vector<std::pair<std::string, int>>> list;
  // The list comes out sorted by name, as std::map iterates, whereas moduleRun keeps the
  // dictionary's order. None leaves the optional empty, while an empty dictionary gives a list
  // with no entries.
  if (samePosition) list.emplace(samePosition->begin(), samePosition->end());
  zor::TestData data;
  {
    py::gil_scoped_release released;
    data = zor::readTestFile(testFile, way, list);
  }
  std::vector<double> frequencies(static_cast<size_t>(data.lines));
  // The lines start at 0 Hz and are evenly spaced: with a step of 0.5 and 4 lines they are 0, 0.5,
  // 1 and 1.5.
  for (int k = 0; k < data.lines; ++k) frequencies[static_cast<size_t>(k)] = k * data.frequencyStep;
  py::dict d;
  d["name"] = data.name;
  d["way"] = data.way;
  d["response_kind"] = data.responseKind;
  d["references"] = data.references;
  d["points"] = data.pointNames;
  d["frequencies"] = toArray(std::move(frequencies));
  // The key depends on the way: a test whose way is "oma" has "half_spectra" and no "frf", and
  // other tests have it the other way round.
  d[data.way == "oma" ? "half_spectra" : "frf"] =
      toArray(std::move(data.values), {data.outputs, data.inputs, data.lines});
  return d;
}

// Gives the numeric data type next to its name, so Python code can compare the code and still show
// readable text. readUff uses it for all four axes of a function.
py::dict axisDict(const zor::UffAxis& axis) {
  py::dict d;
  d["data_type"] = axis.dataType;
  d["data_type_name"] = zor::uffDataTypeName(axis.dataType);
  d["length_exponent"] = axis.lengthExponent;
  d["force_exponent"] = axis.forceExponent;
  d["temperature_exponent"] = axis.temperatureExponent;
  d["label"] = axis.label;
  d["units"] = axis.unitsLabel;
  return d;
}

py::tuple dofTuple(const zor::UffDof& dof) { return py::make_tuple(dof.node, dof.direction); }

// read_uff(path): every dataset the reader knows, as dictionaries and arrays.
py::dict readUff(const std::string& path) {
  zor::UffFile file;
  std::string error;
  // Declared outside the block so that the outcome is examined only once the interpreter's lock is
  // held again.
  bool read = false;
  {
    py::gil_scoped_release released;
    read = zor::readUffFile(path, file, error);
  }
  if (!read) throw EngineError(error);
  py::list functions;
  // Not const, because the values of a real function are moved out of f below.
  for (zor::UffFunction& f : file.functions) {
    py::dict d;
    d["line"] = f.line;
    d["binary"] = f.binary;
    d["id_lines"] = std::vector<std::string>(f.idLines.begin(), f.idLines.end());
    d["function_type"] = f.functionType;
    d["function_type_name"] = zor::uffFunctionTypeName(f.functionType);
    d["function_id"] = f.functionId;
    d["version"] = f.version;
    d["load_case"] = f.loadCase;
    d["response"] = dofTuple(f.response);
    d["response_text"] = zor::dofText(f.response);
    d["reference"] = dofTuple(f.reference);
    d["reference_text"] = zor::dofText(f.reference);
    d["response_entity"] = f.responseEntity;
    d["reference_entity"] = f.referenceEntity;
    d["ordinate_type"] = f.ordinateType;
    d["abscissa_axis"] = axisDict(f.abscissa);
    d["ordinate_axis"] = axisDict(f.ordinate);
    d["denominator_axis"] = axisDict(f.denominator);
    d["z_axis"] = axisDict(f.zAxis);
    d["z_value"] = f.zValue;
    const auto count = static_cast<size_t>(f.pointCount);
    std::vector<double> x(count);
    // Evenly spaced functions store only a start and a step, so their abscissa is worked out: from
    // 10 with step 0.5, point 3 is 10 + 3 * 0.5 = 11.5. Multiplying avoids the rounding that
    // repeated adding would pile up. Uneven functions copy their stored values.
    for (size_t k = 0; k < count; ++k)
      x[k] = f.evenSpacing ? f.abscissaMinimum + static_cast<double>(k) * f.abscissaIncrement
                           : f.abscissaValues[k];
    d["even_spacing"] = f.evenSpacing;
    d["abscissa"] = toArray(std::move(x));
    // Complex values are assembled one by one through value(k), as the array needs std::complex
    // elements. Real values are handed over without a copy, which leaves f.values empty; nothing
    // reads it after that.
    if (f.isComplex()) {
      std::vector<std::complex<double>> values(count);
      for (size_t k = 0; k < count; ++k) values[k] = f.value(k);
      d["values"] = toArray(std::move(values));
    } else {
      d["values"] = toArray(std::move(f.values));
    }
    functions.append(d);
  }
  py::list nodes;
  for (const zor::UffNode& n : file.nodes) {
    py::dict d;
    d["label"] = n.label;
    d["definition_system"] = n.definitionSystem;
    d["displacement_system"] = n.displacementSystem;
    d["color"] = n.color;
    d["coordinates"] = py::make_tuple(n.coordinates[0], n.coordinates[1], n.coordinates[2]);
    nodes.append(d);
  }
  py::list traceLines;
  for (const zor::UffTraceLine& t : file.traceLines) {
    py::dict d;
    d["number"] = t.number;
    d["color"] = t.color;
    d["id"] = t.id;
    d["nodes"] = t.nodes;
    traceLines.append(d);
  }
  py::list dataAtNodes;
  for (const zor::UffDataAtNodes& a : file.dataAtNodes) {
    py::dict d;
    d["id_lines"] = std::vector<std::string>(a.idLines.begin(), a.idLines.end());
    d["model_type"] = a.modelType;
    d["analysis_type"] = a.analysisType;
    d["data_characteristic"] = a.dataCharacteristic;
    d["specific_data_type"] = a.specificDataType;
    d["data_type"] = a.dataType;
    d["integers"] = a.integers;
    d["reals"] = a.reals;
    d["nodes"] = a.nodes;
    const auto nodeCount = static_cast<py::ssize_t>(a.nodes.size());
    const py::ssize_t perNode = a.valuesPerNode;
    if (a.isComplex()) {
      std::vector<std::complex<double>> values;
      // Node by node, with the values of one node next to each other, which is the row-major order
      // that the shape [nodes, values per node] expects.
      for (size_t n = 0; n < a.nodes.size(); ++n)
        for (int k = 0; k < a.valuesPerNode; ++k)
          values.push_back(a.value(n, static_cast<size_t>(k)));
      d["values"] = toArray(std::move(values), {nodeCount, perNode});
    } else {
      // Copied because a is const in this loop, and toArray takes over the vector it is given.
      std::vector<double> values = a.values;
      d["values"] = toArray(std::move(values), {nodeCount, perNode});
    }
    dataAtNodes.append(d);
  }
  py::list units;
  for (const zor::UffUnits& u : file.units) {
    py::dict d;
    d["code"] = u.code;
    d["description"] = u.description;
    d["temperature_mode"] = u.temperatureMode;
    d["length_factor"] = u.lengthFactor;
    d["force_factor"] = u.forceFactor;
    d["temperature_factor"] = u.temperatureFactor;
    d["temperature_offset"] = u.temperatureOffset;
    units.append(d);
  }
  py::list skipped;
  // Datasets that were not read are still reported, each as a tuple (identifier, line), so a
  // caller can tell that the file held more.
  for (const zor::UffSkipped& s : file.skipped)
    skipped.append(py::make_tuple(s.identifier, s.line));
  py::dict result;
  result["functions"] = functions;
  result["nodes"] = nodes;
  result["trace_lines"] = traceLines;
  result["data_at_nodes"] = dataAtNodes;
  result["units"] = units;
  result["skipped"] = skipped;
  result["notes"] = file.notes;
  return result;
}

// write_uff_text(datasets): datasets 15, 82 and 55 of the dictionaries read_uff gives.
std::string writeUffText(const py::dict& datasets) {
  // The text is built in a fixed order, nodes, then trace lines, then data at nodes, whatever the
  // order of the dictionary. Missing keys add nothing, and other keys that read_uff returns, such
  // as "functions" and "units", are ignored.
  std::string text;
  if (datasets.contains("nodes")) {
    std::vector<zor::UffNode> nodes;
    for (const auto& item : datasets["nodes"]) {
      const py::dict d = item.cast<py::dict>();
      zor::UffNode node;
      // "label" and "coordinates" are required, and a missing one raises KeyError. The optional
      // entries keep the defaults of UffNode.
      node.label = d["label"].cast<int>();
      if (d.contains("definition_system"))
        node.definitionSystem = d["definition_system"].cast<int>();
      if (d.contains("displacement_system"))
        node.displacementSystem = d["displacement_system"].cast<int>();
      if (d.contains("color")) node.color = d["color"].cast<int>();
      const auto xyz = d["coordinates"].cast<std::vector<double>>();
      if (xyz.size() != 3) throw py::value_error("a node's coordinates are three numbers");
      node.coordinates = {xyz[0], xyz[1], xyz[2]};
      nodes.push_back(node);
    }
    // All nodes go into one call, unlike the trace lines and data at nodes, which are turned into
    // text item by item. An empty list writes nothing.
    if (!nodes.empty()) text += zor::uffNodesText(nodes);
  }
  if (datasets.contains("trace_lines"))
    for (const auto& item : datasets["trace_lines"]) {
      const py::dict d = item.cast<py::dict>();
      zor::UffTraceLine line;
      line.number = d["number"].cast<int>();
      if (d.contains("color")) line.color = d["color"].cast<int>();
      if (d.contains("id")) line.id = d["id"].cast<std::string>();
      line.nodes = d["nodes"].cast<std::vector<int>>();
      text += zor::uffTraceLineText(line);
    }
  if (datasets.contains("data_at_nodes"))
    for (const auto& item : datasets["data_at_nodes"]) {
      const py::dict d = item.cast<py::dict>();
      zor::UffDataAtNodes data;
      if (d.contains("id_lines")) {
        const auto lines = d["id_lines"].cast<std::vector<std::string>>();
        // At most five lines are taken: of seven given, the last two are dropped without an error.
        // With fewer than five, the remaining ones keep their defaults.
        for (size_t k = 0; k < std::min<size_t>(lines.size(), 5); ++k) data.idLines[k] = lines[k];
      }
      if (d.contains("model_type")) data.modelType = d["model_type"].cast<int>();
      if (d.contains("analysis_type")) data.analysisType = d["analysis_type"].cast<int>();
      if (d.contains("data_characteristic"))
        data.dataCharacteristic = d["data_characteristic"].cast<int>();
      if (d.contains("specific_data_type"))
        data.specificDataType = d["specific_data_type"].cast<int>();
      if (d.contains("integers")) data.integers = d["integers"].cast<std::vector<int>>();
      if (d.contains("reals")) data.reals = d["reals"].cast<std::vector<double>>();
      data.nodes = d["nodes"].cast<std::vector<int>>();
      const py::array values = d["values"].cast<py::array>();
      // The first axis must match "nodes" one to one: for 3 nodes, shape [3, 6] passes and [6, 3]
      // does not. The axis count is tested first so that shape(0) exists.
      if (values.ndim() != 2 || values.shape(0) != static_cast<py::ssize_t>(data.nodes.size()))
        throw py::value_error("data at nodes: values must be [nodes, values per node]");
      data.valuesPerNode = static_cast<int>(values.shape(1));
      const bool complexValues = values.dtype().kind() == 'c';
      // The type is derived from the array itself, so a "data_type" entry in the dictionary has no
      // effect.
      data.dataType = complexValues ? 5 : 2;
      if (complexValues) {
        const auto v =
            py::array_t<std::complex<double>, py::array::forcecast>(values).unchecked<2>();
        for (py::ssize_t n = 0; n < v.shape(0); ++n)
          for (py::ssize_t k = 0; k < v.shape(1); ++k) {
            // Real and imaginary parts are stored in turn, while valuesPerNode counts complex
            // values. A [3, 6] complex array therefore adds 36 doubles, and the single value 1+2j
            // adds 1 and then 2.
            data.values.push_back(v(n, k).real());
            data.values.push_back(v(n, k).imag());
          }
      } else {
        const auto v = py::array_t<double, py::array::forcecast>(values).unchecked<2>();
        for (py::ssize_t n = 0; n < v.shape(0); ++n)
          for (py::ssize_t k = 0; k < v.shape(1); ++k) data.values.push_back(v(n, k));
      }
      text += zor::uffDataAtNodesText(data);
    }
  return text;
}

// export_uff(test_file, path, settings): the modes of the test's summary as `zor export uff`
// writes them; the engine's messages become the error.
void exportUffFile(const std::string& testFile, const std::string& path,
                   const std::map<std::string, double>& settings) {
  // The map hands the settings over sorted by key.
  std::vector<std::pair<std::string, double>> list(settings.begin(), settings.end());
  zor::checkSettings(list);
  zor::MemoryProfile profile;
  // The profile holds text, so each number is written with 17 significant digits, enough to read
  // back the same double: 0.1 becomes 0.10000000000000001.
  for (const auto& [key, value] : list)
    profile.writeText("settings", key, zor::formatText("%.17g", value));
  char* text = nullptr;
  size_t size = 0;
  // A stream that writes into memory, so that what the export prints can be turned into a Python
  // exception instead of going to a terminal.
  std::FILE* log = open_memstream(&text, &size);
  if (log == nullptr) throw std::bad_alloc();
  int status = 0;
  {
    py::gil_scoped_release released;
    status = zor::exportUff(testFile, path, profile, log);
  }
  // Closing comes before reading: text and size are only sure to be up to date once the stream has
  // been flushed or closed.
  std::fclose(log);
  std::string messages(text != nullptr ? text : "", size);
  // The buffer of open_memstream belongs to the caller and comes from malloc, so it is released
  // with free once the messages have been copied.
  std::free(text);
  while (!messages.empty() && messages.back() == '\n') messages.pop_back();
  // Status 2 becomes ValueError and every other nonzero status EngineError, with a general message
  // if nothing was printed. On status 0 the messages are dropped.
  if (status == 2) throw py::value_error(messages);
  if (status != 0) throw EngineError(messages.empty() ? "the export failed" : messages);
}

// simulate(structure, outdir, options): a simulated test; returns its description's path.
std::string simulate(const std::string& structure, const std::string& outdir, const py::dict& o) {
  zor::SimulationOptions options;
  if (structure == "beam")
    options.structure = zor::SimulatedStructure::beam;
  else if (structure == "plate")
    options.structure = zor::SimulatedStructure::plate;
  else if (structure == "cantilever")
    options.structure = zor::SimulatedStructure::cantilever;
  else if (structure == "freeplate")
    options.structure = zor::SimulatedStructure::freeplate;
  else
    throw py::value_error("structure must be beam, plate, cantilever or freeplate, not \"" +
                          structure + "\"");
  // A missing key and None mean the same: the default of SimulationOptions stays. This lets a
  // caller pass all its arguments on, including the ones not set.
  auto given = [&](const char* key) { return o.contains(key) && !o[key].is_none(); };
  if (given("points")) options.points = o["points"].cast<int>();
  if (given("inputs")) options.inputs = o["inputs"].cast<int>();
  if (given("lines")) options.lines = o["lines"].cast<int>();
  if (given("max_frequency")) options.maxFrequency = o["max_frequency"].cast<double>();
  if (given("damping")) options.damping = o["damping"].cast<double>();
  if (given("damping_spread")) options.dampingSpread = o["damping_spread"].cast<double>();
  if (given("noise")) options.noise = o["noise"].cast<double>();
  if (given("seed")) options.seed = o["seed"].cast<std::uint64_t>();
  if (given("response_kind")) options.responseKind = o["response_kind"].cast<int>();
  if (given("oma")) options.oma = o["oma"].cast<bool>();
  // The option is inverted here: band_modes_only = True sets modesAboveBand to false.
  if (given("band_modes_only")) options.modesAboveBand = !o["band_modes_only"].cast<bool>();
  if (given("groups")) options.groups = o["groups"].cast<int>();
  if (given("blocks")) options.blocks = o["blocks"].cast<int>();
  zor::SimulationPlan plan;
  std::string error;
  // Planning first reports unusable options as ValueError before the simulation starts. It also
  // yields the name needed for the returned path.
  if (!zor::planSimulation(options, plan, error)) throw py::value_error(error);
  zor::SimulationResult result;
  {
    py::gil_scoped_release released;
    result = zor::simulateTest(options, outdir, error);
  }
  // Arguments refused by the simulation itself are ValueError as well; any other outcome than
  // written is an EngineError.
  if (result == zor::SimulationResult::unusableArguments) throw py::value_error(error);
  if (result != zor::SimulationResult::written) throw EngineError(error);
  // simulateTest returns only an outcome, so the path is put together from the plan: outdir "out"
  // and a plan named "t1" give "out/t1.ini".
  return outdir + "/" + plan.name + ".ini";
}

}  // namespace

PYBIND11_MODULE(_zor, m) {
  m.doc() = "The engine of zor; use the package zor, which documents these.";
  m.attr("__version__") = ZOR_VERSION;
  // An EngineError leaving one of the functions below reaches Python as this class. It derives
  // from RuntimeError, so code that catches RuntimeError handles it too.
  py::register_exception<EngineError>(m, "EngineError", PyExc_RuntimeError);
  // The py::arg names are the keywords Python callers may use, so renaming one breaks them. None
  // has a default, so every argument must be passed.
  m.def("analyze", &analyze, py::arg("test_file"), py::arg("options"));
  m.def("build_frf_test", &buildFrfTest, py::arg("frf"), py::arg("frequencies"),
        py::arg("references"), py::arg("response_kind"), py::arg("name"), py::arg("folder"));
  m.def("identify_frfs", &identifyFrfs, py::arg("frf"), py::arg("frequencies"),
        py::arg("references"), py::arg("response_kind"), py::arg("folder"), py::arg("options"));
  m.def("build_series_test", &buildSeriesTest, py::arg("series"), py::arg("points"),
        py::arg("references"), py::arg("sample_rate"), py::arg("response_kind"), py::arg("name"),
        py::arg("folder"));
  // way and same_position must be passed too, but None is accepted and becomes an empty
  // std::optional.
  m.def("read_test", &readTest, py::arg("test_file"), py::arg("way"), py::arg("same_position"));
  m.def("read_uff", &readUff, py::arg("path"));
  // Python sees this function as uff_text; it returns the text and writes no file.
  m.def("uff_text", &writeUffText, py::arg("datasets"));
  m.def("export_uff", &exportUffFile, py::arg("test_file"), py::arg("path"), py::arg("settings"));
  m.def("simulate", &simulate, py::arg("structure"), py::arg("outdir"), py::arg("options"));
}

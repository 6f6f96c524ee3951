#pragma once
// What the Python module runs, in plain C++ (python/module.cpp only converts to and from
// Python): a test on disk analysed as `zor analyze` analyses it, a test made from arrays
// placed in a folder first, and the results in the layout the module hands out.

#include <atomic>
#include <complex>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "exchange/frf_arrays.h"
#include "session/analysis_run.h"

namespace zor {

// A run that could not give modes; what() is the engine's message.
class EngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ModuleRun {
  AnalysisChoices choices;
  // Settings over the table's defaults (or over the profile's values): key and value.
  std::vector<std::pair<std::string, double>> settings;
  std::string profilePath;  // a settings file whose section [settings] is read; empty: none
  std::optional<std::vector<std::pair<std::string, int>>> samePosition;
  int threads = 0;  // 0: one per core
  // Hears every progress text; false stops the run at the engine's next step (STOP).
  std::function<bool(const std::string&)> progress;
};

// The results in the module's layout: modes by ascending frequency; shapes [mode][output]
// [input] and participation [mode][input] flattened in that order (row-major).
struct ModuleResult {
  std::string way;  // "classical" or "oma"
  int outputs = 0, inputs = 0;
  std::vector<double> frequency, damping;
  std::vector<std::complex<double>> shapes, participation;
  double fitErrorF = 0, fitErrorT = 0;
  std::vector<std::string> pointNames;
  std::vector<double> pointErrorF, pointErrorT;
  // Every pole of the last stabilization diagram: its row, frequency, damping, and whether it
  // became a mode candidate.
  std::vector<int> poleRow;
  std::vector<double> poleFrequency, poleDamping;
  std::vector<unsigned char> poleCandidate;
  // The assessment of every mode (NaN where not known): standard deviations of frequency (Hz)
  // and damping, MPC, MPD (degrees), the rows' spread of frequency and damping, the rows
  // holding the mode, its energy share, and its margins against the screening's tests.
  std::vector<double> sigmaFrequency, sigmaDamping, mpc, mpd, rowSpread, rowSpreadDamping,
      energyShare, marginEnergy, marginNoise, marginResidual, marginPeakShare, marginDamping,
      marginPwmac, marginSharedPole;
  std::vector<int> rowsHolding;
  std::vector<double> autoMac;  // [input][mode][mode]
  double residualVariance = 0;
  std::vector<std::string> warnings;
  std::string testFile;  // the test description analysed
};

// Checks the settings' keys and limits against the table; throws std::invalid_argument naming
// the key.
void checkSettings(const std::vector<std::pair<std::string, double>>& settings);

// Analyses the test described at testFile. Throws EngineError with the engine's messages when
// no mode list results, std::invalid_argument for a description that cannot be read.
ModuleResult analyzeTestFile(const std::string& testFile, const ModuleRun& run);

// Analyses FRFs held in memory, checked and placed on the engine's lines as frfArraysTest
// places them (notes say how), without writing them: the results are those of the test
// frfArraysTest would write. The result files go into folder, which must exist. Throws
// EngineError.
ModuleResult analyzeFrfArrays(const FrfArrays& data, const std::string& folder,
                              const ModuleRun& run, std::vector<std::string>& notes);

// Places the test in folder (made when missing; an earlier test of its name is replaced)
// and returns its description's path; notes receive what was placed how. Throws EngineError.
std::string placeArrayTest(const ArrayTest& test, const std::string& folder);

// A test's data as the engine loads them for its way: the description's fields and, in the
// Classical way, the FRFs [output][input][line] (row-major), in the OMA way the half
// spectra of the grouped points.
struct TestData {
  std::string name, way;
  int outputs = 0, inputs = 0, responseKind = 2, lines = 0;
  double frequencyStep = 0;
  std::vector<int> references;
  std::vector<std::string> pointNames;
  std::vector<std::complex<double>> values;
};

// Opens the test and loads its data; throws EngineError with the engine's messages.
TestData readTestFile(const std::string& testFile, std::optional<int> omaWay,
                      const std::optional<std::vector<std::pair<std::string, int>>>& samePosition);

}  // namespace zor

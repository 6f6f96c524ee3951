#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "cli/analyze.h"
#include "core/test_description.h"
#include "exchange/uff.h"
#include "exchange/uff_export.h"
#include "exchange/uff_import.h"
#include "input/modal_summary.h"
#include "platform/atomic_file.h"
#include "platform/format.h"
#include "platform/memory_profile.h"
#include "simulation/simulate.h"
#include "support/test_support.h"
#include "support/uff_fixture.h"

namespace zor {
namespace {

namespace fs = std::filesystem;
using testing::contents;
using testing::FixtureFunction;
using testing::nearRelative;
using testing::ScratchDir;

std::string dataFile(const char* name) { return std::string(ZOR_UFF_DATA) + "/" + name; }

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> textLines(const std::string& path) {
  std::istringstream in(contents(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

UffImportResult import(const UffImportOptions& options, std::string& error) {
  std::FILE* log = std::tmpfile();
  const UffImportResult result = importUff(options, log, error);
  std::fclose(log);
  return result;
}

// The analysis of a test as zor analyze --json prints it; the user's settings are not read.
// A test without a structure ends with status 0 and a warning: the modes stand, only the
// animation file needs a structure.
nlohmann::json analyzeJson(const std::string& test, const ScratchDir& scratch,
                           std::optional<std::pair<double, double>> band = std::nullopt,
                           int status = 0) {
  AnalyzeOptions options;
  options.testFile = test;
  options.json = true;
  options.band = band;
  options.profilePath = scratch.file("no-settings.ini");
  std::FILE* out = std::tmpfile();
  std::FILE* log = std::tmpfile();
  EXPECT_EQ(analyzeTest(options, out, log), status);
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  std::fclose(log);
  return nlohmann::json::parse(text);
}

// ---------------------------------------------------------------------------------------
// Import.

TEST(UffImport, BeamFromUniversalFilesGivesTheTrueModes) {
  struct Case {
    const char* file;
    std::optional<std::pair<double, double>> band;  // the text file holds lines up to 312.5 Hz
    double top;
    size_t warnings;  // the binary file holds no nodes: the test has no structure
  };
  const nlohmann::json truth = nlohmann::json::parse(contents(dataFile("beam-truth.json")));
  for (const Case& c : {Case{"beam-frf-ascii.uff", std::make_pair(1.0, 312.0), 312.5, 0},
                        Case{"beam-frf-binary.uff", std::nullopt, 400.0, 1}}) {
    SCOPED_TRACE(c.file);
    ScratchDir dir;
    UffImportOptions options;
    options.files = {dataFile(c.file)};
    options.outdir = dir.file("test");
    options.name = "beam";
    std::string error;
    ASSERT_EQ(import(options, error), UffImportResult::written) << error;
    const nlohmann::json found = analyzeJson(dir.file("test/beam.ini"), dir, c.band);
    EXPECT_EQ(found.value("warnings", nlohmann::json::array()).size(), c.warnings);
    int compared = 0;
    for (const auto& mode : truth["modes"]) {
      const double f = mode["frequency"], zeta = mode["damping"];
      if (f > c.top) continue;
      double nearestF = 0, nearestZeta = 0;
      for (const auto& m : found["modes"])
        if (std::fabs(m["frequency"].get<double>() - f) < std::fabs(nearestF - f)) {
          nearestF = m["frequency"];
          nearestZeta = m["damping"];
        }
      EXPECT_TRUE(nearRelative(nearestF, f, 1e-4)) << f << " Hz";
      // The first mode's half-power band (0.3 Hz) is narrower than a line (0.39 Hz).
      EXPECT_TRUE(nearRelative(nearestZeta, zeta, f < 20 ? 0.02 : 0.005)) << f << " Hz";
      ++compared;
    }
    EXPECT_EQ(compared, c.top > 400 - 1 ? 6 : 5);
  }
}

TEST(UffImport, WritesTheHostFilesOfTheTest) {
  ScratchDir dir;
  UffImportOptions options;
  options.files = {dataFile("beam-frf-ascii.uff")};
  options.outdir = dir.file("new/test");  // created with its parent
  std::string error;
  ASSERT_EQ(import(options, error), UffImportResult::written) << error;
  const std::string stem = dir.file("new/test/beam-frf-ascii#");

  std::string message;
  const auto description = readTestDescription(dir.file("new/test/beam-frf-ascii.ini"), message);
  ASSERT_TRUE(description) << message;
  EXPECT_EQ(description->host.pointCountText, "12");
  EXPECT_EQ(description->host.referencePoints, (std::vector<int>{1}));
  EXPECT_EQ(description->host.responseKind, 2);

  UffFile uff;
  ASSERT_TRUE(readUffFile(dataFile("beam-frf-ascii.uff"), uff, error));
  for (int point = 1; point <= 12; ++point) {
    SCOPED_TRACE(point);
    const std::vector<std::string> lines = textLines(stem + std::to_string(point) + ".frf");
    ASSERT_EQ(lines.size(), 1u + 4 * 1025);
    EXPECT_EQ(lines[0], "400,0,-2,0");  // 1025 lines of 0.390625 Hz
    const UffFunction& frf = uff.functions[static_cast<size_t>(point - 1)];
    for (int k : {1, 400, 800}) {
      EXPECT_EQ(std::stod(lines[1 + k]), frf.value(k).real());
      EXPECT_EQ(std::stod(lines[1 + 1025 + k]), frf.value(k).imag());
    }
    for (int k : {801, 1024}) EXPECT_EQ(std::stod(lines[1 + k]), 0.0);  // zeros above the data
  }
  EXPECT_EQ(textLines(stem + "1.cnt")[4], "\"0\",\"0\",\"5\"\r");
  EXPECT_EQ(textLines(stem + "1.xyz")[11], "0.923077 0.000000 0.000000");
  EXPECT_EQ(textLines(stem + ".xyz")[1], "1 12 0");
}

// Two inputs, a response in −X, a reference measured in the opposite direction of its
// point, nodes labelled 10, 20, 30 and a trace line through them.
TEST(UffImport, SeveralInputsDirectionsAndGeometry) {
  ScratchDir dir;
  std::string text;
  const UffDof responses[] = {{10, 3}, {20, -1}, {30, 3}};
  const UffDof references[] = {{10, 3}, {30, -3}};
  for (const UffDof& reference : references)
    for (const UffDof& response : responses) {
      FixtureFunction f;
      f.response = response;
      f.reference = reference;
      f.step = 0.5;
      for (int k = 0; k < 513; ++k) f.values.emplace_back(k + 0.25 * response.node, reference.node);
      text += uff58(f);
    }
  text += "    -1\n    15\n";
  for (int label : {30, 10, 20})
    text +=
        formatText("%10d%10d%10d%10d%13.5E%13.5E%13.5E\n", label, 0, 0, 1, label * 0.1, 0.0, 0.0);
  text +=
      "    -1\n    -1\n    82\n         7         3         1\nedge\n        10        20        "
      "30\n    -1\n";
  writeText(dir.file("mimo.uff"), text);
  UffImportOptions options;
  options.files = {dir.file("mimo.uff")};
  options.outdir = dir.file("test");
  std::string error;
  ASSERT_EQ(import(options, error), UffImportResult::written) << error;
  const std::string stem = dir.file("test/mimo#");

  const std::vector<std::string> ini = textLines(dir.file("test/mimo.ini"));
  EXPECT_NE(std::find(ini.begin(), ini.end(), "references = 1,3"), ini.end());
  // Point 2 (20−X) for input 2 (30−Z, measured at point 3 in +Z): its sign is turned.
  const std::vector<std::string> frf = textLines(stem + "2_2.frf");
  EXPECT_EQ(std::stod(frf[1 + 4]), -(4 + 0.25 * 20));
  EXPECT_EQ(std::stod(frf[1 + 513 + 4]), -30.0);
  EXPECT_EQ(std::stod(textLines(stem + "2_1.frf")[1 + 4]), 4 + 0.25 * 20);
  EXPECT_EQ(textLines(stem + "1.cnt"),
            (std::vector<std::string>{"\"0\",\"0\",\"1\"\r", "\"-2\",\"0\",\"0\"\r",
                                      "\"0\",\"0\",\"3\"\r"}));
  EXPECT_EQ(textLines(stem + "1.xyz")[2], "3.000000 0.000000 0.000000");
  UffFile lines;
  ASSERT_TRUE(readUffFile(stem + "lines.uff", lines, error)) << error;
  ASSERT_EQ(lines.traceLines.size(), 1u);
  EXPECT_EQ(lines.traceLines[0].nodes, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(lines.traceLines[0].id, "edge");
}

TEST(UffImport, TimeResponsesFormMeasurementGroups) {
  ScratchDir dir;
  const double step = 1e-3;
  auto series = [&](const std::vector<UffDof>& dofs, int samples) {
    std::string text;
    for (const UffDof& dof : dofs) {
      FixtureFunction f;
      f.functionType = 1;
      f.complex = false;
      f.binary = true;
      f.response = dof;
      f.reference = {0, 0};
      f.step = step;
      for (int k = 0; k < samples; ++k) f.values.emplace_back(std::sin(0.01 * k * dof.node), 0);
      text += uff58(f);
    }
    return text;
  };
  writeText(dir.file("first.uff"), series({{3, 3}, {1, 3}, {2, 3}}, 3100));
  writeText(dir.file("second.uff"), series({{1, 3}, {2, 3}, {5, 3}, {4, 3}}, 3072));
  UffImportOptions options;
  options.files = {dir.file("first.uff"), dir.file("second.uff")};
  options.outdir = dir.file("test");
  options.name = "run";
  options.references = std::vector<UffDof>{{2, 3}, {1, 3}};
  std::string error;
  ASSERT_EQ(import(options, error), UffImportResult::written) << error;
  const std::string stem = dir.file("test/run#");
  // Group 2's reference sensors carry numbers of their own, at the points of the references.
  EXPECT_EQ(contents(stem + ".grp"),
            "2\n3\n2 1 0\n1 1 0\n3 0 0\n4\n11 1 2\n12 1 1\n4 0 0\n5 0 0\n");
  EXPECT_EQ(contents(stem + "11.tsp"), "1000,4,6,0,0,1,0,1,\"11\"\n");
  const std::string samples = contents(stem + "3.sts");
  ASSERT_EQ(samples.size(), 3072u * 8);  // the last 28 samples fill no block
  std::uint64_t bits = 0;
  for (int b = 0; b < 8; ++b)
    bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(samples[8 + b])) << (8 * b);
  EXPECT_EQ(std::bit_cast<double>(bits), std::sin(0.03));
  std::string message;
  const auto description = readTestDescription(dir.file("test/run.ini"), message);
  ASSERT_TRUE(description) << message;
  EXPECT_EQ(description->host.referencePoints, (std::vector<int>{2, 1}));
  EXPECT_EQ(description->samePosition,
            (std::vector<std::pair<std::string, int>>{{"11", 2}, {"12", 1}}));

  // One group of both files records the references twice: refused on request, else the
  // later records stand.
  options.groups = {{dir.file("first.uff"), "second.uff"}};
  options.outdir = dir.file("joined");
  options.onDuplicate = UffDuplicates::refuse;
  EXPECT_EQ(import(options, error), UffImportResult::refused);
  EXPECT_NE(error.find("both hold a time response of the DOF 1+Z in one measurement group; give "
                       "--on-duplicate first or last"),
            std::string::npos)
      << error;
  EXPECT_FALSE(fs::exists(dir.file("joined")));
  options.onDuplicate = UffDuplicates::last;
  ASSERT_EQ(import(options, error), UffImportResult::written) << error;
  EXPECT_EQ(contents(dir.file("joined/run#.grp")), "1\n5\n2 1\n1 1\n3 0\n4 0\n5 0\n");
}

// A measurement set that records 1+Z twice (records 1 and 4 of the file): the rule of
// --on-duplicate picks the record whose samples are written, and says so.
TEST(UffImport, DuplicateDofOfTheTestDataFollowsTheStatedRule) {
  const std::string path = dataFile("sample-58-duplicate-dof-cut.uff");
  UffFile uff;
  std::string error;
  ASSERT_TRUE(readUffFile(path, uff, error)) << error;
  ASSERT_EQ(uff.functions.size(), 4u);
  ASSERT_EQ(uff.functions[3].response, uff.functions[0].response);
  ASSERT_NE(uff.functions[3].values[0], uff.functions[0].values[0]);
  struct Case {
    UffDuplicates rule;
    UffImportResult result;
    const char* message;  // in the log when written, else in the error
    size_t record;        // whose samples are those of point 1
  };
  const Case cases[] = {
      {UffDuplicates::last, UffImportResult::written, "the later one is used (--on-duplicate last)",
       3},
      {UffDuplicates::first, UffImportResult::written,
       "the earlier one is used (--on-duplicate first)", 0},
      {UffDuplicates::refuse, UffImportResult::refused, "give --on-duplicate first or last", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rule));
    ScratchDir dir;
    UffImportOptions options;
    options.files = {path};
    options.outdir = dir.file("test");
    options.name = "set";
    options.references = std::vector<UffDof>{{1, 3}};
    options.onDuplicate = c.rule;
    std::FILE* log = std::tmpfile();
    ASSERT_EQ(importUff(options, log, error), c.result) << error;
    std::string logged(4096, '\0');
    std::rewind(log);
    logged.resize(std::fread(logged.data(), 1, logged.size(), log));
    std::fclose(log);
    const std::string& said = c.result == UffImportResult::written ? logged : error;
    EXPECT_NE(said.find("dataset 58b, line 1 and " + path +
                        ", dataset 58b, line 117 both hold a time response of the DOF 1+Z"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    if (c.result != UffImportResult::written) {
      EXPECT_FALSE(fs::exists(dir.file("test")));
      continue;
    }
    EXPECT_EQ(contents(dir.file("test/set#.grp")), "1\n3\n1 1\n2 0\n3 0\n");
    const std::string samples = contents(dir.file("test/set#1.sts"));
    ASSERT_EQ(samples.size(), 3072u * 8);
    std::uint64_t bits = 0;
    for (int b = 0; b < 8; ++b)
      bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(samples[b])) << (8 * b);
    EXPECT_EQ(std::bit_cast<double>(bits), uff.functions[c.record].values[0]);
  }
}

TEST(UffImport, ReadsTheRecordedTimeResponseOfTheTestData) {
  ScratchDir dir;
  UffImportOptions options;
  options.files = {dataFile("Sample_UFF58b_bin.uff")};
  options.outdir = dir.file("test");
  options.references = std::vector<UffDof>{{0, anyDirection}};
  std::string error;
  EXPECT_EQ(import(options, error), UffImportResult::refused);
  EXPECT_NE(error.find("sound pressure (data type 21)"), std::string::npos) << error;
  options.responseKind = 0;
  ASSERT_EQ(import(options, error), UffImportResult::written) << error;
  EXPECT_EQ(contents(dir.file("test/Sample_UFF58b_bin#1.tsp")),
            "65535.953023828872,4,154,0,0,1,0,1,\"1\"\n");
  EXPECT_EQ(fs::file_size(dir.file("test/Sample_UFF58b_bin#1.sts")), 154u * 512 * 8);
  EXPECT_EQ(contents(dir.file("test/Sample_UFF58b_bin#.grp")), "1\n1\n1 1\n");
  options.files = {dataFile("binary8byte.uff")};
  options.references = std::vector<UffDof>{{1, anyDirection}};
  EXPECT_EQ(import(options, error), UffImportResult::refused);
  EXPECT_NE(error.find("250 samples; a time series needs at least 3072"), std::string::npos)
      << error;
}

TEST(UffImport, RefusedInputWritesNothing) {
  auto frf = [](UffDof response, UffDof reference, double first = 0, double step = 1) {
    FixtureFunction f;
    f.response = response;
    f.reference = reference;
    f.first = first;
    f.step = step;
    f.values.assign(600, {1, 1});
    return f;
  };
  FixtureFunction cross = frf({1, 3}, {1, 3});
  cross.functionType = 3;
  FixtureFunction real = frf({2, 3}, {1, 3});
  real.complex = false;
  FixtureFunction unknown = frf({2, 3}, {1, 3});
  unknown.ordinateDataType = 0;
  FixtureFunction huge = frf({1, 3}, {1, 3});
  huge.values[7] = {1e200, 0};
  const std::string good = uff58(frf({1, 3}, {1, 3}));
  struct Case {
    const char* fault;
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {"cross spectrum", good + uff58(cross),
       "function type 3 (cross spectrum) cannot be imported"},
      {"other lines", good + uff58(frf({2, 3}, {1, 3}, 0, 2)),
       "its 600 lines from 0 Hz at 2 Hz differ from the 600 lines from 0 Hz at 1 Hz of"},
      {"real FRF", good + uff58(real), "the FRF holds real values"},
      {"no driving point", uff58(frf({1, 3}, {9, 3})),
       "The reference DOF 9+Z is not among the measured"},
      {"missing FRF", good + uff58(frf({2, 3}, {1, 3})) + uff58(frf({2, 3}, {2, 3})),
       "No FRF of response 1+Z for reference 2+Z"},
      {"first line off the grid", uff58(frf({1, 3}, {1, 3}, 0.5, 1)), "not on the step of 1 Hz"},
      {"ordinate unknown", good + uff58(unknown), "the ordinate is unknown (data type 0)"},
      {"malformed", good.substr(0, good.size() - 30), "dataset 58, line"},
      // Numbers the files could not hold as finite ones, and a line number no integer holds.
      {"first line far out", uff58(frf({1, 3}, {1, 3}, 9223372036854774784.0, 1)),
       "its first line lies at 9.22337e+18 Hz, line 9.22337e+18 above 0 Hz"},
      {"value whose square overflows", uff58(huge), "value 8 (1e+200, 0) is too large"},
      {"step to an infinite maximum frequency", uff58(frf({1, 3}, {1, 3}, 0, 1e306)),
       "lines at a step of 1e+306 Hz reach no finite frequency"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ScratchDir dir;
    writeText(dir.file("bad.uff"), c.text);
    fs::create_directory(dir.file("earlier"));
    writeText(dir.file("earlier/bad#1.frf"), "earlier");
    UffImportOptions options;
    options.files = {dir.file("bad.uff")};
    for (const char* outdir : {"new", "earlier"}) {
      options.outdir = dir.file(outdir);
      std::string error;
      EXPECT_EQ(import(options, error), UffImportResult::refused);
      EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
    EXPECT_FALSE(fs::exists(dir.file("new")));
    EXPECT_EQ(contents(dir.file("earlier/bad#1.frf")), "earlier");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
        << "a temporary folder was left";
  }
}

// A sampling step whose sampling rate is no finite number refuses the time responses.
TEST(UffImport, TimeStepWithoutAFiniteRateIsRefused) {
  ScratchDir dir;
  FixtureFunction series;
  series.functionType = 1;
  series.complex = false;
  series.step = 1e-320;
  series.values.assign(512 * 6, {1, 0});
  writeText(dir.file("t.uff"), uff58(series));
  UffImportOptions options;
  options.files = {dir.file("t.uff")};
  options.outdir = dir.file("new");
  options.references = std::vector<UffDof>{{1, 3}};
  std::string error;
  EXPECT_EQ(import(options, error), UffImportResult::refused);
  EXPECT_NE(error.find("gives no finite sampling rate"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(dir.file("new")));
}

// Every file of a folder by name with its bytes, but the test's lock file.
std::map<std::string, std::string> folderFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != ".beam#.zor-lock")
      files[entry.path().filename().string()] =
          entry.is_regular_file() ? contents(entry.path().string()) : "<folder>";
  return files;
}

// Into a folder that holds files: the import never removes one it did not write. A test of
// the same name is refused without --replace; with it, the import replaces its own files as
// one set, removes those an earlier import wrote that it no longer has, and names the others.
TEST(UffImport, IntoAFolderReplacesOnlyItsOwnFilesWithReplace) {
  ScratchDir dir;
  auto frfs = [](int points, double value) {
    std::string text;
    for (int p = 1; p <= points; ++p) {
      FixtureFunction f;
      f.response = {p, 3};
      f.reference = {1, 3};
      f.values.assign(600, {value, 1});
      text += uff58(f);
    }
    return text;
  };
  const std::string out = dir.file("out");
  fs::create_directory(out);
  writeText(out + "/beam#measured.uff", frfs(3, 1));  // the very input
  writeText(out + "/beam#notes.txt", "the user's notes");
  writeText(out + "/other.ini", "another test");
  UffImportOptions options;
  options.files = {out + "/beam#measured.uff"};
  options.outdir = out;
  options.name = "beam";
  std::string error;
  ASSERT_EQ(import(options, error), UffImportResult::written) << error;
  const auto first = folderFiles(out);
  for (const char* kept : {"beam#measured.uff", "beam#notes.txt", "other.ini"})
    EXPECT_EQ(first.count(kept), 1u) << kept;
  EXPECT_EQ(first.count("beam#3.frf"), 1u);

  // Again without --replace: refused, naming what it would replace; nothing changes.
  EXPECT_EQ(import(options, error), UffImportResult::refused);
  EXPECT_NE(error.find("already holds files of a test named beam (beam.ini, beam#1.frf"),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("--replace"), std::string::npos);
  EXPECT_EQ(folderFiles(out), first);

  // With --replace, a test of two points: the third FRF, written by the earlier import, goes.
  writeText(dir.file("two.uff"), frfs(2, 2));
  options.files = {dir.file("two.uff")};
  options.replace = true;
  ASSERT_EQ(import(options, error), UffImportResult::written) << error;
  const auto second = folderFiles(out);
  EXPECT_EQ(second.count("beam#3.frf"), 0u);
  EXPECT_NE(second.at("beam#1.frf"), first.at("beam#1.frf"));
  for (const char* kept : {"beam#measured.uff", "beam#notes.txt", "other.ini"})
    EXPECT_EQ(second.at(kept), first.at(kept)) << kept;
  for (const auto& [name, bytes] : second)
    EXPECT_EQ(name.find(".zor-tmp."), std::string::npos) << name;
  EXPECT_EQ(second.count(".beam#.zor-import-set"), 0u);
}

// Killed at any step of putting its files in place, an import leaves the earlier test or
// the new one whole once the next import has run, and nothing of its own behind.
int importSteps = 0;
int importKillAt = 0;
TEST(UffImport, KilledImportIsCompletedByTheNext) {
  ScratchDir dir;
  auto frfs = [](double value) {
    std::string text;
    for (int p = 1; p <= 2; ++p) {
      FixtureFunction f;
      f.response = {p, 3};
      f.values.assign(600, {value, 1});
      text += uff58(f);
    }
    return text;
  };
  writeText(dir.file("a.uff"), frfs(1));
  writeText(dir.file("b.uff"), frfs(2));
  const std::string out = dir.file("out");
  UffImportOptions options;
  options.outdir = out;
  options.name = "beam";
  options.replace = true;
  std::string error;
  options.files = {dir.file("b.uff")};
  ASSERT_EQ(import(options, error), UffImportResult::written) << error;
  const auto fresh = folderFiles(out);
  options.files = {dir.file("a.uff")};
  ASSERT_EQ(import(options, error), UffImportResult::written) << error;
  const auto old = folderFiles(out);
  int freshSeen = 0;
  for (importKillAt = 1;; ++importKillAt) {
    SCOPED_TRACE(importKillAt);
    options.files = {dir.file("a.uff")};
    ASSERT_EQ(import(options, error), UffImportResult::written) << error;
    importSteps = 0;
    const pid_t child = fork();
    if (child == 0) {
      setFileStepHook([](FileStep, const char*) {
        if (++importSteps == importKillAt) raise(SIGKILL);
        return 0;
      });
      options.files = {dir.file("b.uff")};
      import(options, error);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFSIGNALED(status)) break;
    // The next import of the earlier data completes or drops the killed one first.
    std::map<std::string, std::string> found;
    {
      const std::string record = out + "/.beam#.zor-import-set";
      if (fs::exists(record)) ++freshSeen;
    }
    options.files = {dir.file("a.uff")};
    ASSERT_EQ(import(options, error), UffImportResult::written) << error;
    EXPECT_EQ(folderFiles(out), old);
  }
  EXPECT_GT(importKillAt, 10);
  EXPECT_GT(freshSeen, 0);
}

struct ZorRun {
  int status = -1;
  std::string err;
};

ZorRun runZor(const ScratchDir& dir, const std::string& arguments) {
  const std::string errFile = dir.file("stderr.txt");
  const std::string command =
      std::string(ZOR_EXE) + " " + arguments + " > /dev/null 2> " + errFile + " < /dev/null";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, contents(errFile)};
}

TEST(UffCommands, ExitStatusTellsWrittenRefusedAndUnusable) {
  ScratchDir dir;
  writeText(dir.file("bad.uff"), "nonsense\n");
  for (const char* copy : {"a.uff", "b.uff"})
    fs::copy_file(dataFile("Sample_UFF58b_bin.uff"), dir.file(copy));
  const std::string beam = dataFile("beam-frf-binary.uff");
  struct Case {
    std::string arguments;
    int status;
  };
  const Case cases[] = {
      {"import uff " + beam + " " + dir.file("a") + " --name beam", 0},
      {"import uff " + dir.file("bad.uff") + " " + dir.file("b"), 1},
      {"import uff " + beam + " " + dir.file("c") + " --references 1+Q", 2},
      {"import uff " + beam + " " + dir.file("c") + " --name ../up", 2},
      {"import uff " + beam, 2},
      {"import uff " + beam + " " + dir.file("c") + " --on-duplicate second", 2},
      // Repeated --group options, each one list: parsed, then refused (one reference, 2 groups).
      {"import uff --group a.uff --group b.uff " + dir.file("a.uff") + " " + dir.file("b.uff") +
           " " + dir.file("d") + " --references 0 --response-kind 2",
       1},
      {"export uff " + dir.file("a/beam.ini") + " " + dir.file("e.uff"), 1},  // not analysed yet
      {"export uff " + dir.file("a/beam.ini"), 2},
  };
  for (const Case& c : cases) {
    const ZorRun run = runZor(dir, c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
  }
  EXPECT_FALSE(fs::exists(dir.file("d")));
  EXPECT_FALSE(fs::exists(dir.file("e.uff")));
}

// ---------------------------------------------------------------------------------------
// Export.

// A simulated beam of 12 points, analysed.
class AnalysedBeam : public ::testing::Test {
 protected:
  void SetUp() override {
    SimulationOptions options;
    options.points = 12;
    options.lines = 1025;
    options.maxFrequency = 400;
    std::string error;
    ASSERT_EQ(simulateTest(options, dir.path().string(), error), SimulationResult::written)
        << error;
    analyzeJson(dir.file("beam.ini"), dir);
  }
  int exportTo(const std::string& out) {
    std::FILE* log = std::tmpfile();
    const int status = exportUff(dir.file("beam.ini"), out, MemoryProfile(), log);
    std::fclose(log);
    return status;
  }
  ScratchDir dir;
};

TEST_F(AnalysedBeam, ExportedModesReadBackToTheirPrintedDigits) {
  ASSERT_EQ(exportTo(dir.file("modes.uff")), 0);
  UffFile file;
  std::string error;
  ASSERT_TRUE(readUffFile(dir.file("modes.uff"), file, error)) << error;
  const auto summary = readModalSummary(dir.file("beam#.mds"), error);
  ASSERT_TRUE(summary) << error;
  ASSERT_EQ(file.dataAtNodes.size(), static_cast<size_t>(summary->modeCount));
  ASSERT_EQ(file.nodes.size(), 12u);
  EXPECT_TRUE(nearRelative(file.nodes[4].coordinates[0], 5.0 / 13, 5e-6));

  // The animation file of the analysis holds the same shapes, written with "%e".
  const std::vector<std::string> animation = textLines(dir.file("beam#.mdp"));
  const size_t shapesStart = 1 + 2 * static_cast<size_t>(summary->modeCount);
  for (int rank = 0; rank < summary->modeCount; ++rank) {
    SCOPED_TRACE(rank);
    const UffDataAtNodes& mode = file.dataAtNodes[static_cast<size_t>(rank)];
    EXPECT_EQ(mode.analysisType, 2);
    EXPECT_EQ(mode.dataType, 5);
    EXPECT_EQ(mode.integers, (std::vector<int>{1, rank + 1}));
    // Frequency and damping are the summary's to the six digits of "%13.5E".
    EXPECT_EQ(mode.reals[0], std::stod(formatText("%.5E", summary->frequencies[rank])));
    EXPECT_EQ(mode.reals[1], 1.0);
    EXPECT_EQ(mode.reals[2], std::stod(formatText("%.5E", summary->dampings[rank])));
    const std::vector<std::complex<double>> shape = normalisedModeShape(*summary, rank, 12, 0, 2);
    double peak = 0;
    for (const auto& value : shape) peak = std::max(peak, std::abs(value));
    ASSERT_EQ(mode.nodes.size(), 12u);
    for (size_t n = 0; n < 12; ++n) {
      EXPECT_LE(std::abs(mode.value(n, 2) - shape[n]), 5e-6 * peak) << n;
      EXPECT_EQ(mode.value(n, 0), std::complex<double>());
      double xr, xi, yr, yi, zr, zi;
      ASSERT_EQ(std::sscanf(animation[shapesStart + 12 * rank + n].c_str(),
                            "%lf %lf %lf %lf %lf %lf", &xr, &xi, &yr, &yi, &zr, &zi),
                6);
      EXPECT_LE(std::abs(mode.value(n, 2) - std::complex<double>(zr, zi)), 1e-5 * peak) << n;
    }
  }
}

TEST_F(AnalysedBeam, RefusesADamagedStructureAndWritesNothing) {
  writeText(dir.file("beam#1.cnt"), "\"0\",\"0\",\"99\"\r\n");
  std::FILE* log = std::tmpfile();
  EXPECT_EQ(exportUff(dir.file("beam.ini"), dir.file("modes.uff"), MemoryProfile(), log), 1);
  std::rewind(log);
  char buffer[512] = {};
  std::fread(buffer, 1, sizeof buffer - 1, log);
  std::fclose(log);
  EXPECT_NE(std::string(buffer).find("beam#1.cnt, line 1: \"99\" names point 99 outside 1 ... 12"),
            std::string::npos)
      << buffer;
  EXPECT_FALSE(fs::exists(dir.file("modes.uff")));
}

// A summary whose numbers are finite but whose normalised shape, or whose damping in per cent,
// is not: refused, and no universal file holds inf or nan.
class AnalysedBeamWithHugeValue : public AnalysedBeam,
                                  public ::testing::WithParamInterface<const char*> {};

TEST_P(AnalysedBeamWithHugeValue, RefusesAValueThatIsNotAFiniteNumber) {
  std::string summary = contents(dir.file("beam#.mds"));
  int modes = 0;
  std::memcpy(&modes, summary.data(), sizeof modes);
  const bool damping = std::string(GetParam()) == "damping";
  const double huge = damping ? -2.7e306 : 1e308;
  // mode 1's damping (its table entry: frequency, damping), or the amplitude of point 2 in mode 1
  const size_t at = damping ? 8 + 8 : 8 + 16 * modes + 16 * modes;
  std::memcpy(summary.data() + at, &huge, sizeof huge);
  writeText(dir.file("beam#.mds"), summary);
  std::FILE* log = std::tmpfile();
  EXPECT_EQ(exportUff(dir.file("beam.ini"), dir.file("modes.uff"), MemoryProfile(), log), 1);
  std::rewind(log);
  char buffer[512] = {};
  std::fread(buffer, 1, sizeof buffer - 1, log);
  std::fclose(log);
  EXPECT_NE(std::string(buffer).find("Mode 1 of the modal summary gives a shape or a value that "
                                     "is not a finite number"),
            std::string::npos)
      << buffer;
  EXPECT_FALSE(fs::exists(dir.file("modes.uff")));
}

INSTANTIATE_TEST_SUITE_P(ShapeOrDamping, AnalysedBeamWithHugeValue,
                         ::testing::Values("shape", "damping"));

// With two inputs the participation of each mode follows its shape. On a beam of real modes
// the factors of the inputs are in the ratio of the modes' values at the reference points.
TEST(UffExport, SeveralInputsAddTheModalParticipation) {
  ScratchDir dir;
  SimulationOptions options;
  options.points = 8;
  options.inputs = 2;
  options.lines = 513;
  options.maxFrequency = 200;
  options.modesAboveBand = false;
  std::string error;
  ASSERT_EQ(simulateTest(options, dir.path().string(), error), SimulationResult::written) << error;
  const nlohmann::json truth = nlohmann::json::parse(contents(dir.file("truth.json")));
  const std::vector<int> references = truth["references"];
  // A summary of the true modes whose records all have amplitude 1 and phase 0.
  const size_t n = truth["modes"].size();
  std::string bytes;
  auto put = [&](auto value) {
    for (size_t b = 0; b < sizeof value; ++b)
      bytes += static_cast<char>(
          (std::bit_cast<std::conditional_t<sizeof value == 4, std::uint32_t, std::uint64_t>>(
               value) >>
           (8 * b)) &
          0xFF);
  };
  put(static_cast<std::int32_t>(n));
  put(static_cast<std::int32_t>(2));
  for (const auto& mode : truth["modes"]) {
    put(mode["frequency"].get<double>());
    put(mode["damping"].get<double>());
  }
  for (size_t k = 0; k < 8 * n; ++k) {
    put(1.0);
    put(0.0);
  }
  writeText(dir.file("beam#.mds"), bytes);

  ASSERT_EQ(exportUff(dir.file("beam.ini"), dir.file("modes.uff"), MemoryProfile(), stderr), 0);
  UffFile file;
  ASSERT_TRUE(readUffFile(dir.file("modes.uff"), file, error)) << error;
  ASSERT_EQ(file.dataAtNodes.size(), 2 * n);
  for (size_t rank = 0; rank < n; ++rank) {
    SCOPED_TRACE(rank);
    const UffDataAtNodes& shape = file.dataAtNodes[rank];
    const UffDataAtNodes& participation = file.dataAtNodes[n + rank];
    EXPECT_EQ(participation.idLines[1], "Modal participation");
    EXPECT_EQ(participation.integers, (std::vector<int>{2, static_cast<int>(rank) + 1}));
    ASSERT_EQ(participation.nodes, (std::vector<int>{std::min(references[0], references[1]),
                                                     std::max(references[0], references[1])}));
    const size_t first = references[0] < references[1] ? 0 : 1;
    // Input 1's factor is the shape at its reference point.
    const std::complex<double> g0 = participation.value(first, 2),
                               g1 = participation.value(1 - first, 2);
    EXPECT_LE(std::abs(g0 - shape.value(static_cast<size_t>(references[0] - 1), 2)),
              1e-5 * std::abs(g0));
    const double m = truth["modes"][rank]["n"];
    auto phi = [&](int point) { return std::sin(m * std::numbers::pi * point / 9.0); };
    EXPECT_LE(std::abs(g1 / g0 - phi(references[1]) / phi(references[0])),
              0.01 * std::abs(phi(references[1]) / phi(references[0])));
  }
}

}  // namespace
}  // namespace zor

#include "cli/uff_commands.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/analyze.h"
#include "cli/command_options.h"
#include "exchange/csv_import.h"
#include "exchange/uff.h"
#include "exchange/uff_export.h"
#include "exchange/uff_import.h"
#include "platform/format.h"
#include "platform/ini_profile.h"

namespace zor {
namespace {

// `zor import csv FILE OUTDIR --references 3[,7]`: FRF columns of a CSV file as a test.
void addCsvImportCommand(CLI::App& import, int& status) {
  struct Arguments {
    std::string file, outdir, name, responseKind = "acceleration", references;
    bool replace = false;
  };
  auto arguments = std::make_shared<Arguments>();
  CLI::App* csv = import.add_subcommand(
      "csv",
      "Write a test from FRFs in CSV columns: frequency (Hz), then \"<output>_<input> re\" and "
      "\"... im\" of every output and input");
  csv->add_option("file", arguments->file, "The CSV file")->required();
  csv->add_option("outdir", arguments->outdir, "The test's folder")->required();
  csv->add_option("--name", arguments->name, "Name of the test (default: the file's name)");
  csv->add_option("--references", arguments->references,
                  "Per input the output of its driving point, e.g. 3 or 3,17")
      ->required();
  csv->add_option("--response-kind", arguments->responseKind,
                  "0/displacement, 1/velocity, 2/acceleration (default)");
  csv->add_flag("--replace", arguments->replace,
                "Replace the files of a test of the same name in OUTDIR (else refused)");
  csv->callback([=, &status] {
    const Arguments& a = *arguments;
    CsvImportOptions options;
    options.file = a.file;
    options.outdir = a.outdir;
    options.name = a.name;
    options.replace = a.replace;
    std::string error;
    if (!parseResponseKind(a.responseKind, options.responseKind))
      error = "--response-kind " + a.responseKind +
              ": must be 0, 1, 2, displacement, velocity or acceleration";
    for (const std::string& item : splitAtCommas(a.references)) {
      int reference = 0;
      const auto [end, problem] =
          std::from_chars(item.data(), item.data() + item.size(), reference);
      if (problem != std::errc() || end != item.data() + item.size() || reference < 1)
        error = "--references " + a.references + ": give output numbers from 1, e.g. 3,17";
      options.references.push_back(reference);
    }
    if (!error.empty()) {
      std::fprintf(stderr, "zor import csv: %s\n", error.c_str());
      status = 2;
      return;
    }
    if (importCsv(options, stderr, error) != CsvImportResult::written) {
      std::fprintf(stderr, "zor import csv: %s\n", error.c_str());
      status = 1;
      return;
    }
    std::printf("Wrote the test %s/%s.ini\n", options.outdir.c_str(),
                (options.name.empty() ? defaultTestName(options.file) : options.name).c_str());
    status = 0;
  });
}

}  // namespace

void addImportCommand(CLI::App& app, int& status) {
  struct Arguments {
    std::vector<std::string> paths;
    std::string name, responseKind, references, onDuplicate = "last";
    std::vector<std::string> groups;
    bool replace = false;
  };
  auto arguments = std::make_shared<Arguments>();
  CLI::App* import = app.add_subcommand("import", "Import a test from files of another format");
  import->require_subcommand(1);
  CLI::App* uff = import->add_subcommand(
      "uff",
      "Write a test from universal-file datasets (58/58b FRFs or time responses, 15/2411, 82)");
  uff->add_option("paths", arguments->paths,
                  "FILE... OUTDIR: the universal files, then the test's folder")
      ->required()
      ->expected(2, -1);
  uff->add_option("--name", arguments->name, "Name of the test (default: the first file's name)");
  auto* kind = uff->add_option(
      "--response-kind", arguments->responseKind,
      "0/displacement, 1/velocity, 2/acceleration (default: the ordinate's data type)");
  auto* references = uff->add_option("--references", arguments->references,
                                     "Reference DOFs, e.g. 1+Z,7-X (time responses: required)");
  uff->add_flag("--replace", arguments->replace,
                "Replace the files of a test of the same name in OUTDIR (else refused)");
  uff->add_option("--on-duplicate", arguments->onDuplicate,
                  "Two records of one DOF (FRFs: of one response and reference; time responses: "
                  "in one group): keep the first or the last (default), or refuse")
      ->check(CLI::IsMember({"first", "last", "refuse"}));
  uff->add_option("--group", arguments->groups,
                  "Files of one measurement group, comma-separated (time responses; repeatable)")
      ->allow_extra_args(false)
      ->take_all();

  addCsvImportCommand(*import, status);

  uff->callback([=, &status] {
    const Arguments& a = *arguments;
    UffImportOptions options;
    options.files.assign(a.paths.begin(), a.paths.end() - 1);
    options.outdir = a.paths.back();
    options.name = a.name;
    options.replace = a.replace;
    options.onDuplicate = a.onDuplicate == "first"    ? UffDuplicates::first
                          : a.onDuplicate == "refuse" ? UffDuplicates::refuse
                                                      : UffDuplicates::last;
    std::string error;
    if (kind->count() > 0) {
      int value = 0;
      if (!parseResponseKind(a.responseKind, value))
        error = "--response-kind " + a.responseKind +
                ": must be 0, 1, 2, displacement, velocity or acceleration";
      options.responseKind = value;
    }
    if (error.empty() && references->count() > 0) {
      std::vector<UffDof> dofs;
      if (!parseDofList(a.references, dofs, error)) error = "--references: " + error;
      options.references = dofs;
    }
    for (const std::string& group : a.groups) options.groups.push_back(splitAtCommas(group));
    if (error.empty()) {
      switch (importUff(options, stderr, error)) {
        case UffImportResult::written:
          std::printf(
              "Wrote the test %s/%s.ini\n", options.outdir.c_str(),
              (options.name.empty() ? defaultTestName(options.files.front()) : options.name).c_str());
          status = 0;
          return;
        case UffImportResult::refused:
          std::fprintf(stderr, "zor import uff: %s\n", error.c_str());
          status = 1;
          return;
        case UffImportResult::unusableArguments:
          break;
      }
    }
    std::fprintf(stderr, "zor import uff: %s\n", error.c_str());
    status = 2;
  });
}

void addExportCommand(CLI::App& app, int& status) {
  struct Arguments {
    std::string test, out, profile;
  };
  auto arguments = std::make_shared<Arguments>();
  CLI::App* exportCommand =
      app.add_subcommand("export", "Export the results of a test in another format");
  exportCommand->require_subcommand(1);
  CLI::App* uff = exportCommand->add_subcommand(
      "uff", "Write the modes of the modal summary as universal-file datasets 55 (with 15 and 82)");
  uff->add_option("test", arguments->test, "The test description (.ini)")->required();
  uff->add_option("out", arguments->out, "The universal file to write")->required();
  uff->add_option("--profile", arguments->profile,
                  "Settings file (default: the host's configuration file)");
  uff->callback([=, &status] {
    const IniProfile profile(arguments->profile.empty() ? defaultProfilePath()
                                                        : arguments->profile);
    status = exportUff(arguments->test, arguments->out, profile, stderr);
    if (status == 0) std::printf("Wrote %s\n", arguments->out.c_str());
  });
}

}  // namespace zor

#include "cli/uff_commands.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/analyze.h"
#include "cli/command_options.h"
#include "exchange/uff.h"
#include "exchange/uff_export.h"
#include "exchange/uff_import.h"
#include "platform/format.h"
#include "platform/ini_profile.h"

namespace zor {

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

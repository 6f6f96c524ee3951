// The UFF import into a folder: the first byte chooses the options (bit 0 --replace, bit 1
// --references 1+Z, bit 2 a FIFO in the place of the universal file's name, bit 3 a folder
// that already holds a test of the name), the rest is the universal file. The import must
// write a whole test or refuse with a message, never keep a non-finite number in a file it
// wrote, never remove the user's file beside the test, and never wait on the FIFO.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "exchange/uff_import.h"
#include "fuzz/fuzz_support.h"
#include "platform/regular_file.h"

using namespace zor;

namespace {

namespace fs = std::filesystem;

bool holdsNonFiniteText(const std::string& text) {
  for (const char* word : {"inf", "nan", "INF", "NAN"})
    if (text.find(word) != std::string::npos) return true;
  return false;
}

bool holdsNonFiniteSamples(const std::string& bytes) {
  for (size_t at = 0; at + sizeof(double) <= bytes.size(); at += sizeof(double)) {
    double value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    if (!std::isfinite(value)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  fuzz::clearScratch();
  const std::string folder = fuzz::scratchFolder();
  const std::string input = folder + "/in.uff";
  if ((choice & 4) != 0) {
    if (mkfifo(input.c_str(), 0644) != 0) fuzz::finding("no FIFO");
  } else {
    fuzz::writeScratchFile("in.uff", std::string_view(reinterpret_cast<const char*>(data) + 1,
                                                      size - 1));
  }
  const std::string out = folder + "/out";
  fs::create_directory(out);
  std::ofstream(out + "/beam#notes.txt") << "the user's";
  if ((choice & 8) != 0) std::ofstream(out + "/beam.ini") << "[test]\nname = beam\n";

  UffImportOptions options;
  options.files = {input};
  options.outdir = out;
  options.name = "beam";
  options.replace = (choice & 1) != 0;
  if ((choice & 2) != 0) options.references = std::vector<UffDof>{{1, 3}};
  std::FILE* log = std::fopen("/dev/null", "w");
  std::string error;
  const UffImportResult result = importUff(options, log, error);
  if (log != nullptr) std::fclose(log);

  if (result != UffImportResult::written && error.empty())
    fuzz::finding("a refusal without a message");
  if ((choice & 4) != 0 && result == UffImportResult::written)
    fuzz::finding("a FIFO was imported");
  std::string notes;
  if (!readRegularFile(out + "/beam#notes.txt", notes) || notes != "the user's")
    fuzz::finding("the user's file beside the test was changed");
  if (result != UffImportResult::written) return 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".zor-tmp.") != std::string::npos || name.find("zor-import-set") != std::string::npos)
      fuzz::finding("the import left a temporary file or its record");
    std::string bytes;
    if (!readRegularFile(entry.path().string(), bytes)) continue;
    const bool samples = entry.path().extension() == ".sts";
    if (samples ? holdsNonFiniteSamples(bytes) : holdsNonFiniteText(bytes))
      fuzz::finding("an imported file holds a number that is not finite");
  }
  return 0;
}

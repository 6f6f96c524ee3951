// The UFF export of a test: the first byte chooses which of the test's files is a special
// file (0 none; 1 … 5 that part as a FIFO, 6 … 10 as a folder), then the parts: the modal
// summary, the structure file, the coordinate and constraint files of component 1 and the
// kept trace lines. The export must write a universal file that reads back, or refuse with
// status 1 and a message; never wait on a FIFO, never write a number that is not finite.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "exchange/uff.h"
#include "exchange/uff_export.h"
#include "fuzz/fuzz_support.h"
#include "platform/memory_profile.h"
#include "platform/regular_file.h"

using namespace zor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const auto parts = fuzz::splitParts(data + 1, size - 1, 5);
  fuzz::clearScratch();
  const std::string folder = fuzz::scratchFolder();
  fuzz::writeScratchFile("beam.ini",
                         "[test]\ndirectory = .\nname = beam\npoints = 6\ninputs = 1\n"
                         "references = 1\nresponseKind = 2\nenglish = 1\n");
  const char* names[] = {"beam#.mds", "beam#.xyz", "beam#1.xyz", "beam#1.cnt", "beam#lines.uff"};
  for (size_t part = 0; part < parts.size(); ++part) fuzz::writeScratchFile(names[part], parts[part]);
  const int special = choice % 11;
  if (special > 0) {
    const std::string path = folder + "/" + names[(special - 1) % 5];
    std::filesystem::remove(path);
    if (special <= 5 ? mkfifo(path.c_str(), 0644) != 0
                     : !std::filesystem::create_directory(path))
      fuzz::finding("no special file");
  }
  const std::string out = folder + "/out.uff";
  std::FILE* log = std::tmpfile();
  const int status = exportUff(folder + "/beam.ini", out, MemoryProfile(), log);
  const bool said = log != nullptr && std::ftell(log) > 0;
  if (log != nullptr) std::fclose(log);
  if (status == 1 && !said) fuzz::finding("a refusal without a message");
  if (status != 0 && status != 1) fuzz::finding("an exit status other than 0 or 1");
  if (status != 0) return 0;
  std::string text;
  if (!readRegularFile(out, text)) fuzz::finding("no universal file written");
  for (const char* word : {"inf", "nan", "INF", "NAN"})
    if (text.find(word) != std::string::npos)
      fuzz::finding("the universal file holds a number that is not finite");
  UffFile file;
  std::string error;
  if (!readUff(text, out, file, error)) fuzz::finding("the written universal file does not read back");
  return 0;
}

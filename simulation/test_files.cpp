/*
 * Turns the parts of a test into the text of its files and puts them on disk as a set. The text
 * functions only build strings; writeTest writes the description, the ready-made files and, when
 * there are nodes, the structure files into a temporary folder. placeTestFiles governs the order:
 * the new set is written in full first, then the files of an earlier test of the same name leave
 * the target, and only then do the new ones move in. Failures come back as false with a message in
 * error.
 */
#include "simulation/test_files.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "platform/format.h"
#include "simulation/simulate_output.h"

namespace zor {

namespace fs = std::filesystem;

std::string testDescriptionText(const TestDescriptionFields& fields) {
  std::string text;
  for (const std::string& comment : fields.comments) text += "; " + comment + "\n";
  text += "[test]\ndirectory = .\nprefix =\nname = " + fields.name + "\n";
  text += "points = " + std::to_string(fields.points) + "\n";
  // The count is taken from the same list as the line after it, so the two cannot disagree:
  // references 1 and 5 give "inputs = 2" and "references = 1,5".
  text += "inputs = " + std::to_string(fields.references.size()) + "\n";
  text += "references = ";
  for (size_t j = 0; j < fields.references.size(); ++j) {
    if (j > 0) text += ',';
    text += std::to_string(fields.references[j]);
  }
  text += "\nresponseKind = " + std::to_string(fields.responseKind) + "\nenglish = 1\n";
  // Without pairs the whole section is left out, not written empty. Pairs (12, 3) and (14, 5)
  // become "12=3,14=5".
  if (!fields.samePosition.empty()) {
    std::string pairs;
    for (const auto& [point, measured] : fields.samePosition) {
      if (!pairs.empty()) pairs += ',';
      pairs.append(point).append("=").append(std::to_string(measured));
    }
    text += "\n[oma]\nsamePosition = " + pairs + "\n";
  }
  return text;
}

std::string frfFileText(double maxFrequency, double windowDecay,
                        const std::vector<std::complex<double>>& values, FrfDigits digits) {
  const int lines = static_cast<int>(values.size());
  std::string text;
  appendGeneral(text, maxFrequency, digits.header);
  text += ',';
  appendGeneral(text, windowDecay, digits.header);
  // The minus applies before the integer division, which truncates towards zero: 1025 lines give
  // −1024/512 = −2, and 257 lines give 0.
  text += ',' + std::to_string(-(lines - 1) / 512) + ",0\n";
  // Four blocks of one number per line follow. Besides its decimals a number takes up to 8
  // characters: sign, leading digit, point, e, exponent sign, two exponent digits and line end. A
  // longer exponent only makes the string grow.
  text.reserve(text.size() + values.size() * 4 * (digits.values + 8));
  for (const auto& value : values) {
    appendScientific(text, value.real(), digits.values);
    text += '\n';
  }
  for (const auto& value : values) {
    appendScientific(text, value.imag(), digits.values);
    text += '\n';
  }
  for (int k = 0; k < lines; ++k) {
    appendScientific(text, 1.0, digits.values);
    text += '\n';
  }
  for (const auto& value : values) {
    // std::norm is the squared magnitude, not the magnitude: 3 + 4j gives 25.
    appendScientific(text, std::norm(value), digits.values);
    text += '\n';
  }
  return text;
}

bool writeStructureFiles(const fs::path& stem, const std::vector<StructureNode>& nodes,
                         std::string& error) {
  std::string structure = "1\n1 " + std::to_string(nodes.size()) + " 0\n0\n";
  structure += "0.000000 0.000000 0.000000\n";
  structure +=
      "1.000000 0.000000 0.000000\n0.000000 1.000000 0.000000\n0.000000 0.000000 1.000000\n";

  std::string coordinates, constraints;
  // Both texts grow in one pass, so line k of the coordinates and line k of the constraints belong
  // to the same node.
  for (const StructureNode& node : nodes) {
    for (size_t axis = 0; axis < 3; ++axis) {
      if (axis > 0) coordinates += ' ';
      appendFixed(coordinates, node.position[axis], 6);
    }
    coordinates += '\n';
    // The reader skips two bytes after each line: the line end is CR LF.
    constraints += "\"" + node.constraints[0] + "\",\"" + node.constraints[1] + "\",\"" +
                   node.constraints[2] + "\"\r\n";
  }
  const std::string base = stem.string();
  // The chain stops at the first file that fails, so error keeps that file's message.
  return writeFileBytes(base + ".xyz", structure, error) &&
         writeFileBytes(base + "1.xyz", coordinates, error) &&
         writeFileBytes(base + "1.cnt", constraints, error);
}

std::string timeSeriesHeaderText(double sampleRate, int code, int blocks, double divisor,
                                 const std::string& name, int digits) {
  std::string header;
  appendGeneral(header, sampleRate, digits);
  header.append(",").append(std::to_string(code));
  header.append(",").append(std::to_string(blocks)).append(",0,0,1,0,");
  appendGeneral(header, divisor, digits);
  header.append(",\"").append(name).append("\"\n");
  return header;
}

int ownNumberBase(int points) {
  // The result is the smallest power of ten, from 10 up, that exceeds points: 9 gives 10, 10 gives
  // 100 and 99 gives 100. points must stay below 1,000,000,000 for the product to fit an int.
  int base = 10;
  while (base <= points) base *= 10;
  return base;
}

std::string groupsFileText(const std::vector<GroupsFileGroup>& groups) {
  std::string text = std::to_string(groups.size()) + "\n";
  for (const GroupsFileGroup& group : groups) {
    text += std::to_string(group.names.size()) + "\n";
    for (size_t i = 0; i < group.names.size(); ++i) {
      text.append(group.names[i]).append(" ").append(std::to_string(group.references[i]));
      // The third column appears only with several groups, so samePosition may be empty for a
      // single one; otherwise it needs an entry for each name, as references does.
      if (groups.size() > 1) text.append(" ").append(std::to_string(group.samePosition[i]));
      text += "\n";
    }
  }
  return text;
}

namespace {

// Writes every file of the test into folder (which exists and is empty).
bool writeTest(const TestFileSet& test, const fs::path& folder, std::string& error) {
  const std::string& name = test.description.name;
  const fs::path stem = folder / (name + "#");
  // The description's name carries no "#", so removeEarlierTest does not match it; in an existing
  // target the later rename replaces it.
  if (!writeFileBytes(folder / (name + ".ini"), testDescriptionText(test.description), error))
    return false;
  for (const auto& [suffix, bytes] : test.files)
    if (!writeFileBytes(stem.string() + suffix, bytes, error)) return false;
  return test.structure.empty() || writeStructureFiles(stem, test.structure, error);
}

// A fresh folder beside outdir, on the same file system, so its files can be renamed in.
fs::path temporaryFolder(const fs::path& outdir, std::string& error) {
  std::error_code status;
  // A bare folder name has an empty parent path, which stands for the current directory.
  const fs::path parent = outdir.parent_path().empty() ? fs::path(".") : outdir.parent_path();
  fs::create_directories(parent, status);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path folder = parent / formatText(".%s.import-%d-%d", outdir.filename().c_str(),
                                                static_cast<int>(getpid()), attempt);
    // create_directory returns false when the folder already exists, so a leftover of the same
    // name leads to the next attempt number instead of being reused.
    if (fs::create_directory(folder, status)) return folder;
  }
  error = "cannot create a temporary folder beside " + outdir.string();
  return {};
}

bool equalNoCase(char a, char b) {
  // std::tolower is defined only for unsigned char values and EOF, so a negative char has to be
  // converted first.
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

}  // namespace

bool removeEarlierTest(const fs::path& folder, const std::string& name, std::string& error) {
  // The "#" ends the name: clearing "run" leaves the files of "run2#" alone.
  const std::string prefix = name + "#";
  std::error_code status;
  std::vector<fs::path> stale;
  for (fs::directory_iterator entry(folder, status), end; !status && entry != end;
       entry.increment(status)) {
    const std::string file = entry->path().filename().string();
    if (file.size() >= prefix.size() &&
        std::equal(prefix.begin(), prefix.end(), file.begin(), equalNoCase) &&
        entry->is_regular_file()) {
      // Paths are only collected here and deleted after the listing, so the directory does not
      // change under its iterator.
      stale.push_back(entry->path());
    }
  }
  if (status) {
    error = "cannot list " + folder.string() + ": " + status.message();
    return false;
  }
  std::sort(stale.begin(), stale.end());
  for (const fs::path& file : stale) {
    // remove also returns false, without an error, for a file that is already gone; that counts as
    // removed.
    if (!fs::remove(file, status) && status) {
      error = "cannot remove the earlier file " + file.string() + ": " + status.message();
      return false;
    }
  }
  return true;
}

bool placeTestFiles(const TestFileSet& test, const fs::path& outdir, std::string& error) {
  std::error_code status;
  if (fs::exists(outdir, status) && !fs::is_directory(outdir, status)) {
    error = outdir.string() + " exists and is no folder";
    return false;
  }
  const fs::path folder = temporaryFolder(outdir, error);
  if (folder.empty()) return false;
  // Returns false so that a failing step can clean up and report in one statement; error keeps the
  // message set before.
  auto discard = [&] {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return false;
  };
  if (!writeTest(test, folder, error)) return discard();
  if (!fs::exists(outdir, status)) {
    // A new target receives the complete folder in a single rename, so it does not appear half
    // filled.
    fs::rename(folder, outdir, status);
    if (!status) return true;
    error = "cannot move the test into " + outdir.string() + ": " + status.message();
    return discard();
  }
  // The earlier test is touched only now, after the new files are completely written, so a failed
  // write leaves it as it was.
  if (!removeEarlierTest(outdir, test.description.name, error)) return discard();
  // Files move one at a time because the target may hold other files that must stay. If a move
  // fails, those already moved remain and the rest are discarded with the folder.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, status)) {
    fs::rename(entry.path(), outdir / entry.path().filename(), status);
    if (status) {
      error = "cannot move " + entry.path().filename().string() + " into " + outdir.string() +
              ": " + status.message();
      return discard();
    }
  }
  // Called for the clean-up alone: the emptied folder goes, and the false it returns is ignored.
  discard();
  return true;
}

}  // namespace zor

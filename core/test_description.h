#pragma once
// The test description: the small INI file from which the host and the runner take the
// test's identity.
//
//   [test]
//   directory = .        ; relative to the file's folder, or absolute
//   prefix =             ; testPrefix (optional, default empty)
//   name = beam          ; testName
//   points = 30          ; pointCountText
//   inputs = 1           ; inputCount
//   references = 7       ; one point number per input, comma-separated
//   responseKind = 2     ; optional, default 2 (acceleration)
//   english = 1          ; optional, default 1
//
//   [oma]                ; optional
//   samePosition = 101=5,102=12   ; reference sensor point text = its measured point
//
// Sections and keys match without regard to letter case; "; comments" after a value and
// indented lines are allowed; a key given twice is an error.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/host_context.h"

namespace zor {

struct TestDescription {
  HostContext host;
  // [oma] samePosition: the point text of a reference sensor stored under a number of its
  // own, and the number of the measured point at the same position.
  std::vector<std::pair<std::string, int>> samePosition;
};

// Reads the description at path. On success the host context has the directory (absolute,
// without a trailing separator), prefix, name, point count text, input count, reference
// points (the first also as referencePointText), response kind and language flag; the
// other fields keep their defaults. On failure: nothing, and message names the file and the
// key (or line) at fault.
std::optional<TestDescription> readTestDescription(const std::string& path, std::string& message);

// A same-position list "101=5,102=12": point texts usable in file names, each named once,
// with measured point numbers from 1. false with message ("holds …" or "names … twice")
// otherwise. An empty text is an empty list.
bool parseSamePositionList(const std::string& text, std::vector<std::pair<std::string, int>>& list,
                           std::string& message);

// What a writer of a test description gives (as readTestDescription takes it); comments are written as
// "; " lines before [test].
struct TestDescriptionFields {
  std::string name;
  int points = 0;
  std::vector<int> references;  // reference point per input, from 1
  int responseKind = 2;         // 0 displacement, 1 velocity, 2 acceleration
  std::vector<std::string> comments;
  // [oma] samePosition: reference sensors stored under numbers of their own, and their
  // measured points. Written only when not empty.
  std::vector<std::pair<std::string, int>> samePosition;
};

std::string testDescriptionText(const TestDescriptionFields& fields);

}  // namespace zor

#include "core/test_description.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_support.h"

namespace zor {
namespace {

// The example of the design notes, with its inline comments.
constexpr const char* goodDescription =
    "[test]\n"
    "directory = .        ; the data directory, relative to this file's folder or absolute\n"
    "prefix =             ; testPrefix\n"
    "name = beam          ; testName: the files are <directory>/<prefix><name>#...\n"
    "points = 30          ; pointCountText\n"
    "inputs = 1           ; inputCount\n"
    "references = 7       ; referencePoints, one per input, comma-separated\n"
    "responseKind = 2     ; 0 displacement, 1 velocity, 2 acceleration\n"
    "english = 1          ; englishUi\n"
    "\n"
    "[oma]                ; optional, read only by the runner's headless grouping\n"
    "samePosition = 101=5,102=12   ; reference sensors and their measured points\n";

TEST(TestDescription, ReadsTheDesignExample) {
  testing::ScratchDir dir;
  const std::string path = dir.file("beam.ini");
  std::ofstream(path) << goodDescription;

  std::string message = "stale";
  const auto description = readTestDescription(path, message);
  ASSERT_TRUE(description.has_value()) << message;
  EXPECT_EQ(message, "");
  const HostContext& host = description->host;
  EXPECT_EQ(host.dataDirectory, dir.path().string());
  EXPECT_EQ(host.testPrefix, "");
  EXPECT_EQ(host.testName, "beam");
  EXPECT_EQ(host.pointCountText, "30");
  EXPECT_EQ(host.inputCount, 1);
  EXPECT_EQ(host.referencePoints, std::vector<int>({7}));
  EXPECT_EQ(host.referencePointText, "7");
  EXPECT_EQ(host.responseKind, 2);
  EXPECT_EQ(host.englishUi, 1);
  EXPECT_EQ(description->samePosition,
            (std::vector<std::pair<std::string, int>>{{"101", 5}, {"102", 12}}));
}

TEST(TestDescription, MimoDirectoriesCaseAndIndentation) {
  testing::ScratchDir dir;
  const std::string path = dir.file("plate.ini");
  std::ofstream(path) << "[Test]\r\n"
                         "  Directory = data/run1/\r\n"
                         "  prefix = p\r\n"
                         "  name = late\r\n"
                         "  POINTS = 12\r\n"
                         "  inputs = 3\r\n"
                         "  references = 4, 9 ,11\r\n"
                         "  english = 0\r\n";
  std::string message;
  const auto description = readTestDescription(path, message);
  ASSERT_TRUE(description.has_value()) << message;
  EXPECT_EQ(description->host.dataDirectory, dir.file("data/run1"));
  EXPECT_EQ(description->host.testPrefix, "p");
  EXPECT_EQ(description->host.referencePoints, std::vector<int>({4, 9, 11}));
  EXPECT_EQ(description->host.referencePointText, "4");
  EXPECT_EQ(description->host.responseKind, 2);  // optional, acceleration
  EXPECT_EQ(description->host.englishUi, 0);
  EXPECT_TRUE(description->samePosition.empty());

  std::ofstream(path) << "[test]\ndirectory=/srv/tests/../tests/beam\nname=b\npoints=1\n"
                         "inputs=1\nreferences=1\n";
  const auto absolute = readTestDescription(path, message);
  ASSERT_TRUE(absolute.has_value()) << message;
  EXPECT_EQ(absolute->host.dataDirectory, "/srv/tests/beam");
}

TEST(TestDescription, ErrorsNameTheFileAndTheKey) {
  const std::string good = "[test]\ndirectory=.\nname=beam\npoints=30\ninputs=2\nreferences=7,9\n";
  const struct {
    const char* what;
    std::string content;
    std::string message;  // after "Test description <file>: "
  } cases[] = {
      {"no name", "[test]\ndirectory=.\npoints=30\ninputs=1\nreferences=7\n",
       "key \"name\" is missing in [test]."},
      {"no directory", "[test]\nname=b\npoints=30\ninputs=1\nreferences=7\n",
       "key \"directory\" is missing in [test]."},
      {"no points", "[test]\ndirectory=.\nname=b\ninputs=1\nreferences=7\n",
       "key \"points\" is missing in [test]."},
      {"no references", "[test]\ndirectory=.\nname=b\npoints=3\ninputs=1\n",
       "key \"references\" is missing in [test]."},
      {"inputs not numeric", "[test]\ndirectory=.\nname=b\npoints=3\ninputs=two\nreferences=7\n",
       "\"inputs\" in [test] is not a whole number: \"two\"."},
      {"points with unit", "[test]\ndirectory=.\nname=b\npoints=30x\ninputs=1\nreferences=7\n",
       "\"points\" in [test] is not a whole number: \"30x\"."},
      {"zero points", "[test]\ndirectory=.\nname=b\npoints=0\ninputs=1\nreferences=7\n",
       "\"points\" in [test] must be at least 1, not 0."},
      {"zero inputs", "[test]\ndirectory=.\nname=b\npoints=3\ninputs=0\nreferences=\n",
       "\"inputs\" in [test] must be at least 1, not 0."},
      {"too few references", "[test]\ndirectory=.\nname=b\npoints=3\ninputs=2\nreferences=7\n",
       "\"references\" in [test] lists 1 points, but \"inputs\" is 2."},
      {"too many references", "[test]\ndirectory=.\nname=b\npoints=3\ninputs=1\nreferences=7,8\n",
       "\"references\" in [test] lists 2 points, but \"inputs\" is 1."},
      {"empty reference", "[test]\ndirectory=.\nname=b\npoints=3\ninputs=2\nreferences=7,\n",
       "\"references\" in [test] holds \"\", which is no point number."},
      {"reference zero", "[test]\ndirectory=.\nname=b\npoints=3\ninputs=1\nreferences=0\n",
       "\"references\" in [test] holds \"0\", which is no point number."},
      {"response kind", good + "responseKind=acc\n",
       "\"responseKind\" in [test] is not a whole number: \"acc\"."},
      {"same position without number", good + "[oma]\nsamePosition=101=5,102\n",
       "\"samePosition\" in [oma] holds \"102\"; each entry must be <point>=<measured point "
       "number>."},
      {"same position not numeric", good + "[oma]\nsamePosition=101=five\n",
       "\"samePosition\" in [oma] holds \"101=five\"; each entry must be <point>=<measured "
       "point number>."},
      {"same position without point", good + "[oma]\nsamePosition= =5\n",
       "\"samePosition\" in [oma] holds \"=5\"; each entry must be <point>=<measured point "
       "number>."},
      {"same position twice", good + "[oma]\nsamePosition=101=5,101=6\n",
       "\"samePosition\" in [oma] names point \"101\" twice."},
      {"unsafe name", "[test]\ndirectory=.\nname=../beam\npoints=3\ninputs=1\nreferences=7\n",
       "\"name\" in [test] must not hold \"/\", \"\\\" or \"..\": \"../beam\"."},
      {"duplicate key", good + "points=31\n", "key \"points\" appears twice in [test]."},
      {"syntax", "[test]\ndirectory=.\nname\n", "syntax error in line 3."},
      {"long line", "[test]\ndirectory=/" + std::string(300, 'x') + "\n",
       "line 2 is longer than 197 characters."},
  };
  testing::ScratchDir dir;
  const std::string path = dir.file("t.ini");
  for (const auto& c : cases) {
    std::ofstream(path) << c.content;
    std::string message;
    EXPECT_FALSE(readTestDescription(path, message).has_value()) << c.what;
    EXPECT_EQ(message, "Test description " + path + ": " + c.message) << c.what;
  }

  std::string message;
  EXPECT_FALSE(readTestDescription(dir.file("missing.ini"), message).has_value());
  EXPECT_EQ(message, "Cannot open the test description " + dir.file("missing.ini") + ".");
}

// What the simulator and the importer write reads back as they meant it: comments, several
// inputs, the same-position list.
TEST(TestDescription, WrittenDescriptionReadsBack) {
  testing::ScratchDir dir;
  TestDescriptionFields fields;
  fields.name = "plate";
  fields.points = 60;
  fields.references = {7, 23};
  fields.responseKind = 1;
  fields.comments = {"Imported from the universal files a.uff", "  b.uff"};
  fields.samePosition = {{"101", 7}, {"102", 23}};
  const std::string path = dir.file("plate.ini");
  std::ofstream(path, std::ios::binary) << testDescriptionText(fields);

  std::string message;
  const auto description = readTestDescription(path, message);
  ASSERT_TRUE(description.has_value()) << message;
  const HostContext& host = description->host;
  EXPECT_EQ(host.dataDirectory, dir.path().string());
  EXPECT_EQ(host.testName, "plate");
  EXPECT_EQ(host.pointCountText, "60");
  EXPECT_EQ(host.inputCount, 2);
  EXPECT_EQ(host.referencePoints, fields.references);
  EXPECT_EQ(host.responseKind, 1);
  EXPECT_EQ(description->samePosition, fields.samePosition);

  fields.samePosition.clear();
  std::ofstream(path, std::ios::binary) << testDescriptionText(fields);
  ASSERT_TRUE(readTestDescription(path, message).has_value()) << message;
  EXPECT_TRUE(readTestDescription(path, message)->samePosition.empty());
}

}  // namespace
}  // namespace zor

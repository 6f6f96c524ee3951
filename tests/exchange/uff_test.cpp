/*
 * Tests a UFF reader, its writers and a DOF list parser. Sample files are read by path through
 * readUffFile, while text built in memory goes to readUff under an invented name that the error
 * messages then quote. One fixture string of several datasets is the shared base: it is read as it
 * stands, edited in one place to get accepted variants or refused faults, and damaged at random.
 * The line numbers and byte counts in the expected messages depend on its exact layout. The
 * writers are tested the other way round, from structures to text and back through the same
 * reader.
 */
#include "exchange/uff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/uff_fixture.h"

namespace zor {
namespace {

using testing::FixtureFunction;
using testing::nearRelative;
using testing::uff58;

// ZOR_UFF_DATA has to name the directory of the sample files; the slash is added here, so the
// macro needs none at its end.
std::string dataFile(const char* name) { return std::string(ZOR_UFF_DATA) + "/" + name; }

// EXPECT is used because gtest's ASSERT macros return without a value and need a void function. A
// failed read marks the test as failed, but the caller goes on with whatever the reader left in
// the result.
UffFile readData(const char* name) {
  UffFile file;
  std::string error;
  EXPECT_TRUE(readUffFile(dataFile(name), file, error)) << error;
  return file;
}

TEST(UffReader, ReadsEveryFileOfTheTestData) {
  struct Case {
    const char* file;
    size_t functions, nodes;
    int functionType, ordinateType, points;
    double step;
    int ordinateDataType;
    size_t notes;
  };
  const Case cases[] = {
      {"beam-frf-ascii.uff", 12, 12, 4, 6, 801, 0.390625, 12, 0},
      {"beam-frf-binary.uff", 12, 0, 4, 6, 1025, 0.390625, 12, 12},
      {"Sample_UFF58b_bin.uff", 1, 0, 1, 2, 79292, 1.52588e-05, 21, 0},
      {"binary8byte.uff", 1, 0, 1, 4, 250, 0.01, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const UffFile file = readData(c.file);
    // A failed ASSERT ends the whole test, not just this case, so the fixed indices further down
    // are reached only once the function counts of the four files have matched.
    ASSERT_EQ(file.functions.size(), c.functions);
    EXPECT_EQ(file.nodes.size(), c.nodes);
    EXPECT_EQ(file.notes.size(), c.notes);
    for (const UffFunction& f : file.functions) {
      EXPECT_EQ(f.functionType, c.functionType);
      EXPECT_EQ(f.ordinateType, c.ordinateType);
      EXPECT_EQ(f.pointCount, c.points);
      // Complex ordinates are kept as two real numbers per point: 801 complex points give 1602
      // values.
      EXPECT_EQ(f.values.size(), static_cast<size_t>(c.points) * (f.isComplex() ? 2 : 1));
      // Compared without tolerance: the reader has to arrive at the same double as the literal in
      // the table, even for 0.01, which has no exact binary form.
      EXPECT_EQ(f.abscissaIncrement, c.step);
      EXPECT_EQ(f.ordinate.dataType, c.ordinateDataType);
    }
  }
  // Values and DOFs as the files hold them.
  const UffFile ascii = readData("beam-frf-ascii.uff");
  // A UffDof is a node followed by a signed direction, so {5, 3} is node 5 in +Z.
  EXPECT_EQ(ascii.functions[4].response, (UffDof{5, 3}));
  EXPECT_EQ(ascii.functions[4].reference, (UffDof{1, 3}));
  EXPECT_EQ(ascii.functions[0].value(1),
            std::complex<double>(-2.49881346000e-04, 2.20590048940e-07));
  EXPECT_EQ(ascii.functions[0].ordinate.unitsLabel, "m/s^2/N");
  EXPECT_EQ(ascii.nodes[11].label, 12);
  EXPECT_EQ(ascii.nodes[11].coordinates[0], 9.23077E-01);
  const UffFile pressure = readData("Sample_UFF58b_bin.uff");
  EXPECT_EQ(pressure.functions[0].responseEntity, "Mic 01");
  EXPECT_EQ(pressure.functions[0].response, (UffDof{0, 1}));
  const UffFile sine = readData("binary8byte.uff");
  // The phase advances 5 * 0.01 = 0.05 of a cycle per point, so a period takes 20 points, k = 5 is
  // the first maximum and the 250 points cover 12.5 periods.
  for (int k = 0; k < 250; ++k)
    ASSERT_NEAR(sine.functions[0].values[k], std::sin(2 * std::numbers::pi * 5 * 0.01 * k), 1e-5)
        << k;
}

TEST(UffReader, TextAndBinaryBeamAgreeToTheDigitsOfTheText) {
  const UffFile ascii = readData("beam-frf-ascii.uff");
  const UffFile binary = readData("beam-frf-binary.uff");
  ASSERT_EQ(ascii.functions.size(), binary.functions.size());
  for (size_t r = 0; r < ascii.functions.size(); ++r) {
    // The tolerance is scaled by the largest magnitude of the record, not by each value, so points
    // near zero are not held to a relative precision of their own. A peak of 100 allows a
    // difference of 1e-8.
    double peak = 0;
    // The text records have 801 points and the binary ones 1025 at the same step, so just the
    // common part is compared, up to 800 * 0.390625 = 312.5. A longer loop would run past the text
    // values.
    for (int k = 0; k < 801; ++k) peak = std::max(peak, std::abs(binary.functions[r].value(k)));
    for (int k = 0; k < 801; ++k)
      ASSERT_LE(std::abs(ascii.functions[r].value(k) - binary.functions[r].value(k)), 1e-10 * peak)
          << "record " << r << ", line " << k;
  }
}

TEST(UffReader, BinaryValuesInBothByteOrdersAndSizes) {
  // 3.0e-3 is the one number here that a float cannot hold exactly, so it shows whether four-byte
  // values are widened from the stored float rather than matched to the original double.
  const std::vector<std::complex<double>> values = {{1.5, -2.25}, {3.0e-3, 4.0e5}, {-0.125, 0}};
  for (int size : {4, 8})
    for (bool bigEndian : {false, true})
      for (bool complex : {false, true})
        for (bool even : {true, false}) {
          SCOPED_TRACE(::testing::Message() << size << " bytes, big-endian " << bigEndian
                                            << ", complex " << complex << ", even " << even);
          FixtureFunction f;
          f.binary = true;
          f.valueBytes = size;
          f.bigEndian = bigEndian;
          f.complex = complex;
          f.even = even;
          f.step = 0.5;
          f.values = values;
          f.abscissa = {0, 0.5, 1.25};
          UffFile file;
          std::string error;
          ASSERT_TRUE(readUff(uff58(f), "fixture.uff", file, error)) << error;
          // at() throws on an empty list, which gtest reports as a failure, where operator[] would
          // be undefined behaviour.
          const UffFunction& read = file.functions.at(0);
          ASSERT_EQ(read.pointCount, 3);
          for (size_t k = 0; k < values.size(); ++k) {
            // Four-byte values are the floats nearest to the values.
            auto stored = [&](double value) {
              return size == 4 ? static_cast<double>(static_cast<float>(value)) : value;
            };
            EXPECT_EQ(read.value(k).real(), stored(values[k].real()));
            // A real record has to read back with imaginary part 0, although the fixture's values
            // carry one, such as -2.25.
            EXPECT_EQ(read.value(k).imag(), complex ? stored(values[k].imag()) : 0.0);
            if (!even) {
              EXPECT_EQ(read.abscissaValues[k], stored(f.abscissa[k]));
            }
          }
        }
}

// A small file of every dataset the reader knows, the base of the fault cases.
std::string fixtureFile() {
  FixtureFunction text;
  text.values = {{1, 2}, {3, 4}, {5, 6}};
  FixtureFunction binary = text;
  binary.binary = true;
  binary.response = {2, -1};
  return uff58(text) + uff58(binary) +
         "    -1\n    15\n"
         "         1         0         0         1  0.00000E+00  0.00000E+00  0.00000E+00\n"
         "         2         0         0         1  1.00000E+00  0.00000E+00  0.00000E+00\n"
         "    -1\n"
         "    -1\n    82\n         1         2         1\nline\n         1         2\n    -1\n"
         "    -1\n  2411\n         3         1         1        11\n"
         "   1.0000000000000000D+00   2.0000000000000000D+00   3.0000000000000000D+00\n"
         "    -1\n"
         "    -1\n    55\nMode 1\nNONE\nNONE\nNONE\nNONE\n"
         "         1         2         2         8         5         3\n"
         "         2         4         1         1\n"
         "  1.00000E+01  1.00000E+00  1.00000E-02  0.00000E+00\n"
         "         1\n"
         "  1.00000E+00  0.00000E+00  2.00000E+00  0.00000E+00  3.00000E+00 -1.00000E+00\n"
         "    -1\n"
         "    -1\n   164\n         1SI - mks (Newton)           2\n"
         "    1.0000000000000000E+00    1.0000000000000000E+00    1.0000000000000000E+00\n"
         "    2.7314999999999998E+02\n    -1\n"
         "    -1\n   151\nanything\n    -1\n";
}

TEST(UffReader, FixtureOfEveryDataset) {
  UffFile file;
  std::string error;
  ASSERT_TRUE(readUff(fixtureFile(), "fixture.uff", file, error)) << error;
  ASSERT_EQ(file.functions.size(), 2u);
  EXPECT_TRUE(file.functions[1].binary);
  EXPECT_EQ(file.functions[1].response, (UffDof{2, -1}));
  // Two nodes come from dataset 15 and the third from 2411, appended in file order. The
  // coordinates of 2411 are written with D exponents, which must read like E.
  ASSERT_EQ(file.nodes.size(), 3u);
  EXPECT_EQ(file.nodes[2].label, 3);
  EXPECT_EQ(file.nodes[2].coordinates[2], 3.0);
  ASSERT_EQ(file.traceLines.size(), 1u);
  EXPECT_EQ(file.traceLines[0].nodes, (std::vector<int>{1, 2}));
  EXPECT_EQ(file.traceLines[0].id, "line");
  ASSERT_EQ(file.dataAtNodes.size(), 1u);
  // Both indices count from zero: the first node's third complex value is the last pair of its six
  // numbers, 3 and -1.
  EXPECT_EQ(file.dataAtNodes[0].value(0, 2), std::complex<double>(3, -1));
  ASSERT_EQ(file.units.size(), 1u);
  EXPECT_EQ(file.units[0].description, "SI - mks (Newton)");
  EXPECT_EQ(file.units[0].temperatureMode, 2);
  // A dataset of an unhandled kind is no error: its block is passed over and its identifier
  // recorded.
  ASSERT_EQ(file.skipped.size(), 1u);
  EXPECT_EQ(file.skipped[0].identifier, "151");
}

// What other writers give and the format allows: records padded with zeros, fixed-width
// fields that touch, free-format lines.
TEST(UffReader, AcceptsPaddingTouchingFieldsAndFreeFormat) {
  const UffFile padded = readData("sample-82-padded.uff");
  ASSERT_EQ(padded.traceLines.size(), 3u);
  // The final 0 lies within the announced nine nodes and is kept as data; just the zeros after the
  // count are padding.
  EXPECT_EQ(padded.traceLines[0].nodes, (std::vector<int>{2, 5, 6, 3, 4, 1, 2, 3, 0}));
  // 32 nodes fill four lines of eight exactly, so this trace line leaves no room for padding and
  // gets no note.
  EXPECT_EQ(padded.traceLines[1].nodes.size(), 32u);
  EXPECT_EQ(padded.traceLines[2].nodes.size(), 11u);
  ASSERT_EQ(padded.notes.size(), 2u);  // trace lines 1 and 3 are padded, 2 fills its lines
  EXPECT_NE(padded.notes[0].find("trace line 1 is padded with zeros after its 9 nodes"),
            std::string::npos)
      << padded.notes[0];

  const UffFile touching = readData("sample-55-touching-fields.uff");
  ASSERT_EQ(touching.dataAtNodes.size(), 1u);
  const UffDataAtNodes& shape = touching.dataAtNodes[0];
  // The six numbers each fill their 13 columns, sign included, leaving no blank between them. They
  // can be told apart by column position but not by splitting at blanks.
  EXPECT_EQ(shape.reals, (std::vector<double>{-1.111111E-01, 4.111111E+01, 4.111111E+03,
                                              -3.111111E+03, -1.111110E+05, -2.111110E+05}));
  EXPECT_EQ(shape.nodes, (std::vector<int>{111111, 60101}));
  EXPECT_EQ(shape.value(1, 2), std::complex<double>(-4.111111E-02, -1.111111E-02));

  const std::string valid = fixtureFile();
  // Edits the first occurrence in a fresh copy. If the pattern is missing, find returns npos and
  // replace throws std::out_of_range, so a changed fixture stops the test instead of letting the
  // unedited text pass.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = valid;
    return text.replace(text.find(from), from.size(), to);
  };
  // The cases state the expected result for four datasets, not just the edited one, so a variant
  // that upsets the reading of a neighbour is noticed too. secondNodeY has a default, which lets
  // the cases that leave dataset 15 alone omit it.
  struct Case {
    const char* what;
    std::string text;
    std::complex<double> function, node;  // value 3 of the text 58, value 3 of node 1 in 55
    std::vector<int> traceLine;
    double secondNodeY = 0;  // of dataset 15
  };
  const std::complex<double> function(5, 6), node(3, -1);
  const std::vector<int> traceLine{1, 2};
  // The touching fields keep the column widths: " 1.000000E+00" and "-2.000000E+00" are 13
  // characters each, "-6.0000000000000E+00" is 20. The long free-format 5.0000000000000000001
  // would be cut in two by a 20-column split; read whole, it rounds to exactly 5.
  const Case cases[] = {
      {"touching coordinates of 15",
       replaced("  1.00000E+00  0.00000E+00  0.00000E+00\n",
                " 1.000000E+00-2.000000E+00  0.00000E+00\n"),
       function, node, traceLine, -2},
      {"padded trace line",
       replaced("line\n         1         2\n",
                "line\n         1         2         0         0\n         0         0\n"),
       function, node, traceLine},
      {"touching E13 fields of 55",
       replaced("  3.00000E+00 -1.00000E+00\n", " 3.000000E+00-1.000000E+00\n"), function, node,
       traceLine},
      {"touching E20 fields of 58",
       replaced("  5.000000000000E+00  6.000000000000E+00\n",
                "  5.000000000000E+00-6.0000000000000E+00\n"),
       {5, -6},
       node,
       traceLine},
      {"free-format values of 55",
       replaced("  1.00000E+00  0.00000E+00  2.00000E+00  0.00000E+00  3.00000E+00 -1.00000E+00",
                "1 0 2 0 3.0 -1.0"),
       function, node, traceLine},
      {"free-format values longer than a field",
       replaced("  5.000000000000E+00  6.000000000000E+00\n", "5.0000000000000000001 6\n"),
       function, node, traceLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UffFile file;
    std::string error;
    ASSERT_TRUE(readUff(c.text, "fixture.uff", file, error)) << error;
    EXPECT_EQ(file.functions[0].value(2), c.function);
    EXPECT_EQ(file.dataAtNodes[0].value(0, 2), c.node);
    EXPECT_EQ(file.traceLines[0].nodes, c.traceLine);
    EXPECT_EQ(file.nodes[1].coordinates[1], c.secondNodeY);
  }
}

TEST(UffReader, RefusesMalformedDatasetsNamingFileDatasetAndLine) {
  const std::string valid = fixtureFile();
  auto replaced = [&](const std::string& from, const std::string& to, size_t nth = 0) {
    std::string text = valid;
    size_t at = text.find(from);
    while (nth-- > 0) at = text.find(from, at + 1);
    return text.replace(at, from.size(), to);
  };
  FixtureFunction wrongCount;
  wrongCount.binary = true;
  wrongCount.values = {{1, 2}, {3, 4}, {5, 6}};
  // Three complex values of two 8-byte numbers need 3 * 2 * 8 = 48 bytes, so 40 contradicts the
  // header.
  wrongCount.declaredBytes = 40;
  struct Case {
    const char* fault;
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {"truncated text record", replaced("  5.000000000000E+00  6.000000000000E+00\n", ""),
       "fixture.uff, dataset 58, line 15: the record ends after 4 of the 6 values"},
      {"file ends inside the binary values", valid.substr(0, valid.find("    -1\n    15") - 10),
       "fixture.uff, dataset 58b, line 30: the file ends inside the binary values: 48 bytes "
       "needed, 45 left"},
      {"text in a number field", replaced("3.000000000000E+00", "3.00000000000O+00"),
       "fixture.uff, dataset 58, line 14: a value is \"3.00000000000O+00\""},
      {"record longer than its header",
       replaced("  5.000000000000E+00", "  5.000000000000E+00  7.0"),
       "fixture.uff, dataset 58, line 15: the record holds more than the 6 values"},
      {"58b byte count", uff58(wrongCount),
       "fixture.uff, dataset 58b, line 14: the 58b line announces 40 bytes, but 3 complex values "
       "of 8 bytes need 48"},
      {"58b longer than its values", replaced("    -1\n    -1\n    15", "x    -1\n    -1\n    15"),
       "dataset 58b, line 30: the 48 bytes of binary values are not followed by the dataset's "
       "closing -1"},
      {"wrong node count of a trace line",
       replaced("         1         2         1\nline", "         1         3         1\nline"),
       "dataset 82, line 41: trace line 1 ends after 2 of its 3 nodes"},
      {"a node after the zeros of a padded trace line",
       replaced("line\n         1         2\n", "line\n         1         2         0         7\n"),
       "dataset 82, line 40: the node list holds more items than its counts say: \"0         7\""},
      {"node record of six fields",
       replaced("  1.00000E+00  0.00000E+00  0.00000E+00\n", "  1.00000E+00  0.00000E+00\n"),
       "dataset 15, line 34: a node record"},
      {"short values of a node", replaced("  3.00000E+00 -1.00000E+00\n", "  3.00000E+00\n"),
       "dataset 55, line 59: the dataset ends before a value of the node"},
      {"record 7 of 55 counts",
       replaced("         2         4         1         1",
                "         2        40         1         1"),
       "dataset 55, line 55: record 7 announces 2 integer and 40 real values"},
      {"ordinate type",
       replaced("         6         3         1", "         7         3         1"),
       "dataset 58, line 9: ordinate data type 7"},
      {"text outside a dataset", "garbage\n" + valid,
       "fixture.uff, line 1: \"garbage\" stands outside"},
      {"58b line", replaced("    58b     1     2          11", "    58b     1     2          12"),
       "dataset 58b, line 18: 12 ASCII lines are announced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    UffFile file;
    std::string error;
    EXPECT_FALSE(readUff(c.text, "fixture.uff", file, error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_TRUE(file.functions.empty() && file.nodes.empty());
  }
}

TEST(UffWriters, WrittenDatasetsReadBack) {
  std::vector<UffNode> nodes(3);
  for (int k = 0; k < 3; ++k) {
    nodes[k].label = 10 + k;
    nodes[k].coordinates = {0.125 * k, -1.5, 2e-3 * k};
  }
  nodes[2].coordinates[1] = -3.25e-201;  // exponents of three digits still fit their fields
  nodes[2].coordinates[2] = 7.5e250;
  UffTraceLine traceLine;
  traceLine.number = 4;
  traceLine.color = 2;
  traceLine.id = "outline";
  // The 0 in the middle is counted like a node and has to survive the round trip, unlike padding
  // zeros after the count.
  traceLine.nodes = {10, 11, 12, 0, 10, 12, 11, 10, 12};  // more than one line of eight
  UffDataAtNodes shape;
  shape.idLines = {"Mode 1", "beam", "NONE", "NONE", "NONE"};
  shape.integers = {1, 1};
  shape.reals = {12.3456789, 1, 0.0123456789, 0};
  shape.nodes = {10, 12};
  // Twelve numbers for two nodes, six each, with exponents of three digits among them to strain
  // the field width.
  shape.values = {1, -2, 3.3e-3, 4, -5.1358e-293, 6, -7.123456789, 8, 9, 1e300, 11, 12};
  // The texts are simply joined, so each writer has to return a complete dataset with its own
  // opening and closing -1.
  const std::string text =
      uffNodesText(nodes) + uffTraceLineText(traceLine) + uffDataAtNodesText(shape);
  UffFile file;
  std::string error;
  ASSERT_TRUE(readUff(text, "written.uff", file, error)) << error;
  ASSERT_EQ(file.nodes.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(file.nodes[k].label, 10 + k);
    // 5e-5 is the largest relative rounding error of a number written with five significant
    // digits, so a field that gives up a digit to a long exponent still passes.
    for (int c = 0; c < 3; ++c)
      EXPECT_TRUE(nearRelative(file.nodes[k].coordinates[c], nodes[k].coordinates[c], 5e-5, 1e-300));
  }
  ASSERT_EQ(file.traceLines.size(), 1u);
  EXPECT_EQ(file.traceLines[0].nodes, traceLine.nodes);
  EXPECT_EQ(file.traceLines[0].id, "outline");
  EXPECT_EQ(file.traceLines[0].color, 2);
  ASSERT_EQ(file.dataAtNodes.size(), 1u);
  const UffDataAtNodes& read = file.dataAtNodes[0];
  EXPECT_EQ(read.integers, shape.integers);
  EXPECT_EQ(read.nodes, shape.nodes);
  ASSERT_EQ(read.values.size(), shape.values.size());
  for (size_t k = 0; k < shape.values.size(); ++k)
    EXPECT_TRUE(nearRelative(read.values[k], shape.values[k], 5e-5, 1e-300)) << k;
  // 12.3456789 is written as 1.23457E+01, and reading that text must give the same double as the
  // literal, hence no tolerance.
  EXPECT_EQ(read.reals[0], 1.23457e1);  // six significant digits
  EXPECT_EQ(read.reals[2], 1.23457e-2);
}

// Random damage to a valid file: the reader answers every time, without reading outside the
// bytes (the sanitizer builds check that) and without looping.
TEST(UffReader, SurvivesThousandsOfMutations) {
  const std::string valid = fixtureFile();
  const unsigned seed = testing::testSeed();
  SCOPED_TRACE(::testing::Message() << "seed " << seed << " (ZOR_TEST_SEED)");
  // One generator serves the whole run, so a trial depends on the draws of those before it: the
  // seed reproduces the full sequence, not a single trial.
  std::mt19937 random(seed);
  const std::string alphabet = "0123456789 -+.EeDb\n\r\t-1x\0\xff";
  int accepted = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    std::string text = valid;
    const int edits = 1 + static_cast<int>(random() % 4);
    // Cutting at position 0 empties the text; the second condition then ends the edits before
    // random() % text.size() would divide by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = random() % text.size();
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 4) {
        case 0:
          text[at] = c;
          break;
        case 1:
          text.insert(at, 1, c);
          break;
        case 2:
          // Removes one to eight bytes; near the end of the text erase stops at the last byte.
          text.erase(at, 1 + random() % 8);
          break;
        default:
          text.resize(at);
          break;
      }
    }
    UffFile file;
    std::string error;
    if (readUff(text, "mutated.uff", file, error)) {
      ++accepted;
      // Damaged text may still be valid, but the value count must then match the point count, or
      // code that indexes by pointCount would leave the array.
      for (const UffFunction& f : file.functions)
        ASSERT_EQ(f.values.size(), static_cast<size_t>(f.pointCount) * (f.isComplex() ? 2 : 1));
    } else {
      // rfind with position 0 can match only at the start, so this tests that the message begins
      // with the file name.
      ASSERT_EQ(error.rfind("mutated.uff", 0), 0u) << error;
    }
  }
  // Without this, a reader that refused everything would pass.
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace zor

namespace zor {
namespace {

// Directions 1 to 3 are X to Z, 3rz shows rotation about Z as 6, and a minus negates the number.
// The sign may be missing, case is ignored, a blank after a comma is allowed and a bare node
// number means any direction. dofText writes the letter in upper case, so 12-x comes back as 12-X.
TEST(UffDofs, ListsOfDofsAsTheCommandLineGivesThem) {
  std::vector<UffDof> dofs;
  std::string error;
  ASSERT_TRUE(parseDofList("1+Z, 12-x,7,3rz,0+X", dofs, error)) << error;
  EXPECT_EQ(dofs, (std::vector<UffDof>{{1, 3}, {12, -1}, {7, anyDirection}, {3, 6}, {0, 1}}));
  EXPECT_EQ(dofText(dofs[1]), "12-X");
  EXPECT_EQ(dofText({7, 0}), "7");
  // A trailing comma leaves an empty item, which is refused like a missing node number or a sign
  // without a direction. 1234567890 would fit a 32-bit int, so the limit on node numbers is
  // tighter than the type's.
  for (const char* bad : {"1+Q", "Z", "", "1,", "5+", "1234567890+Z"}) {
    EXPECT_FALSE(parseDofList(bad, dofs, error)) << bad;
    EXPECT_NE(error.find("is no DOF"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace zor

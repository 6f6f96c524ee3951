#include "exchange/csv_import.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

namespace zor {
namespace {

TEST(CsvImport, ColumnsInAnyOrderAndNamingAreTheFrfsOfTheirOutputAndInput) {
  // Two outputs, two inputs; the columns shuffled, named in three styles, semicolons.
  const std::string text =
      "# exported by hand\n"
      "f (Hz);H2_1 im;2_1 re;1_1.re;1_1.im;1:2 real;1:2 imag;2_2re;2_2im\n"
      "2;1;2;3;4;5;6;7;8\n"
      "\n"
      "4;-1;-2;-3;-4;-5;-6;-7;+8e-3\n";
  FrfArrays data;
  std::vector<std::complex<double>> values;
  std::string error;
  ASSERT_TRUE(readFrfCsv(text, "a.csv", data, values, error)) << error;
  EXPECT_EQ(data.outputs, 2);
  EXPECT_EQ(data.inputs, 2);
  EXPECT_EQ(data.grid, (FrequencyGrid{2, 2, 2}));
  EXPECT_EQ(data.value(1, 0, 0), std::complex<double>(2, 1));
  EXPECT_EQ(data.value(0, 0, 1), std::complex<double>(-3, -4));
  EXPECT_EQ(data.value(0, 1, 0), std::complex<double>(5, 6));
  EXPECT_EQ(data.value(1, 1, 1), std::complex<double>(-7, 8e-3));
}

TEST(CsvImport, FaultsAreNamedByLineAndColumn) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"f,1 re,1 im\n0,1,2\n", "at least two lines of values"},
      {"f,1 re,1 im,2 phase\n0,1,2,3\n1,1,2,3\n", "line 1, column 4: \"2 phase\" names no FRF"},
      {"f,1 re\n0,1\n1,1\n",
       "no column holds the imaginary part of the FRF of output 1 for input 1"},
      {"f,1 re,1 im,3 re,3 im\n0,1,2,3,4\n1,1,2,3,4\n", "real part of the FRF of output 2"},
      {"f,1 re,1 im,1_1 re\n0,1,2,3\n1,1,2,3\n", "columns 2 and 4 both hold"},
      {"f,0 re,0 im\n0,1,2\n1,1,2\n", "count from 1"},
      {"f,1 re,1 im\n0,1,2\n1,1\n", "line 3: 2 fields, the header has 3"},
      {"f,1 re,1 im\n0,1,2\n1,1,2,5e\n", "line 3: 4 fields"},
      {"f,1 re,1 im\n0,1,2\n1,1,nan\n", "line 3, column 3: \"nan\" is not a finite number"},
      {"f,1 re,1 im\n0,1,2\n1,1,2 3\n", "\"2 3\" is not a finite number"},
      {"f,1 re,1 im\n0,1,2\n1,1,2\n3,1,2\n", "not evenly spaced"},
  };
  for (const auto& c : cases) {
    FrfArrays data;
    std::vector<std::complex<double>> values;
    std::string error;
    EXPECT_FALSE(readFrfCsv(c.text, "a.csv", data, values, error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << "\n" << error;
  }
}

}  // namespace
}  // namespace zor

// The FRF columns of a CSV file (zor import csv).
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "exchange/csv_import.h"
#include "fuzz/fuzz_support.h"

using namespace zor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  FrfArrays arrays;
  std::vector<std::complex<double>> values;
  std::string error;
  if (!readFrfCsv(text, "fuzz.csv", arrays, values, error)) {
    if (error.empty()) fuzz::finding("a refused CSV file without a message");
    return 0;
  }
  if (arrays.outputs < 1 || arrays.inputs < 1 || arrays.grid.count < 2 || !arrays.value)
    fuzz::finding("an accepted CSV file without outputs, inputs or lines");
  if (!(arrays.grid.step > 0) || !std::isfinite(arrays.grid.first))
    fuzz::finding("an accepted CSV file whose lines do not rise");
  for (int o = 0; o < arrays.outputs; ++o)
    for (int i = 0; i < arrays.inputs; ++i)
      for (int k = 0; k < arrays.grid.count; ++k)
        if (!std::isfinite(std::norm(arrays.value(o, i, k))))
          fuzz::finding("an accepted CSV file holds a value that is not finite");
  return 0;
}

// libFuzzer target of the universal-file reader: any bytes are a file to read. The reader
// must answer every input with datasets or a message, without reading outside the bytes.
//
// Built with clang: clang++ -std=c++20 -fsanitize=fuzzer,address,undefined -I. fuzz/uff_fuzz.cpp
// input/uff.cpp platform/format.cpp platform/mapped_file.cpp platform/file_lookup.cpp

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/uff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zor::UffFile file;
  std::string error;
  if (zor::readUff(bytes, "fuzz.uff", file, error)) {
    // What was read is whole: every value its record announced.
    for (const zor::UffFunction& function : file.functions) {
      const std::size_t expected =
          static_cast<std::size_t>(function.pointCount) * (function.isComplex() ? 2 : 1);
      if (function.values.size() != expected) __builtin_trap();
    }
  } else if (error.empty()) {
    __builtin_trap();
  }
  return 0;
}

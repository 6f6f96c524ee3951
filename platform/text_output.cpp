/*
 * Turns doubles into text with std::to_chars, which ignores the locale, and writes finished bytes
 * to disk. The three digit-based functions differ only in the format they pass to one helper,
 * while the shortest form passes no precision. They append to the caller's string and never clear
 * it.
 */
#include "platform/text_output.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zor {

namespace {

void appendFormatted(std::string& text, double value, std::chars_format format, int digits) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, digits);
  text.append(buffer, result.ptr);
}

}  // namespace

void appendScientific(std::string& text, double value, int digits) {
  appendFormatted(text, value, std::chars_format::scientific, digits);
}

void appendGeneral(std::string& text, double value, int digits) {
  appendFormatted(text, value, std::chars_format::general, digits);
}

void appendFixed(std::string& text, double value, int digits) {
  appendFormatted(text, value, std::chars_format::fixed, digits);
}

void appendShortest(std::string& text, double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  text.append(buffer, result.ptr);
}

double roundTripGeneral(double value, int digits) {
  std::string text;
  // With 0.123456 and 3 digits the text is "0.123", so 0.123 comes back.
  appendGeneral(text, value, digits);
  double parsed = 0;
  std::from_chars(text.data(), text.data() + text.size(), parsed);
  return parsed;
}

bool writeFileBytes(const std::filesystem::path& path, const std::string& bytes,
                    std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = "cannot create " + path.string();
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The stream is closed even after a short write, so it is not leaked. The result counts because
  // buffered bytes may fail only when they are flushed here.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

}  // namespace zor

#pragma once
// Output of the writers of test files: numbers as text in fixed, locale-independent formats,
// and whole files written at once.

#include <filesystem>
#include <string>

namespace zor {

// Appends value as printf's "%.<digits>e", "%.<digits>g" or "%.<digits>f" would in the C
// locale.
void appendScientific(std::string& text, double value, int digits);
void appendGeneral(std::string& text, double value, int digits);
void appendFixed(std::string& text, double value, int digits);
// The shortest text that reads back as exactly value.
void appendShortest(std::string& text, double value);

// The value appendGeneral writes, read back: what a reader of the file will see.
double roundTripGeneral(double value, int digits);

// Writes bytes as the whole content of path (created or replaced). false with a message
// naming the file when it cannot be written.
bool writeFileBytes(const std::filesystem::path& path, const std::string& bytes,
                    std::string& error);

}  // namespace zor

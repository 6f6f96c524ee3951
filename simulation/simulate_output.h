#pragma once
// Output helpers of the simulator: numbers as text in fixed, locale-independent formats, whole
// files written at once, and the seeded normal generator that is the simulator's only source
// of randomness.

#include <cstdint>
#include <filesystem>
#include <random>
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

// Standard normal deviates from a 64-bit Mersenne twister through the Box–Muller transform.
// The whole sequence follows from the seed, on every platform.
class NormalGenerator {
 public:
  explicit NormalGenerator(std::uint64_t seed) : engine_(seed) {}
  double next();

 private:
  double uniform();  // in (0, 1]

  std::mt19937_64 engine_;
  double spare_ = 0;
  bool hasSpare_ = false;
};

}  // namespace zor

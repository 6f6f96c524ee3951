#pragma once
// The seeded normal generator that is the simulator's only source of randomness.

#include <cstdint>
#include <random>

namespace zor {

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

// A small deterministic generator for GET CHALLENGE: the same seed gives the
// same bytes on every run and every target, so tests and demos are stable.
// Not a source of secrets.
#pragma once

#include <cstdint>

namespace mirva::sim {

class Prng {
 public:
  explicit Prng(uint64_t seed = 0) : state_(seed) {}
  uint8_t NextByte();

 private:
  uint64_t Next();
  uint64_t state_;
  uint64_t buffered_ = 0;
  unsigned bufferedBytes_ = 0;
};

// Mixes the configured seed with a card's identity so that every simulated
// card has its own sequence.
uint64_t CardSeed(uint32_t configuredSeed, uint32_t cardKey);

}  // namespace mirva::sim

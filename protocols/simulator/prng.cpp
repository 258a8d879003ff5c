// splitmix64: one 64-bit state, a fixed increment and a finaliser; handed
// out a byte at a time, low byte first.
#include "prng.h"

namespace mirva::sim {

uint64_t Prng::Next() {
  state_ += 0x9E3779B97F4A7C15ull;
  uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint8_t Prng::NextByte() {
  if (bufferedBytes_ == 0) {
    buffered_ = Next();
    bufferedBytes_ = 8;
  }
  auto byte = static_cast<uint8_t>(buffered_ & 0xFF);
  buffered_ >>= 8;
  --bufferedBytes_;
  return byte;
}

uint64_t CardSeed(uint32_t configuredSeed, uint32_t cardKey) {
  return (static_cast<uint64_t>(configuredSeed) << 32) ^ cardKey;
}

}  // namespace mirva::sim

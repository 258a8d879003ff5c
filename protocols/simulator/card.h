// The simulated contact card: one small application holding a transparent
// file and a PIN, a challenge generator and a serial number. Execute answers
// one command APDU with response data and a status word; it touches nothing
// but the state it is given, so callers can run a command on a copy and keep
// the result only when the reply can be delivered.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "prng.h"
#include "secret.h"

namespace mirva::sim {

inline constexpr size_t kFileSize = 128;
// The application's identifier: F0 (not registered) then "MIRVASIM".
inline constexpr std::array<uint8_t, 9> kApplicationId = {0xF0, 'M', 'I', 'R', 'V',
                                                          'A',  'S', 'I', 'M'};
// The PIN reference VERIFY names in P2.
inline constexpr uint8_t kPinReference = 0x80;
// GET DATA objects (P1-P2, proprietary range).
inline constexpr uint16_t kDataSerialNumber = 0x0101;
inline constexpr uint16_t kDataExclusivities = 0x0102;

// What the card reads but never changes.
struct CardFacts {
  const SecretText* pin = nullptr;
  uint8_t pinTries = 3;
  std::string serialNumber;
  uint8_t exclusivities = 0;  // held on this card's PAD, as the reader counts them
};

struct CardState {
  // Kept while the card has no power.
  std::array<uint8_t, kFileSize> file{};
  uint8_t triesLeft = 0;
  Prng challenge;
  // Lost at every power-up.
  bool applicationSelected = false;
  bool pinVerified = false;
};

// A card as it leaves the factory: empty file, every PIN try left.
CardState NewCard(uint8_t pinTries, uint64_t seed);
// Power-up: nothing selected, the PIN not verified.
void PowerUp(CardState& card);

// The response to one command: data followed by the two status bytes.
std::vector<uint8_t> Execute(const CardFacts& facts, CardState& card,
                             std::span<const uint8_t> command);

}  // namespace mirva::sim

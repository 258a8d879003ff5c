// The simulator's settings: the [Simulateur] section of mirva.ini.
//
//   Pin        the PIN of every card, 1 to 16 characters (default 1234)
//   PinTries   wrong presentations before the PIN blocks, 1 to 15 (3)
//   Serial     first part of every card's serial number, 1 to 16 characters
//              (SIM00001); the card's position follows it
//   Seed       seed of the challenge generator, 0 to 4294967295, decimal or
//              0x hex (0)
//   LatencyMs  pause before every answer, 0 to 10000 (0)
#pragma once

#include <cstdint>
#include <string>

#include "secret.h"

namespace mirva::sim {

inline constexpr const char* kSettingsSection = "Simulateur";
inline constexpr uint32_t kMaxLatencyMs = 10000;
inline constexpr uint32_t kMaxPinTries = 15;
inline constexpr size_t kMaxSerialLength = 16;

struct Settings {
  SecretText pin{"1234"};
  uint8_t pinTries = 3;
  std::string serial = "SIM00001";
  uint32_t seed = 0;
  uint32_t latencyMs = 0;
};

// Reads the section from the file at iniPath; a missing key keeps its
// default. Returns kOk, or kBadSettings (settings then left unchanged).
uint16_t LoadSettings(const char* iniPath, Settings& settings);

// Decimal, or hex after 0x; blanks around the digits allowed; false for
// anything else or a value above max.
bool ParseSettingNumber(const char* text, uint32_t max, uint32_t& value);

}  // namespace mirva::sim

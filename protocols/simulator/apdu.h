// Command APDUs in the short form of ISO/IEC 7816-4, and the status words the
// simulated card answers with. Pure code: no state, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mirva::sim {

// Status words used by the card.
inline constexpr uint16_t kSwOk = 0x9000;
inline constexpr uint16_t kSwEndOfFile = 0x6282;
inline constexpr uint16_t kSwTriesLeft = 0x63C0;  // low nibble: tries left
inline constexpr uint16_t kSwWrongLength = 0x6700;
inline constexpr uint16_t kSwSecurityNotSatisfied = 0x6982;
inline constexpr uint16_t kSwPinBlocked = 0x6983;
inline constexpr uint16_t kSwNoCurrentFile = 0x6986;
inline constexpr uint16_t kSwNotFound = 0x6A82;
inline constexpr uint16_t kSwNoSpace = 0x6A84;
inline constexpr uint16_t kSwWrongP1P2 = 0x6A86;
inline constexpr uint16_t kSwReferenceNotFound = 0x6A88;
inline constexpr uint16_t kSwWrongOffset = 0x6B00;
inline constexpr uint16_t kSwWrongLe = 0x6C00;  // low byte: the exact length available
inline constexpr uint16_t kSwInsNotSupported = 0x6D00;
inline constexpr uint16_t kSwClaNotSupported = 0x6E00;

// Instructions the card knows.
inline constexpr uint8_t kInsSelect = 0xA4;
inline constexpr uint8_t kInsReadBinary = 0xB0;
inline constexpr uint8_t kInsUpdateBinary = 0xD6;
inline constexpr uint8_t kInsGetChallenge = 0x84;
inline constexpr uint8_t kInsGetData = 0xCA;
inline constexpr uint8_t kInsVerify = 0x20;

inline constexpr size_t kHeaderLength = 4;
// Largest response data a short APDU can ask for (Le 00).
inline constexpr uint32_t kMaxResponseData = 256;

// A command split into its parts. data views the caller's bytes.
struct Command {
  uint8_t cla = 0;
  uint8_t ins = 0;
  uint8_t p1 = 0;
  uint8_t p2 = 0;
  std::span<const uint8_t> data;  // the Lc bytes (empty for cases 1 and 2)
  bool hasLe = false;
  uint32_t ne = 0;  // bytes expected, 1 to 256, when hasLe
};

// Splits a short APDU (cases 1 to 4). False when the bytes are shorter than a
// header, use the extended form, or their length disagrees with Lc.
bool ParseCommand(std::span<const uint8_t> bytes, Command& command);

}  // namespace mirva::sim

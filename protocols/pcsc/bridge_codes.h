// The bridge's own result codes and how PC/SC statuses map onto them.
//
// Every code is in 0xA001..0xA0FF, apart from the manager's own verdicts, so
// an application can tell a reader's answer from the manager's. The same
// table is in docs/pcsc.md.
#pragma once

#include <cstdint>
#include <span>

namespace mirva::pcsc {

inline constexpr uint16_t kOk = 0x0000;
inline constexpr uint16_t kNoService = 0xA001;      // the PC/SC service is not running
inline constexpr uint16_t kNoReader = 0xA002;       // no reader matches the setting
inline constexpr uint16_t kNoCard = 0xA003;         // no card in the reader
inline constexpr uint16_t kCardRemoved = 0xA004;    // the card was removed since it was connected
inline constexpr uint16_t kCardReset = 0xA005;      // another application reset the card
inline constexpr uint16_t kSharing = 0xA006;        // another application holds the reader
inline constexpr uint16_t kCardUnusable = 0xA007;   // mute, unpowered or unsupported card
inline constexpr uint16_t kReplyTooLarge = 0xA008;  // the reply does not fit the buffer
inline constexpr uint16_t kTimeout = 0xA009;        // PC/SC gave up waiting
inline constexpr uint16_t kNotConnected = 0xA00A;   // channel not connected, or no ProInit
inline constexpr uint16_t kBadRequest = 0xA00B;     // invalid argument or exchange parameter
inline constexpr uint16_t kBadSettings = 0xA00C;    // the [PCSC] section is invalid
inline constexpr uint16_t kNoMemory = 0xA00D;       // out of memory
inline constexpr uint16_t kCommError = 0xA00E;      // the link to the reader or card failed
inline constexpr uint16_t kFailed = 0xA00F;         // any other PC/SC failure

struct CodeInfo {
  uint16_t code;
  const char* name;
  const char* meaning;
};

// Every code above, for tools and tests.
std::span<const CodeInfo> Codes();

// The bridge code for a PC/SC status (kOk for success).
uint16_t MapStatus(uint32_t scardStatus);

// What a failed PC/SC call says about the link it was made on.
enum class Aftermath {
  kKeep,        // the card connection is still good
  kDropCard,    // the card connection is dead: reconnect at the next use
  kLostService  // the PC/SC context itself is gone: establish a new one
};
Aftermath AftermathOf(uint32_t scardStatus);

}  // namespace mirva::pcsc

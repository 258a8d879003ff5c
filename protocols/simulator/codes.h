// Results of the simulator's entry points. They reach the application
// unchanged through Echange and the exclusivity calls, so they stay clear of
// the manager's own codes (single bits and 0x80xx), except the size code,
// which means what the manager's 0x10 means.
#pragma once

#include <cstdint>
#include <span>

namespace mirva::sim {

inline constexpr uint16_t kOk = 0;
// The reply does not fit the buffer: *replyLength receives the length it
// needs, nothing is written and the card keeps its state.
inline constexpr uint16_t kReplyTooSmall = 0x0010;
// The channel is not connected: its cards have no power.
inline constexpr uint16_t kNoPower = 0xA001;
// A null pointer where the call needs one.
inline constexpr uint16_t kBadArgument = 0xA002;
// A value in the [Simulateur] section is out of range (ProInit).
inline constexpr uint16_t kBadSettings = 0xA003;
// A call before ProInit succeeded, or after ProTermin.
inline constexpr uint16_t kNotInitialised = 0xA004;
// Something inside the library failed (out of memory).
inline constexpr uint16_t kInternalFailure = 0xA0FF;

struct CodeInfo {
  uint16_t code;
  const char* name;
  const char* meaning;
};

// Every code above with its name, for tools (mirvactl codes, bindings).
std::span<const CodeInfo> Codes();

}  // namespace mirva::sim

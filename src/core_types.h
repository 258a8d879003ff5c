// Types and result codes shared by every module of the core.
#pragma once

#include <cstdint>

#include "mirva.h"

namespace mirva {

using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;

// Result codes by name; the values are the public ones of mirva.h.
namespace code {
inline constexpr u16 kOk = MIRVA_OK;
inline constexpr u16 kStep = MIRVA_E_STEP;
// Covers lack of memory as well as a number prefix with no free counter left.
inline constexpr u16 kExhausted = MIRVA_E_EXHAUSTED;
// From CloseSession it means the session stays open and the exclusivity it still holds has been
// written out.
inline constexpr u16 kConflict = MIRVA_E_CONFLICT;
inline constexpr u16 kExclusivity = MIRVA_E_EXCLUSIVITY;
// LireVersion returns it after copying the entries that fit, leaving the caller's count unchanged;
// OpenSession returns it for names that are too long.
inline constexpr u16 kSize = MIRVA_E_SIZE;
inline constexpr u16 kNothing = MIRVA_E_NOTHING;
inline constexpr u16 kOutOfService = MIRVA_E_OUT_OF_SERVICE;
inline constexpr u16 kAlreadyOpen = MIRVA_E_ALREADY_OPEN;
inline constexpr u16 kUnknownNumber = MIRVA_E_UNKNOWN_NUMBER;
inline constexpr u16 kUnknownLad = MIRVA_E_UNKNOWN_LAD;
inline constexpr u16 kInvalid = MIRVA_E_INVALID;
inline constexpr u16 kNoConfig = MIRVA_E_NO_CONFIG;
// Wider than its name: the loader also uses it when AddChannel refuses a channel or the name index
// cannot be built.
inline constexpr u16 kBadCount = MIRVA_E_BAD_COUNT;
inline constexpr u16 kNoProtocolKey = MIRVA_E_NO_PROTOCOL_KEY;
inline constexpr u16 kBadProtocol = MIRVA_E_BAD_PROTOCOL;
inline constexpr u16 kNoLibrary = MIRVA_E_NO_LIBRARY;
inline constexpr u16 kBadChannel = MIRVA_E_BAD_CHANNEL;
inline constexpr u16 kCharacteristics = MIRVA_E_CHARACTERISTICS;
inline constexpr u16 kNotReady = MIRVA_E_NOT_READY;
inline constexpr u16 kConnect = MIRVA_E_CONNECT;
inline constexpr u16 kBadConfig = MIRVA_E_BAD_CONFIG;
inline constexpr u16 kBadVersion = MIRVA_E_BAD_VERSION;
inline constexpr u16 kBadPad = MIRVA_E_BAD_PAD;
inline constexpr u16 kBadLad = MIRVA_E_BAD_LAD;
inline constexpr u16 kBadName = MIRVA_E_BAD_NAME;
// LireVersion also answers this to outside calls once the teardown has begun.
inline constexpr u16 kInitRunning = MIRVA_E_INIT_RUNNING;
inline constexpr u16 kMissingEntry = MIRVA_E_MISSING_ENTRY;
}  // namespace code

}  // namespace mirva

// The PC/SC status values the bridge tells apart. They are the same numbers
// on every PC/SC implementation (pcsc-lite and WinSCard alike); keeping them
// here lets the pure parts of the bridge build and be tested without either.
#pragma once

#include <cstdint>

namespace mirva::pcsc::scard {

// Gives names to 32-bit PC/SC status words and protocol bits, so that code can compare and combine
// them without a PC/SC header. The status words are whole values to be tested for equality,
// whereas the protocol constants are single bits to be joined with OR. The failure values have the
// top bit set and so exceed what a signed 32-bit integer holds; a signed status has to be
// converted to uint32_t before it is compared. The list has gaps, such as 0x80100005, so a status
// may equal none of these names.
inline constexpr uint32_t kSuccess = 0x00000000u;
inline constexpr uint32_t kInternalError = 0x80100001u;
inline constexpr uint32_t kCancelled = 0x80100002u;
inline constexpr uint32_t kInvalidHandle = 0x80100003u;
inline constexpr uint32_t kInvalidParameter = 0x80100004u;
inline constexpr uint32_t kNoMemory = 0x80100006u;
inline constexpr uint32_t kWaitedTooLong = 0x80100007u;
inline constexpr uint32_t kInsufficientBuffer = 0x80100008u;
inline constexpr uint32_t kUnknownReader = 0x80100009u;
inline constexpr uint32_t kTimeout = 0x8010000Au;
inline constexpr uint32_t kSharingViolation = 0x8010000Bu;
inline constexpr uint32_t kNoSmartcard = 0x8010000Cu;
inline constexpr uint32_t kUnknownCard = 0x8010000Du;
inline constexpr uint32_t kProtoMismatch = 0x8010000Fu;
inline constexpr uint32_t kNotReady = 0x80100010u;
inline constexpr uint32_t kSystemCancelled = 0x80100012u;
inline constexpr uint32_t kCommError = 0x80100013u;
inline constexpr uint32_t kUnknownError = 0x80100014u;
inline constexpr uint32_t kInvalidAtr = 0x80100015u;
inline constexpr uint32_t kNotTransacted = 0x80100016u;
inline constexpr uint32_t kReaderUnavailable = 0x80100017u;
inline constexpr uint32_t kShutdown = 0x80100018u;
inline constexpr uint32_t kReaderUnsupported = 0x8010001Au;
inline constexpr uint32_t kCardUnsupported = 0x8010001Cu;
inline constexpr uint32_t kNoService = 0x8010001Du;
inline constexpr uint32_t kServiceStopped = 0x8010001Eu;
inline constexpr uint32_t kNoAccess = 0x80100027u;
inline constexpr uint32_t kNoReadersAvailable = 0x8010002Eu;
inline constexpr uint32_t kCommDataLost = 0x8010002Fu;
inline constexpr uint32_t kServerTooBusy = 0x80100031u;
// From here on the values report the state of the card rather than of the service or the call.
// After a reset, for instance, the reader is still there but the connection must be renewed.
inline constexpr uint32_t kUnsupportedCard = 0x80100065u;
inline constexpr uint32_t kUnresponsiveCard = 0x80100066u;
inline constexpr uint32_t kUnpoweredCard = 0x80100067u;
inline constexpr uint32_t kResetCard = 0x80100068u;
inline constexpr uint32_t kRemovedCard = 0x80100069u;

// Protocol bits of SCardConnect.
inline constexpr uint32_t kProtocolT0 = 0x0001u;
// Being separate bits, T0 and T1 combine to 0x0003, the default that ReadAll sets.
inline constexpr uint32_t kProtocolT1 = 0x0002u;
inline constexpr uint32_t kProtocolRaw = 0x0004u;

}  // namespace mirva::pcsc::scard

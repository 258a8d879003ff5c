// The answer to reset a reader shows for a LAD: the protocol library's own
// when it gives a well-formed one, otherwise one built from the LAD's name.
//
// Built: 3B 8K 80 01 80 5L <name> TCK, that is direct convention, TD1 and
// TD2 announcing T=0 and T=1, K = L + 2 historical bytes in compact-TLV
// form (category 80, then the card issuer's data, tag 5, holding the LAD's
// main name in ASCII, L = 1 to 8 bytes), and the check byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mirva::ifd {

inline constexpr size_t kAtrMax = 33;  // ISO/IEC 7816-3, pcscd's MAX_ATR_SIZE

struct Atr {
  std::array<uint8_t, kAtrMax> bytes{};
  size_t length = 0;
};

// name: 1 to 8 characters (longer names are cut to 8).
Atr BuiltAtr(std::string_view ladName);

// True when bytes[0..length) is one complete ATR of ISO/IEC 7816-3: TS 3B or
// 3F, the interface bytes T0 and TDi announce, K historical bytes, and a
// check byte that XORs T0..TCK to 0 whenever a protocol other than T=0 is
// offered; nothing more, nothing less.
bool IsWellFormedAtr(const uint8_t* bytes, size_t length);

}  // namespace mirva::ifd

// Building and checking answers to reset.
#include "atr.h"

#include <bit>

namespace mirva::ifd {
namespace {

constexpr uint8_t kDirectConvention = 0x3B;
constexpr uint8_t kInverseConvention = 0x3F;
constexpr uint8_t kCompactTlv = 0x80;
constexpr uint8_t kIssuerDataTag = 0x50;
constexpr size_t kNameMax = 8;

uint8_t CheckByte(const uint8_t* from, const uint8_t* to) {
  uint8_t x = 0;
  for (const uint8_t* p = from; p != to; ++p) x ^= *p;
  return x;
}

}  // namespace

Atr BuiltAtr(std::string_view ladName) {
  // Cutting to 8 keeps K at 10 or less, so it fits T0's low nibble, and the whole ATR at 15 bytes
  // or less.
  const std::string_view name = ladName.substr(0, kNameMax);
  Atr atr;
  auto& b = atr.bytes;
  size_t n = 0;
  b[n++] = kDirectConvention;
  // A 4-character name gives K = 6 and T0 = 0x86.
  b[n++] = static_cast<uint8_t>(0x80 | (name.size() + 2));  // TD1 follows; K
  b[n++] = 0x80;                                            // TD2 follows; T=0
  b[n++] = 0x01;                                            // T=1
  b[n++] = kCompactTlv;
  b[n++] = static_cast<uint8_t>(kIssuerDataTag | name.size());
  for (char c : name) b[n++] = static_cast<uint8_t>(c);
  // The XOR runs from T0, leaving out TS, up to but not including b[n], where the result goes.
  b[n] = CheckByte(&b[1], &b[n]);
  atr.length = n + 1;
  return atr;
}

bool IsWellFormedAtr(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length < 2 || length > kAtrMax) return false;
  if (bytes[0] != kDirectConvention && bytes[0] != kInverseConvention) return false;
  const size_t historical = bytes[1] & 0x0F;
  size_t at = 1;  // the byte holding the current Yi in its high nibble
  bool checkByte = false;
  for (;;) {
    const uint8_t y = bytes[at] >> 4;
    // Each set bit of Yi announces one byte, TDi being the last, so when bit 0x8 is set next lands
    // on TDi. The bound is tested before that byte is read.
    const size_t next = at + static_cast<size_t>(std::popcount(static_cast<unsigned>(y)));
    if (next >= length) return false;
    if ((y & 0x8) == 0) {
      at = next;
      break;
    }
    at = next;  // TDi
    if ((bytes[at] & 0x0F) != 0) checkByte = true;
  }
  // For a built ATR with a 4-character name, at ends on 3: 3 + 1 + 6 + 1 = 11 bytes.
  const size_t expected = at + 1 + historical + (checkByte ? 1 : 0);
  if (expected != length) return false;
  return !checkByte || CheckByte(bytes + 1, bytes + length) == 0;
}

}  // namespace mirva::ifd

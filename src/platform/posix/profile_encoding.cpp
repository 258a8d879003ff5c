// The text the Windows profile functions see in a file: a file that starts
// with a UTF-8 or UTF-16 byte order mark is decoded to UTF-16 and read back
// in the ANSI code page 1252 (a character it lacks becomes '?', one per
// UTF-16 unit); any other file is taken byte for byte. Malformed UTF-8
// becomes '?' per broken sequence, the way the Windows build under Wine
// decodes it.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/posix/profile_text.h"

namespace mirva::platform::profile {
namespace {

constexpr char kUnknown = '?';

// Characters of code page 1252 in 0x80..0x9F; 0 where the code page maps
// the byte to the same value.
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char ToAnsi(uint32_t unit) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<char>(unit);
  for (uint32_t i = 0; i < 32; ++i) {
    uint32_t mapped = kHighControls[i] != 0 ? kHighControls[i] : 0x80 + i;
    if (mapped == unit) return static_cast<char>(0x80 + i);
  }
  return kUnknown;
}

void AppendCodePoint(uint32_t codePoint, std::string& out) {
  // Beyond the basic plane a character takes two UTF-16 units, each unknown.
  if (codePoint > 0xFFFF) out += kUnknown;
  out += ToAnsi(codePoint);
}

bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Number of continuation bytes a lead byte announces; 0 for a byte that
// cannot start a sequence.
size_t FollowingBytes(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return 0;
}

// Decodes the sequence at text[i] (a byte >= 0x80); advances i past the
// bytes it consumed and returns false when they do not form a character.
bool DecodeSequence(std::string_view text, size_t& i, uint32_t& codePoint) {
  auto lead = static_cast<unsigned char>(text[i++]);
  size_t following = FollowingBytes(lead);
  if (following == 0) return false;
  if (text.size() - i < following) {
    i = text.size();  // a sequence cut by the end of the file
    return false;
  }
  codePoint = lead & (0x3Fu >> following);
  for (size_t n = 0; n < following; ++n) {
    auto next = static_cast<unsigned char>(text[i]);
    if (!IsContinuation(next)) return false;
    codePoint = (codePoint << 6) | (next & 0x3Fu);
    ++i;
    if (n == 0 && following == 3 && (codePoint < 0x10 || codePoint >= 0x110)) return false;
    if (n == 0 && following == 2 && (codePoint < 0x20 || (codePoint >= 0x360 && codePoint < 0x380)))
      return false;
  }
  return true;
}

std::string FromUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    uint32_t codePoint = 0;
    if (DecodeSequence(text, i, codePoint)) {
      AppendCodePoint(codePoint, out);
    } else {
      out += kUnknown;
    }
  }
  return out;
}

std::string FromUtf16(std::string_view text, bool bigEndian) {
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    auto first = static_cast<unsigned char>(text[i]);
    auto second = static_cast<unsigned char>(text[i + 1]);
    out += ToAnsi(bigEndian ? (first << 8u) | second : (second << 8u) | first);
  }
  return out;
}

}  // namespace

std::string DecodeToAnsi(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return FromUtf8(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return FromUtf16(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return FromUtf16(bytes.substr(2), true);
  return std::string(bytes);
}

}  // namespace mirva::platform::profile

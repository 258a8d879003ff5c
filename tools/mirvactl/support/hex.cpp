// Hex text of bytes.
#include "support/hex.h"

#include <cctype>

namespace mirvactl {

std::string HexText(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(length * 3);
  for (size_t i = 0; i < length; ++i) {
    if (i != 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

std::optional<std::vector<uint8_t>> ParseHexBytes(const std::string& text) {
  std::vector<uint8_t> bytes;
  int pending = -1;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isspace(u)) {
      if (pending >= 0) return std::nullopt;  // a digit pair split by a blank
      continue;
    }
    if (!std::isxdigit(u)) return std::nullopt;
    int digit = std::isdigit(u) ? u - '0' : std::tolower(u) - 'a' + 10;
    if (pending < 0) {
      pending = digit;
    } else {
      bytes.push_back(static_cast<uint8_t>(pending * 16 + digit));
      pending = -1;
    }
  }
  if (pending >= 0) return std::nullopt;
  return bytes;
}

}  // namespace mirvactl

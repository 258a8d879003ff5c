// Hex text of bytes, both ways ("00 A4 04 00" <-> bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvactl {

// Space-separated upper-case pairs.
std::string HexText(const uint8_t* bytes, size_t length);
inline std::string HexText(const std::vector<uint8_t>& bytes) {
  return HexText(bytes.data(), bytes.size());
}
// Pairs of hex digits, spaces allowed between pairs; nullopt for any other
// character or an odd digit count.
std::optional<std::vector<uint8_t>> ParseHexBytes(const std::string& text);

}  // namespace mirvactl

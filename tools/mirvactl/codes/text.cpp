// Naming result codes through the library's one table (shared/result_codes).
#include "codes/text.h"

#include <cctype>
#include <cstdio>

#include "shared/result_codes.h"

namespace mirvactl {

namespace {

// Converts between numeric codes and their text, keeping no state. The Code functions look the
// value up with FindResultCode and answer an unknown one with its hex number or an empty string.
// ParseCode goes the other way, trying ParseNumber before it walks the table's names.
std::string Upper(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

std::string Hex4(uint16_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", code);
  return text;
}

}  // namespace

std::string CodeName(uint16_t code) {
  const mirva::ResultCodeInfo* info = mirva::FindResultCode(code);
  return info != nullptr ? info->name : Hex4(code);
}

std::string CodeWithNumber(uint16_t code) {
  const mirva::ResultCodeInfo* info = mirva::FindResultCode(code);
  if (info == nullptr) return Hex4(code) + " (not a code of the library: a protocol library's own)";
  return Hex4(code) + " " + info->name;
}

std::string CodeExplanation(uint16_t code) {
  const mirva::ResultCodeInfo* info = mirva::FindResultCode(code);
  if (info == nullptr) return "";
  std::string text = info->meaning;
  if (info->remedy[0] != '\0') text += "; fix: " + std::string(info->remedy);
  return text;
}

std::string CodeMeaning(uint16_t code) {
  const mirva::ResultCodeInfo* info = mirva::FindResultCode(code);
  return info != nullptr ? info->meaning : "";
}

std::string CodeRemedy(uint16_t code) {
  const mirva::ResultCodeInfo* info = mirva::FindResultCode(code);
  return info != nullptr ? info->remedy : "";
}

std::optional<uint32_t> ParseNumber(const std::string& text, uint32_t limit) {
  // Without this, an empty text would pass the loop untouched and count as 0.
  if (text.empty()) return std::nullopt;
  size_t start = 0;
  int base = 10;
  // A bare "0x" is too short for this test, so it is read as decimal and refused at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    start = 2;
    base = 16;
  }
  // 64 bits, because value can be as large as limit before it is multiplied by 16. "0x12C" runs 1,
  // 18, 300.
  uint64_t value = 0;
  for (size_t i = start; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int digit;
    if (std::isdigit(c)) {
      digit = c - '0';
    } else if (base == 16 && std::isxdigit(c)) {
      digit = std::tolower(c) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Checked after each digit, so a long input stops before it can overflow.
    if (value > limit) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::optional<uint16_t> ParseCode(const std::string& text) {
  if (std::optional<uint32_t> number = ParseNumber(text, 0xFFFF)) {
    return static_cast<uint16_t>(*number);
  }
  const std::string wanted = Upper(text);
  for (const mirva::ResultCodeInfo& info : mirva::ResultCodes()) {
    const std::string name = info.name;  // MIRVA_OK, MIRVA_E_...
    // Drops the six characters of "MIRVA_"; a table name shorter than that would make substr
    // throw.
    const std::string shortName = name.substr(6);
    const bool isError = shortName.rfind("E_", 0) == 0;
    // MIRVA_E_UNKNOWN_LAD matches whole, as E_UNKNOWN_LAD, or as UNKNOWN_LAD. The last form exists
    // only for names with "E_", so OK has just two.
    if (wanted == name || wanted == shortName || (isError && wanted == shortName.substr(2))) {
      return info.code;
    }
  }
  return std::nullopt;
}

}  // namespace mirvactl

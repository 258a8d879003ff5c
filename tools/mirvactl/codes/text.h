// Result codes as people read and write them: "0x2000 MIRVA_E_UNKNOWN_LAD",
// and the names a script may use for an expected code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mirvactl {

// The code's constant name, or "0x1234" for a value the library does not
// define (a protocol library's own result).
std::string CodeName(uint16_t code);
// "0x2000 MIRVA_E_UNKNOWN_LAD".
std::string CodeWithNumber(uint16_t code);
// The meaning and, when there is one, what to fix; empty for unknown values.
std::string CodeExplanation(uint16_t code);
// The meaning alone, and what to fix alone ("" when the table has none).
std::string CodeMeaning(uint16_t code);
std::string CodeRemedy(uint16_t code);
// Accepts MIRVA_E_UNKNOWN_LAD, E_UNKNOWN_LAD, UNKNOWN_LAD (any case),
// OK, or a number (decimal or 0x hex) up to 0xFFFF.
std::optional<uint16_t> ParseCode(const std::string& text);
// A decimal or 0x-hex number up to limit.
std::optional<uint32_t> ParseNumber(const std::string& text, uint32_t limit);

}  // namespace mirvactl

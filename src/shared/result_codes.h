// Names and meanings of the result codes, for tools and documentation. The
// library itself only returns the numbers.
#pragma once

#include <cstdint>
#include <span>

namespace mirva {

struct ResultCodeInfo {
  uint16_t code;
  const char* name;     // the constant of mirva.h
  const char* meaning;  // one sentence
  const char* remedy;   // what to look at, for failures
};

std::span<const ResultCodeInfo> ResultCodes();
// The entry of a code, or null for a value the library never produces
// itself (a protocol library's own result).
const ResultCodeInfo* FindResultCode(uint16_t code);

}  // namespace mirva

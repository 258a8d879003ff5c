// The decimal value of a text, as the library reads a channel's index
// number. Header-only, so that the tools that read a configuration read
// numbers exactly as the library does.
#pragma once

#include <cctype>

#include "core_types.h"

namespace mirva::tree {

// Optional leading blanks and sign, digits up to the first non-digit, 0
// when no digit comes first (wraps modulo 2^32).
inline u32 DecimalValue(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (std::isspace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  u32 value = 0;
  while (*p >= '0' && *p <= '9') value = value * 10u + static_cast<u32>(*p++ - '0');
  return negative ? 0u - value : value;
}

}  // namespace mirva::tree

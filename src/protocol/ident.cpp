// CheckIdentTable: the major version of every identified library numbered
// 100 or more must be 3.
#include "protocol/ident.h"

#include "protocol/protocol_table.h"

namespace mirva::protocol {

u16 CheckIdentTable() {
  const IdentTable& ident = tables.ident;
  for (u16 i = 0; i < ident.count; ++i) {
    const MirvaIdentEntry& entry = ident.entries[i];
    // 16-bit arithmetic, without checking that the characters are digits.
    auto major = static_cast<u16>((entry.version[0] - '0') * 10 + (entry.version[1] - '0'));
    if (major != 3 && entry.protocol >= 100) return code::kBadVersion;
  }
  return 0;
}

}  // namespace mirva::protocol

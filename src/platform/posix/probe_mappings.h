// The protection of the mappings that cover a range, as the kernel lists
// them for this process: a look that faults no page in and commits nothing,
// so it also serves ranges of any size.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace mirva::platform {

enum class Verdict : uint8_t { kGood, kBad, kUnknown };

// Whether every byte from first to last (inclusive) lies in mappings that
// allow the access (reading; reading and writing). kUnknown when the list
// cannot be read (no /proc, no descriptor free).
Verdict MappingsAllow(uintptr_t first, uintptr_t last, Access access);

}  // namespace mirva::platform

// The identification check that ends initialisation.
#pragma once

#include "core_types.h"
#include "shared/library_version.h"

namespace mirva::protocol {

// 0, or 0x800E when a protocol numbered 100 or more reports a major version
// other than 3.
u16 CheckIdentTable();

// The library's own version characters.
using mirva::kLibraryVersion;

}  // namespace mirva::protocol

// Reading the configuration file: the trace directory and the resource tree.
#pragma once

#include "core_types.h"

namespace mirva::config {

// 0, 2 (no memory) or 0x8001 (no configuration file).
u16 ReadExeDir();
// 0; 1 when the resource tree already has a channel; 2 (no memory); or a
// configuration code (0x8003, 0x8004, 0x8005, 0x8007, 0x800D, 0x800F,
// 0x8010, 0x8011).
u16 LoadConfiguration();

}  // namespace mirva::config

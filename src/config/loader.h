// Reading the configuration file: the trace directory and the resource tree.
#pragma once

#include "core_types.h"

namespace mirva::config {

// 0, 2 (no memory) or 0x8001 (no configuration file: none there, not a
// regular file, or larger than platform::kProfileMostBytes). Takes the
// snapshot of the file that the rest of the initialisation reads.
u16 ReadExeDir();

// Lives for one initialisation: releases the snapshot ReadExeDir took, so
// that the reads after it (at run time) see the file as it is then.
class ConfigurationSnapshot {
 public:
  ConfigurationSnapshot() = default;
  ~ConfigurationSnapshot();
  ConfigurationSnapshot(const ConfigurationSnapshot&) = delete;
  ConfigurationSnapshot& operator=(const ConfigurationSnapshot&) = delete;
};
// 0; 1 when the resource tree already has a channel; 2 (no memory); or a
// configuration code (0x8003, 0x8004, 0x8005, 0x8007, 0x800D, 0x800F,
// 0x8010, 0x8011).
u16 LoadConfiguration();

}  // namespace mirva::config

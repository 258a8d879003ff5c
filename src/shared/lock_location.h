// Exclusivities across processes: the two "CONFIG" keys that ask for them,
// and where the lock file of a configuration file is. The library and the
// tools that report it read both here.
//
// The lock file sits beside the configuration file, in the directory the
// library found it in, and is named after the file's identity (volume and
// file number), so that every process using that very file meets in it,
// and a configuration replaced by another file starts a lock file of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/paths.h"

namespace mirva::config {

inline constexpr const char* kSystemExclusivityKey = "ExclusiviteSysteme";
inline constexpr const char* kLockGroupKey = "GroupeVerrou";
inline constexpr size_t kGroupNameSize = 64;

struct SystemExclusivity {
  uint32_t value;              // "ExclusiviteSysteme" as read; 0 when absent
  char group[kGroupNameSize];  // "GroupeVerrou", empty when absent
  bool groupTooLong;           // the group name may have been cut
};

// Reads both keys of iniPath's "CONFIG" section. True when the library
// accepts them: the value 0 (the group is not looked at), or 1 with a group
// name of at most 62 characters.
bool ReadSystemExclusivity(const char* iniPath, SystemExclusivity* read);

// systemDir + "mirva-<volume>-<file>.lck" for the file iniPath names (in
// hexadecimal). False, with dest empty, when the file's identity cannot be
// had or the path would not fit whole.
bool LockFilePath(const char* systemDir, const char* iniPath, char* dest);

}  // namespace mirva::config

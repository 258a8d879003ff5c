// The keys of exclusivities across processes, and the lock file's name.
#include "shared/lock_location.h"

#include <cinttypes>
#include <cstdio>

#include "platform/platform.h"

namespace mirva::config {

bool ReadSystemExclusivity(const char* iniPath, SystemExclusivity* read) {
  read->value = platform::ProfileInt("CONFIG", kSystemExclusivityKey, 0, iniPath);
  platform::ProfileString("CONFIG", kLockGroupKey, "", read->group, kGroupNameSize, iniPath);
  return read->value <= 1;
}

bool LockFilePath(const char* systemDir, const char* iniPath, char* dest) {
  dest[0] = '\0';
  platform::FileIdentity identity{};
  if (!platform::IdentifyFile(iniPath, &identity)) return false;
  char name[64];
  std::snprintf(name, sizeof name, "mirva-%016" PRIx64 "-%016" PRIx64 ".lck", identity.volume,
                identity.file);
  if (!JoinPath(dest, systemDir, name)) {
    dest[0] = '\0';
    return false;
  }
  return true;
}

}  // namespace mirva::config

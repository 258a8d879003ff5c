// The keys of exclusivities across processes, and the lock file's name.
#include "shared/lock_location.h"

#include <cinttypes>
#include <cstdio>

#include "platform/platform.h"

namespace mirva::config {

bool ReadSystemExclusivity(const char* iniPath, SystemExclusivity* read) {
  read->value = platform::ProfileInt("CONFIG", kSystemExclusivityKey, 0, iniPath);
  // A name that fills the buffer may have been cut, and a cut name could
  // name another group: refused.
  const uint32_t length =
      platform::ProfileString("CONFIG", kLockGroupKey, "", read->group, kGroupNameSize, iniPath);
  read->groupTooLong = length >= kGroupNameSize - 1;
  return read->value == 0 || (read->value == 1 && !read->groupTooLong);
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

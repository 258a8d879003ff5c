// Profile (INI) reads: the real Windows functions.
#include <windows.h>

#include "platform/platform.h"

namespace mirva::platform {

uint32_t ProfileInt(const char* section, const char* key, int32_t defaultValue, const char* path) {
  return GetPrivateProfileIntA(section, key, defaultValue, path);
}

uint32_t ProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                       uint32_t size, const char* path) {
  return GetPrivateProfileStringA(section, key, defaultValue, buffer, size, path);
}

bool ProfileHold(const char* path) {
  // RegularFileReadable counts as the opening of a file for fault injection.
  if (path == nullptr || path[0] == '\0' || !RegularFileReadable(path)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExA(path, GetFileExInfoStandard, &data) == 0) return false;
  const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return size <= kProfileMostBytes;
}

void ProfileRelease() {}

void ProfileFlush() {}

}  // namespace mirva::platform

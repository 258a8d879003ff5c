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

void ProfileFlush() {}

}  // namespace mirva::platform

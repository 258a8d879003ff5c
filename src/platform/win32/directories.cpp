// The Windows directory and the environment.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

namespace mirva::platform {

uint32_t WindowsDirectory(char* buffer, uint32_t size) {
  return GetWindowsDirectoryA(buffer, size);
}

bool EnvironmentValue(const char* name, char* buffer, uint32_t size) {
  if (size == 0) return false;
  DWORD length = GetEnvironmentVariableA(name, buffer, size);
  if (length == 0) {
    buffer[0] = '\0';
    return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  }
  if (length >= size) {
    // Too long for the buffer: take what fits, cut to size - 1.
    char* whole = static_cast<char*>(Allocate(length + 1));
    if (whole == nullptr) return false;
    GetEnvironmentVariableA(name, whole, length + 1);
    std::memcpy(buffer, whole, size - 1);
    buffer[size - 1] = '\0';
    Release(whole);
  }
  return true;
}

}  // namespace mirva::platform

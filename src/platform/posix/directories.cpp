// Windows directory and environment on the native port: the Windows
// directory is $WINDIR when set and not empty, otherwise /etc/mirva.
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace mirva::platform {

namespace {
uint32_t CopyCut(const char* value, char* buffer, uint32_t size) {
  if (size == 0) return 0;
  size_t length = std::strlen(value);
  if (length >= size) length = size - 1;
  std::memcpy(buffer, value, length);
  buffer[length] = '\0';
  return static_cast<uint32_t>(length);
}
}  // namespace

uint32_t WindowsDirectory(char* buffer, uint32_t size) {
  const char* value = std::getenv("WINDIR");
  if (value == nullptr || *value == '\0') value = "/etc/mirva";
  if (std::strlen(value) >= size) return 0;
  return CopyCut(value, buffer, size);
}

bool EnvironmentValue(const char* name, char* buffer, uint32_t size) {
  const char* value = std::getenv(name);
  if (value == nullptr) return false;
  CopyCut(value, buffer, size);
  return true;
}

}  // namespace mirva::platform

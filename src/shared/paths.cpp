// Path composition helpers.
#include "shared/paths.h"

#include <cstring>

#include "platform/platform.h"

namespace mirva::config {

bool JoinPath(char* dest, const char* a, const char* b) {
  char joined[kPathSize];
  size_t lengthA = strnlen(a, kPathSize - 1);
  std::memcpy(joined, a, lengthA);
  size_t lengthB = strnlen(b, kPathSize - 1 - lengthA);
  std::memcpy(joined + lengthA, b, lengthB);
  joined[lengthA + lengthB] = '\0';
  std::memcpy(dest, joined, lengthA + lengthB + 1);
  return std::strlen(a) == lengthA && std::strlen(b) == lengthB;
}

void EnsureTrailingSeparator(char* text) {
  size_t length = strnlen(text, kPathSize - 1);
  if (length > 0 && text[length - 1] == platform::kPathSeparator) return;
  if (length + 1 >= kPathSize) return;  // no room; left as it is
  text[length] = platform::kPathSeparator;
  text[length + 1] = '\0';
}

bool IsBareFileName(const char* name) {
  if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strpbrk(name, "/\\:") == nullptr;
}

}  // namespace mirva::config

// Path composition helpers.
#include "shared/paths.h"

#include <cstring>

#include "platform/platform.h"

namespace mirva::config {

// Joins and checks paths in buffers of kPathSize bytes, refusing what does not fit. JoinPath
// builds the result in a local array first, so dest may be the same buffer as a or b. A total of
// 259 characters fits; 260 is refused, as the terminator needs a byte.
bool JoinPath(char* dest, const char* a, const char* b) {
  const size_t lengthA = std::strlen(a);
  const size_t lengthB = std::strlen(b);
  if (lengthA + lengthB >= kPathSize) {
    // Cut, the path would name another file: it names none.
    dest[0] = '\0';
    return false;
  }
  char joined[kPathSize];
  std::memcpy(joined, a, lengthA);
  std::memcpy(joined + lengthA, b, lengthB + 1);
  std::memcpy(dest, joined, lengthA + lengthB + 1);
  return true;
}

bool JoinToDirectory(char* dest, const char* directory, const char* name) {
  if (directory[0] == '\0') {
    dest[0] = '\0';
    return false;
  }
  return JoinPath(dest, directory, name);
}

bool EnsureTrailingSeparator(char* text) {
  size_t length = strnlen(text, kPathSize - 1);
  if (length > 0 && text[length - 1] == platform::kPathSeparator) return true;
  // With 258 characters the separator takes the last free place; with 259 there is none.
  if (length + 1 >= kPathSize) return false;  // no room; left as it is
  text[length] = platform::kPathSeparator;
  text[length + 1] = '\0';
  return true;
}

bool IsBareFileName(const char* name) {
  if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strpbrk(name, "/\\:") == nullptr;
}

}  // namespace mirva::config

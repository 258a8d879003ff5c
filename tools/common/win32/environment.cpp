// The process environment on Windows: the system keeps one copy and the C
// runtime another, which the library reads; both are kept the same.
#include <windows.h>

#include <cstdlib>

#include "os.h"

namespace tool_os {

void SetEnv(const char* name, const char* value) {
  SetEnvironmentVariableA(name, value);
  std::string assignment = std::string(name) + "=" + (value != nullptr ? value : "");
  _putenv(assignment.c_str());
}

std::string GetEnv(const char* name) {
  std::string value(256, '\0');
  for (;;) {
    const DWORD length =
        GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
    if (length < value.size()) {
      value.resize(length);  // 0 when it is not set
      return value;
    }
    value.resize(length);  // the size needed, with its NUL
  }
}

}  // namespace tool_os

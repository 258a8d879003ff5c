// The spy's operating-system services on Windows.
#include <windows.h>

#include "spy_os.h"

namespace mirvaspy::os {

std::string Env(const char* name) {
  char value[1024];
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  if (length == 0 || length >= sizeof value) return "";
  return std::string(value, length);
}

std::string OwnDirectory() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&OwnDirectory), &self)) {
    return ".\\";
  }
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(self, path, sizeof path);
  if (length == 0 || length >= sizeof path) return ".\\";
  std::string text(path, length);
  const size_t cut = text.find_last_of("\\/");
  return cut == std::string::npos ? ".\\" : text.substr(0, cut + 1);
}

const char* DefaultRealName() {
  return "mirva_real.dll";
}

unsigned long ThreadId() {
  return GetCurrentThreadId();
}

void* Load(const std::string& path, std::string& error) {
  HMODULE library = LoadLibraryA(path.c_str());
  if (library == nullptr) error = "LoadLibrary error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(library);
}

void* Symbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void Free(void* library) {
  FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace mirvaspy::os

// Libraries and the module of this code.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

namespace mirva::platform {

LibraryHandle LoadLibraryFile(const char* path) {
  if (InjectedFailure(Service::kLibrary)) return nullptr;
  return LoadLibraryA(path);
}

Symbol LibrarySymbol(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<Symbol>(GetProcAddress(static_cast<HMODULE>(library), name));
}

// Drops one reference; the library is unloaded only when its last reference goes, and symbols
// taken from it are then invalid.
void FreeLibraryHandle(LibraryHandle library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

namespace {
// An object of this module, whose address names the module to the loader.
const char kInThisModule = 0;
}  // namespace

// Writes the folder with its trailing separator and returns its length without the terminator. For
// C:\app\m.dll that is "C:\app\" and 7, so size must be at least 8. On 0 the buffer is untouched.
uint32_t OwnModuleDirectory(char* buffer, uint32_t size) {
  HMODULE self = nullptr;
  // The reference count is left alone, so self must not be freed.
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          &kInThisModule, &self)) {
    return 0;
  }
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(self, path, sizeof path);
  // A result that fills the array means the path was cut, and its last separator might not be the
  // real one.
  if (length == 0 || length >= sizeof path) return 0;
  char* last = nullptr;
  for (char* c = path; *c != '\0'; ++c) {
    if (*c == '\\' || *c == '/') last = c;
  }
  if (last == nullptr) return 0;
  const size_t folder = static_cast<size_t>(last - path) + 1;
  if (folder >= size) return 0;
  std::memcpy(buffer, path, folder);
  buffer[folder] = '\0';
  return static_cast<uint32_t>(folder);
}

uint16_t NativeArchitecture() {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  return info.wProcessorArchitecture;
}

}  // namespace mirva::platform

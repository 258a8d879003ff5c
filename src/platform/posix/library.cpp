// Shared-object loading on the native port, the folder of the module itself,
// and the host architecture that the 64-bit library-name retry asks for.
#include <dlfcn.h>
#include <sys/utsname.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace mirva::platform {

LibraryHandle LoadLibraryFile(const char* path) {
  if (InjectedFailure(Service::kLibrary)) return nullptr;
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

Symbol LibrarySymbol(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<Symbol>(dlsym(library, name));
}

void FreeLibraryHandle(LibraryHandle library) {
  if (library != nullptr) dlclose(library);
}

namespace {
// An object of this module, whose address names the module to the loader.
const char kInThisModule = 0;
}  // namespace

uint32_t OwnModuleDirectory(char* buffer, uint32_t size) {
  Dl_info info{};
  if (dladdr(&kInThisModule, &info) == 0 || info.dli_fname == nullptr) {
    return 0;
  }
  // Resolved once at load, while a relative name still means what the loader
  // took it for; links lead to the real folder.
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) return 0;
  char* slash = std::strrchr(resolved, '/');
  if (slash == nullptr) return 0;
  const size_t length = static_cast<size_t>(slash - resolved) + 1;
  if (length >= size) return 0;
  std::memcpy(buffer, resolved, length);
  buffer[length] = '\0';
  return static_cast<uint32_t>(length);
}

uint16_t NativeArchitecture() {
  utsname name{};
  if (uname(&name) != 0) return 0;
  if (std::strcmp(name.machine, "x86_64") == 0) return kArchitectureAmd64;
  if (std::strcmp(name.machine, "aarch64") == 0) return 12;  // ARM64
  return 0;                                                  // x86 and everything else
}

}  // namespace mirva::platform

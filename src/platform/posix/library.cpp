// Shared-object loading on the native port, and the host architecture that
// the 64-bit library-name retry asks for.
#include <dlfcn.h>
#include <sys/utsname.h>

#include <cstring>

#include "platform/platform.h"

namespace mirva::platform {

LibraryHandle LoadLibraryFile(const char* path) {
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

Symbol LibrarySymbol(LibraryHandle library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<Symbol>(dlsym(library, name));
}

void FreeLibraryHandle(LibraryHandle library) {
  if (library != nullptr) dlclose(library);
}

uint16_t NativeArchitecture() {
  utsname name{};
  if (uname(&name) != 0) return 0;
  if (std::strcmp(name.machine, "x86_64") == 0) return kArchitectureAmd64;
  if (std::strcmp(name.machine, "aarch64") == 0) return 12;  // ARM64
  return 0;                                                  // x86 and everything else
}

}  // namespace mirva::platform

// Libraries loaded at run time on the native target.
#include <dlfcn.h>

#include "os.h"

namespace tool_os {

DynamicLibrary::~DynamicLibrary() {
  Close();
}

bool DynamicLibrary::Open(const std::string& path, std::string& error) {
  // An object holds at most one library: a second Open releases the first, even when the new load
  // then fails.
  Close();
  // RTLD_NOW resolves the library's function references at load, so an unresolved one fails here,
  // with a reason, and not at a later call.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "cannot be loaded";
    return false;
  }
  return true;
}

void* DynamicLibrary::Symbol(const char* name) const {
  return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

void DynamicLibrary::Close() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace tool_os

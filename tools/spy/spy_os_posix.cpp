// The spy's operating-system services on the native target.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

#include "spy_os.h"

namespace mirvaspy::os {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string OwnDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnDirectory), &info) == 0 || info.dli_fname == nullptr) {
    return "./";
  }
  std::string path = info.dli_fname;
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? "./" : path.substr(0, cut + 1);
}

const char* DefaultRealName() {
  return "libmirva_real.so";
}

unsigned long ThreadId() {
  return static_cast<unsigned long>(gettid());
}

void* Load(const std::string& path, std::string& error) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "cannot be loaded";
  }
  return library;
}

void* Symbol(void* library, const char* name) {
  return dlsym(library, name);
}

void Free(void* library) {
  dlclose(library);
}

}  // namespace mirvaspy::os

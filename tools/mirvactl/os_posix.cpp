// Operating-system services of mirvactl on the native target.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "os.h"

namespace mirvactl::os {

// Gives mirvactl its system services through POSIX calls, std::filesystem and the dl functions.
// Environment changes act on this process, so they have to be made before a library that reads
// them at load time is opened. A DynamicLibrary owns at most one handle: Open drops the previous
// one first, Symbol looks names up in it, and Close or the destructor gives it back, after which
// pointers obtained from Symbol must not be used.
char PathSeparator() {
  return '/';
}

const char* LibraryFileName() {
  return MIRVACTL_LIBRARY_SONAME;
}

std::string ExecutableDir() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return ".";
  return self.parent_path().string();
}

std::string TargetPath(const std::string& path) {
  return path;
}

// Works on the text alone once the current directory is added: the path need not exist and links
// are not followed, so "/etc/x/../mirva" becomes "/etc/mirva".
std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  return absolute.lexically_normal().string();
}

void SetEnv(const char* name, const char* value) {
  if (value == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, value, 1);
  }
}

std::string GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool HasEnv(const char* name) {
  return std::getenv(name) != nullptr;
}

std::string WindowsDirectory() {
  std::string value = GetEnv("WINDIR");
  return value.empty() ? "/etc/mirva" : value;
}

bool StdinIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

void WaitDispatching(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DynamicLibrary::~DynamicLibrary() {
  Close();
}

bool DynamicLibrary::Open(const std::string& path, std::string& error) {
  Close();
  // RTLD_NOW resolves every function reference here, so an unmet one fails as a load error instead
  // of at a later call.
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

}  // namespace mirvactl::os

// Paths on the native target.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "os.h"

namespace tool_os {

char PathSeparator() {
  return '/';
}

std::string ExecutableDir() {
  std::error_code error;
  // The kernel's link names the running executable whatever the current directory or argv[0] say.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return ".";
  return self.parent_path().string();
}

std::string OwnModuleDir() {
  Dl_info info{};
  // The function looks up its own address: linked into a shared library, it yields that library's
  // path and not the executable's.
  if (dladdr(reinterpret_cast<void*>(&OwnModuleDir), &info) == 0 || info.dli_fname == nullptr) {
    return ".";
  }
  const std::string path = info.dli_fname;
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? "." : path.substr(0, cut);
}

std::string TargetPath(const std::string& path) {
  return path;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  // The path is normalised as text, without following links: /a/b/../c becomes /a/c even when b is
  // a symbolic link.
  return absolute.lexically_normal().string();
}

std::string WindowsDirectory() {
  std::string value = GetEnv("WINDIR");
  return value.empty() ? "/etc/mirva" : value;
}

}  // namespace tool_os

// Paths on Windows (and under Wine).
#include <windows.h>

#include "os.h"

namespace tool_os {

namespace {

// The directory part of a module's file name, "." when there is none.
std::string ModuleDir(HMODULE module) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(module, path, sizeof path);
  // A name that does not fit is cut and the buffer size returned, so a length equal to the size
  // means an incomplete path, which is not used.
  if (length == 0 || length >= sizeof path) return ".";
  std::string text(path, length);
  size_t cut = text.find_last_of("\\/");
  return cut == std::string::npos ? "." : text.substr(0, cut);
}

}  // namespace

char PathSeparator() {
  return '\\';
}

std::string ExecutableDir() {
  return ModuleDir(nullptr);
}

std::string OwnModuleDir() {
  HMODULE self = nullptr;
  // The address of this function identifies the module it is linked into. UNCHANGED_REFCOUNT
  // leaves the module's load count alone, so the handle needs no FreeLibrary.
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&OwnModuleDir), &self)) {
    return ".";
  }
  return ModuleDir(self);
}

std::string TargetPath(const std::string& path) {
  // Relative paths, drive paths and those that start with two slashes (network shares) pass
  // unchanged.
  if (path.empty() || path[0] != '/' || (path.size() > 1 && path[1] == '/')) return path;
  std::string converted = "Z:" + path;
  for (char& c : converted) {
    if (c == '/') c = '\\';
  }
  return converted;
}

std::string AbsolutePath(const std::string& path) {
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(TargetPath(path).c_str(), sizeof full, full, nullptr);
  // A buffer that is too small makes the call return the size needed; the path then comes back
  // converted but not made absolute.
  if (length == 0 || length >= sizeof full) return TargetPath(path);
  return std::string(full, length);
}

std::string WindowsDirectory() {
  char path[MAX_PATH];
  UINT length = GetWindowsDirectoryA(path, sizeof path);
  if (length == 0 || length >= sizeof path) return "";
  return std::string(path, length);
}

}  // namespace tool_os

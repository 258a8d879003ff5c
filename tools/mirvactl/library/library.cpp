// Loading the library and binding its exports by name.
#include "library/library.h"

#include <filesystem>
#include <system_error>

#include "library/locations.h"

namespace mirvactl {

// Opens the library file, fills the inherited export table and finds the file when no path was
// given. Load passes Bind a lookup into the open handle and gets back the name of a missing
// export, or null; on a missing one it closes the handle again. FindLibrary tries the executable's
// directory, then one further place that depends on RunningFromBuildTree.
bool MirvaLibrary::Load(const std::string& path, std::string& error) {
  path_ = path;
  std::string reason;
  if (!handle_.Open(path, reason)) {
    error = "cannot load " + path + ": " + reason;
    return false;
  }
  const char* missing = Bind([this](const char* name) { return handle_.Symbol(name); });
  if (missing == nullptr) return true;
  error = path_ + " has no export named " + missing + " (is it the mirva library?)";
  handle_.Close();
  return false;
}

namespace {

bool IsFile(const std::string& path) {
  std::error_code error;
  // The error_code overload makes an unreachable path simply not a file, so the search goes on
  // instead of throwing.
  return std::filesystem::is_regular_file(tool_os::TargetPath(path), error);
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir + tool_os::PathSeparator() + name;
}

}  // namespace

std::string FindLibrary(std::string& searched) {
  const std::string exeDir = tool_os::ExecutableDir();
  const std::string name = MIRVACTL_LIBRARY_FILE;
  // An installed mirvactl never reaches into a build tree, nor the other way.
  const std::string candidates[] = {
      Join(exeDir, name),
      RunningFromBuildTree()
          ? tool_os::TargetPath(MIRVACTL_BUILD_LIBRARY)
          : InstalledPath(std::string(MIRVACTL_BIN_TO_LIB) + tool_os::PathSeparator() + name),
  };
  searched.clear();
  for (const std::string& candidate : candidates) {
    if (IsFile(candidate)) return candidate;
    // Paths are added only once rejected, so after a failed search the caller can list both.
    searched += (searched.empty() ? "" : ", ") + candidate;
  }
  return "";
}

}  // namespace mirvactl

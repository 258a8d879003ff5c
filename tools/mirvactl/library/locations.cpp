// Build tree or install: the executable's own directory tells.
#include "library/locations.h"

#include <filesystem>
#include <system_error>

#include "os.h"

namespace mirvactl {

// Tells a build tree from an install by the executable's directory. equivalent compares the
// directories on disk, not their spelling, and with an error_code a missing build directory gives
// false instead of an exception.
bool RunningFromBuildTree() {
  std::error_code error;
  return std::filesystem::equivalent(std::filesystem::path(tool_os::ExecutableDir()),
                                     std::filesystem::path(tool_os::TargetPath(MIRVACTL_BUILD_DIR)),
                                     error);
}

std::string InstalledPath(const std::string& fromExecutableDir) {
  return tool_os::ExecutableDir() + tool_os::PathSeparator() + fromExecutableDir;
}

}  // namespace mirvactl

// Where mirvactl finds the library and the example configuration: in the
// build tree while it runs from there, otherwise where an install puts them
// relative to the executable's own directory.
#pragma once

#include <string>

namespace mirvactl {

// True when the running executable is the one the build tree made.
bool RunningFromBuildTree();
// A path of the install, given relative to the executable's directory.
std::string InstalledPath(const std::string& fromExecutableDir);

}  // namespace mirvactl

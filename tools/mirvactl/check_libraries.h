// The protocol libraries a configuration names, tried the way the library
// loads them: from the Windows directory, by their NomLib, with the nine
// entry points bound by name.
#pragma once

#include <string>
#include <vector>

#include "check_findings.h"

namespace mirvactl {

// libraryDir: where the library loads protocol libraries from (its WINDIR),
// in the target's path form.
Findings ReviewProtocolLibraries(const std::string& iniPath, const std::string& libraryDir,
                                 const std::vector<UsedProtocol>& protocols);

}  // namespace mirvactl

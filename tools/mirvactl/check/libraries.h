// The protocol libraries a configuration names, tried the way the library
// loads them: from the Windows directory by their NomLib (a bare name not
// found there from the protocol folder), with the nine entry points bound
// by name.
#pragma once

#include <string>
#include <vector>

#include "check/findings.h"
#include "check/paths.h"

namespace mirvactl {

// paths: where the library loads protocol libraries from (its WINDIR, then
// its protocol folder for bare names), in the target's path form.
Findings ReviewProtocolLibraries(const std::string& iniPath, const LibraryPaths& paths,
                                 const std::vector<UsedProtocol>& protocols);

}  // namespace mirvactl

// The protocol libraries a configuration names, tried the way the library
// loads them: from the Windows directory by their NomLib (a bare name not
// found there from the protocol folder), with the nine entry points bound
// by name, identified and initialised (ProIdentify, ProInit, and ProTermin
// after a successful ProInit), then released again.
#pragma once

#include <string>
#include <vector>

#include "check/findings.h"
#include "check/paths.h"

namespace mirvactl {

// What became of one protocol's library.
struct LibraryVerdict {
  unsigned protocol = 0;
  std::string nomLib;  // as configured; empty when the key is missing
  // 0: usable; MIRVA_E_NO_LIBRARY, MIRVA_E_MISSING_ENTRY, or what its
  // ProInit returned.
  uint16_t code = 0;
  std::string message;       // why, for people
  bool serviceDown = false;  // ProInit said that a service it needs is down
};

// paths: where the library loads protocol libraries from (its WINDIR, then
// its protocol folder for bare names), in the target's path form. Run it
// before the manager is loaded, so that each library starts afresh.
std::vector<LibraryVerdict> ReviewProtocolLibraries(const std::string& iniPath,
                                                    const LibraryPaths& paths,
                                                    const std::vector<UsedProtocol>& protocols);

}  // namespace mirvactl

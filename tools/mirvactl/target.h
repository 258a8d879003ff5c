// Pointing the library at a configuration directory and loading it: the
// environment is set first, because the library fixes its directories when
// it is loaded.
#pragma once

#include <string>

#include "library.h"

namespace mirvactl {

struct TargetChoice {
  std::string dir;      // configuration directory as the user gave it
  std::string library;  // --lib, empty: the usual search
  // False: leave the environment alone, so that the library finds its
  // files where an application's copy would (dir is then unused).
  bool pointAt = true;
};

// Sets WINDIR (and on Windows HOMEDRIVE/HOMEPATH) so that the library reads
// dir/mirva.ini and loads protocol libraries from dir, then loads it. On
// failure prints the reason and returns an exit code; 0 on success.
int LoadTargetLibrary(const TargetChoice& choice, MirvaLibrary& library);

// The configuration directory in the target's form, absolute, and the path
// of its mirva.ini.
std::string ConfigurationDir(const std::string& dir);
std::string IniPathIn(const std::string& configurationDir);

}  // namespace mirvactl

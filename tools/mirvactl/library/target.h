// Pointing the library at a configuration directory and loading it: the
// environment is set first, because the library fixes its directories when
// it is loaded.
#pragma once

#include <string>

#include "library/library.h"

namespace mirvactl {

struct TargetChoice {
  std::string dir;      // configuration directory as the user gave it; empty:
                        // the library's own choice (the Windows directory)
  std::string library;  // --lib, empty: the usual search
  // False: leave the environment alone, so that the library finds its
  // files where an application's copy would (dir is then unused).
  bool pointAt = true;
};

// Whether the library is pointed at choice.dir: pointAt and a directory given.
bool PointsAt(const TargetChoice& choice);

// With a directory, sets WINDIR (and on Windows HOMEDRIVE/HOMEPATH) so that
// the library reads dir/mirva.ini and loads protocol libraries from dir;
// without one, leaves the environment alone. Then loads the library. On
// failure prints the reason and returns an exit code; 0 on success.
int LoadTargetLibrary(const TargetChoice& choice, MirvaLibrary& library);
// The same in two steps, for a caller with work to do before the library
// is loaded: PrepareTarget checks the directory, finds the library (into
// libraryPath, target form) and sets the environment; LoadPreparedLibrary
// loads it. Each prints the reason and returns an exit code on failure.
int PrepareTarget(const TargetChoice& choice, std::string& libraryPath);
int LoadPreparedLibrary(const std::string& libraryPath, MirvaLibrary& library);

// The mirva.ini the library reads, found by the library's own rules from the
// environment as LoadTargetLibrary left it.
struct ConfigurationFile {
  std::string path;        // the file the library reads
  std::string windowsIni;  // the Windows directory's mirva.ini, looked at first
  bool perUser = false;    // the Windows directory holds none
  bool chosen = false;     // the user named the directory (--dir)
};
ConfigurationFile LocateConfigurationFile(const TargetChoice& choice);
// For a command that reads mirva.ini without loading the library: points
// the environment at choice.dir as LoadTargetLibrary does, then finds the
// file by the library's rules, so every command reads the same file.
ConfigurationFile ResolveConfigurationFile(const TargetChoice& choice);
// Where the file comes from, for people: "" when the user chose the
// directory, else "the Windows directory" or "the per-user directory; ...".
std::string ConfigurationOrigin(const ConfigurationFile& file);

// The configuration directory in the target's form, absolute, and the path
// of its mirva.ini.
std::string ConfigurationDir(const std::string& dir);
std::string IniPathIn(const std::string& configurationDir);

}  // namespace mirvactl

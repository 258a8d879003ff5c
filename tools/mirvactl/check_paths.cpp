// The library's directory rules (its own code, config/locate) for `mirvactl check`.
#include "check_paths.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "os.h"
#include "shared/locate.h"
#include "shared/paths.h"

namespace mirvactl {

namespace {

// Works out where the library finds mirva.ini and its protocol libraries, and warns when the
// Windows directory's file hides another. CurrentLibraryPaths fills the structure that ReviewPaths
// then judges. Directories pass through WithSeparator, so a file name can be appended to them
// directly.
std::string WithSeparator(std::string dir) {
  if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += os::PathSeparator();
  return dir;
}

bool Opens(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return in.is_open();
}

// When the comparison fails, for instance because neither file exists, equivalent returns false
// and the files count as different.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(std::filesystem::path(a), std::filesystem::path(b), error);
}

}  // namespace

LibraryPaths CurrentLibraryPaths(const std::string& libraryPath) {
  LibraryPaths paths;
  mirva::config::ConfigLocation where;
  // If this fails the three ini paths stay empty, but the library directories are still worked
  // out.
  if (mirva::config::LocateConfiguration(where)) {
    paths.systemIni = where.windowsIni;
    paths.perUserIni = where.perUserIni;
    paths.usedIni = where.iniPath;
  }
  const std::string windir = os::GetEnv("WINDIR");
  paths.libraryDir = WithSeparator(windir.empty() ? os::WindowsDirectory() : windir);
  // As the library finds it: beside its real file, links followed.
  std::error_code error;
  // canonical needs an existing file; on an error the path is used as given, with its links
  // unresolved.
  std::filesystem::path real = std::filesystem::canonical(libraryPath, error);
  if (error) real = std::filesystem::path(libraryPath);
  paths.protocolDir = WithSeparator((real.parent_path() / mirva::config::kProtocolFolder).string());
  return paths;
}

Findings ReviewPaths(const LibraryPaths& paths, const std::string& wantedDir) {
  Findings findings;
  if (paths.usedIni != paths.systemIni || SameFile(paths.systemIni, paths.perUserIni)) {
    return findings;
  }
  // A directory asked for by the caller takes the place of the per-user file: "/tmp/conf" makes
  // the hidden file "/tmp/conf/mirva.ini", with the target's separator.
  std::string hidden = paths.perUserIni;
  if (!wantedDir.empty()) hidden = WithSeparator(wantedDir) + "mirva.ini";
  if (Opens(hidden) && !SameFile(hidden, paths.systemIni)) {
    findings.push_back({Severity::kWarning, 0, "", "", "",
                        paths.systemIni + " shadows " + hidden +
                            ": the library reads the Windows directory's file first"});
  }
  return findings;
}

}  // namespace mirvactl

// The library's directory rules, repeated for `mirvactl check`.
#include "check_paths.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "os.h"

namespace mirvactl {

namespace {

std::string WithSeparator(std::string dir) {
  if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += os::PathSeparator();
  return dir;
}

bool Opens(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return in.is_open();
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(std::filesystem::path(a), std::filesystem::path(b), error);
}

}  // namespace

LibraryPaths CurrentLibraryPaths() {
  LibraryPaths paths;
  paths.systemIni = WithSeparator(os::WindowsDirectory()) + "mirva.ini";
  const std::string windir = os::GetEnv("WINDIR");
  const std::string withoutDrive =
      windir.size() >= 2 && windir[1] == ':' ? windir.substr(2) : windir;
  paths.perUserIni =
      WithSeparator(os::GetEnv("HOMEDRIVE") + os::GetEnv("HOMEPATH") + withoutDrive) + "mirva.ini";
  paths.usedIni = Opens(paths.systemIni) ? paths.systemIni : paths.perUserIni;
  paths.libraryDir = WithSeparator(windir.empty() ? os::WindowsDirectory() : windir);
  return paths;
}

Findings ReviewPaths(const LibraryPaths& paths, const std::string& wantedDir) {
  Findings findings;
  if (paths.usedIni != paths.systemIni || SameFile(paths.systemIni, paths.perUserIni)) {
    return findings;
  }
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

// The library's directory rules (its own code, shared/locate) for `mirvactl check`.
#include "check/paths.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "os.h"
#include "shared/locate.h"
#include "shared/paths.h"

namespace mirvactl {

namespace {

// Either slash counts as a separator already present, so callers can append a file name directly.
std::string WithSeparator(std::string dir) {
  if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += tool_os::PathSeparator();
  return dir;
}

bool Opens(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return in.is_open();
}

// The error_code overload returns false on failure, so a file that does not exist counts as
// different.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(std::filesystem::path(a), std::filesystem::path(b), error);
}

// Whether a file can be created in dir: the only test that holds for every
// file system and both targets.
bool Writable(const std::string& dir) {
  const std::string probe =
      WithSeparator(dir) + ".mirvactl-check-" + std::to_string(tool_os::ThreadId()) + ".tmp";
  std::error_code error;
  // A file already bearing the probe's name is left alone: opening it with "wb" would empty it,
  // and the remove below would delete it.
  if (std::filesystem::exists(std::filesystem::path(probe), error)) return true;
  std::FILE* file = std::fopen(probe.c_str(), "wb");
  if (file == nullptr) return false;
  std::fclose(file);
  std::remove(probe.c_str());
  return true;
}

}  // namespace

// If the configuration cannot be located, the three ini paths keep their initial values; the two
// directories are filled in regardless.
LibraryPaths CurrentLibraryPaths(const std::string& libraryPath) {
  LibraryPaths paths;
  mirva::config::ConfigLocation where;
  if (mirva::config::LocateConfiguration(where)) {
    paths.systemIni = where.windowsIni;
    paths.perUserIni = where.perUserIni;
    paths.usedIni = where.iniPath;
  }
  const std::string windir = tool_os::GetEnv("WINDIR");
  // A non-empty WINDIR takes precedence over the directory the system reports.
  paths.libraryDir = WithSeparator(windir.empty() ? tool_os::WindowsDirectory() : windir);
  // As the library finds it: beside its real file, links followed.
  std::error_code error;
  // canonical fails for a path that does not exist; the path is then used as given.
  std::filesystem::path real = std::filesystem::canonical(libraryPath, error);
  if (error) real = std::filesystem::path(libraryPath);
  paths.protocolDir = WithSeparator((real.parent_path() / mirva::config::kProtocolFolder).string());
  return paths;
}

// Warns only when the Windows directory's file is the one in use and a different, readable file is
// passed over because of it.
Findings ReviewPaths(const LibraryPaths& paths, const std::string& wantedDir) {
  Findings findings;
  if (paths.usedIni != paths.systemIni || SameFile(paths.systemIni, paths.perUserIni)) {
    return findings;
  }
  std::string hidden = paths.perUserIni;
  if (!wantedDir.empty()) hidden = WithSeparator(wantedDir) + "mirva.ini";
  // Compared again because wantedDir may have replaced the per-user path tested above.
  if (Opens(hidden) && !SameFile(hidden, paths.systemIni)) {
    findings.push_back({Severity::kWarning, 0, "", "", "",
                        paths.systemIni + " shadows " + hidden +
                            ": the library reads the Windows directory's file first"});
  }
  return findings;
}

// The period changes only the wording: an unusable directory is reported even when tracing is off.
Findings ReviewTraceDir(const std::string& dirExe, unsigned period) {
  const size_t cut = dirExe.find_last_of("/\\");
  if (cut == std::string::npos) return {};  // the application's current directory
  // Keeping the separator makes "/app" yield "/" rather than an empty path.
  const std::string dir = tool_os::TargetPath(dirExe.substr(0, cut + 1));
  const std::string when = period == 0
                               ? " (no trace is written while [TRACE] FreqEnreg is 0)"
                               : ": the library writes no trace file, and says nothing about it";
  std::error_code error;
  std::string problem;
  // A failed query also returns false here, so a directory that cannot be examined is reported as
  // not existing.
  if (!std::filesystem::is_directory(std::filesystem::path(dir), error)) {
    problem = "the directory " + dir + " does not exist";
  } else if (!Writable(dir)) {
    problem = "the directory " + dir + " cannot be written";
  } else {
    return {};
  }
  return {{Severity::kWarning, 0, "DIR", "DirExe", dirExe, problem + when}};
}

}  // namespace mirvactl

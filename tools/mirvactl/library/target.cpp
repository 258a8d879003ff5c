// Pointing the library at a configuration directory.
#include "library/target.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "os.h"
#include "shared/locate.h"
#include "support/exit_codes.h"

namespace mirvactl {

// Settles which configuration directory and library file a command works with. PrepareTarget
// checks the directory, finds the library and only then changes the environment;
// LoadPreparedLibrary comes after it, so the library is loaded with WINDIR already set.
// LocateConfigurationFile must see that same environment, so it is called after PrepareTarget or
// through ResolveConfigurationFile, which sets it first.
std::string ConfigurationDir(const std::string& dir) {
  std::string absolute = tool_os::AbsolutePath(dir.empty() ? "." : dir);
  while (absolute.size() > 3 && (absolute.back() == '/' || absolute.back() == '\\')) {
    absolute.pop_back();
  }
  return absolute;
}

std::string IniPathIn(const std::string& configurationDir) {
  std::string path = configurationDir;
  // A root keeps its separator in ConfigurationDir, so one is added only where it is missing.
  if (path.empty() || path.back() != tool_os::PathSeparator()) path += tool_os::PathSeparator();
  return path + "mirva.ini";
}

namespace {

void PointLibraryAt(const std::string& dir) {
  tool_os::SetEnv("WINDIR", dir.c_str());
#if defined(_WIN32)
  // The system's Windows directory holds no mirva.ini, so the library uses
  // HOMEDRIVE + HOMEPATH + (WINDIR after its drive), which is dir again.
  tool_os::SetEnv("HOMEDRIVE", dir.substr(0, 2).c_str());
  // A HOMEPATH from the user's environment would slip in between: C: + \Users\me + \plc instead of
  // C: + \plc.
  tool_os::SetEnv("HOMEPATH", nullptr);
#endif
}

}  // namespace

bool PointsAt(const TargetChoice& choice) {
  return choice.pointAt && !choice.dir.empty();
}

int PrepareTarget(const TargetChoice& choice, std::string& libraryPath) {
  const std::string dir = ConfigurationDir(choice.dir);
  std::error_code error;
  // Checked first, so a wrong directory is reported before any library search.
  if (PointsAt(choice) && !std::filesystem::is_directory(std::filesystem::path(dir), error)) {
    std::fprintf(stderr, "mirvactl: configuration directory %s does not exist\n", dir.c_str());
    return kExitLibrary;
  }
  // A path given by the caller is not checked here; if it is wrong, Load reports it.
  std::string path = choice.library;
  if (path.empty()) {
    std::string searched;
    path = FindLibrary(searched);
    if (path.empty()) {
      std::fprintf(stderr, "mirvactl: library %s not found (looked at %s); use --lib\n",
                   MIRVACTL_LIBRARY_FILE, searched.c_str());
      return kExitLibrary;
    }
  }
  // Left until both checks have passed, so a failed call leaves the environment as it was.
  if (PointsAt(choice)) PointLibraryAt(dir);
  libraryPath = tool_os::TargetPath(path);
  return kExitOk;
}

int LoadPreparedLibrary(const std::string& libraryPath, MirvaLibrary& library) {
  std::string reason;
  if (!library.Load(libraryPath, reason)) {
    std::fprintf(stderr, "mirvactl: %s\n", reason.c_str());
    return kExitLibrary;
  }
  return kExitOk;
}

int LoadTargetLibrary(const TargetChoice& choice, MirvaLibrary& library) {
  std::string path;
  if (int rc = PrepareTarget(choice, path); rc != kExitOk) return rc;
  return LoadPreparedLibrary(path, library);
}

ConfigurationFile LocateConfigurationFile(const TargetChoice& choice) {
  mirva::config::ConfigLocation where;
  ConfigurationFile file;
  file.chosen = PointsAt(choice);
  // When no location is found, only chosen is set and path stays empty.
  if (!mirva::config::LocateConfiguration(where)) return file;
  file.path = where.iniPath;
  file.windowsIni = where.windowsIni;
  file.perUser = where.perUser;
  return file;
}

ConfigurationFile ResolveConfigurationFile(const TargetChoice& choice) {
  if (PointsAt(choice)) PointLibraryAt(ConfigurationDir(choice.dir));
  return LocateConfigurationFile(choice);
}

std::string ConfigurationOrigin(const ConfigurationFile& file) {
  if (file.chosen) return "";
  if (!file.perUser) return "the Windows directory";
  return "the per-user directory; " + file.windowsIni + " does not exist";
}

}  // namespace mirvactl

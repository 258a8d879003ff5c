// Pointing the library at a configuration directory.
#include "target.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "exit_codes.h"
#include "os.h"
#include "shared/locate.h"

namespace mirvactl {

std::string ConfigurationDir(const std::string& dir) {
  std::string absolute = os::AbsolutePath(dir.empty() ? "." : dir);
  while (absolute.size() > 3 && (absolute.back() == '/' || absolute.back() == '\\')) {
    absolute.pop_back();
  }
  return absolute;
}

std::string IniPathIn(const std::string& configurationDir) {
  std::string path = configurationDir;
  if (path.empty() || path.back() != os::PathSeparator()) path += os::PathSeparator();
  return path + "mirva.ini";
}

namespace {

void PointLibraryAt(const std::string& dir) {
  os::SetEnv("WINDIR", dir.c_str());
#if defined(_WIN32)
  // The system's Windows directory holds no mirva.ini, so the library uses
  // HOMEDRIVE + HOMEPATH + (WINDIR after its drive), which is dir again.
  os::SetEnv("HOMEDRIVE", dir.substr(0, 2).c_str());
  os::SetEnv("HOMEPATH", nullptr);
#endif
}

}  // namespace

bool PointsAt(const TargetChoice& choice) {
  return choice.pointAt && !choice.dir.empty();
}

int LoadTargetLibrary(const TargetChoice& choice, MirvaLibrary& library) {
  const std::string dir = ConfigurationDir(choice.dir);
  std::error_code error;
  if (PointsAt(choice) && !std::filesystem::is_directory(std::filesystem::path(dir), error)) {
    std::fprintf(stderr, "mirvactl: configuration directory %s does not exist\n", dir.c_str());
    return kExitLibrary;
  }
  std::string path = choice.library;
  if (path.empty()) {
    std::string searched;
    path = FindLibrary(searched);
    if (path.empty()) {
      std::fprintf(stderr, "mirvactl: library %s not found (looked at %s); use --lib\n",
                   os::LibraryFileName(), searched.c_str());
      return kExitLibrary;
    }
  }
  if (PointsAt(choice)) PointLibraryAt(dir);
  std::string reason;
  if (!library.Load(os::TargetPath(path), reason)) {
    std::fprintf(stderr, "mirvactl: %s\n", reason.c_str());
    return kExitLibrary;
  }
  return kExitOk;
}

ConfigurationFile LocateConfigurationFile(const TargetChoice& choice) {
  mirva::config::ConfigLocation where;
  ConfigurationFile file;
  file.chosen = PointsAt(choice);
  if (!mirva::config::LocateConfiguration(where)) return file;
  file.path = where.iniPath;
  file.windowsIni = where.windowsIni;
  file.perUser = where.perUser;
  return file;
}

std::string ConfigurationOrigin(const ConfigurationFile& file) {
  if (file.chosen) return "";
  if (!file.perUser) return "the Windows directory";
  return "the per-user directory; " + file.windowsIni + " does not exist";
}

}  // namespace mirvactl

// Finding the configuration directory from the environment.
#include "shared/locate.h"

#include <cstring>

#include "platform/platform.h"

namespace mirva::config {

namespace {

void EnvironmentOrEmpty(const char* name, char (&buffer)[kPathSize]) {
  if (!platform::EnvironmentValue(name, buffer, kPathSize)) buffer[0] = '\0';
}

// HOMEDRIVE + HOMEPATH + the part of WINDIR after its drive, ending with a
// separator; false, with systemDir empty, when that path would be cut.
bool BuildPerUserDirectory(char* systemDir) {
  char drive[kPathSize];
  char home[kPathSize];
  char windows[kPathSize];
  EnvironmentOrEmpty("HOMEDRIVE", drive);
  EnvironmentOrEmpty("HOMEPATH", home);
  EnvironmentOrEmpty("WINDIR", windows);
  const char* withoutDrive = (windows[0] != '\0' && windows[1] == ':') ? windows + 2 : windows;
  char joined[kPathSize];
  if (JoinPath(joined, drive, home) && JoinPath(systemDir, joined, withoutDrive) &&
      EnsureTrailingSeparator(systemDir)) {
    return true;
  }
  systemDir[0] = '\0';
  return false;
}

}  // namespace

bool LocateConfiguration(ConfigLocation& where) {
  std::memset(&where, 0, sizeof where);
  if (platform::WindowsDirectory(where.systemDir, kPathSize) == 0) {
    where.systemDir[0] = '\0';
    return false;
  }
  // A path cut to fit names another file: it counts as no file.
  if (EnsureTrailingSeparator(where.systemDir)) {
    JoinPath(where.windowsIni, where.systemDir, kIniFileName);
  }
  char perUserDir[kPathSize];
  const bool perUserKnown = BuildPerUserDirectory(perUserDir);
  if (perUserKnown) JoinPath(where.perUserIni, perUserDir, kIniFileName);
  // Anything but a regular file there (a directory, a FIFO) counts as absent.
  if (where.windowsIni[0] == '\0' || !platform::RegularFileReadable(where.windowsIni)) {
    std::memcpy(where.systemDir, perUserDir, sizeof perUserDir);
    where.perUser = true;
    std::memcpy(where.iniPath, where.perUserIni, sizeof where.iniPath);
  } else {
    std::memcpy(where.iniPath, where.windowsIni, sizeof where.iniPath);
  }
  return true;
}

}  // namespace mirva::config

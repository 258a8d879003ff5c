// Finding the configuration directory from the environment.
#include "shared/locate.h"

#include <cstring>

#include "platform/platform.h"

namespace mirva::config {

namespace {

void EnvironmentOrEmpty(const char* name, char (&buffer)[kPathSize]) {
  if (!platform::EnvironmentValue(name, buffer, kPathSize)) buffer[0] = '\0';
}

// HOMEDRIVE + HOMEPATH + the part of WINDIR after its drive.
void BuildPerUserDirectory(char* systemDir) {
  char drive[kPathSize];
  char home[kPathSize];
  char windows[kPathSize];
  EnvironmentOrEmpty("HOMEDRIVE", drive);
  EnvironmentOrEmpty("HOMEPATH", home);
  EnvironmentOrEmpty("WINDIR", windows);
  const char* withoutDrive = (windows[0] != '\0' && windows[1] == ':') ? windows + 2 : windows;
  char joined[kPathSize];
  JoinPath(joined, drive, home);
  JoinPath(systemDir, joined, withoutDrive);
  EnsureTrailingSeparator(systemDir);
}

}  // namespace

bool LocateConfiguration(ConfigLocation& where) {
  std::memset(&where, 0, sizeof where);
  if (platform::WindowsDirectory(where.systemDir, kPathSize) == 0) {
    where.systemDir[0] = '\0';
    return false;
  }
  EnsureTrailingSeparator(where.systemDir);
  JoinPath(where.windowsIni, where.systemDir, kIniFileName);
  char perUserDir[kPathSize];
  BuildPerUserDirectory(perUserDir);
  JoinPath(where.perUserIni, perUserDir, kIniFileName);
  // Anything but a regular file there (a directory, a FIFO) counts as absent.
  if (!platform::RegularFileReadable(where.windowsIni)) {
    std::memcpy(where.systemDir, perUserDir, sizeof perUserDir);
    where.perUser = true;
  }
  JoinPath(where.iniPath, where.systemDir, kIniFileName);
  return true;
}

}  // namespace mirva::config

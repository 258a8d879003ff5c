// Where the library finds mirva.ini: in the Windows directory when the file
// is there, otherwise in the per-user directory HOMEDRIVE + HOMEPATH +
// (WINDIR without its drive). The library decides it once, when it is
// loaded; tools that must name the file the library reads ask the same code.
#pragma once

#include "shared/paths.h"

namespace mirva::config {

struct ConfigLocation {
  char windowsIni[kPathSize];  // the Windows directory's mirva.ini, looked at first
  char perUserIni[kPathSize];  // the per-user directory's, read when the first is missing
  char systemDir[kPathSize];   // the directory in use, ending with a separator
  char iniPath[kPathSize];     // systemDir + mirva.ini
  bool perUser;                // the Windows directory held no mirva.ini
};

// False, with every path empty, when the Windows directory cannot be had.
bool LocateConfiguration(ConfigLocation& where);

}  // namespace mirva::config

// Process-wide settings fixed at load, by InitMirva and from the
// configuration file: where things are.
#pragma once

#include <cstddef>

#include "core_types.h"
#include "shared/paths.h"

namespace mirva::config {

struct Settings {
  char systemDir[kPathSize];    // configuration directory, ends with a separator
  char iniPath[kPathSize];      // systemDir + "mirva.ini"
  char winDir[kPathSize];       // protocol libraries are loaded from here
  char protocolDir[kPathSize];  // then bare names from here; empty when unknown
  char exeDir[kPathSize];       // "DirExe": the trace directory
  u16 propagErr;                // last "PropagErrABMAT" read, 1 while unread
};
extern Settings settings;

void ResetSettings();

// Builds systemDir + "mirva.ini" into dest.
bool BuildIniPath(char* dest);

}  // namespace mirva::config

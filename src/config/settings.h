// Process-wide settings fixed at load, by InitMirva and from the
// configuration file: where things are, and the channel selection.
#pragma once

#include <cstddef>

#include "core_types.h"

namespace mirva::config {

inline constexpr size_t kPathSize = 260;  // 259 characters and the terminator

struct Settings {
  char systemDir[kPathSize];      // configuration directory, ends with a separator
  char iniPath[kPathSize];        // systemDir + "mirva.ini"
  char winDir[kPathSize];         // protocol libraries are loaded from here
  char protocolDir[kPathSize];    // then bare names from here; empty when unknown
  char traceFileName[kPathSize];  // relative to exeDir
  char exeDir[kPathSize];         // "DirExe": the trace directory
  u16 initChannelType;            // InitMirva's selection, 0 = none
  u16 initChannelIndex;
  u16 propagErr;  // last "PropagErrABMAT" read, 1 while unread
};
extern Settings settings;

void ResetSettings();

// dest = a + b, cut to fit kPathSize; true when nothing was cut.
// dest holds kPathSize bytes.
bool JoinPath(char* dest, const char* a, const char* b);
// Appends the platform separator unless text already ends with one.
void EnsureTrailingSeparator(char* text);
// Builds systemDir + "mirva.ini" into dest.
bool BuildIniPath(char* dest);

inline constexpr const char* kIniFileName = "mirva.ini";
// The folder, beside the library itself, of the protocol libraries installed
// with it.
inline constexpr const char* kProtocolFolder = "mirva";

}  // namespace mirva::config

// Which mirva.ini the library will read and where it loads protocol
// libraries from, worked out from the environment exactly as the library
// does when it is loaded.
#pragma once

#include <string>

#include "check/findings.h"

namespace mirvactl {

struct LibraryPaths {
  std::string systemIni;    // the Windows directory's mirva.ini, looked at first
  std::string perUserIni;   // HOMEDRIVE + HOMEPATH + WINDIR after its drive
  std::string usedIni;      // the one of the two the library reads
  std::string libraryDir;   // protocol libraries: WINDIR, else the Windows directory
  std::string protocolDir;  // then bare names: the folder "mirva" beside the library
};

// libraryPath: the library file mirvactl loaded, in the target's form.
LibraryPaths CurrentLibraryPaths(const std::string& libraryPath);

// A warning when the Windows directory's file hides another one.
Findings ReviewPaths(const LibraryPaths& paths, const std::string& wantedDir);

// A warning when the directory the trace file goes to ([DIR] DirExe, the
// text before the file name) does not exist or cannot be written: the
// library then writes no trace and says nothing. period: [TRACE] FreqEnreg.
Findings ReviewTraceDir(const std::string& dirExe, unsigned period);

}  // namespace mirvactl

// The trace: both trees dumped as raw records to the trace file at
// initialisation and every "FreqEnreg" seconds.
#pragma once

#include <cstdint>

#include "core_types.h"
#include "platform/platform.h"
#include "shared/paths.h"

namespace mirva::trace {

struct TraceState {
  u16 period;     // "FreqEnreg"; 0 = no trace
  u16 countdown;  // ticks left until the next dump
  uintptr_t timerId;
  // The file the last dump wrote, by path and identity: the only one a
  // rename or the unload removes. Guarded by the gate.
  bool wroteFile;
  char writtenPath[config::kPathSize];
  platform::FileIdentity written;
  // Where the dumps go: "DirExe" as the configuration last read it, and
  // the name InitMirva chose. Written under the gate.
  char directory[config::kPathSize];
  char fileName[config::kPathSize];
};
extern TraceState traceState;

void ResetTraceState();

// "FreqEnreg" from the configuration file at iniPath; dumps at once when set.
u16 ReadTraceSettings(const char* iniPath);
u16 StartTraceTimer(const char* iniPath);
void OnTraceTimer();
u16 DumpTrees();
u16 KillTraceTimer();
// Removes the trace file, and the one an earlier dump wrote under another
// name (InitMirva renames the file while the timer runs).
u16 DeleteTraceFile();

// Size of the work buffer of a dump (larger than any record).
inline constexpr size_t kDumpWorkBuffer = 2000;
// The trace file is written in blocks of this size.
inline constexpr size_t kTraceOutputBuffer = 32768;

}  // namespace mirva::trace

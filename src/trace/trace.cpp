// Trace timer and trace file. A dump enters the gate like an export and
// writes, for each tree in walk order, one tag byte and the record of every
// node: sessions first, then resources.
#include "trace/trace.h"

#include <cstdio>
#include <cstring>

#include "config/settings.h"
#include "gate/gate.h"
#include "platform/heap_buffer.h"
#include "platform/platform.h"
#include "tree/accessors.h"
#include "tree/node.h"
#include "tree/search.h"

namespace mirva::trace {

TraceState traceState{};

void ResetTraceState() {
  traceState = TraceState{};
}

namespace {

using SelectFn = u16 (*)(u16, u16*);

// Writes every node of one tree; false on any failure.
bool DumpTree(std::FILE* file, SelectFn select, u16 firstKind, u16 lastKind, char* work) {
  for (u16 n = 1;; ++n) {
    u16 kind = 0;
    if (select(n, &kind) != 0) return true;
    if (kind < firstKind || kind > lastKind) return false;
    if (tree::CopyRecordOfKind(kind, work) != 0) return false;
    const char tag = tree::KindTag(kind);
    if (std::fwrite(&tag, 1, 1, file) != 1) return false;
    if (std::fwrite(work, 1, tree::RecordSize(kind), file) != tree::RecordSize(kind)) return false;
    if (n == UINT16_MAX) return true;
  }
}

void TimerTick() {
  OnTraceTimer();
}

}  // namespace

u16 ReadTraceSettings() {
  platform::HeapBuffer path(config::kPathSize);
  if (!path) return code::kExhausted;
  config::BuildIniPath(path.data());
  traceState.period = static_cast<u16>(platform::ProfileInt("TRACE", "FreqEnreg", 0, path.data()));
  traceState.countdown = traceState.period;
  if (traceState.period != 0) DumpTrees();
  return 0;
}

u16 StartTraceTimer() {
  u16 result = ReadTraceSettings();
  if (result != 0 || traceState.period == 0) return result;
  traceState.timerId = platform::StartTimer(TimerTick);
  return traceState.timerId == 0 ? 1 : 0;
}

void OnTraceTimer() {
  if (traceState.period == 0) return;
  if (traceState.countdown > 0) --traceState.countdown;
  if (traceState.countdown == 0) {
    DumpTrees();
    traceState.countdown = traceState.period;
  }
}

u16 DumpTrees() {
  platform::HeapBuffer path(config::kPathSize);
  platform::HeapBuffer work(kDumpWorkBuffer);
  if (!path || !work) return 1;
  if (!gate::AcquireUnlessClosed()) return 1;
  gate::Hold hold;
  config::JoinPath(path.data(), config::settings.exeDir, config::settings.traceFileName);
  // Renamed since the last dump: the file under the old name only holds an
  // old state, and nothing would remove it later.
  if (traceState.written[0] != '\0' && std::strcmp(traceState.written, path.data()) != 0) {
    std::remove(traceState.written);
  }
  std::memcpy(traceState.written, path.data(), config::kPathSize);
  std::FILE* file = std::fopen(path.data(), "wb");
  if (file == nullptr) return 1;
  bool ok =
      DumpTree(file, tree::SelectSessionNode, tree::KIND_CLIENT, tree::KIND_SESSION, work.data()) &&
      DumpTree(file, tree::SelectResourceNode, tree::KIND_CHANNEL, tree::KIND_ALIAS, work.data());
  if (std::fclose(file) != 0) ok = false;
  return ok ? 0 : 1;
}

u16 KillTraceTimer() {
  if (traceState.timerId == 0) return 1;
  return platform::StopTimer(traceState.timerId) ? 0 : 1;
}

u16 DeleteTraceFile() {
  platform::HeapBuffer path(config::kPathSize);
  if (!path) return 1;
  config::JoinPath(path.data(), config::settings.exeDir, config::settings.traceFileName);
  std::remove(path.data());
  if (traceState.written[0] != '\0') std::remove(traceState.written);
  return 0;
}

}  // namespace mirva::trace

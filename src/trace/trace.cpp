// Trace timer and trace file. A dump enters the gate like an export and
// writes, for each tree in walk order, one tag byte and the record of every
// node: sessions first, then resources.
#include "trace/trace.h"

#include <cstdio>
#include <cstring>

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
  std::strcpy(traceState.fileName, "mirva.trc");
}

namespace {

// The records of a dump on their way to the trace file, gathered in blocks.
struct TraceOutput {
  platform::FileHandle file;
  char* buffer;
  size_t used;
  u16 firstKind;  // the kinds the tree being written may hold
  u16 lastKind;

  bool Flush() {
    const bool ok = used == 0 || platform::WriteOutputFile(file, buffer, used);
    used = 0;
    return ok;
  }
};

// One entry: the tag byte, then the record under the cursor of its kind.
u16 WriteEntry(u16 kind, void* context) {
  auto& out = *static_cast<TraceOutput*>(context);
  if (kind < out.firstKind || kind > out.lastKind) return 1;
  const size_t size = 1 + size_t{tree::RecordSize(kind)};
  if (out.used + size > kTraceOutputBuffer && !out.Flush()) return 1;
  out.buffer[out.used] = tree::KindTag(kind);
  if (tree::CopyRecordOfKind(kind, out.buffer + out.used + 1) != 0) return 1;
  out.used += size;
  return 0;
}

// Sessions first, then resources; false on any failure.
bool WriteTrees(TraceOutput& out) {
  out.firstKind = tree::KIND_CLIENT;
  out.lastKind = tree::KIND_SESSION;
  if (tree::WalkTree(tree::TREE_SESSION, WriteEntry, &out) != 0) return false;
  out.firstKind = tree::KIND_CHANNEL;
  out.lastKind = tree::KIND_ALIAS;
  if (tree::WalkTree(tree::TREE_RESOURCE, WriteEntry, &out) != 0) return false;
  return out.Flush();
}

void TimerTick() {
  OnTraceTimer();
}

}  // namespace

u16 ReadTraceSettings(const char* iniPath) {
  platform::HeapBuffer path(config::kPathSize);
  if (!path) return code::kExhausted;
  std::snprintf(path.data(), path.size(), "%s", iniPath);
  traceState.period = static_cast<u16>(platform::ProfileInt("TRACE", "FreqEnreg", 0, path.data()));
  traceState.countdown = traceState.period;
  if (traceState.period != 0) DumpTrees();
  return 0;
}

u16 StartTraceTimer(const char* iniPath) {
  u16 result = ReadTraceSettings(iniPath);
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

namespace {

// The fresh file a dump is written to before it replaces the trace file:
// beside it, named after it and this process. False when that name would
// not fit a path (the dump is then skipped, as for the trace name).
bool FreshNameFor(const char* tracePath, char* fresh) {
  const int length = std::snprintf(fresh, config::kPathSize, "%s.%u.new", tracePath,
                                   static_cast<unsigned>(platform::ProcessId()));
  if (length > 0 && static_cast<size_t>(length) < config::kPathSize) return true;
  fresh[0] = '\0';
  return false;
}

// Writes the whole dump into a new file at fresh; false (and no file left
// there) on any failure.
bool WriteFreshFile(const char* fresh, char* buffer, platform::FileIdentity& identity) {
  const platform::FileHandle file = platform::CreateOutputFile(fresh, &identity);
  if (file == platform::kNoFile) return false;
  TraceOutput out{file, buffer, 0, 0, 0};
  bool ok = WriteTrees(out);
  if (!platform::CloseOutputFile(file)) ok = false;
  if (!ok) platform::RemoveOwnFile(fresh, identity);
  return ok;
}

}  // namespace

u16 DumpTrees() {
  platform::HeapBuffer path(config::kPathSize);
  platform::HeapBuffer buffer(kTraceOutputBuffer);
  if (!path || !buffer) return 1;
  char fresh[config::kPathSize];
  if (!gate::AcquireUnlessClosed()) return 1;
  gate::Hold hold;
  // A path cut to fit would name another file: no dump then.
  if (!config::JoinPath(path.data(), traceState.directory, traceState.fileName)) return 1;
  // Renamed since the last dump: the file under the old name only holds an
  // old state, and nothing would remove it later.
  if (traceState.wroteFile && std::strcmp(traceState.writtenPath, path.data()) != 0) {
    platform::RemoveOwnFile(traceState.writtenPath, traceState.written);
    traceState.wroteFile = false;
  }
  // A symbolic link, a directory or a FIFO there is left alone: no dump.
  if (!platform::ReplaceableName(path.data()) || !FreshNameFor(path.data(), fresh)) {
    return 1;
  }
  // The dump goes to a new file that then takes the trace name in one step:
  // a reader never sees half a dump, and another name of the old file (a
  // hard link) keeps the old bytes, never written through.
  platform::FileIdentity identity{};
  if (!WriteFreshFile(fresh, buffer.data(), identity)) return 1;
  if (!platform::ReplaceFileName(fresh, path.data())) {
    platform::RemoveOwnFile(fresh, identity);
    return 1;
  }
  traceState.wroteFile = true;
  traceState.written = identity;
  std::memcpy(traceState.writtenPath, path.data(), config::kPathSize);
  return 0;
}

u16 KillTraceTimer() {
  if (traceState.timerId == 0) return 1;
  return platform::StopTimer(traceState.timerId) ? 0 : 1;
}

u16 DeleteTraceFile() {
  // Only the file a dump wrote: not a link or another file put there since.
  if (traceState.wroteFile) platform::RemoveOwnFile(traceState.writtenPath, traceState.written);
  return 0;
}

}  // namespace mirva::trace

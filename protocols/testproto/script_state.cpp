// The one script of this copy, read at ProIdentify from beside the library
// and again at ProInit from the path the manager passes.
#include "script_state.h"

#include <cstring>
#include <mutex>
#include <new>

#include "platform/platform.h"
#include "self_path.h"

namespace mirva::testproto {
namespace {

std::mutex stateLock;
// Never destroyed, so that calls made while the process exits (the manager
// unloads after this copy's static objects are gone) still find it. It sits
// in static storage and gives its contents back at unload (below), so a copy
// that is loaded and released again leaves nothing allocated.
alignas(Script) unsigned char scriptStorage[sizeof(Script)];
Script& script = *new (scriptStorage) Script;
bool loaded = false;

// The profile reader's file cache lives in this copy; drop it when the copy
// is unloaded so that nothing stays allocated.
struct FlushAtUnload {
  FlushAtUnload() = default;
  FlushAtUnload(const FlushAtUnload&) = delete;
  FlushAtUnload& operator=(const FlushAtUnload&) = delete;
  ~FlushAtUnload() {
    {
      // Destroyed and built again rather than assigned: an assigned string
      // keeps its old buffer.
      std::lock_guard guard(stateLock);
      script.~Script();
      new (scriptStorage) Script;
    }
    platform::ProfileFlush();
  }
};
FlushAtUnload flushAtUnload;

size_t Slot(Entry entry) {
  return static_cast<size_t>(entry);
}

}  // namespace

void LoadScript(const char* iniPath) {
  const SelfPath self = FindSelf();
  const std::string besideMe = self.directory + "mirva.ini";
  const char* from = iniPath != nullptr ? iniPath : besideMe.c_str();
  Script fresh = ReadScript(from, self.baseName, self.directory + self.baseName + ".log");
  std::lock_guard guard(stateLock);
  script = std::move(fresh);
  loaded = true;
}

void EnsureScript() {
  {
    std::lock_guard guard(stateLock);
    if (loaded) return;
  }
  LoadScript(nullptr);
}

uint16_t NextResult(Entry entry) {
  std::lock_guard guard(stateLock);
  return script.results[Slot(entry)].Take();
}

uint32_t DelayMs(Entry entry) {
  std::lock_guard guard(stateLock);
  return script.delayMs[Slot(entry)];
}

std::string LogPath() {
  std::lock_guard guard(stateLock);
  return script.logPath;
}

bool Throws(Entry entry) {
  std::lock_guard guard(stateLock);
  return script.throws[Slot(entry)];
}

bool ExitsIn(Entry entry, int* code) {
  std::lock_guard guard(stateLock);
  *code = script.exitCode;
  return script.exits[Slot(entry)];
}

bool ExitWitness() {
  std::lock_guard guard(stateLock);
  return script.exitWitness;
}

void VersionCharacters(char (&version)[4]) {
  std::lock_guard guard(stateLock);
  std::memcpy(version, script.version, sizeof version);
}

InitCalls ScriptedInitCalls() {
  std::lock_guard guard(stateLock);
  return script.initCalls;
}

ExchangeAnswer AnswerExchange(const uint8_t* sent, uint32_t sentLength) {
  std::lock_guard guard(stateLock);
  ExchangeAnswer answer{};
  if (script.replyEcho) {
    if (sent != nullptr) answer.reply.assign(sent, sent + sentLength);
  } else {
    answer.reply = script.reply;
  }
  answer.result = script.results[Slot(Entry::kExchange)].Take();
  answer.tooSmall = script.exchangeTooSmall;
  return answer;
}

}  // namespace mirva::testproto

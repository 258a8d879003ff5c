// The scripted calls back into the manager (see manager_calls.h). The
// manager is reached through its own file, loaded again for the calls and
// released after them, so its reference count is as before.
#include "manager_calls.h"

#include <string>

#include "call_log.h"
#include "mirva.h"
#include "platform/platform.h"
#include "script_state.h"

namespace mirva::testproto {
namespace {

template <class Fn>
Fn Export(platform::LibraryHandle manager, const char* name) {
  return reinterpret_cast<Fn>(platform::LibrarySymbol(manager, name));
}

void Log(const std::string& line) {
  AppendLogLine(LogPath(), line);
}

void Open(platform::LibraryHandle manager, const InitCalls& calls) {
  auto open = Export<MirvaOuvrirSessionFn>(manager, "OuvrirSession");
  if (open == nullptr || calls.openClient.empty()) return;
  uint16_t session = 0;
  uint8_t lad = 0;
  const uint16_t result = open(calls.openClient.c_str(), calls.openLad.c_str(), &session, &lad);
  Log("OuvrirSession client=" + calls.openClient + " lad=" + calls.openLad + " -> " +
      std::to_string(result) + " session=" + std::to_string(result == 0 ? session : 0));
}

void Init(platform::LibraryHandle manager, const InitCalls& calls) {
  auto init = Export<MirvaInitMirvaFn>(manager, "InitMirva");
  if (init == nullptr || !calls.initMirva) return;
  uint16_t propagErr = 0;
  const uint16_t result = init(calls.initType, calls.initIndex, &propagErr);
  Log("InitMirva type=" + std::to_string(calls.initType) +
      " index=" + std::to_string(calls.initIndex) + " -> " + std::to_string(result));
}

void Version(platform::LibraryHandle manager, const InitCalls& calls) {
  auto version = Export<MirvaLireVersionFn>(manager, "LireVersion");
  if (version == nullptr || !calls.version) return;
  char digits[4] = {};
  MirvaIdentEntry entries[256] = {};
  uint16_t count = 256;
  const uint16_t result = version(digits, &count, entries);
  Log("LireVersion -> " + std::to_string(result) + " version=" + HexText(digits, sizeof digits));
}

}  // namespace

void CallManagerFromInit() {
  const InitCalls calls = ScriptedInitCalls();
  if (calls.manager.empty()) return;
  platform::LibraryHandle manager = platform::LoadLibraryFile(calls.manager.c_str());
  if (manager == nullptr) {
    Log("Manager path=" + calls.manager + " -> 1");
    return;
  }
  Open(manager, calls);
  Init(manager, calls);
  Version(manager, calls);
  platform::FreeLibraryHandle(manager);
}

}  // namespace mirva::testproto

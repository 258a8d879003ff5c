// The scripted calls back into the manager (see manager_calls.h). The
// manager is reached through its own file, loaded again to look its exports
// up and released at once, so its reference count is as before; the
// addresses stay good while the manager is loaded, and it is whenever it
// calls this library.
#include "manager_calls.h"

#include <mutex>
#include <string>

#include "call_log.h"
#include "mirva.h"
#include "platform/platform.h"
#include "script_state.h"

namespace mirva::testproto {
namespace {

// A member left null makes the matching call below a silent no-op, so a manager lacking one export
// still gets the others.
struct ManagerExports {
  MirvaOuvrirSessionFn open = nullptr;
  MirvaFermerSessionFn close = nullptr;
  MirvaInitMirvaFn init = nullptr;
  MirvaLireVersionFn version = nullptr;
};

std::mutex exportsLock;
// Written under exportsLock by Lookup, which hands out copies, so no calls into the manager run
// with that lock held.
ManagerExports exports;
bool looked = false;

template <class Fn>
Fn Export(platform::LibraryHandle manager, const char* name) {
  return reinterpret_cast<Fn>(platform::LibrarySymbol(manager, name));
}

void Log(const std::string& line) {
  AppendLogLine(LogPath(), line);
}

// Looks the exports up once, from ProIdentify or ProInit only.
ManagerExports Lookup(const InitCalls& calls, Entry entry) {
  std::lock_guard guard(exportsLock);
  // Any other entry point gets what is stored so far; before a lookup that is all nulls, so
  // nothing is called.
  if (looked || (entry != Entry::kIdentify && entry != Entry::kInit)) return exports;
  // Set before the load is tried: a manager that can't be loaded is logged once and not tried
  // again.
  looked = true;
  platform::LibraryHandle manager = platform::LoadLibraryFile(calls.manager.c_str());
  if (manager == nullptr) {
    Log("Manager path=" + calls.manager + " -> 1");
    return exports;
  }
  exports.open = Export<MirvaOuvrirSessionFn>(manager, "OuvrirSession");
  exports.close = Export<MirvaFermerSessionFn>(manager, "FermerSession");
  exports.init = Export<MirvaInitMirvaFn>(manager, "InitMirva");
  exports.version = Export<MirvaLireVersionFn>(manager, "LireVersion");
  platform::FreeLibraryHandle(manager);
  return exports;
}

void Open(const ManagerExports& manager, const InitCalls& calls) {
  if (manager.open == nullptr || calls.openClient.empty()) return;
  uint16_t session = 0;
  uint8_t lad = 0;
  const uint16_t result =
      manager.open(calls.openClient.c_str(), calls.openLad.c_str(), &session, &lad);
  Log("OuvrirSession client=" + calls.openClient + " lad=" + calls.openLad + " -> " +
      std::to_string(result) + " session=" + std::to_string(result == 0 ? session : 0));
}

void Init(const ManagerExports& manager, const InitCalls& calls) {
  if (manager.init == nullptr || !calls.initMirva) return;
  uint16_t propagErr = 0;
  const uint16_t result = manager.init(calls.initType, calls.initIndex, &propagErr);
  Log("InitMirva type=" + std::to_string(calls.initType) +
      " index=" + std::to_string(calls.initIndex) + " -> " + std::to_string(result));
}

void Version(const ManagerExports& manager, const InitCalls& calls) {
  if (manager.version == nullptr || !calls.version) return;
  char digits[4] = {};
  MirvaIdentEntry entries[256] = {};
  uint16_t count = 256;
  // count goes in holding the number of elements in entries; change the two together.
  const uint16_t result = manager.version(digits, &count, entries);
  // digits starts zeroed and is logged whatever the result, so a call that writes nothing shows
  // four zero bytes.
  Log("LireVersion -> " + std::to_string(result) + " version=" + HexText(digits, sizeof digits));
}

void Close(const ManagerExports& manager, const InitCalls& calls) {
  if (manager.close == nullptr || !calls.close) return;
  uint16_t exclusivity = 0;
  // The number comes from the script, not from the session that Open obtained.
  const uint16_t result = manager.close(calls.closeSession, &exclusivity);
  Log("FermerSession session=" + std::to_string(calls.closeSession) + " -> " +
      std::to_string(result));
}

}  // namespace

void CallManagerFrom(Entry entry) {
  // A copy, so the script's lock is free again before the manager is called and can call back into
  // this library.
  const InitCalls calls = ScriptedInitCalls();
  if (calls.manager.empty()) return;
  // Comes before the CallsIn test on purpose: with CallsIn=Disconnect the addresses must still be
  // collected at ProIdentify or ProInit, since Lookup loads nothing later.
  const ManagerExports manager = Lookup(calls, entry);
  if (!calls.from[static_cast<size_t>(entry)]) return;
  Open(manager, calls);
  Init(manager, calls);
  Version(manager, calls);
  Close(manager, calls);
}

}  // namespace mirva::testproto

// The frame of the library: path discovery at load, the one initialisation
// sequence, InitMirva, and the teardown at unload.
#include "api/lifecycle.h"

#include <cstring>
#include <mutex>

#include "api/caller_memory.h"
#include "api/load_state.h"
#include "config/loader.h"
#include "config/locate.h"
#include "config/settings.h"
#include "gate/gate.h"
#include "platform/platform.h"
#include "protocol/activation.h"
#include "protocol/ident.h"
#include "protocol/loading.h"
#include "trace/trace.h"
#include "tree/cursors.h"

namespace mirva::api {
namespace {

// Serialises runs of Initialise. Recursive, because a protocol library may
// call an export from inside ProInit on the initialising thread.
std::recursive_mutex initLock;

class InitRun {
 public:
  InitRun() : hold_(initLock) { gate::state.initRunning.fetch_add(1); }
  ~InitRun() { gate::state.initRunning.fetch_sub(1); }
  InitRun(const InitRun&) = delete;
  InitRun& operator=(const InitRun&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> hold_;
};

thread_local bool initialisingHere = false;

}  // namespace

bool OnProcessAttach() {
  ResetLoadState();
  auto& s = config::settings;
  config::ConfigLocation where;
  if (!config::LocateConfiguration(where)) {
    s.systemDir[0] = '\0';
    return false;
  }
  std::memcpy(s.systemDir, where.systemDir, sizeof s.systemDir);
  std::memcpy(s.iniPath, where.iniPath, sizeof s.iniPath);
  // Protocol libraries come from WINDIR; without it, from the Windows directory.
  char windows[config::kPathSize];
  if (platform::EnvironmentValue("WINDIR", windows, config::kPathSize) && windows[0] != '\0') {
    std::memcpy(s.winDir, windows, sizeof windows);
  } else {
    platform::WindowsDirectory(s.winDir, config::kPathSize);
  }
  config::EnsureTrailingSeparator(s.winDir);
  return true;
}

void OnProcessDetach() {
  Unload();
}

namespace {
void (*librariesLoadedHook)() = nullptr;
}  // namespace

void SetLibrariesLoadedHook(void (*hook)()) {
  librariesLoadedHook = hook;
}

u16 Initialise() {
  const bool outer = !initialisingHere;
  initialisingHere = true;
  gate::state.initPending.store(1);
  u16 status = config::ReadExeDir();
  if (status == 0) status = config::LoadConfiguration();
  if (status == 0) {
    gate::state.initPending.store(0);
    status = protocol::LoadProtocolLibraries();
    if (librariesLoadedHook != nullptr) librariesLoadedHook();
    if (status == 0) status = protocol::ActivateChannels();
    if (status == 0) status = trace::StartTraceTimer();
    if (status == 0) status = protocol::CheckIdentTable();
  }
  gate::state.initStatus.store(status);
  if (outer) initialisingHere = false;
  return status;
}

u16 RunInitialiseIfDue() {
  if (initialisingHere) return gate::InitStatus();  // called back from inside ProInit
  InitRun run;
  if (gate::state.initPending.load() != 0 && gate::InitStatus() == 0) return Initialise();
  return gate::InitStatus();
}

u16 Unload() {
  u16 failed = 0;
  failed |= trace::KillTraceTimer();
  failed |= protocol::DisconnectAll();
  failed |= tree::FreeResourceTree();
  failed |= tree::FreeSessionTree();
  failed |= protocol::UnloadProtocolLibraries();
  platform::ProfileFlush();
  if (failed != 0) return 1;
  trace::DeleteTraceFile();
  return 0;
}

}  // namespace mirva::api

using mirva::u16;

extern "C" u16 MIRVA_API InitMirva(u16 channelType, u16 channelIndex, u16* propagErr) {
  auto& s = mirva::config::settings;
  s.initChannelType = channelType;
  s.initChannelIndex = channelIndex;
  std::snprintf(s.traceFileName, sizeof s.traceFileName, "mirva%01u%02u.trc",
                static_cast<unsigned>(channelType), static_cast<unsigned>(channelIndex));
  u16 status;
  {
    mirva::api::InitRun run;
    status = mirva::api::Initialise();
  }
  // An address that cannot be read is treated as no address: nothing is written.
  if (propagErr != nullptr && mirva::api::ValueReadable(propagErr)) *propagErr = s.propagErr;
  return status;
}

// The frame of the library: path discovery at load, the one initialisation
// sequence, InitMirva, and the teardown at unload.
#include "api/lifecycle.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "api/load_state.h"
#include "config/loader.h"
#include "config/settings.h"
#include "gate/gate.h"
#include "platform/platform.h"
#include "protocol/activation.h"
#include "protocol/ident.h"
#include "protocol/loading.h"
#include "shared/argument_checks.h"
#include "shared/locate.h"
#include "trace/trace.h"
#include "tree/trees.h"

namespace mirva::api {
namespace {

// Serialises runs of Initialise. Recursive only as a safeguard: calls back
// from inside ProIdentify or ProInit are refused before they reach it.
std::recursive_mutex initLock;

class InitRun {
 public:
  InitRun() : hold_(initLock) { lifecycle.initRunning.fetch_add(1); }
  ~InitRun() { lifecycle.initRunning.fetch_sub(1); }
  InitRun(const InitRun&) = delete;
  InitRun& operator=(const InitRun&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> hold_;
};

thread_local bool initialisingHere = false;

// InitMirva's last selection; none at load.
protocol::ChannelSelection selection{};

// The process that loaded the library; a forked child has another.
u32 loaderProcess = 0;

constexpr u32 kTeardownPollMs = 10;

// Takes the gate for good for the teardown and waits for the released
// protocol calls and any initialisation to finish, within waitMs. False
// when that cannot be had: the caller then leaves everything in place. A
// thread that exits from inside a call of its own (it holds the gate, or a
// released call or the initialisation is on its stack) never waits for it.
bool QuiesceForTeardown(u32 waitMs) {
  if (gate::HeldByThisThread() || gate::ReleasedCallOnThisThread() || initialisingHere) {
    return false;
  }
  u32 waited = 0;
  const auto stillBusy = [] {
    return gate::state.releasedCalls.load() != 0 || lifecycle.initRunning.load() != 0;
  };
  while (!gate::TryTake()) {
    if (waited >= waitMs) return false;
    platform::WaitWhile(gate::state.apiGate, 1, kTeardownPollMs);
    waited += kTeardownPollMs;
  }
  while (stillBusy()) {
    if (waited >= waitMs) return false;
    platform::SleepMs(kTeardownPollMs);
    waited += kTeardownPollMs;
  }
  return true;
}

// InitMirva's selection and trace file name, written under the gate: the
// exports read the number prefix and the timer's dumps the name under it.
void WriteSelection(u16 channelType, u16 channelIndex) {
  gate::HoldUnlessHeld hold;
  selection = {channelType, channelIndex};
  std::snprintf(trace::traceState.fileName, sizeof trace::traceState.fileName, "mirva%01u%02u.trc",
                static_cast<unsigned>(channelType), static_cast<unsigned>(channelIndex));
}

// The folder of installed protocol libraries beside the library; left empty
// when the library's own folder is unknown or the path would be cut.
void FindProtocolDirectory() {
  auto& s = config::settings;
  char own[config::kPathSize];
  if (platform::OwnModuleDirectory(own, config::kPathSize) == 0 ||
      !config::JoinPath(s.protocolDir, own, config::kProtocolFolder)) {
    s.protocolDir[0] = '\0';
    return;
  }
  if (!config::EnsureTrailingSeparator(s.protocolDir)) s.protocolDir[0] = '\0';
}

}  // namespace

LifecycleState lifecycle;

void ResetLifecycle() {
  lifecycle.initPending.store(1);
  lifecycle.initStatus.store(0);
  lifecycle.initRunning.store(0);
}

const protocol::ChannelSelection& InitSelection() {
  return selection;
}

void ResetInitSelection() {
  selection = {};
}

bool OnProcessAttach() {
  ResetLoadState();
  loaderProcess = platform::ProcessId();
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
  // No room for the separator: a name joined to it would name another file.
  if (!config::EnsureTrailingSeparator(s.winDir)) s.winDir[0] = '\0';
  FindProtocolDirectory();
  return true;
}

void OnProcessDetach() {
  Unload();
}

void OnProcessEnd() {
  gate::state.closed.store(1);
}

namespace {

// The trace directory and the configuration, read under the gate: a later
// InitMirva runs them again while the timer dumps and exports run.
u16 ReadConfiguration() {
  gate::HoldUnlessHeld hold;
  u16 status = config::ReadExeDir();
  std::memcpy(trace::traceState.directory, config::settings.exeDir, config::kPathSize);
  if (status == 0) status = config::LoadConfiguration();
  return status;
}

u16 InitialiseInOrder() {
  const config::ConfigurationSnapshot snapshot;  // one state of mirva.ini
  u16 status = ReadConfiguration();
  if (status == 0) {
    lifecycle.initPending.store(0);
    const auto& s = config::settings;
    char iniPath[config::kPathSize];
    config::BuildIniPath(iniPath);
    const protocol::Sources sources{iniPath, s.winDir, s.protocolDir};
    status = protocol::LoadProtocolLibraries(sources, selection);
    if (status == 0) status = protocol::ActivateChannels(sources, selection);
    if (status == 0) status = trace::StartTraceTimer(iniPath);
    if (status == 0) status = protocol::CheckIdentTable();
  }
  return status;
}

// A protocol library that throws from ProIdentify or ProInit fails the
// initialisation like a step that failed (the gate was retaken on the way).
u16 InitialiseSteps() noexcept {
  try {
    return InitialiseInOrder();
  } catch (...) {
    return code::kStep;
  }
}

}  // namespace

u16 Initialise() {
  const bool outer = !initialisingHere;
  initialisingHere = true;
  lifecycle.initPending.store(1);
  const u16 status = InitialiseSteps();
  lifecycle.initStatus.store(status);
  if (outer) initialisingHere = false;
  return status;
}

bool InsideInitialise() {
  return initialisingHere;
}

u16 RunInitialiseIfDue() {
  if (initialisingHere) return code::kInitRunning;  // called back from inside ProInit
  InitRun run;
  if (InitialisationDue()) return Initialise();
  return InitStatus();
}

u16 Unload(u32 waitMs) {
  if (platform::ProcessId() != loaderProcess) return 1;
  // From here on the timer's dumps give up rather than wait for the gate.
  gate::state.closed.store(1);
  u16 failed = 0;
  failed |= trace::KillTraceTimer();
  // The gate stays taken: nothing of the library runs after its teardown.
  if (!QuiesceForTeardown(waitMs)) return 1;
  // Nothing was connected before the first initialisation.
  if (!InitialisationDue()) failed |= protocol::DisconnectAll();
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
  // From inside ProIdentify or ProInit: the running initialisation would be
  // started again under itself. Nothing is changed, nothing written.
  if (mirva::api::InsideInitialise()) return mirva::code::kInitRunning;
  const auto& s = mirva::config::settings;
  u16 status;
  {
    mirva::api::InitRun run;
    mirva::api::WriteSelection(channelType, channelIndex);
    status = mirva::api::Initialise();
    // An address that cannot be written is treated as no address.
    if (mirva::api::InitValueWritable(propagErr)) *propagErr = s.propagErr;
  }
  return status;
}

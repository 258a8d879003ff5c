// The frame of the library: path discovery at load, the one initialisation
// sequence, InitMirva, and the teardown at unload.
#include "api/lifecycle.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "api/cross_process.h"
#include "api/load_state.h"
#include "config/loader.h"
#include "config/settings.h"
#include "gate/gate.h"
#include "platform/catch_all.h"
#include "platform/platform.h"
#include "protocol/activation.h"
#include "protocol/ident.h"
#include "protocol/loading.h"
#include "protocol/teardown_calls.h"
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
// Threads with initialisingHere set: while it is 0, as it is in every call
// but the rare one inside the initialisation, the exports need not read
// the thread-local (each read of one costs a call in a shared library).
std::atomic<u32> threadsInitialising{0};

// InitMirva's last selection; none at load.
protocol::ChannelSelection selection{};

// The process that loaded the library; a forked child has another.
u32 loaderProcess = 0;

constexpr u32 kTeardownPollMs = 10;

bool InsideACallHere() {
  return gate::HeldByThisThread() || gate::ReleasedCallOnThisThread() || initialisingHere;
}

// An explicit release: every call must be out of the library before its
// code goes, however long that takes (no call is taken over). New calls are
// refused from now on; those already inside finish as usual.
void WaitForEveryCallToLeave() {
  for (;;) {
    if (gate::state.callsInside.load() == 0 && gate::TryTake()) {
      if (gate::state.callsInside.load() == 0) return;
      gate::Release();
    }
    platform::SleepMs(kTeardownPollMs);
  }
}

// Process exit: takes the gate for good and waits for the released protocol
// calls and any initialisation, within waitMs. Past it, the gate is taken
// over from a holder that is out in a protocol library, and the libraries
// with a call still out are left alone. False when even that cannot be had
// (the holder runs the library's own code, or an initialisation is under
// way): the caller then leaves everything in place.
bool QuiesceAtExit(u32 waitMs, protocol::TeardownCalls& calls) {
  u32 waited = 0;
  while (!gate::TryTake()) {
    if (waited >= waitMs) {
      u16 busy = 0;
      if (!gate::TakeOverFromHolder(&busy)) return false;
      calls.MarkBusy(busy);
      break;
    }
    platform::WaitWhile(gate::state.apiGate, 1, kTeardownPollMs);
    waited += kTeardownPollMs;
  }
  while (gate::ReleasedCallsOut() != 0 || lifecycle.initRunning.load() != 0) {
    if (waited >= waitMs) {
      if (lifecycle.initRunning.load() != 0) return false;
      for (size_t p = 0; p < gate::state.releasedOf.size(); ++p) {
        if (gate::state.releasedOf[p].load() != 0) calls.MarkBusy(static_cast<u16>(p));
      }
      return true;
    }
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
  Unload(Ending::kRelease);
}

void OnProcessExit() {
  Unload(Ending::kExit);
}

void OnProcessEnd() {
  gate::state.closed.store(1);
  // Removing the file needs no protocol library. The system ended every
  // other thread first; one that was ended holding the gate may have left
  // the trace state half written, and then the file stays.
  if (gate::TryTake()) trace::DeleteTraceFile();
}

namespace {

// The trace directory and the configuration, read under the gate: a later
// InitMirva runs them again while the timer dumps and exports run.
u16 ReadConfiguration() {
  gate::HoldUnlessHeld hold;
  u16 status = config::ReadExeDir();
  std::memcpy(trace::traceState.directory, config::settings.exeDir, config::kPathSize);
  if (status == 0) status = config::LoadConfiguration();
  if (status == 0) status = OpenCrossProcessLocks();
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
u16 InitialiseSteps() {
  return platform::CatchAllButCancellation(InitialiseInOrder, [] { return code::kStep; });
}

// Marks this thread as initialising for its scope. A thread cancelled inside
// ProIdentify or ProInit leaves the initialisation failed (1), as a throw
// does, so that the calls that waited for it see an outcome.
class InitialisingHere {
 public:
  InitialisingHere() : outer_(!initialisingHere) {
    if (outer_) threadsInitialising.fetch_add(1);
    initialisingHere = true;
  }
  ~InitialisingHere() {
    if (!stored_) lifecycle.initStatus.store(code::kStep);
    if (outer_) {
      initialisingHere = false;
      threadsInitialising.fetch_sub(1);
    }
  }
  InitialisingHere(const InitialisingHere&) = delete;
  InitialisingHere& operator=(const InitialisingHere&) = delete;
  void Store(u16 status) {
    lifecycle.initStatus.store(status);
    stored_ = true;
  }

 private:
  bool outer_;
  bool stored_ = false;
};

}  // namespace

u16 Initialise() {
  InitialisingHere here;
  lifecycle.initPending.store(1);
  const u16 status = InitialiseSteps();
  here.Store(status);
  return status;
}

bool InsideInitialise() {
  // This thread's own count is seen whatever the others do.
  return threadsInitialising.load() != 0 && initialisingHere;
}

u16 RunInitialiseIfDue() {
  if (initialisingHere) return code::kInitRunning;  // called back from inside ProInit
  InitRun run;
  if (InitialisationDue()) return Initialise();
  return InitStatus();
}

u16 Unload(Ending ending) {
  if (platform::ProcessId() != loaderProcess) return 1;
  // From here on new calls are refused and the timer's dumps give up rather
  // than wait for the gate.
  gate::state.closed.store(1);
  u16 failed = 0;
  failed |= trace::KillTraceTimer();
  // A thread that ends from inside a call of its own never waits for it.
  if (InsideACallHere()) return 1;
  const bool atExit = ending == Ending::kExit;
  protocol::TeardownCalls calls(atExit, kTeardownWaitMs + kTeardownCallsMs);
  // The gate stays taken: nothing of the library runs after its teardown.
  if (atExit) {
    if (!QuiesceAtExit(kTeardownWaitMs, calls)) return 1;
  } else {
    WaitForEveryCallToLeave();
  }
  // Nothing was connected before the first initialisation.
  if (!InitialisationDue()) failed |= protocol::DisconnectAll(calls);
  // A call still out may be using the trees: they stay, and so does the file.
  // So do the readers held across processes: that call may still be talking
  // to one of them.
  if (!calls.AnyLeftAlone()) {
    failed |= tree::FreeResourceTree();
    failed |= tree::FreeSessionTree();
    CloseCrossProcessLocks();
  }
  failed |= protocol::UnloadProtocolLibraries(calls);
  platform::ProfileFlush();
  if (failed != 0 || calls.AnyLeftAlone()) return 1;
  trace::DeleteTraceFile();
  return 0;
}

InsideLibrary::InsideLibrary() {
  gate::state.callsInside.fetch_add(1);
  admitted_ = gate::state.closed.load() == 0;
}

InsideLibrary::~InsideLibrary() {
  gate::state.callsInside.fetch_sub(1);
}

}  // namespace mirva::api

using mirva::u16;

extern "C" u16 MIRVA_API InitMirva(u16 channelType, u16 channelIndex, u16* propagErr) {
  // From inside ProIdentify or ProInit the running initialisation would be
  // started again under itself; from inside the teardown's calls the
  // library would be built again while it is taken apart. Nothing is
  // changed, nothing written.
  if (mirva::api::InsideInitialise() || mirva::gate::LentToThisThread()) {
    return mirva::code::kInitRunning;
  }
  const mirva::api::InsideLibrary inside;
  if (!inside.admitted()) return mirva::code::kInitRunning;
  const mirva::platform::ExportFrame entered(__builtin_frame_address(0));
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

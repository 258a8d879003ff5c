// Load, initialisation and unload of the library.
#pragma once

#include <atomic>

#include "core_types.h"
#include "protocol/inputs.h"

namespace mirva::api {

// Process attach: puts every table in its load state, then fixes the
// configuration directory, the ini path and the protocol directory. False
// only when the Windows directory cannot be obtained.
bool OnProcessAttach();

// At process exit, longest the teardown waits for the gate and for the
// protocol calls under way (ProExchange, ProInit), in milliseconds. A
// library with a call not back by then is left alone, and so are the trees.
inline constexpr u32 kTeardownWaitMs = 2000;
// And longest its own protocol calls (ProDisconnect, ProTermin) may take in
// all after that wait: the exit never takes longer than the two together.
inline constexpr u32 kTeardownCallsMs = 2000;

// How the library goes: released by the application (dlclose,
// FreeLibrary), where the teardown waits for every call to be out of the
// library, however long, since its code goes with it; or at process exit,
// where it waits a bounded time.
enum class Ending : u8 { kRelease, kExit };

// An explicit release: runs Unload.
void OnProcessDetach();
// Process exit (native): runs Unload, bounded.
void OnProcessExit();
// Windows process termination: the system has ended every other thread and
// detached the protocol DLLs (their statics are gone) before it detaches
// this library, so nothing is called and nothing freed; the system takes it
// all back with the process.
void OnProcessEnd();

// The initialisation state that every export looks at first.
struct LifecycleState {
  std::atomic<u16> initPending{1};  // 1 until the configuration was read
  std::atomic<u16> initStatus{0};   // the outcome of Initialise; sticky
  std::atomic<u16> initRunning{0};  // Initialise is under way in some thread
};
extern LifecycleState lifecycle;
inline u16 InitStatus() {
  return lifecycle.initStatus.load();
}
// True while no initialisation has read the configuration yet.
inline bool InitialisationDue() {
  return lifecycle.initPending.load() != 0 && InitStatus() == 0;
}
void ResetLifecycle();

// InitMirva's selection (0 = any), written under the gate; the number
// prefix of the exports is made from it.
const protocol::ChannelSelection& InitSelection();
void ResetInitSelection();

// The initialisation sequence; stores and returns InitStatus.
u16 Initialise();
// True on the thread running Initialise, while it runs: a protocol library
// calling back from inside ProIdentify or ProInit. The exports refuse such
// calls with 0x8012 and change nothing: the library is half built, and the
// caller cannot wait for the initialisation it is part of.
bool InsideInitialise();
// Runs Initialise when it is due (InitPending set and InitStatus 0), after
// any run in another thread has finished. Returns InitStatus, or 0x8012
// from inside the initialisation.
u16 RunInitialiseIfDue();
// Teardown in its fixed order: 0 when every step succeeded. In a process
// other than the one that loaded the library (a forked child) it does
// nothing at all: what it would tear down is the parent's.
u16 Unload(Ending ending);

// A thread inside an export, for its scope: counted, so that an explicit
// release waits for it. Once the teardown has begun a new call is not
// admitted (0x8012) and touches nothing.
class InsideLibrary {
 public:
  InsideLibrary();
  ~InsideLibrary();
  InsideLibrary(const InsideLibrary&) = delete;
  InsideLibrary& operator=(const InsideLibrary&) = delete;
  bool admitted() const { return admitted_; }

 private:
  bool admitted_;
};

}  // namespace mirva::api

// Entering an export: the lazy initialisation, then the gate.
#include "api/export_frame.h"

#include "api/lifecycle.h"

namespace mirva::api {

InsideLibrary::InsideLibrary() {
  gate::state.callsInside.fetch_add(1);
  admitted_ = gate::state.closed.load() == 0;
}

InsideLibrary::~InsideLibrary() {
  gate::state.callsInside.fetch_sub(1);
}

void EnterApi() {
  gate::GiveWayAfterRelease();
  for (;;) {
    gate::WaitIdle();
    const auto& s = gate::state;
    if (s.initRunning.load() != 0 || (s.initPending.load() != 0 && gate::InitStatus() == 0)) {
      // Runs Initialise when it is due, or waits until the thread running it
      // has finished; the outcome is then in InitStatus. The gate is taken
      // even after a failure, so that the export's release frees a gate it
      // holds and never one that another thread took meanwhile.
      RunInitialiseIfDue();
    }
    if (gate::TryTake()) return;
  }
}

}  // namespace mirva::api

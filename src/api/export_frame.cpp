// Entering an export: the lazy initialisation, then the gate.
#include "api/export_frame.h"

#include "api/lifecycle.h"

namespace mirva::api {

void EnterApi() {
  for (;;) {
    gate::WaitTurn();
    if (lifecycle.initRunning.load() != 0 || InitialisationDue()) {
      // Runs Initialise when it is due, or waits until the thread running it
      // has finished; the outcome is then in InitStatus. The gate is taken
      // even after a failure, so that the export's release frees a gate it
      // holds and never one that another thread took meanwhile. Meanwhile
      // this thread keeps no place in the gate's line: the initialisation
      // takes the gate too, and would wait a poll period for each such
      // place to be passed over.
      gate::LeaveLine();
      RunInitialiseIfDue();
    }
    if (gate::TryTake()) return;
  }
}

}  // namespace mirva::api

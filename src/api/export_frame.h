// The frame every gated export runs in: the lazy initialisation, the gate,
// InitStatus, and no exception escaping to the application.
#pragma once

#include "api/lifecycle.h"
#include "catch_all.h"
#include "core_types.h"
#include "gate/gate.h"
#include "tree/cursors.h"

namespace mirva::api {

// As an export enters: runs the lazy initialisation when due, waits out an
// initialisation running in another thread, then takes the gate (also when
// the initialisation failed; the caller then returns InitStatus).
void EnterApi();

// The frame of a gated export: refuse a call from inside the initialisation
// (0x8012), enter the gate, answer InitStatus while it is non-zero, run the
// body, and leave the gate on every way out. Nothing thrown below escapes to
// the application (1 = internal failure), except the cancellation of the
// thread, which leaves the gate free on its way through.
template <class Body>
u16 RunExport(Body&& body);

// An export called back from inside one of the teardown's protocol calls
// runs under the gate the teardown holds and lent to this thread, with the
// cursors put back afterwards; refused (0x8012) once the teardown has given
// that call up.
class LentBody {
 public:
  LentBody() { tree::SaveCursorValues(snapshot_); }
  ~LentBody() {
    tree::RestoreCursorValues(snapshot_);
    gate::LeaveLentBody();
  }
  LentBody(const LentBody&) = delete;
  LentBody& operator=(const LentBody&) = delete;

 private:
  tree::CursorSnapshot snapshot_{};
};

template <class Body>
u16 RunUnderLentGate(Body&& body) {
  if (!gate::EnterLentBody()) return code::kInitRunning;
  LentBody lent;
  if (u16 status = gate::InitStatus(); status != 0) return status;
  return CatchAllButCancellation(body, [] { return code::kStep; });
}

template <class Body>
u16 RunExport(Body&& body) {
  if (InsideInitialise()) return code::kInitRunning;
  if (gate::LentToThisThread()) return RunUnderLentGate(body);
  InsideLibrary inside;
  if (!inside.admitted()) return code::kInitRunning;
  EnterApi();
  gate::Hold hold;
  if (u16 status = gate::InitStatus(); status != 0) return status;
  return CatchAllButCancellation(body, [] { return code::kStep; });
}

}  // namespace mirva::api

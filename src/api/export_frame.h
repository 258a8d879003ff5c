// The frame every gated export runs in: the lazy initialisation, the gate,
// InitStatus, and no exception escaping to the application.
#pragma once

#include "api/lifecycle.h"
#include "core_types.h"
#include "gate/gate.h"
#include "platform/catch_all.h"
#include "platform/platform.h"
#include "tree/snapshot.h"

namespace mirva::api {

// As an export enters: runs the lazy initialisation when due, waits out an
// initialisation running in another thread, then takes the gate (also when
// the initialisation failed; the caller then returns InitStatus).
void EnterApi();

// The frame of a gated export: refuse a call from inside the initialisation
// (0x8012), enter the gate, answer InitStatus while it is non-zero, run the
// body, and leave the gate on every way out. Nothing thrown below escapes to
// the application (1 = internal failure), except the cancellation of the
// thread, which goes on through, freeing the gate on its way.
// An export called back from inside one of the teardown's protocol calls
// runs under the gate the teardown holds and lent to this thread, with the
// cursors put back afterwards; refused (0x8012) once the teardown has given
// that call up. frame is the export's own frame (the default argument of
// RunExport is evaluated in the export): the argument probes know its page
// was written on the way in.
class LentBody {
 public:
  LentBody() = default;
  ~LentBody() { gate::LeaveLentBody(); }
  LentBody(const LentBody&) = delete;
  LentBody& operator=(const LentBody&) = delete;
};

template <class Body>
u16 RunUnderLentGate(Body& body) {
  if (!gate::EnterLentBody()) return code::kInitRunning;
  const LentBody lent;
  const tree::CursorsKept kept;
  if (u16 status = InitStatus(); status != 0) return status;
  return platform::CatchAllButCancellation(body, [] { return code::kStep; });
}

template <class Body>
u16 RunExport(Body&& body, const void* frame = __builtin_frame_address(0)) {
  const platform::ExportFrame entered(frame);
  if (InsideInitialise()) return code::kInitRunning;
  if (gate::LentToThisThread()) return RunUnderLentGate(body);
  // Counted until it returns; refused once the teardown has begun.
  const InsideLibrary inside;
  if (!inside.admitted()) return code::kInitRunning;
  EnterApi();
  gate::Hold hold;
  if (u16 status = InitStatus(); status != 0) return status;
  return platform::CatchAllButCancellation(body, [] { return code::kStep; });
}

}  // namespace mirva::api

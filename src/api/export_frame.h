// The frame every gated export runs in: the lazy initialisation, the gate,
// InitStatus, and no exception escaping to the application.
#pragma once

#include "api/lifecycle.h"
#include "core_types.h"
#include "gate/gate.h"
#include "platform/platform.h"

namespace mirva::api {

// As an export enters: runs the lazy initialisation when due, waits out an
// initialisation running in another thread, then takes the gate (also when
// the initialisation failed; the caller then returns InitStatus).
void EnterApi();

// The frame of a gated export: refuse a call from inside the initialisation
// (0x8012), enter the gate, answer InitStatus while it is non-zero, run the
// body, and leave the gate on every way out. Nothing thrown below escapes to
// the application (1 = internal failure). frame is the export's own frame
// (the default argument is evaluated in the export): the argument probes
// know its page was written on the way in.
template <class Body>
u16 RunExport(Body&& body, const void* frame = __builtin_frame_address(0)) noexcept {
  const platform::ExportFrame entered(frame);
  if (InsideInitialise()) return code::kInitRunning;
  EnterApi();
  gate::Hold hold;
  if (u16 status = InitStatus(); status != 0) return status;
  try {
    return body();
  } catch (...) {
    return code::kStep;
  }
}

}  // namespace mirva::api

// The teardown's protocol calls (ProDisconnect, ProTermin), and the protocol
// libraries it leaves alone because a call of theirs is still out.
#pragma once

#include <array>
#include <chrono>
#include <functional>

#include "core_types.h"
#include "protocol/calls.h"

namespace mirva::protocol {

class TeardownCalls {
 public:
  // Unbounded: each call runs on the teardown's own thread (an explicit
  // release, which runs under the loader's lock). Bounded (process exit):
  // each call runs on a thread of its own, and a call not back within
  // budgetMs of this object's making is given up, its library then left
  // alone; the exit goes on.
  TeardownCalls(bool bounded, u32 budgetMs);

  // A library with a call still out: no call is made into it, and it is
  // neither terminated nor released.
  bool Busy(u16 protocol) const { return stuck_ || busy_[protocol & 0xFFu]; }
  void MarkBusy(u16 protocol) { busy_[protocol & 0xFFu] = true; }
  // True when any library is left alone: the trees then stay too.
  bool AnyLeftAlone() const;
  // An export called back from a call that was given up still runs beside
  // the teardown, which must touch nothing more (not even the trees).
  bool Stuck() const { return stuck_; }

  // The call's answer; result 1 when it was given up, and its library then
  // counts as busy. An export the library calls back from inside the call
  // runs under the gate the teardown holds and lends to the call's thread.
  Answer Run(u16 protocol, std::function<Answer()> call);

 private:
  Answer RunOnHelper(u16 protocol, std::function<Answer()> call);

  bool bounded_;
  std::chrono::steady_clock::time_point deadline_;
  std::array<bool, 256> busy_{};
  bool stuck_ = false;
};

}  // namespace mirva::protocol

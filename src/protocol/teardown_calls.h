// The protocol calls of the teardown (ProDisconnect, ProTermin), and the
// protocol libraries it leaves alone because a call of theirs is still out.
#pragma once

#include <array>
#include <chrono>
#include <functional>

#include "core_types.h"

namespace mirva::protocol {

class TeardownCalls {
 public:
  // Unbounded: each call runs on the teardown's own thread (an explicit
  // release, which runs under the loader's lock). Bounded (process exit):
  // each call runs on a thread of its own, and a call not back within
  // budgetMs of the first is given up, its library then left alone; the
  // exit goes on.
  TeardownCalls(bool bounded, u32 budgetMs);

  // A library with a call still out: no call is made into it, and it is
  // neither terminated nor released.
  bool Busy(u16 protocol) const { return stuck_ || busy_[protocol & 0xFFu]; }
  void MarkBusy(u16 protocol) { busy_[protocol & 0xFFu] = true; }
  // True when any library is left alone: the trees stay too.
  bool AnyLeftAlone() const;

  // The call's result; 1 when it threw or was given up, and then the
  // library counts as busy. An export the library calls back from inside it
  // runs under the gate the teardown holds.
  u16 Call(u16 protocol, std::function<u16()> call);

 private:
  u16 CallOnHelper(u16 protocol, std::function<u16()> call);

  bool bounded_;
  std::chrono::steady_clock::time_point deadline_;
  std::array<bool, 256> busy_{};
  // An export called back from a call that was given up is still running:
  // the teardown touches nothing more.
  bool stuck_ = false;
};

}  // namespace mirva::protocol

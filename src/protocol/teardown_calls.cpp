// The teardown's protocol calls. At process exit a call that never returns
// must not keep the process alive, and a call cannot be taken back from the
// thread that makes it: so each call is made by a thread of its own while
// the teardown waits for it, at most until the deadline. A call given up
// keeps its thread; when it comes back it touches nothing, and the process
// ends with it. The gate stays with the teardown throughout and is lent to
// the thread making the call, so that the library may call the exports
// back from inside it.
#include "protocol/teardown_calls.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "gate/gate.h"

namespace mirva::protocol {
namespace {

constexpr Answer kGivenUp{0, code::kStep};

struct BoundedCall {
  std::function<Answer()> call;
  gate::LentGate lent;
  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;
  Answer answer = kGivenUp;
};

void RunBoundedCall(const std::shared_ptr<BoundedCall>& bounded) {
  bounded->lent.Enter();
  const Answer answer = bounded->call();
  // Given up meanwhile: the teardown has gone on without this call.
  if (!bounded->lent.Leave()) return;
  {
    std::lock_guard guard(bounded->lock);
    bounded->answer = answer;
    bounded->finished = true;
  }
  bounded->changed.notify_all();
}

Answer RunHere(const std::function<Answer()>& call) {
  gate::LentGate lent;
  lent.Enter();
  const Answer answer = call();
  (void)lent.Leave();  // never given up: nobody else waits for it
  return answer;
}

}  // namespace

TeardownCalls::TeardownCalls(bool bounded, u32 budgetMs)
    : bounded_(bounded),
      deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs)) {}

bool TeardownCalls::AnyLeftAlone() const {
  if (stuck_) return true;
  for (bool busy : busy_) {
    if (busy) return true;
  }
  return false;
}

Answer TeardownCalls::Run(u16 protocol, std::function<Answer()> call) {
  if (Busy(protocol)) return kGivenUp;
  return bounded_ ? RunOnHelper(protocol, std::move(call)) : RunHere(call);
}

Answer TeardownCalls::RunOnHelper(u16 protocol, std::function<Answer()> call) {
  auto bounded = std::make_shared<BoundedCall>();
  bounded->call = std::move(call);
  std::thread helper;
  try {
    helper = std::thread(RunBoundedCall, bounded);
  } catch (...) {
    // No thread to be had: the call is made here, unbounded.
    return RunHere(bounded->call);
  }
  std::unique_lock lock(bounded->lock);
  bool back = bounded->changed.wait_until(lock, deadline_, [&] { return bounded->finished; });
  if (!back) {
    switch (bounded->lent.GiveUp()) {
      case gate::LentGate::Outcome::kBack:
        // Back just now: its answer follows at once.
        bounded->changed.wait(lock, [&] { return bounded->finished; });
        back = true;
        break;
      case gate::LentGate::Outcome::kGivenUp:
        MarkBusy(protocol);
        break;
      case gate::LentGate::Outcome::kInBody:
        stuck_ = true;
        break;
    }
  }
  lock.unlock();
  // A thread that came back is gone before the exit goes on; one given up
  // runs on until the process ends.
  if (!back) {
    helper.detach();
    return kGivenUp;
  }
  helper.join();
  return bounded->answer;
}

}  // namespace mirva::protocol

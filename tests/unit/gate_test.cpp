// The call gate's ownership: a thread frees only a gate it took, and a
// protocol call made with the gate released gives it back to its caller on
// every way out, an exception included.
#include "gate/gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "api/load_state.h"
#include "tree/cursors.h"

namespace mirva::gate {
namespace {

class GateTest : public ::testing::Test {
 protected:
  void SetUp() override { api::ResetLoadState(); }
  void TearDown() override { api::ResetLoadState(); }
};

TEST_F(GateTest, AThreadNeverFreesAGateAnotherThreadTook) {
  Acquire();
  ASSERT_TRUE(HeldByThisThread());
  std::thread other([] {
    EXPECT_FALSE(HeldByThisThread());
    Release();      // not its gate
    { Hold hold; }  // nor through the frame's guard
    EXPECT_FALSE(TryTake());
  });
  other.join();
  EXPECT_EQ(state.apiGate.load(), 1u);
  Release();
  EXPECT_EQ(state.apiGate.load(), 0u);
  EXPECT_FALSE(HeldByThisThread());
}

// The released call is counted from before the gate is left until after the
// call is back, and the gate is this thread's again once the scope ends,
// whether the call returned or threw.
TEST_F(GateTest, AReleasedCallGivesTheGateBackEvenWhenItThrows) {
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "throws" : "returns");
    Acquire();
    try {
      tree::ReleasedCall released(5);
      EXPECT_FALSE(HeldByThisThread());
      EXPECT_EQ(state.apiGate.load(), 0u);
      EXPECT_EQ(ReleasedCallsOut(), 1u);
      EXPECT_TRUE(ReleasedCallOnThisThread());
      if (throws) throw std::runtime_error("from the protocol library");
    } catch (const std::runtime_error&) {
      EXPECT_TRUE(HeldByThisThread()) << "the gate was not taken back before the catch";
    }
    EXPECT_TRUE(HeldByThisThread());
    EXPECT_EQ(ReleasedCallsOut(), 0u);
    EXPECT_FALSE(ReleasedCallOnThisThread());
    Release();
  }
}

TEST_F(GateTest, TheTimersAcquireGivesUpOnceClosed) {
  Acquire();
  bool took = true;
  std::thread timer([&took] { took = AcquireUnlessClosed(); });
  state.closed.store(1);
  timer.join();  // within a poll period, though the gate is never freed
  EXPECT_FALSE(took);
  Release();
  EXPECT_FALSE(AcquireUnlessClosed());
  EXPECT_EQ(state.apiGate.load(), 0u);
}

void WaitForWaiters(u32 count) {
  while (state.waiters.load() < count) std::this_thread::yield();
}

// A thread that releases and comes straight back (a disconnect, then a
// connect) queues behind the threads already waiting instead of retaking
// the gate before they have woken up.
TEST_F(GateTest, WaitersAreServedInTheOrderTheyCame) {
  std::mutex orderLock;
  std::vector<char> order;
  auto note = [&](char who) {
    std::lock_guard guard(orderLock);
    order.push_back(who);
  };
  Acquire();
  auto waiter = [&](char who) {
    Acquire();
    note(who);
    Release();
  };
  std::thread first(waiter, 'b');
  WaitForWaiters(1);
  std::thread second(waiter, 'c');
  WaitForWaiters(2);
  Release();
  Acquire();
  note('a');
  Release();
  first.join();
  second.join();
  EXPECT_EQ(order, (std::vector<char>{'b', 'c', 'a'}));
}

// A ticket whose thread never takes its turn (it ended while in line) holds
// the line up for a poll period at most, while the gate stays idle.
TEST_F(GateTest, AnAbandonedTicketIsPassedOver) {
  state.nextTicket.fetch_add(1);  // drawn by a thread that is gone
  auto taken = std::async(std::launch::async, [] {
    Acquire();
    Release();
    return true;
  });
  ASSERT_EQ(taken.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(taken.get());
  EXPECT_EQ(state.serving.load(), state.nextTicket.load());
}

// The timer's dump, in line behind another waiter when the teardown begins,
// leaves the line at once: the waiter after it is not held up.
TEST_F(GateTest, ATicketGivenUpBeforeItsTurnIsSkippedAtOnce) {
  Acquire();
  std::thread before([] {
    Acquire();
    Release();
  });
  WaitForWaiters(1);
  bool took = true;
  std::thread timer([&took] { took = AcquireUnlessClosed(); });
  WaitForWaiters(2);
  std::thread after([] {
    Acquire();
    Release();
  });
  WaitForWaiters(3);
  state.closed.store(1);
  timer.join();
  EXPECT_FALSE(took);
  Release();
  before.join();
  after.join();
  EXPECT_EQ(state.passedOver.load(), 0u);
  EXPECT_EQ(state.serving.load(), state.nextTicket.load());
}

}  // namespace
}  // namespace mirva::gate

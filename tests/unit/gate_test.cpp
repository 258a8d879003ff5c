// The call gate's ownership: a thread frees only a gate it took, and a
// protocol call made with the gate released gives it back to its caller on
// every way out, an exception included.
#include "gate/gate.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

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
      EXPECT_EQ(state.releasedCalls.load(), 1u);
      EXPECT_TRUE(ReleasedCallOnThisThread());
      if (throws) throw std::runtime_error("from the protocol library");
    } catch (const std::runtime_error&) {
      EXPECT_TRUE(HeldByThisThread()) << "the gate was not taken back before the catch";
    }
    EXPECT_TRUE(HeldByThisThread());
    EXPECT_EQ(state.releasedCalls.load(), 0u);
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

}  // namespace
}  // namespace mirva::gate

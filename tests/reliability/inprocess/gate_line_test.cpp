// Calls that wait for the initialisation leave the gate's line: the
// initialisation takes the gate after its ProInit, and must not wait a poll
// period for each of them to be passed over.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "exchange_calls.h"
#include "gate/gate.h"
#include "in_process.h"
#include "scenario.h"
#include "testproto_control.h"

namespace mirva::test {
namespace {

uint16_t OpenCode(const char* client, const char* lad) {
  uint16_t session = 0;
  uint8_t ladNumber = 0;
  return ::OuvrirSession(client, lad, &session, &ladNumber);
}

TEST(GateLineTest, CallsWaitingForTheInitialisationHoldNobodyUp) {
  ReaderDir dir(ReaderIni());
  InProcessLibrary library(dir.dir());
  const TestProtoControl proto5(dir.dir().file(std::string("proto5") + LibrarySuffix()));
  ASSERT_TRUE(proto5.Hold("ProInit"));
  std::atomic<uint16_t> first{0xFFFF};
  std::atomic<uint16_t> second{0xFFFF};
  std::atomic<uint16_t> third{0xFFFF};
  std::thread initialiser([&] { first = OpenCode("A", "LECT1"); });
  ASSERT_TRUE(proto5.WaitEntered("ProInit", 1));
  // Two more calls line up behind a busy gate, then find the
  // initialisation running.
  gate::Acquire();
  std::thread b([&] { second = OpenCode("B", "LECT2"); });
  std::thread c([&] { third = OpenCode("C", "LECT3"); });
  const bool lined = WaitForGateWaiters(2);
  gate::Release();
  const bool waiting = WaitUntilNoGateWaiters();
  proto5.Release("ProInit");
  initialiser.join();
  b.join();
  c.join();
  ASSERT_TRUE(lined && waiting);
  EXPECT_EQ(first.load(), MIRVA_OK);
  EXPECT_EQ(second.load(), MIRVA_OK);
  EXPECT_EQ(third.load(), MIRVA_OK);
  EXPECT_EQ(gate::state.passedOver.load(), 0u);
}

}  // namespace
}  // namespace mirva::test

// A DebutExclusivite that a protocol library refuses on a later item undoes
// its marks before any other call gets the gate: a call that waits on the
// gate meanwhile finds no trace of the refused exclusivity. The core is
// linked in so that the test sees the waiter on the gate; the first
// ProSetExclusivity is held by the test library, nothing sleeps.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "exchange_calls.h"
#include "in_process.h"
#include "scenario.h"
#include "testproto_control.h"

namespace mirva::test {
namespace {

struct Sessions {
  uint16_t a = 0;   // A on LECT1: the first item (accepted)
  uint16_t a3 = 0;  // A on LECT3: the second item (refused)
  uint16_t b = 0;   // B on LECT2, beside LECT1 in PAD 0
};

uint16_t Open(const char* client, const char* lad) {
  uint16_t session = 0;
  uint8_t ladNumber = 0;
  return ::OuvrirSession(client, lad, &session, &ladNumber) == 0 ? session : 0;
}

uint16_t Begin(const std::string& list) {
  uint16_t number = 0;
  return ::DebutExclusivite(list.c_str(), nullptr, nullptr, &number);
}

struct Waiter {
  const char* name;
  std::function<uint16_t(const Sessions&)> call;
  uint16_t code;  // its answer once the refusal has been undone
};

TEST(RollbackWindowTest, ACallWaitingOnTheGateNeverSeesTheRefusedExclusivity) {
  const uint8_t context[] = {1, 2};
  const Waiter waiters[] = {
      {"Echange", [](const Sessions& s) { return ExchangeCode(s.a); }, MIRVA_E_EXCLUSIVITY},
      {"FermerSession",
       [](const Sessions& s) {
         uint16_t holder = 0;
         return ::FermerSession(s.a, &holder);
       },
       MIRVA_OK},
      {"DebutExclusivite", [](const Sessions& s) { return Begin(std::to_string(s.b) + ":2"); },
       MIRVA_OK},
      {"EcritContexte",
       [&context](const Sessions& s) {
         const uint16_t size = sizeof context;
         return ::EcritContexte(MIRVA_CONTEXT_LAD, s.a, context, &size);
       },
       MIRVA_E_EXCLUSIVITY},
  };
  for (const Waiter& w : waiters) {
    Ini ini = ReaderIni();
    ini.Set("proto5", "SetExclusivity", "0,9,0");
    ReaderDir dir(ini);
    InProcessLibrary library(dir.dir());
    Sessions s;
    s.a = Open("A", "LECT1");
    s.a3 = Open("A", "LECT3");
    s.b = Open("B", "LECT2");
    ASSERT_TRUE(s.a != 0 && s.a3 != 0 && s.b != 0) << w.name;
    const TestProtoControl proto5(dir.dir().file(std::string("proto5") + LibrarySuffix()));
    ASSERT_TRUE(proto5.Hold("ProSetExclusivity")) << w.name;

    std::atomic<uint16_t> refused{0xFFFF};
    std::atomic<uint16_t> waited{0xFFFF};
    std::thread begin([&] { refused = Begin(Item(s.a, 3) + "," + Item(s.a3, 2)); });
    const bool entered = proto5.WaitEntered("ProSetExclusivity", 1);
    std::thread waiter([&] { waited = w.call(s); });
    const bool waiting = WaitForGateWaiters(1);
    proto5.Release("ProSetExclusivity");
    begin.join();
    waiter.join();
    ASSERT_TRUE(entered) << w.name;
    ASSERT_TRUE(waiting) << w.name;

    EXPECT_EQ(refused, 9) << w.name;
    EXPECT_EQ(waited, w.code) << w.name;
    EXPECT_EQ(CountCalls(ReadCallLog(dir.dir(), "proto5"), "ProExchange"), 0u) << w.name;
    EXPECT_TRUE(GateIdle()) << w.name;
  }
}

}  // namespace
}  // namespace mirva::test

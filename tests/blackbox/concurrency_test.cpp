// The call gate under two threads, through the real exports: a thread
// waiting in ProExchange leaves the gate to others (more exchanges on the
// same LAD, sessions, contexts), while a thread waiting in ProConnect keeps
// it. The test library holds the calls; nothing here sleeps or reads a clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "exchange_calls.h"
#include "scenario.h"

namespace mirva::test {
namespace {

const Bytes kSelect = {0x00, 0xA4, 0x04, 0x00};

std::string CopyPath(const Scenario& s, const char* copy) {
  return s.dir().file(std::string(copy) + LibrarySuffix());
}

// Lets held calls go and joins the threads on every way out of a test, so
// that a failed assertion never leaves a thread blocked in the library.
class HeldCalls {
 public:
  HeldCalls(const TestProtoControl& control, const char* entry) : control_(control), entry_(entry) {
    held_ = control_.Hold(entry_);
  }
  ~HeldCalls() {
    Release();
    Join();
  }
  HeldCalls(const HeldCalls&) = delete;
  HeldCalls& operator=(const HeldCalls&) = delete;

  bool held() const { return held_; }
  template <class Body>
  void Run(Body body) {
    threads_.emplace_back(std::move(body));
  }
  void Release() {
    if (held_) control_.Release(entry_);
    held_ = false;
  }
  void Join() {
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  const TestProtoControl& control_;
  const char* entry_;
  bool held_ = false;
  std::vector<std::thread> threads_;
};

TEST(ConcurrencyTest, AnExchangeUnderWayLeavesTheGateToOtherCalls) {
  Ini ini = ReaderIni();
  ini.Set(kProto5, "Exchange", "3").Set(kProto5, "Reply", "9000").Set(kProto7, "Reply", "6F00");
  Scenario s(ini);
  const uint16_t a = s.MustOpen("A", "LECT1");
  ASSERT_EQ(s.Begin(Item(a, 3).c_str()).code, MIRVA_OK);
  const TestProtoControl proto5(CopyPath(s, kProto5));
  ASSERT_TRUE(proto5.loaded());

  std::atomic<uint16_t> first{0xFFFF};
  std::atomic<uint16_t> second{0xFFFF};
  HeldCalls held(proto5, "ProExchange");
  ASSERT_TRUE(held.held());
  held.Run([&] { first = Exchange(s.lib(), a, kSelect).code; });
  ASSERT_TRUE(proto5.WaitEntered("ProExchange", 1));
  // Another exchange on the same LAD reaches the library meanwhile.
  held.Run([&] { second = Exchange(s.lib(), a, kSelect).code; });
  ASSERT_TRUE(proto5.WaitEntered("ProExchange", 2));

  // Both are inside the library; this thread has the gate to itself.
  EXPECT_EQ(ExchangeState(s.lib(), a, 1), 2);
  const uint16_t b = s.MustOpen("B", "PINPAD");
  ASSERT_EQ(s.Begin(Item(b, 1).c_str()).code, MIRVA_OK);
  const Exchanged other = Exchange(s.lib(), b, kSelect);
  EXPECT_EQ(other.code, MIRVA_OK);
  EXPECT_EQ(PackedHex(other.reply), "6F00");
  EXPECT_EQ(ExchangeState(s.lib(), b, 0), 0);
  ASSERT_EQ(WriteContext(s.lib(), MIRVA_CONTEXT_SESSION, a, {0x5E}), MIRVA_OK);
  EXPECT_EQ(ReadContext(s.lib(), MIRVA_CONTEXT_SESSION, a, 1).buffer, Bytes{0x5E});
  // The last call leaves the LAD cursor on PINPAD: the held exchanges must
  // write their state to LECT1 all the same.
  ASSERT_EQ(WriteContext(s.lib(), MIRVA_CONTEXT_LAD, b, {0x1D}), MIRVA_OK);
  EXPECT_EQ(proto5.Entered("ProExchange"), 2u);
  EXPECT_TRUE(s.Calls(kProto5, "ProExchange").empty()) << "a held call finished";

  held.Release();
  held.Join();
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 3);
  EXPECT_EQ(ExchangeState(s.lib(), a, 1), 1);
  EXPECT_EQ(ExchangeState(s.lib(), a, 0), 0);
  EXPECT_EQ(ExchangeState(s.lib(), a, 2), 0);
  EXPECT_EQ(s.Calls(kProto5, "ProExchange").size(), 2u);
  const ContextRead lad = ReadContext(s.lib(), MIRVA_CONTEXT_LAD, b, 1);
  EXPECT_EQ(lad.code, MIRVA_OK);
  EXPECT_EQ(lad.buffer, Bytes{0x1D});
}

// The session may even be closed while its exchange waits in the library:
// the exchange still ends on its own LAD.
TEST(ConcurrencyTest, ASessionClosedDuringItsExchange) {
  Ini ini = ReaderIni();
  ini.Set(kProto5, "Exchange", "3");
  Scenario s(ini);
  const uint16_t a = s.MustOpen("A", "LECT1");
  const uint16_t b = s.MustOpen("B", "LECT2");
  const Begun begun = s.Begin(Item(a, 3).c_str());
  ASSERT_EQ(begun.code, MIRVA_OK);
  const TestProtoControl proto5(CopyPath(s, kProto5));
  ASSERT_TRUE(proto5.loaded());

  std::atomic<uint16_t> code{0xFFFF};
  HeldCalls held(proto5, "ProExchange");
  ASSERT_TRUE(held.held());
  held.Run([&] { code = Exchange(s.lib(), a, kSelect).code; });
  ASSERT_TRUE(proto5.WaitEntered("ProExchange", 1));
  ASSERT_EQ(s.End(begun.exclusivity), MIRVA_OK);
  ASSERT_EQ(s.Close(a).code, MIRVA_OK);
  ASSERT_EQ(s.Begin(Item(b, 3).c_str()).code, MIRVA_OK);  // leaves the cursors on LECT2

  held.Release();
  held.Join();
  EXPECT_EQ(code, 3);
  EXPECT_EQ(ExchangeState(s.lib(), b, 1), 1);
  EXPECT_EQ(ExchangeState(s.lib(), b, 2), 0);
  EXPECT_EQ(ReadContext(s.lib(), MIRVA_CONTEXT_SESSION, a, 1).code, MIRVA_E_UNKNOWN_NUMBER);
  EXPECT_EQ(Exchange(s.lib(), b, kSelect).code, 3);
  EXPECT_EQ(ExchangeState(s.lib(), b, 2), 1);
}

TEST(ConcurrencyTest, AConnectUnderWayKeepsTheGate) {
  // Both channels on one copy, so that one log orders their connects.
  Ini ini = ReaderIni();
  ini.Set("Canal2", "Protocole", "5");
  Scenario s(ini);
  const TestProtoControl proto5(CopyPath(s, kProto5));
  ASSERT_TRUE(proto5.loaded());

  std::atomic<uint16_t> firstCode{0xFFFF};
  std::atomic<uint16_t> secondCode{0xFFFF};
  std::atomic<bool> secondCalling{false};
  std::atomic<bool> secondDone{false};
  HeldCalls held(proto5, "ProConnect");
  ASSERT_TRUE(held.held());
  held.Run([&] {
    uint16_t session = 0;
    uint8_t lad = 0;
    firstCode = s.lib().OuvrirSession("A", "LECT1", &session, &lad);
  });
  ASSERT_TRUE(proto5.WaitEntered("ProConnect", 1));
  held.Run([&] {
    uint16_t session = 0;
    uint8_t lad = 0;
    secondCalling = true;
    secondCode = s.lib().OuvrirSession("B", "PINPAD", &session, &lad);
    secondDone = true;
  });
  while (!secondCalling) std::this_thread::yield();

  // The second open cannot pass the gate while the first one connects.
  EXPECT_FALSE(secondDone);
  EXPECT_EQ(proto5.Entered("ProConnect"), 1u);
  held.Release();
  held.Join();
  EXPECT_EQ(firstCode, MIRVA_OK);
  EXPECT_EQ(secondCode, MIRVA_OK);
  // The second connect began only after the first one had returned.
  const CallLog connects = s.Calls(kProto5, "ProConnect");
  ASSERT_EQ(connects.size(), 2u);
  EXPECT_EQ(connects[0].Number("index"), 1u);
  EXPECT_EQ(connects[1].Number("index"), 3u);
}

}  // namespace
}  // namespace mirva::test

namespace mirva::test {
namespace {

// A protocol library that throws from ProExchange, while another thread
// holds the gate inside ProConnect: the failed exchange takes the gate back
// before it returns 1, so it never frees the gate the other thread holds.
// Natively only: on Windows an exception cannot cross from a protocol DLL.
TEST(ConcurrencyTest, AnExchangeThatThrowsTakesTheGateBackFirst) {
#if defined(_WIN32)
  GTEST_SKIP() << "exceptions do not cross module boundaries on this target";
#endif
  Ini ini = ReaderIni();
  ini.Set(kProto5, "Throw", "Exchange");
  Scenario s(ini);
  const uint16_t a = s.MustOpen("A", "LECT1");
  ASSERT_EQ(s.Begin(Item(a, 3).c_str()).code, MIRVA_OK);
  const TestProtoControl proto5(CopyPath(s, kProto5));
  const TestProtoControl proto7(CopyPath(s, kProto7));
  ASSERT_TRUE(proto5.loaded() && proto7.loaded());

  std::atomic<uint16_t> thrown{0xFFFF};
  std::atomic<bool> otherDone{false};
  Opened held{};
  Opened other{};
  HeldCalls exchanges(proto5, "ProExchange");
  HeldCalls connects(proto7, "ProConnect");
  ASSERT_TRUE(exchanges.held() && connects.held());
  exchanges.Run([&] { thrown = Exchange(s.lib(), a, kSelect).code; });
  ASSERT_TRUE(proto5.WaitEntered("ProExchange", 1));
  connects.Run([&] { held = s.Open("B", "PINPAD"); });
  ASSERT_TRUE(proto7.WaitEntered("ProConnect", 1));
  exchanges.Release();
  // Once the exchange has thrown, a third caller must still find the gate
  // taken (by the connect, then by the exchange taking it back).
  while (s.Calls(kProto5, "ProExchange").empty()) std::this_thread::yield();
  exchanges.Run([&] {
    other = s.Open("C", "LECT2");
    otherDone = true;
  });
  // A negative can only be shown by waiting: the faulty frame lets the third
  // call through at once, so a short wait is plenty.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(otherDone.load()) << "a call got in while ProConnect held the gate";
  EXPECT_EQ(thrown.load(), 0xFFFF) << "the exchange returned without the gate";

  connects.Release();
  connects.Join();
  exchanges.Join();
  EXPECT_EQ(thrown.load(), MIRVA_E_STEP);
  EXPECT_EQ(held.code, MIRVA_OK);
  EXPECT_EQ(other.code, MIRVA_OK);
  EXPECT_NE(held.session, other.session);
  EXPECT_EQ(s.Calls(kProto7, "ProConnect").size(), 1u);
  // The gate is free again.
  EXPECT_EQ(s.Open("D", "LECT3").code, MIRVA_OK);
}

// Whichever protocol call throws, the export returns 1 and the gate is free
// for the next call.
TEST(ConcurrencyTest, AThrowingProtocolCallLeavesTheGateFree) {
#if defined(_WIN32)
  GTEST_SKIP() << "exceptions do not cross module boundaries on this target";
#endif
  struct Case {
    const char* thrown;  // the test library's key of the entry point that throws
    uint16_t (*call)(const Scenario&);
    uint16_t next;  // what a later OuvrirSession on the other channel returns
  };
  const Case cases[] = {
      // Initialisation fails as a step: every later call says so.
      {"Init", [](const Scenario& s) { return s.Open("A", "LECT1").code; }, MIRVA_E_STEP},
      {"Connect", [](const Scenario& s) { return s.Open("B", "LECT1").code; }, MIRVA_OK},
      {"SetExclusivity",
       [](const Scenario& s) { return s.Begin(Item(s.MustOpen("C", "LECT1"), 1).c_str()).code; },
       MIRVA_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thrown);
    Ini ini = ReaderIni();
    ini.Set(kProto5, "Throw", c.thrown);
    Scenario s(ini);
    // A session on the channel whose library does not throw, where it can open.
    s.Open("P", "PINPAD");
    EXPECT_EQ(c.call(s), MIRVA_E_STEP);
    EXPECT_EQ(s.Open("Q", "PINPAD").code, c.next);
    EXPECT_TRUE(s.Unload());
  }
}

}  // namespace
}  // namespace mirva::test

// A thread cancelled (pthread_cancel) while it waits inside a protocol
// call: the cancellation goes on through the library to the thread's end,
// the gate and the cursors are put right on the way, and the other threads
// go on. Natively only: Windows has no cancellation of this kind.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "exchange_calls.h"
#include "scenario.h"

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace mirva::test {
namespace {

// AddressSanitizer faults in its own code when a thread is cancelled (its
// sigaltstack interceptor, run from the cancellation signal, trips over its
// stack bookkeeping), whatever the thread runs; the cases run natively and
// under ThreadSanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define MIRVA_NO_CANCELLATION "AddressSanitizer cannot follow a thread cancellation"
#elif defined(_WIN32)
#define MIRVA_NO_CANCELLATION "no thread cancellation on this target"
#endif

#if !defined(MIRVA_NO_CANCELLATION)

const Bytes kSelect = {0x00, 0xA4, 0x04, 0x00};

void* RunCall(void* call) {
  (*static_cast<std::function<void()>*>(call))();
  return nullptr;
}

// Runs call on a thread of its own, waits until it is inside entry (held
// by the test library), cancels the thread and joins it. True when the
// thread ended cancelled.
bool CancelInside(const TestProtoControl& control, const char* entry, std::function<void()> call) {
  control.Hold(entry);
  pthread_t thread{};
  if (pthread_create(&thread, nullptr, RunCall, &call) != 0) return false;
  const bool entered = control.WaitEntered(entry, 1);
  // Cancelled while it waits in the hold; let go only once it has ended.
  pthread_cancel(thread);
  void* result = nullptr;
  pthread_join(thread, &result);
  control.Release(entry);
  return entered && result == PTHREAD_CANCELED;
}

#endif

TEST(CancellationTest, AThreadCancelledInsideAProtocolCallLeavesTheLibraryWorking) {
#if defined(MIRVA_NO_CANCELLATION)
  GTEST_SKIP() << MIRVA_NO_CANCELLATION;
#else
  struct Case {
    const char* entry;  // where the thread is cancelled
    bool released;      // a call made with the gate released
  };
  const Case cases[] = {{"ProExchange", true}, {"ProConnect", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Scenario s(ReaderIni());
    const TestProtoControl proto5(s.dir().file(std::string(kProto5) + LibrarySuffix()));
    ASSERT_TRUE(proto5.loaded());
    uint16_t session = 0;
    std::function<void()> call;
    if (c.released) {
      session = s.MustOpen("A", "LECT1");
      ASSERT_EQ(s.Begin(Item(session, 3).c_str()).code, MIRVA_OK);
      call = [&] { Exchange(s.lib(), session, kSelect); };
    } else {
      call = [&] { s.Open("A", "LECT1"); };
    }
    ASSERT_TRUE(CancelInside(proto5, c.entry, call));
    // The gate is free: calls on both channels go on.
    const uint16_t other = s.MustOpen("B", "PINPAD");
    EXPECT_EQ(s.Close(other).code, MIRVA_OK);
    if (c.released) {
      // The cancelled exchange's session is as it was: its exclusivity holds.
      EXPECT_EQ(Exchange(s.lib(), session, kSelect).code, MIRVA_OK);
      EXPECT_EQ(s.Close(session).code, MIRVA_E_CONFLICT);
    } else {
      // The connect never came back: no session was added.
      EXPECT_EQ(s.Open("A", "LECT2").code, MIRVA_OK);
    }
    EXPECT_TRUE(s.Unload());
  }
#endif
}

// Cancelled inside ProInit: the initialisation counts as failed, and every
// later call says so at once instead of waiting for it.
TEST(CancellationTest, AThreadCancelledInsideProInitFailsTheInitialisation) {
#if defined(MIRVA_NO_CANCELLATION)
  GTEST_SKIP() << MIRVA_NO_CANCELLATION;
#else
  Ini ini = ReaderIni();
  Scenario s(ini);
  const TestProtoControl proto5(s.dir().file(std::string(kProto5) + LibrarySuffix()));
  ASSERT_TRUE(proto5.loaded());
  ASSERT_TRUE(CancelInside(proto5, "ProInit", [&] { s.Open("A", "PINPAD"); }));
  EXPECT_EQ(s.Open("B", "PINPAD").code, MIRVA_E_STEP);
  EXPECT_TRUE(s.Unload());
#endif
}

}  // namespace
}  // namespace mirva::test

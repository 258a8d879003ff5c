// The Windows build's exclusivity as a PC/SC transaction: while the manager
// holds one on the virtual card's reader, a second PC/SC client of the same
// process (its own context, so its own pcsc-lite client behind the relay)
// waits; after FinExclusivite it connects and begins its transaction.
#include <windows.h>
#include <winscard.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pcsc_fixture.h"

namespace mirva::test {
namespace {

using Clock = std::chrono::steady_clock;

// A bound for what must happen, so that a failure never hangs the run.
constexpr auto kBound = std::chrono::seconds(5);

// Waits up to within for flag; true once it is set.
bool Await(const std::atomic<bool>& flag, Clock::duration within) {
  const auto deadline = Clock::now() + within;
  while (!flag && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return flag;
}

TEST_F(PcscFixture, ASecondClientWaitsForTheExclusivityAndGetsInAfterIt) {
  Start(TwoLadIni());
  uint16_t session = Open("WINE", "CARTE");
  ASSERT_NE(session, 0);
  uint16_t exclusivity = Take(std::to_string(session) + ":3");
  ASSERT_NE(exclusivity, 0);

  std::atomic<bool> began{false};
  std::atomic<LONG> status{0};
  const std::string reader = VirtualReader();
  std::thread other([&] {
    SCARDCONTEXT context = 0;
    SCARDHANDLE card = 0;
    DWORD active = 0;
    LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
    if (rv == SCARD_S_SUCCESS) {
      rv = SCardConnectA(context, reader.c_str(), SCARD_SHARE_SHARED,
                         SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &active);
    }
    if (rv == SCARD_S_SUCCESS) rv = SCardBeginTransaction(card);
    status = rv;
    began = true;
    if (card != 0) {
      SCardEndTransaction(card, SCARD_LEAVE_CARD);
      SCardDisconnect(card, SCARD_LEAVE_CARD);
    }
    if (context != 0) SCardReleaseContext(context);
  });
  EXPECT_FALSE(Await(began, std::chrono::milliseconds(600))) << "got in during the exclusivity";
  EXPECT_EQ(Send(session, kOurSelect), "90 00");  // the manager's own exchanges go on

  ASSERT_EQ(lib->FinExclusivite(exclusivity), MIRVA_OK);
  const bool done = Await(began, kBound);
  EXPECT_TRUE(done) << "still waiting after FinExclusivite";
  EXPECT_EQ(status, SCARD_S_SUCCESS);
  if (done) {
    other.join();
  } else {
    other.detach();  // the process ends it
  }
  Close(session);
}

}  // namespace
}  // namespace mirva::test

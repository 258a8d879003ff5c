// Exclusivity as another PC/SC application sees it: while the manager holds
// an exclusivity on the virtual card's reader, another client waits (pcsc-lite
// holds its SCardConnect, and would hold its SCardBeginTransaction, while the
// manager's transaction lasts); once FinExclusivite returns, it connects and
// begins its own transaction at once. Run by .ci/pcsc-test.sh against the isolated pcscd.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "child_process.h"
#include "harness.h"
#include "ini_builder.h"
#include "pcsc_fixture.h"

namespace mirva::test {
namespace {

using std::chrono::milliseconds;

// How long the other client is watched for not getting through: long
// enough for pcsc-lite to have retried its transaction several times.
constexpr milliseconds kStillWaiting{600};
// A bound for every step that must happen, so a failure never hangs.
constexpr milliseconds kBound{5000};

// The other application: it connects to the reader and begins a transaction.
class Peer {
 public:
  Peer() : process_({MIRVA_PCSC_PEER, VirtualReader()}) {}
  // Its next line, "" when none came in the time.
  std::string Next(milliseconds within) {
    std::string line;
    return process_.ReadLine(line, within) ? line : "";
  }
  int Exit() { return process_.Wait(kBound); }

 private:
  ChildProcess process_;
};

struct Item {
  const char* client;
  const char* lad;
  const char* level;
};

struct Case {
  const char* what;
  std::vector<Item> items;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.what;
}

class PeerExclusivityTest : public PcscFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(PeerExclusivityTest, AnotherClientWaitsWhileHeldAndBeginsAtOnceAfterTheEnd) {
  Start(TwoLadIni());
  std::string list;
  std::vector<uint16_t> sessions;
  for (const Item& item : GetParam().items) {
    uint16_t session = Open(item.client, item.lad);
    ASSERT_NE(session, 0) << item.client << " " << item.lad;
    sessions.push_back(session);
    list += (list.empty() ? "" : ",") + std::to_string(session) + ":" + item.level;
  }
  uint16_t exclusivity = Take(list);
  ASSERT_NE(exclusivity, 0) << list;

  Peer peer;
  ASSERT_EQ(peer.Next(kBound), "connecting");
  EXPECT_EQ(peer.Next(kStillWaiting), "") << "got in during the exclusivity " << list;
  // The manager's own exchanges go on meanwhile.
  EXPECT_EQ(Send(sessions.front(), kOurSelect), "90 00");

  ASSERT_EQ(lib->FinExclusivite(exclusivity), MIRVA_OK);
  const auto ended = std::chrono::steady_clock::now();
  ASSERT_EQ(peer.Next(kBound), "connected") << "after FinExclusivite of " << list;
  ASSERT_EQ(peer.Next(kBound), "began") << "after FinExclusivite of " << list;
  const auto waited = std::chrono::steady_clock::now() - ended;
  EXPECT_EQ(peer.Exit(), 0);
  // Not a speed target: only a marker for the log when it took PC/SC's
  // retry of a refused transaction.
  std::printf("%s: began %.0f ms after FinExclusivite\n", list.c_str(),
              std::chrono::duration<double, std::milli>(waited).count());
  for (uint16_t session : sessions) Close(session);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PeerExclusivityTest,
    ::testing::Values(Case{"Lad", {{"A", "CARTE", "3"}}}, Case{"Pad", {{"A", "CARTE", "2"}}},
                      Case{"Channel", {{"A", "CARTE", "1"}}},
                      Case{"TwoLadsOfOnePad", {{"A", "CARTE", "3"}, {"B", "CARTE2", "3"}}},
                      // Lists whose items mark one reader node twice.
                      Case{"ChannelTwice", {{"A", "CARTE", "1"}, {"B", "CARTE2", "1"}}},
                      Case{"LadTwice", {{"A", "CARTE", "3"}, {"B", "CARTE", "3"}}},
                      Case{"PadTwice", {{"A", "CARTE", "2"}, {"B", "CARTE2", "2"}}}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.what); });

// With Partage=exclusive the manager's connection itself keeps every other
// application out, exclusivity or not, until its last session on the reader
// closes; then the reader is free at once.
TEST_F(PcscFixture, WithExclusiveSharingOthersGetInOnceTheLastSessionCloses) {
  Start(TwoLadIni().Set("PCSC", "Partage", "exclusive"));
  uint16_t session = Open("A", "CARTE");
  ASSERT_NE(session, 0);
  uint16_t exclusivity = Take(std::to_string(session) + ":3");
  ASSERT_NE(exclusivity, 0);
  EXPECT_EQ(Send(session, kOurSelect), "90 00");
  const char* refused = "connect failed 8010000B";  // SCARD_E_SHARING_VIOLATION
  {
    Peer peer;
    EXPECT_EQ(peer.Next(kBound), "connecting");
    EXPECT_EQ(peer.Next(kBound), refused);
  }
  ASSERT_EQ(lib->FinExclusivite(exclusivity), MIRVA_OK);
  {
    Peer peer;
    EXPECT_EQ(peer.Next(kBound), "connecting");
    EXPECT_EQ(peer.Next(kBound), refused);
  }
  Close(session);
  Peer peer;
  EXPECT_EQ(peer.Next(kBound), "connecting");
  EXPECT_EQ(peer.Next(kBound), "connected");
  EXPECT_EQ(peer.Next(kBound), "began");
  EXPECT_EQ(peer.Exit(), 0);
}

}  // namespace
}  // namespace mirva::test

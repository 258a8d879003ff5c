// Exclusivity as another PC/SC application sees it: while the manager holds
// an exclusivity on the virtual card's reader, another client waits
// (pcsc-lite holds its SCardConnect, or its SCardBeginTransaction when it was
// connected before); once FinExclusivite returns, it begins its own
// transaction at once. Run by .ci/pcsc-test.sh against the isolated pcscd.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <tuple>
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
// How long a client connected before the exclusivity waits before it begins
// its transaction: time enough for the manager to take the exclusivity.
constexpr milliseconds kBeginAfter{1500};

// The other application: it connects to the reader and begins a transaction
// (at once, or kBeginAfter after connecting).
class Peer {
 public:
  explicit Peer(bool pause = false)
      : process_(pause ? std::vector<std::string>{MIRVA_PCSC_PEER, "--begin-after",
                                                  std::to_string(kBeginAfter.count()),
                                                  VirtualReader()}
                       : std::vector<std::string>{MIRVA_PCSC_PEER, VirtualReader()}) {}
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

// The client either comes while the exclusivity holds (pcsc-lite then holds
// its connect), or was connected before and begins its transaction while it
// holds (pcsc-lite then holds SCardBeginTransaction).
class PeerExclusivityTest : public PcscFixture,
                            public ::testing::WithParamInterface<std::tuple<Case, bool>> {};

TEST_P(PeerExclusivityTest, AnotherClientWaitsWhileHeldAndBeginsAtOnceAfterTheEnd) {
  const std::vector<Item>& items = std::get<0>(GetParam()).items;
  const bool connectedBefore = std::get<1>(GetParam());
  // A second PAD (number 5) on the reader's channel: a channel reached
  // through both is set, and released, once for each PAD value.
  Start(TwoLadIni()
            .Set("Canal1", "NbPAD", "2")
            .Set("Canal1.PAD2", "PAD", "5")
            .Set("Canal1.PAD2", "NbLAD", "1")
            .Set("Canal1.PAD2.LAD1", "LAD", "1")
            .Set("Canal1.PAD2.LAD1", "NomLAD", "CARTE5"));
  std::string list;
  std::vector<uint16_t> sessions;
  for (const Item& item : items) {
    uint16_t session = Open(item.client, item.lad);
    ASSERT_NE(session, 0) << item.client << " " << item.lad;
    sessions.push_back(session);
    list += (list.empty() ? "" : ",") + std::to_string(session) + ":" + item.level;
  }
  std::unique_ptr<Peer> peer;
  if (connectedBefore) {
    peer = std::make_unique<Peer>(true);
    ASSERT_EQ(peer->Next(kBound), "connecting");
    ASSERT_EQ(peer->Next(kBound), "connected");
  }
  uint16_t exclusivity = Take(list);
  ASSERT_NE(exclusivity, 0) << list;
  if (connectedBefore) {
    ASSERT_EQ(peer->Next(kBound), "beginning");
  } else {
    peer = std::make_unique<Peer>();
    ASSERT_EQ(peer->Next(kBound), "connecting");
  }
  EXPECT_EQ(peer->Next(kStillWaiting), "") << "got in during the exclusivity " << list;
  // The manager's own exchanges go on meanwhile.
  EXPECT_EQ(Send(sessions.front(), kOurSelect), "90 00");

  ASSERT_EQ(lib->FinExclusivite(exclusivity), MIRVA_OK);
  const auto ended = std::chrono::steady_clock::now();
  if (!connectedBefore) {
    ASSERT_EQ(peer->Next(kBound), "connected") << "after FinExclusivite of " << list;
  }
  ASSERT_EQ(peer->Next(kBound), "began") << "after FinExclusivite of " << list;
  const auto waited = std::chrono::steady_clock::now() - ended;
  EXPECT_EQ(peer->Exit(), 0);
  // Not a speed target: only a marker for the log when it took PC/SC's
  // retry of a refused transaction.
  std::printf("%s: began %.0f ms after FinExclusivite\n", list.c_str(),
              std::chrono::duration<double, std::milli>(waited).count());
  for (uint16_t session : sessions) Close(session);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PeerExclusivityTest,
    ::testing::Combine(
        ::testing::Values(Case{"Lad", {{"A", "CARTE", "3"}}}, Case{"Pad", {{"A", "CARTE", "2"}}},
                          Case{"Channel", {{"A", "CARTE", "1"}}},
                          Case{"TwoLadsOfOnePad", {{"A", "CARTE", "3"}, {"B", "CARTE2", "3"}}},
                          // Lists whose items mark one reader node twice.
                          Case{"ChannelTwice", {{"A", "CARTE", "1"}, {"B", "CARTE2", "1"}}},
                          Case{"LadTwice", {{"A", "CARTE", "3"}, {"B", "CARTE", "3"}}},
                          Case{"PadTwice", {{"A", "CARTE", "2"}, {"B", "CARTE2", "2"}}},
                          Case{"ChannelThroughTwoPads",
                               {{"A", "CARTE", "1"}, {"B", "CARTE5", "1"}}},
                          Case{"ChannelAndPad", {{"A", "CARTE5", "2"}, {"B", "CARTE", "1"}}}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<Case, bool>>& param) {
      return std::string(std::get<0>(param.param).what) +
             (std::get<1>(param.param) ? "_ConnectedBefore" : "_ComingDuring");
    });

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

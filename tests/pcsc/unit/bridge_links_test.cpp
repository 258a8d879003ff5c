// Reader rules, exclusivities as transactions, and what happens when cards,
// readers or the PC/SC service go away.
#include "bridge_fixture.h"
#include "scard_status.h"

namespace mirva::pcsc::test {
namespace {

// Follows a Bridge through reader selection, nested exclusivities and the loss of a card, a reader
// or the service. Tests change the fake's state between calls, then compare the returned code with
// the log of what reached PC/SC. A loss is typically reported by the call that runs into it, and
// the next call tries to set up the link again. The log keeps failed connection attempts too, so
// its counts show retries as well as successes.
TEST_F(BridgeTest, RulesPickTheReaderOfEachPad) {
  ASSERT_EQ(Start(TwoPadRules()), kOk);
  ASSERT_EQ(bridge->Connect(2, 1), kOk);
  // ProConnect connects the readers of the rules that cover the channel.
  EXPECT_EQ(pcsc.Count("Connect Reader B"), 1);
  EXPECT_EQ(pcsc.Count("Connect Reader A"), 1);
  struct Case {
    uint8_t pad;
    const char* reader;
  };
  // PAD 2 takes Reader A as the first name starting with "Reader". PAD 9 matches neither rule and
  // falls back to the first reader, which is Reader A as well.
  const Case cases[] = {
      {1, "Transmit Reader B"}, {2, "Transmit Reader A"}, {9, "Transmit Reader A"}};
  for (const Case& c : cases) {
    Bytes reply;
    ASSERT_EQ(Send(c.pad, kSelect, reply), kOk) << int(c.pad);
    EXPECT_EQ(pcsc.log.back(), c.reader) << int(c.pad);
  }
}

TEST_F(BridgeTest, ARuleForPadZeroAlsoServesTheExclusivityCallsThatCarryTheChannelType) {
  ASSERT_EQ(Start(mirva::test::Ini()
                      .Set("PCSC", "NbLecteurs", "1")
                      .Set("PCSC.Lecteur1", "PAD", "0")
                      .Set("PCSC.Lecteur1", "Nom", "Reader B")),
            kOk);
  ASSERT_EQ(bridge->Connect(2, 1), kOk);
  // The manager passes PAD 0 as the channel type (2) to the exclusivity calls.
  ASSERT_EQ(bridge->SetExclusivity(2, 1, 2), kOk);
  EXPECT_EQ(pcsc.log.back(), "Begin Reader B");
  ASSERT_EQ(Send(kSelect), kOk);
  EXPECT_EQ(pcsc.log.back(), "Transmit Reader B");
  ASSERT_EQ(bridge->ReleaseExclusivity(2, 1, 2), kOk);
  EXPECT_EQ(pcsc.log.back(), "End Reader B");
}

TEST_F(BridgeTest, ExclusivitiesOnOneReaderNestInOneTransaction) {
  // Neither rule names a reader, so both choose the first one, and so does channel (4, 4), which
  // no rule covers. All three exclusivities therefore meet on Reader A.
  ASSERT_EQ(Start(mirva::test::Ini()
                      .Set("PCSC", "NbLecteurs", "2")
                      .Set("PCSC.Lecteur1", "PAD", "1")
                      .Set("PCSC.Lecteur2", "PAD", "2")),
            kOk);
  ASSERT_EQ(bridge->Connect(2, 1), kOk);
  ASSERT_EQ(bridge->Connect(4, 4), kOk);
  ASSERT_EQ(bridge->SetExclusivity(2, 1, 1), kOk);
  ASSERT_EQ(bridge->SetExclusivity(2, 1, 2), kOk);
  ASSERT_EQ(bridge->SetExclusivity(4, 4, 4), kOk);
  EXPECT_EQ(pcsc.Count("Begin Reader A"), 1);
  // The releases come in a different order from the requests. Three exclusivities are held, two
  // releases leave one, and only the third may end the transaction.
  ASSERT_EQ(bridge->ReleaseExclusivity(2, 1, 1), kOk);
  ASSERT_EQ(bridge->ReleaseExclusivity(4, 4, 4), kOk);
  EXPECT_EQ(pcsc.Count("End Reader A"), 0);
  ASSERT_EQ(bridge->ReleaseExclusivity(2, 1, 2), kOk);
  EXPECT_EQ(pcsc.Count("End Reader A"), 1);
  // A release that matches no exclusivity is reported.
  EXPECT_EQ(bridge->ReleaseExclusivity(2, 1, 2), kBadRequest);
}

TEST_F(BridgeTest, ARemovedCardGivesACodeAndTheNextUseConnectsTheNewOne) {
  ASSERT_EQ(Start(), kOk);
  ASSERT_EQ(bridge->Connect(2, 1), kOk);
  ASSERT_EQ(Send(kSelect), kOk);
  pcsc.PullCard("Reader A");
  // The old handle is still open here, so the fake reports a removed card and the bridge drops the
  // link.
  EXPECT_EQ(Send(kSelect), kCardRemoved);
  // With the link gone, this call tries to connect again and finds the reader empty, hence a
  // different code.
  EXPECT_EQ(Send(kSelect), kNoCard);
  pcsc.InsertCard("Reader A");
  EXPECT_EQ(Send(kSelect), kOk);
  // The three attempts are the one from Connect, the one that failed on the empty reader and the
  // one after the card came back.
  EXPECT_EQ(pcsc.Count("Connect Reader A"), 3);
}

TEST_F(BridgeTest, ACardReplacedDuringAnExclusivityIsReservedAgain) {
  ASSERT_EQ(Start(), kOk);
  ASSERT_EQ(bridge->Connect(2, 1), kOk);
  ASSERT_EQ(bridge->SetExclusivity(2, 1, 2), kOk);
  pcsc.PullCard("Reader A");
  // A card is present again, but its insertion number went from 1 to 2. The handle opened at 1 is
  // stale, so the next call still sees a removed card.
  pcsc.InsertCard("Reader A");
  EXPECT_EQ(Send(kSelect), kCardRemoved);
  EXPECT_EQ(Send(kSelect), kOk);
  // The exclusivity outlived the card: the second Send had to begin a new transaction on the new
  // handle before transmitting.
  EXPECT_EQ(pcsc.Count("Begin Reader A"), 2);
  // Releasing after the card went away still ends the exclusivity cleanly.
  pcsc.PullCard("Reader A");
  EXPECT_EQ(bridge->ReleaseExclusivity(2, 1, 2), kOk);
  // Unlike Connect, a new exclusivity needs a card in the reader.
  EXPECT_EQ(bridge->SetExclusivity(2, 1, 2), kNoCard);
}

TEST_F(BridgeTest, AnUnpluggedReaderGivesACode) {
  ASSERT_EQ(Start(), kOk);
  ASSERT_EQ(bridge->Connect(2, 1), kOk);
  pcsc.Unplug("Reader A");
  EXPECT_EQ(Send(kSelect), kNoReader);
  // The connected channel stays with Reader A and does not move to Reader B by itself. The first
  // failure comes from the open handle, this one from trying to connect to a reader that is no
  // longer there.
  EXPECT_EQ(Send(kSelect), kNoReader);
  EXPECT_EQ(bridge->Disconnect(2, 1), kOk);
  // Reconnecting takes the first reader there is now.
  ASSERT_EQ(bridge->Connect(2, 1), kOk);
  EXPECT_EQ(Send(kSelect), kOk);
  EXPECT_EQ(pcsc.log.back(), "Transmit Reader B");
}

TEST_F(BridgeTest, ConnectFailsForAMissingReaderButNotForAMissingCard) {
  ASSERT_EQ(Start(mirva::test::Ini()
                      .Set("PCSC", "NbLecteurs", "1")
                      .Set("PCSC.Lecteur1", "Tcanal", "2")
                      .Set("PCSC.Lecteur1", "Nom", "Reader C")),
            kOk);
  EXPECT_EQ(bridge->Connect(2, 1), kNoReader);
  pcsc.PullCard("Reader A");
  EXPECT_EQ(bridge->Connect(3, 1), kOk);  // no rule: the first reader
  // Send uses channel (2, 1), whose Connect failed above; the successful Connect of (3, 1) does
  // not help it.
  EXPECT_EQ(Send(kSelect), kNotConnected);
  pcsc.readers.push_back({"Reader C"});
  EXPECT_EQ(bridge->Connect(2, 1), kOk);
  EXPECT_EQ(Send(kSelect), kOk);
}

TEST_F(BridgeTest, AReaderNamedExactlyIsConnectedWithoutListingTheReaders) {
  struct Case {
    const char* what;
    const char* key;
    const char* value;
    uint16_t connect;
    // How many times the readers may be listed: an exact name can be connected directly, while a
    // prefix needs the list to be resolved.
    int lists;
    const char* connected;
  };
  const Case cases[] = {
      {"exact name, there", "Nom", "Reader B", kOk, 0, "Connect Reader B"},
      {"exact name, missing", "Nom", "Reader C", kNoReader, 0, "Connect Reader C"},
      {"prefix", "Prefixe", "Reader", kOk, 1, "Connect Reader A"},
  };
  for (const Case& c : cases) {
    // The fake outlives the bridges of the single cases, so its log must be emptied or the counts
    // would include earlier cases.
    pcsc.log.clear();
    ASSERT_EQ(
        Start(
            mirva::test::Ini().Set("PCSC", "NbLecteurs", "1").Set("PCSC.Lecteur1", c.key, c.value)),
        kOk)
        << c.what;
    EXPECT_EQ(bridge->Connect(2, 1), c.connect) << c.what;
    EXPECT_EQ(pcsc.Count("List"), c.lists) << c.what;
    EXPECT_EQ(pcsc.Count(c.connected), 1) << c.what;
    // Without this, Start would build the next bridge while the previous one was still alive on
    // the same fake state.
    bridge.reset();
  }
}

TEST_F(BridgeTest, TheCardWaitIsBoundedByTheSetting) {
  ASSERT_EQ(Start(mirva::test::Ini().Set("PCSC", "AttenteCarte", "1500")), kOk);
  pcsc.PullCard("Reader A");
  ASSERT_EQ(bridge->Connect(2, 1), kOk);
  // The fake answers the wait with a timeout at once, without sleeping. The bridge turns that into
  // kNoCard, and the log shows which limit it passed.
  EXPECT_EQ(Send(kSelect), kNoCard);
  EXPECT_EQ(pcsc.log.back(), "Wait Reader A 1500");
}

TEST_F(BridgeTest, ALostServiceGivesACodeAndANewContextAtTheNextCall) {
  ASSERT_EQ(Start(), kOk);
  ASSERT_EQ(bridge->Connect(2, 1), kOk);
  ASSERT_EQ(bridge->SetExclusivity(2, 1, 2), kOk);
  // This is the PC/SC status; the kNoService expected on the next line is the bridge's own code.
  // The fake clears the failure after one use, so the second Send can succeed.
  pcsc.failNextTransmit = scard::kNoService;
  EXPECT_EQ(Send(kSelect), kNoService);
  EXPECT_EQ(Send(kSelect), kOk);
  // One context comes from Init, the other from the Send that followed the loss.
  EXPECT_EQ(pcsc.contexts, 2);
  EXPECT_EQ(pcsc.Count("Begin Reader A"), 2);  // the exclusivity is taken again
}

TEST_F(BridgeTest, InitWithoutTheServiceLeavesTheContextToTheFirstConnect) {
  pcsc.serviceRunning = false;
  // Init succeeds although no context could be made; the failure shows up in Connect, which tries
  // again on each of the two calls below.
  ASSERT_EQ(Start(), kOk);
  EXPECT_EQ(bridge->Connect(2, 1), kNoService);
  pcsc.serviceRunning = true;
  EXPECT_EQ(bridge->Connect(2, 1), kOk);
  EXPECT_EQ(Send(kSelect), kOk);
}

TEST_F(BridgeTest, DisconnectUsesTheConfiguredDispositionOnceTheLastChannelGoes) {
  ASSERT_EQ(Start(mirva::test::Ini().Set("PCSC", "Deconnexion", "unpower")), kOk);
  ASSERT_EQ(bridge->Connect(2, 1), kOk);
  ASSERT_EQ(bridge->Connect(2, 2), kOk);
  ASSERT_EQ(bridge->Disconnect(2, 1), kOk);
  // Both channels share the link to Reader A, so closing the first must leave the card connected
  // for the second.
  EXPECT_TRUE(pcsc.dispositions.empty());
  ASSERT_EQ(bridge->Disconnect(2, 2), kOk);
  ASSERT_EQ(pcsc.dispositions.size(), 1u);
  EXPECT_EQ(pcsc.dispositions[0], Disposition::kUnpower);
  EXPECT_TRUE(pcsc.handles.empty());
}

}  // namespace
}  // namespace mirva::pcsc::test

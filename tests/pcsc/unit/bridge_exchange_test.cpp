// Exchanges through the bridge: the default reader, reply sizes, arguments.
#include <cstring>

#include "bridge_fixture.h"
#include "scard_status.h"

namespace mirva::pcsc::test {
namespace {

// Drives a Bridge over a fake PC/SC with two readers and checks return codes, reply bytes and the
// log of service calls. Start writes mirva.ini and runs Init, after which a channel must be
// connected before Exchange accepts it; the Send helper is tied to channel (2, 1), so that is the
// one the tests connect. The last test builds its bridge by hand, because it needs to look at the
// state before Init.
TEST_F(BridgeTest, WithoutSettingsTheFirstReaderServesEveryChannel) {
  ASSERT_EQ(Start(), kOk);
  ASSERT_EQ(bridge->Connect(2, 1), kOk);
  ASSERT_EQ(bridge->Connect(3, 7), kOk);
  Bytes reply;
  ASSERT_EQ(Send(0, kSelect, reply), kOk);
  // With no card function set, the fake echoes the command and adds 90 00, so the 7 bytes of
  // kSelect come back as 9.
  Bytes expected = kSelect;
  expected.insert(expected.end(), {0x90, 0x00});
  EXPECT_EQ(reply, expected);
  // Both channels share one card connection on the first reader.
  EXPECT_EQ(pcsc.Count("Connect Reader A"), 1);
  EXPECT_EQ(pcsc.Count("Connect Reader B"), 0);
  EXPECT_EQ(pcsc.Count("Transmit Reader A"), 1);
}

TEST_F(BridgeTest, AReplyLargerThanTheBufferIsRefusedAndNothingIsWrittenPastIt) {
  pcsc.card = [](const Bytes&) { return Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00}; };
  ASSERT_EQ(Start(), kOk);
  ASSERT_EQ(bridge->Connect(2, 1), kOk);
  // The array is larger than the length passed in: 4 bytes are declared, so bytes 4 to 15 must
  // keep their 0xCC fill and would betray an overrun.
  uint8_t buffer[16];
  std::memset(buffer, 0xCC, sizeof buffer);
  uint32_t length = 4;
  EXPECT_EQ(bridge->Exchange(2, 1, 0, kExchangeTransmit, kSelect.data(), 7, buffer, &length),
            kReplyTooLarge);
  EXPECT_EQ(length, 10u);  // the size needed
  for (size_t i = 4; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xCC) << i;
  // Exactly the size needed goes through.
  length = 10;
  EXPECT_EQ(bridge->Exchange(2, 1, 0, kExchangeTransmit, kSelect.data(), 7, buffer, &length), kOk);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(mirva::test::Hex(buffer, length), "01 02 03 04 05 06 07 08 90 00");
}

TEST_F(BridgeTest, BadExchangeArgumentsAreRefusedBeforeAnythingIsSent) {
  ASSERT_EQ(Start(), kOk);
  ASSERT_EQ(bridge->Connect(2, 1), kOk);
  uint8_t buffer[8] = {};
  struct Case {
    const char* what;
    uint16_t parameter;
    bool withSend;
    uint32_t sendLength;
    bool withReply;
    uint32_t capacity;
  };
  // Each row spoils one argument and keeps the others acceptable, so a refusal can only come from
  // that argument. The too-long row still points at the 7 bytes of kSelect, so the length has to
  // be refused before the data is read.
  const Case cases[] = {
      {"unknown exchange parameter", 7, true, 7, true, 8},
      {"no data to send", kExchangeTransmit, false, 7, true, 8},
      {"empty command", kExchangeTransmit, true, 0, true, 8},
      {"command longer than PC/SC takes", kExchangeTransmit, true, kMaxApduLength + 1, true, 8},
      {"no reply buffer", kExchangeTransmit, true, 7, false, 8},
      {"no room for the status word", kExchangeTransmit, true, 7, true, 1},
      {"no ATR buffer", kExchangeAtr, false, 0, false, 8},
  };
  for (const Case& c : cases) {
    // Exchange overwrites the length, so the capacity is set again for each case.
    uint32_t length = c.capacity;
    EXPECT_EQ(bridge->Exchange(2, 1, 0, c.parameter, c.withSend ? kSelect.data() : nullptr,
                               c.sendLength, c.withReply ? buffer : nullptr, &length),
              kBadRequest)
        << c.what;
    // A bad request sets the length to 0, whereas a reply that is too large sets it to the size
    // needed.
    EXPECT_EQ(length, 0u) << c.what;
  }
  EXPECT_EQ(bridge->Exchange(2, 1, 0, kExchangeTransmit, kSelect.data(), 7, buffer, nullptr),
            kBadRequest);
  // The log adds up over the whole test, so this one check covers all the refused calls above.
  EXPECT_EQ(pcsc.Count("Transmit Reader A"), 0);
}

TEST_F(BridgeTest, ExchangeParameterOneGivesTheAtr) {
  ASSERT_EQ(Start(), kOk);
  ASSERT_EQ(bridge->Connect(2, 1), kOk);
  uint8_t buffer[40] = {};
  // The fake's ATR has 5 bytes, so room for 2 is refused and 5 is reported back.
  uint32_t length = 2;
  EXPECT_EQ(bridge->Exchange(2, 1, 0, kExchangeAtr, nullptr, 0, buffer, &length), kReplyTooLarge);
  EXPECT_EQ(length, 5u);
  // The ATR starts with 3B, so a zero here shows that no partial copy was made.
  EXPECT_EQ(buffer[0], 0);
  length = sizeof buffer;
  ASSERT_EQ(bridge->Exchange(2, 1, 0, kExchangeAtr, nullptr, 0, buffer, &length), kOk);
  EXPECT_EQ(mirva::test::Hex(buffer, length), "3B 80 80 01 01");
}

TEST_F(BridgeTest, CallsOnAChannelThatIsNotConnectedAreRefused) {
  ASSERT_EQ(Start(), kOk);
  ASSERT_EQ(bridge->Connect(2, 1), kOk);
  Bytes reply(8);
  uint32_t length = 8;
  // Channel (2, 2) shares its type with the connected (2, 1), so the index must count in the
  // lookup too.
  EXPECT_EQ(bridge->Exchange(2, 2, 0, kExchangeTransmit, kSelect.data(), 7, reply.data(), &length),
            kNotConnected);
  EXPECT_EQ(bridge->SetExclusivity(1, 1, 0), kNotConnected);
  EXPECT_EQ(bridge->Disconnect(2, 2), kNotConnected);
  ASSERT_EQ(bridge->Disconnect(2, 1), kOk);
  EXPECT_EQ(bridge->Disconnect(2, 1), kNotConnected);
  EXPECT_EQ(Send(kSelect), kNotConnected);
}

TEST_F(BridgeTest, NothingWorksBeforeInitOrAfterTermin) {
  // Start would run Init at once, so the bridge is made directly here.
  bridge = std::make_unique<Bridge>(pcsc.Service());
  EXPECT_EQ(bridge->Status(), kNotConnected);
  EXPECT_EQ(bridge->Connect(2, 1), kNotConnected);
  dir.Write("mirva.ini", "");
  ASSERT_EQ(bridge->Init(dir.file("mirva.ini").c_str()), kOk);
  EXPECT_EQ(bridge->Status(), kOk);
  ASSERT_EQ(bridge->Connect(2, 1), kOk);
  bridge->Termin();
  // The fake clears this flag only in ReleaseContext, so it proves that Termin gave the context
  // back.
  EXPECT_FALSE(pcsc.contextValid);
  EXPECT_EQ(bridge->Status(), kNotConnected);
  EXPECT_EQ(Send(kSelect), kNotConnected);
}

}  // namespace
}  // namespace mirva::pcsc::test

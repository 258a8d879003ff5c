// Echange through the real exports: the argument checks and their order, the
// exclusivity a session needs, the reader address handed to the protocol
// library, its results passed back unchanged, and the LAD's exchange state
// as usDump shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange_calls.h"
#include "scenario.h"

namespace mirva::test {
namespace {

const Bytes kSelect = {0x00, 0xA4, 0x04, 0x00};

// The readers with replies scripted for both copies.
Ini ExchangeIni() {
  Ini ini = ReaderIni();
  ini.Set(kProto5, "Reply", "9000").Set(kProto7, "Reply", "6F 00");
  return ini;
}

struct Exclusive {
  uint16_t session;
  uint16_t exclusivity;
};

// Opens client's session on lad and gives it an exclusivity at level.
Exclusive OpenExclusive(const Scenario& s, const char* client, const char* lad, unsigned level) {
  const uint16_t session = s.MustOpen(client, lad);
  const Begun begun = s.Begin(Item(session, level).c_str());
  EXPECT_EQ(begun.code, MIRVA_OK) << client << " on " << lad;
  return {session, begun.exclusivity};
}

TEST(ExchangeTest, ArgumentChecksComeFirstAndReachNothing) {
  Scenario s(ExchangeIni());
  const uint16_t a = OpenExclusive(s, "A", "LECT1", MIRVA_LEVEL_LAD).session;
  const uint8_t send[4] = {0x00, 0xA4, 0x04, 0x00};
  uint8_t reply[16] = {};
  void* bad = const_cast<void*>(UnreadableAddress());
  ASSERT_NE(bad, nullptr);
  const uint16_t none = 0x77;
  struct Case {
    const char* name;
    uint16_t session;
    const void* sendData;
    bool sendLengthGiven;
    uint32_t sendLength;
    void* replyData;
    bool replyLengthGiven;
    uint16_t code;
  };
  const Case cases[] = {
      {"null sendLength", a, send, false, 4, reply, true, MIRVA_E_INVALID},
      {"null replyLength", a, send, true, 4, reply, false, MIRVA_E_INVALID},
      {"null sendData, length 0", a, nullptr, true, 0, reply, true, MIRVA_E_INVALID},
      {"null sendData", a, nullptr, true, 4, reply, true, MIRVA_E_INVALID},
      {"null replyData", a, send, true, 4, nullptr, true, MIRVA_E_INVALID},
      {"unreadable send data", a, bad, true, 4, reply, true, MIRVA_E_INVALID},
      {"unreadable reply buffer", a, send, true, 4, bad, true, MIRVA_E_INVALID},
      {"null pointer, unknown session", none, nullptr, true, 4, reply, true, MIRVA_E_INVALID},
      {"unreadable, unknown session", none, bad, true, 4, reply, true, MIRVA_E_INVALID},
      {"unknown session", none, send, true, 4, reply, true, MIRVA_E_UNKNOWN_NUMBER},
      {"session 0", 0, send, true, 4, reply, true, MIRVA_E_UNKNOWN_NUMBER},
  };
  for (const Case& c : cases) {
    uint32_t sendLength = c.sendLength;
    uint32_t replyLength = sizeof reply;
    EXPECT_EQ(s.lib().Echange(c.session, 0, c.sendData, c.sendLengthGiven ? &sendLength : nullptr,
                              c.replyData, c.replyLengthGiven ? &replyLength : nullptr),
              c.code)
        << c.name;
    EXPECT_EQ(replyLength, sizeof reply) << c.name;
  }
  EXPECT_EQ(s.Calls(kProto5, "ProExchange").size(), 0u);
  EXPECT_EQ(ExchangeState(s.lib(), a, 1), 0);
}

TEST(ExchangeTest, ZeroLengthsAreNotProbed) {
  Scenario s(ExchangeIni());
  const uint16_t a = OpenExclusive(s, "A", "LECT1", MIRVA_LEVEL_LAD).session;
  void* bad = const_cast<void*>(UnreadableAddress());
  uint8_t send[2] = {0x12, 0x34};
  uint8_t reply[8] = {};
  struct Case {
    const char* name;
    const void* sendData;
    uint32_t sendLength;
    void* replyData;
    uint32_t replySize;
    uint16_t code;  // the library's: 0x10 when its two bytes do not fit
  };
  const Case cases[] = {
      {"unreadable send data of length 0", bad, 0, reply, sizeof reply, MIRVA_OK},
      {"unreadable reply buffer of size 0", send, 2, bad, 0, 0x10},
      {"reply buffer of size 0", send, 2, reply, 0, 0x10},
  };
  for (const Case& c : cases) {
    uint32_t sendLength = c.sendLength;
    uint32_t replyLength = c.replySize;
    EXPECT_EQ(s.lib().Echange(a, 7, c.sendData, &sendLength, c.replyData, &replyLength), c.code)
        << c.name;
  }
  const CallLog calls = s.Calls(kProto5, "ProExchange");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].Field("send"), "");
  EXPECT_EQ(calls[0].Number("sendLength"), 0u);
  EXPECT_EQ(calls[0].Field("reply"), "9000");
  EXPECT_EQ(calls[1].Field("send"), "1234");
  EXPECT_EQ(calls[1].Number("replySize"), 0u);
  EXPECT_EQ(calls[2].Number("replySize"), 0u);
}

TEST(ExchangeTest, TheCallCarriesTheReaderAddressAndTheReplyComesBack) {
  Scenario s(ExchangeIni());
  struct Case {
    const char* lad;  // the name the session is opened with
    unsigned level;
    const char* copy;
    // As the library receives them: the PAD number as configured, also 0
    // (the exclusivity calls get the channel type in its place).
    uint32_t type, index, pad;
    const char* reply;
  };
  const Case cases[] = {
      {"LECT1", MIRVA_LEVEL_LAD, kProto5, 2, 1, 0, "9000"},
      {"CARTE", MIRVA_LEVEL_LAD, kProto5, 2, 1, 0, "9000"},  // an alias of LECT1
      {"LECT3", MIRVA_LEVEL_PAD, kProto5, 2, 1, 3, "9000"},
      {"PINPAD", MIRVA_LEVEL_CHANNEL, kProto7, 1, 3, 6, "6F00"},
  };
  uint16_t parameter = 0x1230;
  for (const Case& c : cases) {
    const Exclusive held = OpenExclusive(s, "A", c.lad, c.level);
    const Exchanged done = Exchange(s.lib(), held.session, kSelect, 64, ++parameter);
    EXPECT_EQ(done.code, MIRVA_OK) << c.lad;
    EXPECT_EQ(done.replyLength, 2u) << c.lad;
    EXPECT_EQ(PackedHex(done.reply), c.reply) << c.lad;
    const CallLog calls = s.Calls(c.copy, "ProExchange");
    ASSERT_FALSE(calls.empty()) << c.lad;
    const LogLine& call = calls.back();
    EXPECT_EQ(call.Number("type"), c.type) << c.lad;
    EXPECT_EQ(call.Number("index"), c.index) << c.lad;
    EXPECT_EQ(call.Number("pad"), c.pad) << call.text();
    EXPECT_EQ(call.Number("param"), parameter) << c.lad;
    EXPECT_EQ(call.Field("send"), "00A40400") << c.lad;
    EXPECT_EQ(call.Number("sendLength"), 4u) << c.lad;
    EXPECT_EQ(call.Number("replySize"), 64u) << c.lad;
    EXPECT_EQ(s.End(held.exclusivity), MIRVA_OK) << c.lad;
    EXPECT_EQ(s.Close(held.session).code, MIRVA_OK) << c.lad;
  }
  EXPECT_EQ(s.Calls(kProto5, "ProExchange").size(), 3u);
  EXPECT_EQ(s.Calls(kProto7, "ProExchange").size(), 1u);
}

// The session needs an exclusivity of its own that covers its LAD at some
// level. (A session whose own exclusivity misses its LAD cannot be built
// through the exports, since every item marks its own session's reader; the
// unit test of the cover rule builds it and sees 4.)
TEST(ExchangeTest, TheSessionsOwnExclusivityMustCoverItsLad) {
  Scenario s(ExchangeIni());
  const uint16_t a1 = s.MustOpen("A", "LECT1");
  const uint16_t a2 = s.MustOpen("A", "LECT2");  // same PAD as LECT1
  const uint16_t b1 = s.MustOpen("B", "CARTE");  // LECT1 again, another client
  const uint16_t c3 = s.MustOpen("C", "LECT3");  // other PAD, same channel
  struct Case {
    const char* name;
    std::string list;  // empty: no exclusivity
    uint16_t session;
    uint16_t code;
  };
  const Case cases[] = {
      {"no exclusivity", "", a1, MIRVA_E_EXCLUSIVITY},
      {"its client holds one for another LAD", Item(a2, 3), a1, MIRVA_E_EXCLUSIVITY},
      {"another client holds its channel", Item(c3, 1), b1, MIRVA_E_EXCLUSIVITY},
      {"its own LAD", Item(a1, 3), a1, MIRVA_OK},
      {"its PAD", Item(a1, 2), a1, MIRVA_OK},
      {"its channel", Item(a1, 1), a1, MIRVA_OK},
      {"opened under an alias, LAD level", Item(b1, 3), b1, MIRVA_OK},
      {"one of several items", Item(a2, 3) + "," + Item(c3, 3), c3, MIRVA_OK},
  };
  size_t reached = 0;
  for (const Case& c : cases) {
    uint16_t number = 0;
    if (!c.list.empty()) {
      const Begun begun = s.Begin(c.list.c_str());
      ASSERT_EQ(begun.code, MIRVA_OK) << c.name;
      number = begun.exclusivity;
    }
    EXPECT_EQ(Exchange(s.lib(), c.session, kSelect).code, c.code) << c.name;
    if (c.code == MIRVA_OK) ++reached;
    EXPECT_EQ(s.Calls(kProto5, "ProExchange").size(), reached) << c.name;
    if (number != 0) {
      EXPECT_EQ(s.End(number), MIRVA_OK) << c.name;
    }
  }
}

TEST(ExchangeTest, LibraryResultsPassBackUnchangedAndSetTheExchangeState) {
  Ini ini = ExchangeIni();
  ini.Set(kProto5, "Exchange", "0,3,0x4000,0x8009,0x1000,0,0");
  Scenario s(ini);
  const uint16_t a = OpenExclusive(s, "A", "LECT1", MIRVA_LEVEL_LAD).session;
  EXPECT_EQ(ExchangeState(s.lib(), a, 1), 0);  // before the first exchange
  struct Case {
    uint16_t code;   // the library's result, and so the call's
    uint16_t state;  // LECT1's exchange state afterwards
    uint32_t replyCapacity;
  };
  const Case cases[] = {
      {MIRVA_OK, 0, 64},
      {3, 1, 64},
      {MIRVA_E_INVALID, 1, 64},
      {MIRVA_E_NOT_READY, 1, 64},  // from the library: the exchange did happen
      {MIRVA_E_UNKNOWN_NUMBER, 1, 64},
      {MIRVA_OK, 0, 64},
      {0x10, 1, 1},  // the library's answer when its reply does not fit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Exchange(s.lib(), a, kSelect, c.replyCapacity).code, c.code) << c.code;
    EXPECT_EQ(ExchangeState(s.lib(), a, 1), c.state) << c.code;
    // The other LADs never exchanged.
    EXPECT_EQ(ExchangeState(s.lib(), a, 2), 0) << c.code;
    EXPECT_EQ(ExchangeState(s.lib(), a, 4), 0) << c.code;
  }
  const CallLog calls = s.Calls(kProto5, "ProExchange");
  ASSERT_EQ(calls.size(), std::size(cases));
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].Result(), cases[i].code) << i;
}

TEST(ExchangeTest, RefusedExchangesLeaveTheStateAlone) {
  Ini ini = ExchangeIni();
  ini.Set(kProto5, "Exchange", "3");
  Scenario s(ini);
  const uint16_t a = OpenExclusive(s, "A", "LECT1", MIRVA_LEVEL_LAD).session;
  const uint16_t b = s.MustOpen("B", "LECT2");
  ASSERT_EQ(Exchange(s.lib(), a, kSelect).code, 3);
  ASSERT_EQ(ExchangeState(s.lib(), a, 1), 1);
  uint32_t length = 4;
  uint32_t replyLength = 8;
  EXPECT_EQ(s.lib().Echange(a, 0, nullptr, &length, nullptr, &replyLength), MIRVA_E_INVALID);
  EXPECT_EQ(Exchange(s.lib(), b, kSelect).code, MIRVA_E_EXCLUSIVITY);
  EXPECT_EQ(ExchangeState(s.lib(), a, 1), 1);
  EXPECT_EQ(ExchangeState(s.lib(), a, 2), 0);
  EXPECT_EQ(s.Calls(kProto5, "ProExchange").size(), 1u);
}

}  // namespace
}  // namespace mirva::test

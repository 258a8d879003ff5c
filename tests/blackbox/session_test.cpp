// OuvrirSession and FermerSession through the real exports, with copies of
// the scriptable protocol library driving both channels and logging every
// connect and disconnect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario.h"

namespace mirva::test {
namespace {

std::string ClientName(int n) {
  return "C" + std::to_string(n);
}

TEST(SessionTest, NamesAndOutValues) {
  Scenario s;
  struct Case {
    const char* client;
    const char* lad;
    uint16_t code;
    uint8_t ladNumber;
  };
  const Case cases[] = {
      {"ABCDEFGHIJKLMNOP", "LECT1", MIRVA_OK, 1},       // 16 characters
      {"ABCDEFGHIJKLMNOPQ", "LECT2", MIRVA_E_SIZE, 0},  // 17
      {"A", "PINPAD", MIRVA_OK, 0},
      {"A", "LECT3", MIRVA_OK, 4},
      {"A", "LECTEUR8", MIRVA_OK, 2},       // 8 characters
      {"A", "LECTEUR12", MIRVA_E_SIZE, 0},  // 9
      {"A", "lect1", MIRVA_E_UNKNOWN_LAD, 0},
      {"A", "LECT", MIRVA_E_UNKNOWN_LAD, 0},
      {"", "LECT1", MIRVA_E_INVALID, 0},
      {"A", "", MIRVA_E_INVALID, 0},
  };
  for (const Case& c : cases) {
    const Opened opened = s.Open(c.client, c.lad);
    EXPECT_EQ(opened.code, c.code) << c.client << " on " << c.lad;
    if (c.code == MIRVA_OK) {
      EXPECT_NE(opened.session, kUntouched16);
      EXPECT_EQ(opened.lad, c.ladNumber) << c.lad;
    } else {
      EXPECT_EQ(opened.session, kUntouched16) << c.client << " on " << c.lad;
      EXPECT_EQ(opened.lad, kUntouched8) << c.client << " on " << c.lad;
    }
  }
  uint8_t lad = 0;
  uint16_t number = 0;
  EXPECT_EQ(s.lib().OuvrirSession("B", "LECT1", nullptr, &lad), MIRVA_E_INVALID);
  EXPECT_EQ(s.lib().OuvrirSession("B", "LECT1", &number, nullptr), MIRVA_E_INVALID);
}

TEST(SessionTest, OneSessionPerClientAcrossAllNamesOfALad) {
  Scenario s;
  ASSERT_NE(s.MustOpen("A", "CARTE"), 0);
  struct Case {
    const char* client;
    const char* lad;
    uint16_t code;
  };
  const Case cases[] = {
      {"A", "LECT1", MIRVA_E_ALREADY_OPEN},  // the NomLAD name
      {"A", "BADGE", MIRVA_E_ALREADY_OPEN},  // another alias
      {"A", "CARTE", MIRVA_E_ALREADY_OPEN},  // the same name
      {"a", "LECT1", MIRVA_OK},              // names compare case-sensitively
      {"B", "BADGE", MIRVA_OK},
      {"A", "LECT2", MIRVA_OK},  // another LAD of the same PAD
  };
  for (const Case& c : cases) {
    const Opened opened = s.Open(c.client, c.lad);
    EXPECT_EQ(opened.code, c.code) << c.client << " on " << c.lad;
    if (c.code != MIRVA_OK) {
      EXPECT_EQ(opened.session, kUntouched16);
    }
  }
}

TEST(SessionTest, ChannelWithoutLibraryRefusesEveryName) {
  Ini ini = TwoChannelIni();
  ini.Set("Protocole7", "NomLib", "missing.lib");
  Scenario s(ini);
  EXPECT_EQ(s.Open("A", "PINPAD").code, MIRVA_E_OUT_OF_SERVICE);
  EXPECT_EQ(s.Open("A", "NOSUCH").code, MIRVA_E_UNKNOWN_LAD);
  EXPECT_EQ(s.MustOpen("A", "LECT1"), 1);
  EXPECT_EQ(s.Open("B", "PINPAD").code, MIRVA_E_OUT_OF_SERVICE);
}

// Each step opens (client on LAD) or closes a session opened before; the
// table gives the number every open must yield.
struct NumberStep {
  bool open;
  int ref;            // open: client C<n>; close: the step whose session closes
  uint16_t expected;  // open: the number handed out
};

TEST(SessionTest, NumbersStartAtTheLastCounterAndWrap) {
  Scenario s;
  const std::vector<NumberStep> steps = {
      {true, 1, 1},   // step 0
      {false, 0, 0},  // close 1
      {true, 2, 1},   // step 2: the last number handed out is reused at once
      {true, 3, 2},   // step 3
      {false, 2, 0},  // close 1
      {true, 4, 3},   // step 5: 1 is free, but the search moves upward
      {false, 3, 0},  // close 2
      {true, 5, 4},   // 3 is taken: the next free counter above it
  };
  std::vector<uint16_t> numbers(steps.size(), 0);
  for (size_t i = 0; i < steps.size(); ++i) {
    const NumberStep& step = steps[i];
    if (step.open) {
      numbers[i] = s.MustOpen(ClientName(step.ref).c_str(), "LECT1");
      EXPECT_EQ(numbers[i], step.expected) << "step " << i;
    } else {
      const Closed closed = s.Close(numbers[static_cast<size_t>(step.ref)]);
      EXPECT_EQ(closed.code, MIRVA_OK) << "step " << i;
      EXPECT_EQ(closed.exclusivity, 0) << "step " << i;
    }
  }
}

TEST(SessionTest, AllNumbersInUseThenOneFreed) {
  Scenario s;
  for (int n = 1; n <= 255; ++n) {
    ASSERT_EQ(s.MustOpen(ClientName(n).c_str(), "LECT1"), n);
  }
  const Opened refused = s.Open("EXTRA", "LECT2");
  EXPECT_EQ(refused.code, MIRVA_E_EXHAUSTED);
  EXPECT_EQ(refused.session, kUntouched16);
  EXPECT_EQ(s.Close(100).code, MIRVA_OK);
  EXPECT_EQ(s.MustOpen("EXTRA", "LECT2"), 100);
  EXPECT_EQ(s.Open("EXTRA2", "LECT2").code, MIRVA_E_EXHAUSTED);
  // From 100 upward the first free counter is 255; after it the search wraps.
  ASSERT_EQ(s.Close(3).code, MIRVA_OK);
  ASSERT_EQ(s.Close(255).code, MIRVA_OK);
  EXPECT_EQ(s.MustOpen("EXTRA2", "LECT2"), 255);
  EXPECT_EQ(s.MustOpen("EXTRA3", "LECT2"), 3);
  // One connect for the whole run: the channel never went idle.
  EXPECT_EQ(s.Calls(kProto5, "ProConnect").size(), 1u);
  EXPECT_TRUE(s.Calls(kProto5, "ProDisconnect").empty());
}

TEST(SessionTest, InitMirvaPrefixesTheNumbers) {
  struct Case {
    uint16_t type;
    uint16_t index;
    const char* lad;  // a LAD of the channel the selection keeps
    uint16_t first;
  };
  const Case cases[] = {
      {0, 0, "LECT1", 0x0001},  {2, 1, "LECT1", 0x8101},  {0, 1, "LECT1", 0x0101},
      {1, 3, "PINPAD", 0x4301}, {1, 0, "PINPAD", 0x4001},
  };
  for (const Case& c : cases) {
    Scenario s;
    uint16_t propag = 0;
    ASSERT_EQ(s.lib().InitMirva(c.type, c.index, &propag), MIRVA_OK);
    const uint16_t first = s.MustOpen("A", c.lad);
    EXPECT_EQ(first, c.first) << c.type << "/" << c.index;
    const uint16_t second = s.MustOpen("B", c.lad);
    EXPECT_EQ(second, c.first + 1) << c.type << "/" << c.index;
    // The counter lives in the low byte: the plain counter is no session.
    if (c.first != 1) {
      EXPECT_EQ(s.Close(1).code, MIRVA_E_UNKNOWN_NUMBER);
    }
    EXPECT_EQ(s.Close(first).code, MIRVA_OK);
  }
}

TEST(SessionTest, ConnectOnFirstSessionOfAChannelDisconnectAfterItsLast) {
  Scenario s;
  const uint16_t a1 = s.MustOpen("A", "LECT1");
  const uint16_t b3 = s.MustOpen("B", "LECT3");  // same channel, other PAD
  const uint16_t a7 = s.MustOpen("A", "PINPAD");
  ASSERT_NE(a1 * b3 * a7, 0);

  CallLog connects5 = s.Calls(kProto5, "ProConnect");
  ASSERT_EQ(connects5.size(), 1u);
  EXPECT_EQ(connects5[0].Number("type"), 2u);
  EXPECT_EQ(connects5[0].Number("index"), 1u);
  // "CHARS5" and the zero bytes after it: always 30 bytes.
  EXPECT_EQ(connects5[0].Field("chars"), "434841525335" + std::string(48, '0'));
  CallLog connects7 = s.Calls(kProto7, "ProConnect");
  ASSERT_EQ(connects7.size(), 1u);
  EXPECT_EQ(connects7[0].Number("type"), 1u);
  EXPECT_EQ(connects7[0].Number("index"), 3u);
  EXPECT_EQ(connects7[0].Field("chars"), std::string(60, '0'));

  struct Step {
    uint16_t session;
    size_t disconnects5;
    size_t disconnects7;
  };
  const Step steps[] = {{a1, 0, 0}, {a7, 0, 1}, {b3, 1, 1}};
  for (const Step& step : steps) {
    const Closed closed = s.Close(step.session);
    EXPECT_EQ(closed.code, MIRVA_OK);
    EXPECT_EQ(closed.exclusivity, 0);
    EXPECT_EQ(s.Calls(kProto5, "ProDisconnect").size(), step.disconnects5) << step.session;
    EXPECT_EQ(s.Calls(kProto7, "ProDisconnect").size(), step.disconnects7) << step.session;
  }
  CallLog disconnects5 = s.Calls(kProto5, "ProDisconnect");
  ASSERT_EQ(disconnects5.size(), 1u);
  EXPECT_EQ(disconnects5[0].Field("type") + "/" + disconnects5[0].Field("index"), "2/1");
  // Idle again: the next session connects once more.
  ASSERT_NE(s.MustOpen("A", "LECT2"), 0);
  EXPECT_EQ(s.Calls(kProto5, "ProConnect").size(), 2u);
  EXPECT_EQ(s.Close(a1).code, MIRVA_E_UNKNOWN_NUMBER);
}

TEST(SessionTest, RefusedConnectRecordsNothingButMovesTheCounter) {
  Ini ini = TwoChannelIni();
  ini.Set(kProto7, "Connect", "5,0");
  Scenario s(ini);
  ASSERT_EQ(s.MustOpen("A", "LECT1"), 1);
  ASSERT_EQ(s.MustOpen("B", "LECT1"), 2);
  const Opened refused = s.Open("A", "PINPAD");  // allocates 3, then the library says no
  EXPECT_EQ(refused.code, MIRVA_E_CONNECT);
  EXPECT_EQ(refused.session, kUntouched16);
  EXPECT_EQ(s.Close(3).code, MIRVA_E_UNKNOWN_NUMBER);
  ASSERT_EQ(s.Close(2).code, MIRVA_OK);
  // The search starts at 3, the counter of the refused open, not at 2.
  EXPECT_EQ(s.MustOpen("C", "LECT1"), 3);
  // Nothing was recorded for PINPAD: the same client opens it now, and the
  // channel is connected again because its count stayed 0.
  EXPECT_EQ(s.MustOpen("A", "PINPAD"), 4);
  EXPECT_EQ(s.Calls(kProto7, "ProConnect").size(), 2u);
  EXPECT_TRUE(s.Calls(kProto7, "ProDisconnect").empty());
}

TEST(SessionTest, RefusedDisconnectStillClosesTheSession) {
  Ini ini = TwoChannelIni();
  ini.Set(kProto5, "Disconnect", "0x33");
  Scenario s(ini);
  const uint16_t a = s.MustOpen("A", "LECT1");
  const Closed closed = s.Close(a);
  EXPECT_EQ(closed.code, 0x33);
  EXPECT_EQ(closed.exclusivity, 0);
  EXPECT_EQ(s.Close(a).code, MIRVA_E_UNKNOWN_NUMBER);
  // The count went to 0 anyway: the next open connects again.
  ASSERT_EQ(s.MustOpen("A", "LECT1"), a);
  EXPECT_EQ(s.Calls(kProto5, "ProConnect").size(), 2u);
}

TEST(SessionTest, CloseArgumentsAndUnknownNumbers) {
  Scenario s;
  const uint16_t a = s.MustOpen("A", "LECT1");
  EXPECT_EQ(s.lib().FermerSession(a, nullptr), MIRVA_E_INVALID);
  for (uint16_t number : {uint16_t{0}, uint16_t(a + 1), uint16_t(a | 0x100), uint16_t{0xFFFF}}) {
    const Closed closed = s.Close(number);
    EXPECT_EQ(closed.code, MIRVA_E_UNKNOWN_NUMBER) << number;
    EXPECT_EQ(closed.exclusivity, kUntouched16) << number;
  }
  EXPECT_EQ(s.Close(a).code, MIRVA_OK);
}

// Client nodes in the session tree as usDump hands them out.
std::vector<std::string> DumpedClients(const Scenario& s, uint16_t session) {
  std::vector<std::string> names;
  for (const DumpedRecord& record : DumpTree(s.lib(), MIRVA_TREE_SESSION, session)) {
    if (record.tag != '$') continue;
    const auto* client = reinterpret_cast<const MirvaClientRecord*>(record.bytes.data());
    names.emplace_back(client->clientName, strnlen(client->clientName, 17));
  }
  return names;
}

TEST(SessionTest, ClosingTheLastSessionOfAClientRemovesIt) {
  Scenario s;
  const uint16_t a1 = s.MustOpen("A", "LECT1");
  const uint16_t a2 = s.MustOpen("A", "LECT2");
  const uint16_t b = s.MustOpen("B", "LECT1");
  EXPECT_EQ(DumpedClients(s, b), (std::vector<std::string>{"B", "A"}));
  ASSERT_EQ(s.Close(a1).code, MIRVA_OK);
  EXPECT_EQ(DumpedClients(s, b), (std::vector<std::string>{"B", "A"}));
  ASSERT_EQ(s.Close(a2).code, MIRVA_OK);
  EXPECT_EQ(DumpedClients(s, b), (std::vector<std::string>{"B"}));
  // A comes back with a fresh record: it can open LECT1 again.
  EXPECT_NE(s.MustOpen("A", "LECT1"), 0);
}

TEST(SessionTest, UnloadDisconnectsOpenChannelsWithoutReleasing) {
  Scenario s;
  const uint16_t a1 = s.MustOpen("A", "LECT1");
  const uint16_t a7 = s.MustOpen("A", "PINPAD");
  ASSERT_EQ(s.Begin((Item(a1, 1) + "," + Item(a7, 3)).c_str()).code, MIRVA_OK);
  ASSERT_TRUE(s.Unload());
  for (const char* proto : {kProto5, kProto7}) {
    const CallLog log = s.Log(proto);
    EXPECT_EQ(CountCalls(log, "ProDisconnect"), 1u) << proto;
    EXPECT_EQ(CountCalls(log, "ProReleaseExclusivity"), 0u) << proto;
    EXPECT_EQ(CountCalls(log, "ProTermin"), 1u) << proto;
  }
}

}  // namespace
}  // namespace mirva::test

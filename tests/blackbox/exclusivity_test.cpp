// DebutExclusivite and FinExclusivite through the real exports: the list
// syntax, conflicts between clients, the numbers, and what the protocol
// libraries are told (their call logs), including their refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario.h"

namespace mirva::test {
namespace {

std::string ClientName(int n) {
  return "C" + std::to_string(n);
}

// "type/index/pad" of each ProSetExclusivity or ProReleaseExclusivity call.
std::vector<std::string> Readers(const CallLog& calls) {
  std::vector<std::string> readers;
  for (const LogLine& line : calls) {
    readers.push_back(line.Field("type") + "/" + line.Field("index") + "/" + line.Field("pad"));
  }
  return readers;
}

using Strings = std::vector<std::string>;

std::string Repeat(char c, size_t count) {
  return std::string(count, c);
}

// Items 1:3,2:3,...,count:3.
std::string ManyItems(int count) {
  std::string list;
  for (int n = 1; n <= count; ++n) list += (n > 1 ? "," : "") + Item(uint16_t(n), 3);
  return list;
}

TEST(ExclusivityTest, ListSyntax) {
  Scenario s;
  for (int n = 1; n <= 13; ++n) ASSERT_EQ(s.MustOpen(ClientName(n).c_str(), "LECT1"), n);
  struct Case {
    std::string list;
    uint16_t code;
    size_t readers;  // SetExclusivity calls on success: one per reader node (all sessions
                     // are on LECT1)
  };
  const Case cases[] = {
      {"0:3", MIRVA_E_UNKNOWN_NUMBER, 0},
      {"00:3", MIRVA_E_UNKNOWN_NUMBER, 0},
      {"0x:3", MIRVA_E_UNKNOWN_NUMBER, 0},
      {"x:3", MIRVA_E_INVALID, 0},
      {"12:4", MIRVA_E_INVALID, 0},
      {"12:0", MIRVA_E_INVALID, 0},
      {"12:-1", MIRVA_E_INVALID, 0},
      {"12", MIRVA_E_INVALID, 0},
      {"12:", MIRVA_E_INVALID, 0},
      {"12:3,12:1", MIRVA_E_INVALID, 0},
      {"12:3,x:1", MIRVA_E_INVALID, 0},
      {"12:3,0:3", MIRVA_E_UNKNOWN_NUMBER, 0},
      {"", MIRVA_E_INVALID, 0},
      {",", MIRVA_E_INVALID, 0},
      {",,,", MIRVA_E_INVALID, 0},
      {"99:3", MIRVA_E_UNKNOWN_NUMBER, 0},
      {"12:3,99:3", MIRVA_E_UNKNOWN_NUMBER, 0},
      {"-12:3", MIRVA_E_UNKNOWN_NUMBER, 0},  // narrowed to 65524
      {"12:3,,13:1,", MIRVA_OK, 2},
      {",12:3", MIRVA_OK, 1},
      {" 12: 3", MIRVA_OK, 1},
      {"+12:+3", MIRVA_OK, 1},
      {"12:3x,13:1:2", MIRVA_OK, 2},
      {"65548:3", MIRVA_OK, 1},                        // 12 after narrowing to 16 bits
      {Repeat('0', 97) + "12:3", MIRVA_OK, 1},         // a session text of 99 characters
      {Repeat('0', 98) + "12:3", MIRVA_E_INVALID, 0},  // 100 characters
      {Repeat('0', 200) + "12:3", MIRVA_E_INVALID, 0},
      {ManyItems(255), MIRVA_E_UNKNOWN_NUMBER, 0},  // parses; 14 has no session
      {ManyItems(256), MIRVA_E_INVALID, 0},
  };
  for (const Case& c : cases) {
    const std::string label = c.list.substr(0, 24);
    const std::string before = c.list;
    const size_t setsBefore = s.Calls(kProto5, "ProSetExclusivity").size();
    const Begun begun = s.Begin(c.list.c_str());
    EXPECT_EQ(begun.code, c.code) << label;
    EXPECT_EQ(c.list, before) << label;
    EXPECT_EQ(s.Calls(kProto5, "ProSetExclusivity").size() - setsBefore, c.readers) << label;
    if (c.code != MIRVA_OK) {
      EXPECT_EQ(begun.exclusivity, kUntouched16) << label;
      EXPECT_EQ(begun.holderClient, kUntouchedText) << label;
      EXPECT_EQ(begun.holderLad, kUntouchedText) << label;
      continue;
    }
    EXPECT_EQ(begun.exclusivity, 1) << label;
    EXPECT_EQ(begun.holderClient, "") << label;
    EXPECT_EQ(begun.holderLad, "") << label;
    EXPECT_EQ(s.End(begun.exclusivity), MIRVA_OK) << label;
  }
  // A read-only text (a string literal) is fine as a list.
  const Begun literal = s.Begin("12:3,13:3");
  EXPECT_EQ(literal.code, MIRVA_OK);
  EXPECT_EQ(s.End(literal.exclusivity), MIRVA_OK);
}

TEST(ExclusivityTest, NullArguments) {
  Scenario s;
  const uint16_t a = s.MustOpen("A", "LECT1");
  uint16_t number = kUntouched16;
  EXPECT_EQ(s.lib().DebutExclusivite(nullptr, nullptr, nullptr, &number), MIRVA_E_INVALID);
  EXPECT_EQ(s.lib().DebutExclusivite("1:3", nullptr, nullptr, nullptr), MIRVA_E_INVALID);
  EXPECT_EQ(number, kUntouched16);
  // The holder buffers are optional.
  EXPECT_EQ(s.lib().DebutExclusivite(Item(a, 3).c_str(), nullptr, nullptr, &number), MIRVA_OK);
  EXPECT_EQ(number, 1);
}

// Client A holds an exclusivity on its session; client B then asks for one.
struct ConflictCase {
  const char* ladA;  // the name A opened its session under
  unsigned levelA;
  const char* ladB;
  unsigned levelB;
  uint16_t code;
};

TEST(ExclusivityTest, ConflictsBetweenTwoClients) {
  const ConflictCase cases[] = {
      {"CARTE", 3, "LECT1", 3, MIRVA_E_CONFLICT},  // the same LAD by another name
      {"LECT1", 3, "LECT2", 3, MIRVA_OK},          // another LAD of the PAD
      {"LECT1", 3, "LECT2", 2, MIRVA_E_CONFLICT},  // the PAD holds a reserved LAD
      {"LECT1", 3, "LECT3", 2, MIRVA_OK},          // another PAD
      {"LECT1", 3, "LECT3", 1, MIRVA_E_CONFLICT},  // the channel holds a reserved LAD
      {"LECT1", 2, "LECT2", 3, MIRVA_E_CONFLICT},  // the PAD above is reserved
      {"LECT1", 2, "LECT3", 3, MIRVA_OK},
      {"LECT1", 2, "LECT3", 1, MIRVA_E_CONFLICT},  // the channel holds a reserved PAD
      {"BADGE", 1, "LECT3", 3, MIRVA_E_CONFLICT},  // the channel above is reserved
      {"LECT1", 1, "PINPAD", 1, MIRVA_OK},         // another channel
      {"PINPAD", 3, "LECT1", 1, MIRVA_OK},
      {"LECT2", 3, "LECT1", 1, MIRVA_E_CONFLICT},
  };
  for (const ConflictCase& c : cases) {
    const std::string label = std::string(c.ladA) + ":" + std::to_string(c.levelA) + " then " +
                              c.ladB + ":" + std::to_string(c.levelB);
    Scenario s;
    const uint16_t a = s.MustOpen("A", c.ladA);
    const uint16_t b = s.MustOpen("B", c.ladB);
    const Begun held = s.Begin(Item(a, c.levelA).c_str());
    ASSERT_EQ(held.code, MIRVA_OK) << label;
    const Begun asked = s.Begin(Item(b, c.levelB).c_str());
    EXPECT_EQ(asked.code, c.code) << label;
    if (c.code == MIRVA_OK) {
      EXPECT_EQ(asked.exclusivity, held.exclusivity + 1) << label;
      EXPECT_EQ(asked.holderClient, "") << label;
      EXPECT_EQ(asked.holderLad, "") << label;
    } else {
      EXPECT_EQ(asked.exclusivity, kUntouched16) << label;
      EXPECT_EQ(asked.holderClient, "A") << label;
      EXPECT_EQ(asked.holderLad, c.ladA) << label;
      // Nothing was marked for B: it can close its session.
      EXPECT_EQ(s.Close(b).code, MIRVA_OK) << label;
    }
  }
}

TEST(ExclusivityTest, AClientInAnExclusivityCannotEnterAnother) {
  Scenario s;
  const uint16_t a1 = s.MustOpen("A", "BADGE");
  const uint16_t a2 = s.MustOpen("A", "PINPAD");
  const uint16_t b = s.MustOpen("B", "LECT2");
  const Begun first = s.Begin(Item(a1, 3).c_str());
  ASSERT_EQ(first.code, MIRVA_OK);
  for (const std::string& list : {Item(a2, 3), Item(b, 3) + "," + Item(a2, 1)}) {
    const Begun second = s.Begin(list.c_str());
    EXPECT_EQ(second.code, MIRVA_E_EXCLUSIVITY) << list;
    EXPECT_EQ(second.exclusivity, kUntouched16) << list;
    EXPECT_EQ(second.holderClient, "A") << list;
    EXPECT_EQ(second.holderLad, "BADGE") << list;
  }
  // B's item was checked but never marked.
  EXPECT_EQ(s.Calls(kProto5, "ProSetExclusivity").size(), 1u);
  EXPECT_TRUE(s.Calls(kProto7, "ProSetExclusivity").empty());
  const Begun other = s.Begin(Item(b, 3).c_str());
  EXPECT_EQ(other.code, MIRVA_OK);
  EXPECT_EQ(other.exclusivity, 2);
}

TEST(ExclusivityTest, TheHolderReportedIsTheFirstHolderInTheSessionTree) {
  Scenario s;
  const uint16_t a1 = s.MustOpen("A", "LECT1");
  const uint16_t a7 = s.MustOpen("A", "PINPAD");
  const uint16_t b2 = s.MustOpen("B", "LECT2");  // B is newer than A: first in the tree
  const uint16_t b3 = s.MustOpen("B", "LECT3");  // first among B's sessions, holds nothing
  ASSERT_NE(b3, 0);
  ASSERT_EQ(s.Begin((Item(a1, 3) + "," + Item(b2, 3)).c_str()).code, MIRVA_OK);
  const Begun again = s.Begin(Item(a7, 3).c_str());
  EXPECT_EQ(again.code, MIRVA_E_EXCLUSIVITY);
  EXPECT_EQ(again.holderClient, "B");
  EXPECT_EQ(again.holderLad, "LECT2");
  const uint16_t c = s.MustOpen("C", "BADGE");
  const Begun conflict = s.Begin(Item(c, 2).c_str());
  EXPECT_EQ(conflict.code, MIRVA_E_CONFLICT);
  EXPECT_EQ(conflict.holderClient, "B");
  EXPECT_EQ(conflict.holderLad, "LECT2");
  // One end clears both clients.
  EXPECT_EQ(s.End(1), MIRVA_OK);
  for (uint16_t session : {a1, a7, b2, b3}) EXPECT_EQ(s.Close(session).code, MIRVA_OK);
}

TEST(ExclusivityTest, HolderNamesOfTheLongestLengths) {
  Scenario s;
  const uint16_t a = s.MustOpen("ABCDEFGHIJKLMNOP", "LECTEUR8");
  const uint16_t b = s.MustOpen("B", "LECT2");
  ASSERT_EQ(s.Begin(Item(a, 3).c_str()).code, MIRVA_OK);
  const Begun conflict = s.Begin(Item(b, 3).c_str());
  EXPECT_EQ(conflict.code, MIRVA_E_CONFLICT);
  EXPECT_EQ(conflict.holderClient, "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(conflict.holderLad, "LECTEUR8");
}

TEST(ExclusivityTest, NumbersReuseTheLastCounter) {
  struct Case {
    uint16_t type;
    uint16_t index;
    uint16_t first;  // the first number; the prefix itself when there is one
    uint16_t second;
  };
  // Without a prefix the candidate 0 counts as in use (clients hold 0).
  const Case cases[] = {{0, 0, 1, 2}, {2, 1, 0x8100, 0x8101}, {0, 1, 0x0100, 0x0101}};
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.type) + "/" + std::to_string(c.index);
    Scenario s;
    uint16_t propag = 0;
    ASSERT_EQ(s.lib().InitMirva(c.type, c.index, &propag), MIRVA_OK);
    const uint16_t a = s.MustOpen("A", "LECT1");
    const uint16_t b = s.MustOpen("B", "LECT2");
    const uint16_t d = s.MustOpen("D", "LECT3");
    const Begun one = s.Begin(Item(a, 3).c_str());
    const Begun two = s.Begin(Item(b, 3).c_str());
    EXPECT_EQ(one.exclusivity, c.first) << label;
    EXPECT_EQ(two.exclusivity, c.second) << label;
    ASSERT_EQ(s.End(two.exclusivity), MIRVA_OK) << label;
    EXPECT_EQ(s.Begin(Item(b, 3).c_str()).exclusivity, c.second) << label;
    EXPECT_EQ(s.Begin(Item(d, 3).c_str()).exclusivity, c.second + 1) << label;
    // A holder cannot close; the number it holds comes back.
    const Closed refused = s.Close(a);
    EXPECT_EQ(refused.code, MIRVA_E_CONFLICT) << label;
    EXPECT_EQ(refused.exclusivity, c.first) << label;
  }
}

TEST(ExclusivityTest, HoldersCloseOnlyAfterTheEnd) {
  Scenario s;
  const uint16_t a1 = s.MustOpen("A", "LECT1");
  const uint16_t a2 = s.MustOpen("A", "LECT3");
  const Begun begun = s.Begin((Item(a1, 3) + "," + Item(a2, 2)).c_str());
  ASSERT_EQ(begun.code, MIRVA_OK);
  for (uint16_t session : {a1, a2}) {
    const Closed refused = s.Close(session);
    EXPECT_EQ(refused.code, MIRVA_E_CONFLICT);
    EXPECT_EQ(refused.exclusivity, begun.exclusivity);
  }
  EXPECT_TRUE(s.Calls(kProto5, "ProDisconnect").empty());
  EXPECT_EQ(s.End(begun.exclusivity), MIRVA_OK);
  for (uint16_t session : {a1, a2}) {
    const Closed closed = s.Close(session);
    EXPECT_EQ(closed.code, MIRVA_OK);
    EXPECT_EQ(closed.exclusivity, 0);
  }
  EXPECT_EQ(s.Calls(kProto5, "ProDisconnect").size(), 1u);
}

TEST(ExclusivityTest, EndOfZeroUnknownAndTwice) {
  Scenario s;
  const uint16_t a = s.MustOpen("A", "LECT1");
  const Begun begun = s.Begin(Item(a, 3).c_str());
  ASSERT_EQ(begun.code, MIRVA_OK);
  struct Step {
    uint16_t number;
    uint16_t code;
    size_t releases;  // ProReleaseExclusivity calls so far
  };
  const Step steps[] = {{0, MIRVA_E_UNKNOWN_NUMBER, 0},
                        {77, MIRVA_E_UNKNOWN_NUMBER, 0},
                        {uint16_t(begun.exclusivity | 0x100), MIRVA_E_UNKNOWN_NUMBER, 0},
                        {begun.exclusivity, MIRVA_OK, 1},
                        {begun.exclusivity, MIRVA_E_UNKNOWN_NUMBER, 1}};
  for (const Step& step : steps) {
    EXPECT_EQ(s.End(step.number), step.code) << step.number;
    EXPECT_EQ(s.Calls(kProto5, "ProReleaseExclusivity").size(), step.releases) << step.number;
  }
}

TEST(ExclusivityTest, LibraryCallsNameChannelIndexAndPad) {
  Scenario s;
  const uint16_t a1 = s.MustOpen("A", "LECT1");   // PAD 0: the channel type stands in
  const uint16_t a7 = s.MustOpen("A", "PINPAD");  // PAD 5
  const uint16_t a3 = s.MustOpen("A", "LECT3");   // PAD 3
  const uint16_t b1 = s.MustOpen("B", "LECT1");
  const std::string list = Item(a1, 1) + "," + Item(a7, 1) + "," + Item(a3, 2) + "," + Item(b1, 3);
  const Begun begun = s.Begin(list.c_str());
  ASSERT_EQ(begun.code, MIRVA_OK);
  // The PAD value does not depend on the level.
  EXPECT_EQ(Readers(s.Calls(kProto5, "ProSetExclusivity")), (Strings{"2/1/2", "2/1/3", "2/1/2"}));
  EXPECT_EQ(Readers(s.Calls(kProto7, "ProSetExclusivity")), (Strings{"1/3/5"}));
  ASSERT_EQ(s.End(begun.exclusivity), MIRVA_OK);
  // Released in tree order (the type-2 channel, PAD 3, LECT1), each with the
  // values it was set with: a channel keeps the PAD value of its item.
  EXPECT_EQ(Readers(s.Calls(kProto7, "ProReleaseExclusivity")), (Strings{"1/3/5"}));
  EXPECT_EQ(Readers(s.Calls(kProto5, "ProReleaseExclusivity")),
            (Strings{"2/1/2", "2/1/3", "2/1/2"}));
  // Every reader is free again.
  const uint16_t c3 = s.MustOpen("C", "LECT3");
  EXPECT_EQ(s.Begin(Item(c3, 1).c_str()).code, MIRVA_OK);
}

// Items that reach one reader node with the same values tell its library
// once; items that reach it with other values (a channel through PADs with
// different numbers) each get a set. Every set is released once with its
// own values, so a reader library that counts its transactions stays
// balanced.
TEST(ExclusivityTest, EachReaderIsSetOnceAndReleasedWithItsValues) {
  struct Case {
    const char* ladA;
    unsigned levelA;
    const char* ladB;
    unsigned levelB;
    Strings proto5;  // "type/index/pad" of the sets, and of the releases
    Strings proto7;
  };
  const Case cases[] = {
      {"LECT1", 1, "LECT3", 1, {"2/1/2", "2/1/3"}, {}},  // one channel through PADs 0 and 3
      {"LECT1", 1, "LECT2", 1, {"2/1/2"}, {}},
      {"LECT1", 3, "CARTE", 3, {"2/1/2"}, {}},           // two sessions on one LAD
      {"LECT1", 2, "LECT2", 2, {"2/1/2"}, {}},           // one PAD
      {"LECT2", 3, "LECT2", 2, {"2/1/2", "2/1/2"}, {}},  // a LAD and its PAD: two readers
      // Channels met in the walk after another channel's PAD, or first.
      {"LECT3", 1, "PINPAD", 1, {"2/1/3"}, {"1/3/5"}},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.ladA) + ":" + std::to_string(c.levelA) + "," + c.ladB +
                              ":" + std::to_string(c.levelB);
    Scenario s;
    const uint16_t a = s.MustOpen("A", c.ladA);
    const uint16_t b = s.MustOpen("B", c.ladB);
    const Begun begun = s.Begin((Item(a, c.levelA) + "," + Item(b, c.levelB)).c_str());
    ASSERT_EQ(begun.code, MIRVA_OK) << label;
    EXPECT_EQ(Readers(s.Calls(kProto5, "ProSetExclusivity")), c.proto5) << label;
    EXPECT_EQ(Readers(s.Calls(kProto7, "ProSetExclusivity")), c.proto7) << label;
    ASSERT_EQ(s.End(begun.exclusivity), MIRVA_OK) << label;
    EXPECT_EQ(Readers(s.Calls(kProto5, "ProReleaseExclusivity")), c.proto5) << label;
    EXPECT_EQ(Readers(s.Calls(kProto7, "ProReleaseExclusivity")), c.proto7) << label;
    // No mark is left behind: A's whole channel can be taken again.
    const Begun again = s.Begin(Item(a, 1).c_str());
    EXPECT_EQ(again.code, MIRVA_OK) << label;
    EXPECT_EQ(s.End(again.exclusivity), MIRVA_OK) << label;
  }
}

// A channel set with several values is released with each, oldest first,
// where the walk meets it (before its PADs and LADs); mixed levels keep
// their own sets.
TEST(ExclusivityTest, AChannelSetWithSeveralValuesIsReleasedWithEach) {
  Scenario s;
  const uint16_t a1 = s.MustOpen("A", "LECT1");  // PAD 0: the channel type stands in
  const uint16_t b3 = s.MustOpen("B", "LECT3");  // PAD 3
  const uint16_t c2 = s.MustOpen("C", "LECT2");  // PAD 0 again: the same values as A's
  const uint16_t d3 = s.MustOpen("D", "LECT3");
  const std::string list = Item(d3, 3) + "," + Item(b3, 1) + "," + Item(a1, 1) + "," + Item(c2, 1);
  const Begun begun = s.Begin(list.c_str());
  ASSERT_EQ(begun.code, MIRVA_OK);
  EXPECT_EQ(Readers(s.Calls(kProto5, "ProSetExclusivity")), (Strings{"2/1/3", "2/1/3", "2/1/2"}));
  ASSERT_EQ(s.End(begun.exclusivity), MIRVA_OK);
  EXPECT_EQ(Readers(s.Calls(kProto5, "ProReleaseExclusivity")),
            (Strings{"2/1/3", "2/1/2", "2/1/3"}));
  EXPECT_EQ(s.Begin(Item(a1, 1).c_str()).code, MIRVA_OK);
}

// A refused release of one of a channel's values returns at once; the
// channel keeps its mark with the value not released yet.
TEST(ExclusivityTest, ARefusedReleaseKeepsTheChannelsOtherValue) {
  Ini ini = TwoChannelIni();
  ini.Set(kProto5, "ReleaseExclusivity", "6,0");
  Scenario s(ini);
  const uint16_t a1 = s.MustOpen("A", "LECT1");
  const uint16_t b3 = s.MustOpen("B", "LECT3");
  const Begun begun = s.Begin((Item(a1, 1) + "," + Item(b3, 1)).c_str());
  ASSERT_EQ(begun.code, MIRVA_OK);
  EXPECT_EQ(s.End(begun.exclusivity), 6);
  EXPECT_EQ(Readers(s.Calls(kProto5, "ProReleaseExclusivity")), (Strings{"2/1/2"}));
  const uint16_t c2 = s.MustOpen("C", "LECT2");
  const Begun blocked = s.Begin(Item(c2, 3).c_str());
  EXPECT_EQ(blocked.code, MIRVA_E_CONFLICT);
  EXPECT_EQ(blocked.holderClient, "");
  EXPECT_EQ(Readers(s.Calls(kProto5, "ProReleaseExclusivity")), (Strings{"2/1/2"}));
}

TEST(ExclusivityTest, RefusedSetUndoesEveryMark) {
  Ini ini = TwoChannelIni();
  ini.Set(kProto5, "SetExclusivity", "0,9,0");
  Scenario s(ini);
  const uint16_t a1 = s.MustOpen("A", "LECT1");
  const uint16_t a3 = s.MustOpen("A", "LECT3");
  const uint16_t b2 = s.MustOpen("B", "LECT2");
  const std::string list = Item(a1, 3) + "," + Item(a3, 2);
  const Begun refused = s.Begin(list.c_str());
  EXPECT_EQ(refused.code, 9);
  EXPECT_EQ(refused.exclusivity, kUntouched16);
  EXPECT_EQ(refused.holderClient, kUntouchedText);
  EXPECT_EQ(refused.holderLad, kUntouchedText);
  EXPECT_EQ(Readers(s.Calls(kProto5, "ProSetExclusivity")), (Strings{"2/1/2", "2/1/3"}));
  // Only the reader the library accepted is released; the refused one was
  // never taken.
  EXPECT_EQ(Readers(s.Calls(kProto5, "ProReleaseExclusivity")), (Strings{"2/1/2"}));
  // No mark is left: the sessions close and the whole channel is free.
  EXPECT_EQ(s.Close(a1).code, MIRVA_OK);
  const Begun channel = s.Begin(Item(b2, 1).c_str());
  EXPECT_EQ(channel.code, MIRVA_OK);
  EXPECT_EQ(channel.exclusivity, 1);  // the number of the failed attempt, free again
  EXPECT_EQ(s.End(channel.exclusivity), MIRVA_OK);
  EXPECT_EQ(s.Begin(Item(a3, 2).c_str()).code, MIRVA_OK);
}

TEST(ExclusivityTest, RefusedSetWithConflictNamesTheItemsLad) {
  Ini ini = TwoChannelIni();
  ini.Set(kProto5, "SetExclusivity", "4");
  Scenario s(ini);
  const uint16_t a7 = s.MustOpen("A", "PINPAD");
  const uint16_t a1 = s.MustOpen("A", "CARTE");
  const Begun refused = s.Begin((Item(a7, 3) + "," + Item(a1, 3)).c_str());
  EXPECT_EQ(refused.code, MIRVA_E_CONFLICT);
  EXPECT_EQ(refused.holderLad, "CARTE");
  EXPECT_EQ(refused.holderClient, kUntouchedText);
  EXPECT_EQ(refused.exclusivity, kUntouched16);
  EXPECT_EQ(Readers(s.Calls(kProto7, "ProReleaseExclusivity")), (Strings{"1/3/5"}));
  EXPECT_TRUE(s.Calls(kProto5, "ProReleaseExclusivity").empty());
  EXPECT_EQ(s.Close(a7).code, MIRVA_OK);
}

TEST(ExclusivityTest, RefusedReleaseLeavesTheLaterReadersMarked) {
  Ini ini = TwoChannelIni();
  ini.Set(kProto5, "ReleaseExclusivity", "6,0");
  Scenario s(ini);
  const uint16_t a1 = s.MustOpen("A", "LECT1");
  const uint16_t a3 = s.MustOpen("A", "LECT3");
  const Begun begun = s.Begin((Item(a1, 3) + "," + Item(a3, 3)).c_str());
  ASSERT_EQ(begun.code, MIRVA_OK);
  EXPECT_EQ(s.End(begun.exclusivity), 6);
  // LECT3 comes first in the tree: released (and refused), LECT1 never reached.
  EXPECT_EQ(Readers(s.Calls(kProto5, "ProReleaseExclusivity")), (Strings{"2/1/3"}));
  // The clients and sessions were cleared before the readers.
  EXPECT_EQ(s.Close(a3).code, MIRVA_OK);
  EXPECT_EQ(s.End(begun.exclusivity), MIRVA_E_UNKNOWN_NUMBER);
  // LECT1 still carries the number, which nobody holds: empty holder names.
  const uint16_t c1 = s.MustOpen("C", "LECT1");
  for (const std::string& list : {Item(a1, 2), Item(c1, 3)}) {
    const Begun blocked = s.Begin(list.c_str());
    EXPECT_EQ(blocked.code, MIRVA_E_CONFLICT) << list;
    EXPECT_EQ(blocked.holderClient, "") << list;
    EXPECT_EQ(blocked.holderLad, "") << list;
  }
  // The number is free for the allocator, so the next exclusivity takes it
  // over together with the mark left on LECT1; its end clears both.
  const uint16_t b3 = s.MustOpen("B", "LECT3");
  const Begun again = s.Begin(Item(b3, 3).c_str());
  ASSERT_EQ(again.code, MIRVA_OK);
  EXPECT_EQ(again.exclusivity, begun.exclusivity);
  EXPECT_EQ(s.Begin(Item(c1, 3).c_str()).holderClient, "B");
  EXPECT_EQ(s.End(again.exclusivity), MIRVA_OK);
  EXPECT_EQ(Readers(s.Calls(kProto5, "ProReleaseExclusivity")),
            (Strings{"2/1/3", "2/1/3", "2/1/2"}));
  EXPECT_EQ(s.Begin(Item(c1, 3).c_str()).code, MIRVA_OK);
}

}  // namespace
}  // namespace mirva::test

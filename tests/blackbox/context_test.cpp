// EcritContexte and LitContexte through the real exports: the size protocol,
// replacement, the argument checks, session contexts going with their
// session, LAD contexts behind the session's exclusivity and outliving their
// writer, and the marker byte a type-3 channel's last close clears.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exchange_calls.h"
#include "scenario.h"

namespace mirva::test {
namespace {

// The two kinds of block one call can address. They are stored apart, and in these tests only the
// LAD kind is subject to the exclusivity check.
constexpr uint16_t kSession = MIRVA_CONTEXT_SESSION;
constexpr uint16_t kLad = MIRVA_CONTEXT_LAD;

// Five distinct bytes, so a short, shifted or reordered copy shows up in a comparison.
const Bytes kFive = {0x11, 0x22, 0x33, 0x44, 0x55};

// What a read buffer looks like where the library wrote nothing. Filled(0) is empty and matches a
// read with capacity 0.
Bytes Filled(size_t count) {
  return Bytes(count, kFill);
}

// Works on a copy of head, so the shared kFive stays as it is. Concat(kFive, Filled(95)) gives the
// 100 bytes expected from a read with capacity 100.
Bytes Concat(const Bytes& head, const Bytes& tail) {
  Bytes joined = head;
  joined.insert(joined.end(), tail.begin(), tail.end());
  return joined;
}

TEST(ContextTest, SizeProtocolOfASessionContext) {
  Scenario s(ReaderIni());
  const uint16_t a = s.MustOpen("A", "LECT1");
  // No Begin comes first: a session context can be written without any exclusivity.
  ASSERT_EQ(WriteContext(s.lib(), kSession, a, kFive), MIRVA_OK);
  struct Case {
    uint16_t capacity;
    uint16_t code;
    Bytes buffer;  // the whole buffer afterwards
  };
  // The capacities sit on both sides of the stored size of 5. Capacity 0 serves as a pure size
  // query.
  const Case cases[] = {
      {0, MIRVA_E_SIZE, {}},
      {4, MIRVA_E_SIZE, Filled(4)},  // too small: nothing copied
      {5, MIRVA_OK, kFive},
      {100, MIRVA_OK, Concat(kFive, Filled(95))},  // the rest untouched
  };
  for (const Case& c : cases) {
    const ContextRead read = ReadContext(s.lib(), kSession, a, c.capacity);
    EXPECT_EQ(read.code, c.code) << c.capacity;
    // The stored size comes back in every row, refused ones included, so a caller can ask with 0,
    // allocate 5 bytes and ask again.
    EXPECT_EQ(read.size, 5) << c.capacity;
    EXPECT_EQ(read.buffer, c.buffer) << c.capacity;
  }
}

TEST(ContextTest, AWriteReplacesTheBlockOfItsKindOnly) {
  Scenario s(ReaderIni());
  const uint16_t a = s.MustOpen("A", "LECT1");
  // The LAD write below needs this exclusivity; the two session writes do not.
  ASSERT_EQ(s.Begin(Item(a, 3).c_str()).code, MIRVA_OK);
  ASSERT_EQ(WriteContext(s.lib(), kSession, a, kFive), MIRVA_OK);
  ASSERT_EQ(WriteContext(s.lib(), kLad, a, {0xA1, 0xA2}), MIRVA_OK);
  // Shorter than the first block on purpose: 3 bytes over 5 would expose a tail left from the old
  // one.
  ASSERT_EQ(WriteContext(s.lib(), kSession, a, {0x01, 0x02, 0x03}), MIRVA_OK);
  const ContextRead session = ReadContext(s.lib(), kSession, a, 100);
  EXPECT_EQ(session.code, MIRVA_OK);
  EXPECT_EQ(session.size, 3);
  // The buffer has the full capacity of 100, so taking four bytes is in range although the block
  // has three. The fourth must still be fill; 0x44 there would come from the replaced block.
  EXPECT_EQ(Bytes(session.buffer.begin(), session.buffer.begin() + 4),
            (Bytes{0x01, 0x02, 0x03, kFill}));
  const ContextRead lad = ReadContext(s.lib(), kLad, a, 2);
  EXPECT_EQ(lad.code, MIRVA_OK);
  EXPECT_EQ(lad.buffer, (Bytes{0xA1, 0xA2}));
  // The dump shows the LAD's block with its size.
  MirvaLadRecord record{};
  // Record 1 is LECT1's, the LAD the session was opened on.
  ASSERT_TRUE(FindLadRecord(s.lib(), a, 1, &record));
  const uint32_t handle = record.context;  // copies: the record is packed
  const uint16_t size = record.contextSize;
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(size, 2);
}

TEST(ContextTest, NothingStoredYet) {
  Scenario s(ReaderIni());
  const uint16_t a = s.MustOpen("A", "LECT1");
  // With the exclusivity held, the LAD read gets past that check and can answer that nothing is
  // stored. Without it the code would be MIRVA_E_EXCLUSIVITY.
  ASSERT_EQ(s.Begin(Item(a, 3).c_str()).code, MIRVA_OK);
  for (uint16_t type : {kSession, kLad}) {
    // Both values are spelled as uint16_t because a braced list in a range-for needs a single
    // type.
    for (uint16_t capacity : {uint16_t{0}, uint16_t{8}}) {
      const ContextRead read = ReadContext(s.lib(), type, a, capacity);
      EXPECT_EQ(read.code, MIRVA_E_NOTHING) << type << "/" << capacity;
      EXPECT_EQ(read.size, capacity) << "size left as it was";
      EXPECT_EQ(read.buffer, Filled(capacity));
    }
  }
}

TEST(ContextTest, ArgumentChecks) {
  Scenario s(ReaderIni());
  const uint16_t a = s.MustOpen("A", "LECT1");
  // Gives the read rows a block to find, and the final read something a refused write could have
  // damaged.
  ASSERT_EQ(WriteContext(s.lib(), kSession, a, kFive), MIRVA_OK);
  const void* bad = UnreadableAddress();
  ASSERT_NE(bad, nullptr);
  // A number this scenario never handed out.
  const uint16_t none = 0x77;
  uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Write {
    const char* name;
    uint16_t type;
    uint16_t session;
    const void* data;
    // When false, the call gets a null pointer in place of the size's address.
    bool sizeGiven;
    uint16_t size;
    uint16_t code;
  };
  // Rows with two faults pin the order of the checks: a count of 0 is reported before an unknown
  // session, and an unknown session before a bad type.
  const Write writes[] = {
      {"null data", kSession, a, nullptr, true, 8, MIRVA_E_INVALID},
      {"null size", kSession, a, data, false, 8, MIRVA_E_INVALID},
      {"count 0", kSession, a, data, true, 0, MIRVA_E_SIZE},
      {"unreadable data", kSession, a, bad, true, 8, MIRVA_E_SIZE},
      {"count 0 before the session", kSession, none, data, true, 0, MIRVA_E_SIZE},
      {"unknown session", kSession, none, data, true, 8, MIRVA_E_UNKNOWN_NUMBER},
      {"type 3", 3, a, data, true, 8, MIRVA_E_INVALID},
      {"type 0", 0, a, data, true, 8, MIRVA_E_INVALID},
      {"type 3, unknown session", 3, none, data, true, 8, MIRVA_E_UNKNOWN_NUMBER},
  };
  for (const Write& w : writes) {
    // A fresh variable for each row, since the call receives its address.
    uint16_t size = w.size;
    EXPECT_EQ(s.lib().EcritContexte(w.type, w.session, w.data, w.sizeGiven ? &size : nullptr),
              w.code)
        << w.name;
  }
  uint8_t buffer[8] = {};
  struct Read {
    const char* name;
    uint16_t type;
    uint16_t session;
    void* buffer;
    bool sizeGiven;
    uint16_t capacity;
    uint16_t code;
    uint16_t sizeAfter;
  };
  void* unreadable = const_cast<void*>(bad);
  // MIRVA_E_SIZE arises in two ways here. A buffer that fails the probe leaves the size at 8,
  // while a capacity of 0 skips the probe and gets the stored size, 5.
  const Read reads[] = {
      {"null buffer", kSession, a, nullptr, true, 8, MIRVA_E_INVALID, 8},
      {"null size", kSession, a, buffer, false, 8, MIRVA_E_INVALID, 8},
      {"unreadable buffer", kSession, a, unreadable, true, 8, MIRVA_E_SIZE, 8},
      // Capacity 0 is not probed: the stored size comes back.
      {"unreadable buffer, capacity 0", kSession, a, unreadable, true, 0, MIRVA_E_SIZE, 5},
      {"unknown session", kSession, none, buffer, true, 8, MIRVA_E_UNKNOWN_NUMBER, 8},
      {"type 3", 3, a, buffer, true, 8, MIRVA_E_INVALID, 8},
      {"type 3, unknown session", 3, none, buffer, true, 8, MIRVA_E_UNKNOWN_NUMBER, 8},
  };
  for (const Read& r : reads) {
    uint16_t size = r.capacity;
    EXPECT_EQ(s.lib().LitContexte(r.type, r.session, r.buffer, r.sizeGiven ? &size : nullptr),
              r.code)
        << r.name;
    // In the null size row the variable is never passed, so it must still hold the capacity.
    EXPECT_EQ(size, r.sizeGiven ? r.sizeAfter : r.capacity) << r.name;
  }
  // None of the refused writes replaced the block.
  const ContextRead read = ReadContext(s.lib(), kSession, a, 5);
  EXPECT_EQ(read.code, MIRVA_OK);
  EXPECT_EQ(read.buffer, kFive);
}

TEST(ContextTest, ASessionContextGoesWithItsSession) {
  Scenario s(ReaderIni());
  // B opens first so that A receives the last number. The check on C's number below depends on
  // this order.
  const uint16_t b = s.MustOpen("B", "LECT1");
  const uint16_t a = s.MustOpen("A", "LECT1");  // the last number handed out
  ASSERT_EQ(WriteContext(s.lib(), kSession, a, kFive), MIRVA_OK);
  // A second block, to show that closing A drops only A's.
  ASSERT_EQ(WriteContext(s.lib(), kSession, b, {0xBB}), MIRVA_OK);
  ASSERT_EQ(s.Close(a).code, MIRVA_OK);
  EXPECT_EQ(ReadContext(s.lib(), kSession, a, 8).code, MIRVA_E_UNKNOWN_NUMBER);
  // The number comes back at once, without the old block.
  EXPECT_EQ(s.MustOpen("C", "LECT2"), a);
  // The number is valid again, so the answer is "nothing stored" and not "unknown number";
  // MIRVA_OK would mean C had inherited A's block.
  EXPECT_EQ(ReadContext(s.lib(), kSession, a, 8).code, MIRVA_E_NOTHING);
  const ContextRead other = ReadContext(s.lib(), kSession, b, 8);
  EXPECT_EQ(other.code, MIRVA_OK);
  EXPECT_EQ(other.size, 1);
  EXPECT_EQ(other.buffer[0], 0xBB);
}

TEST(ContextTest, TheLadContextNeedsTheSessionsExclusivityAtAnyLevel) {
  Scenario s(ReaderIni());
  const uint16_t a1 = s.MustOpen("A", "LECT1");
  const uint16_t a2 = s.MustOpen("A", "LECT2");  // same PAD as LECT1
  const uint16_t b1 = s.MustOpen("B", "CARTE");  // LECT1 under its alias
  const uint16_t c3 = s.MustOpen("C", "LECT3");  // other PAD of the channel
  struct Case {
    const char* name;
    std::string list;  // empty: no exclusivity
    uint16_t session;
    uint16_t code;
  };
  // The first three rows show that an exclusivity held by the same client on another LAD, or by
  // another client on the whole channel, does not help the session. The others cover its LAD at
  // levels 3, 2 and 1.
  const Case cases[] = {
      {"no exclusivity", "", a1, MIRVA_E_EXCLUSIVITY},
      {"its client holds another LAD", Item(a2, 3), a1, MIRVA_E_EXCLUSIVITY},
      {"another client holds its channel", Item(c3, 1), b1, MIRVA_E_EXCLUSIVITY},
      {"LAD level", Item(a1, 3), a1, MIRVA_OK},
      {"PAD level", Item(a1, 2), a1, MIRVA_OK},
      {"channel level", Item(a1, 1), a1, MIRVA_OK},
      {"under the alias", Item(b1, 3), b1, MIRVA_OK},
  };
  // Raised before each write, so the rows write {0xC0, 1} to {0xC0, 7} and a successful read
  // cannot be satisfied by an earlier row's block.
  uint8_t stamp = 0;
  Bytes stored;  // what LECT1's context holds so far
  for (const Case& c : cases) {
    // Stays 0 in the row without a list, which then has nothing to end.
    uint16_t number = 0;
    if (!c.list.empty()) {
      const Begun begun = s.Begin(c.list.c_str());
      ASSERT_EQ(begun.code, MIRVA_OK) << c.name;
      number = begun.exclusivity;
    }
    const Bytes bytes = {0xC0, ++stamp};
    EXPECT_EQ(WriteContext(s.lib(), kLad, c.session, bytes), c.code) << c.name;
    if (c.code == MIRVA_OK) stored = bytes;
    const ContextRead read = ReadContext(s.lib(), kLad, c.session, 2);
    if (c.code == MIRVA_OK) {
      EXPECT_EQ(read.code, MIRVA_OK) << c.name;
      EXPECT_EQ(read.buffer, stored) << c.name;
    } else {
      EXPECT_EQ(read.code, c.code) << c.name;
      EXPECT_EQ(read.size, 2) << c.name;
    }
    // Each row must give its exclusivity back: a client already in one cannot enter another, so a
    // later Begin would be refused.
    if (number != 0) {
      EXPECT_EQ(s.End(number), MIRVA_OK) << c.name;
    }
  }
  // Every write went to the one block of LECT1, whichever name reached it.
  MirvaLadRecord record{};
  ASSERT_TRUE(FindLadRecord(s.lib(), a1, 1, &record));
  const uint16_t size = record.contextSize;  // copies: the record is packed
  EXPECT_EQ(size, 2);
  // Record 2 is LECT2's. It was held in the second row, yet no block may have landed on it.
  ASSERT_TRUE(FindLadRecord(s.lib(), a1, 2, &record));
  const uint32_t handle = record.context;
  EXPECT_EQ(handle, 0u);
}

TEST(ContextTest, ALadContextOutlivesItsWriter) {
  Scenario s(ReaderIni());
  const uint16_t a = s.MustOpen("A", "LECT1");
  const Begun first = s.Begin(Item(a, 3).c_str());
  ASSERT_EQ(first.code, MIRVA_OK);
  ASSERT_EQ(WriteContext(s.lib(), kLad, a, kFive), MIRVA_OK);
  // The end has to come before the close, because a session that holds an exclusivity is refused
  // with MIRVA_E_CONFLICT.
  ASSERT_EQ(s.End(first.exclusivity), MIRVA_OK);
  ASSERT_EQ(s.Close(a).code, MIRVA_OK);

  // CARTE is an alias of LECT1, so another client reaches the same LAD under another name.
  const uint16_t b = s.MustOpen("B", "CARTE");
  // The block exists, but the exclusivity check answers first.
  EXPECT_EQ(ReadContext(s.lib(), kLad, b, 8).code, MIRVA_E_EXCLUSIVITY);
  ASSERT_EQ(s.Begin(Item(b, 2).c_str()).code, MIRVA_OK);
  const ContextRead read = ReadContext(s.lib(), kLad, b, 5);
  EXPECT_EQ(read.code, MIRVA_OK);
  EXPECT_EQ(read.buffer, kFive);
  // B's session context is its own.
  EXPECT_EQ(ReadContext(s.lib(), kSession, b, 8).code, MIRVA_E_NOTHING);
}

// The last close on a type-3 channel clears bit 2 of byte 17 of a LAD
// context that starts with the marker; other channels and other blocks keep
// their bytes.
TEST(ContextTest, TheLastCloseOnAType3ChannelClearsTheMarkerFlag) {
  Bytes marked = {'V', 'O', 'R', 'L', 'A', 'N'};
  // Pads the six marker bytes to 20, so that byte 17 exists. It is then set to 0x0F, where
  // clearing bit 2 gives 0x0B.
  marked.resize(20, 0x5A);
  marked[17] = 0x0F;
  Bytes unmarked = marked;
  // Differs from the marker in its first letter only.
  unmarked[0] = 'W';
  // Bytes 0 to 16: the marker is complete but there is no byte 17 to change.
  const Bytes shortBlock(marked.begin(), marked.begin() + 17);
  struct Case {
    const char* name;
    const char* channelType;  // of PINPAD's channel
    Bytes stored;
    bool twoSessions;  // the first close is then not the last
    uint8_t byte17;    // afterwards; for the short block its last byte
  };
  const Case cases[] = {
      {"type 3, marker", "3", marked, false, 0x0B},
      {"type 3, not the last close", "3", marked, true, 0x0F},
      {"type 3, other marker", "3", unmarked, false, 0x0F},
      {"type 3, 17 bytes", "3", shortBlock, false, 0x5A},
      {"type 1, marker", "1", marked, false, 0x0F},
  };
  for (const Case& c : cases) {
    Ini ini = ReaderIni();
    // Must be set before the Scenario is built from the configuration.
    ini.Set("Canal2", "Tcanal", c.channelType);
    Scenario s(ini);
    const uint16_t a = s.MustOpen("A", "PINPAD");
    const uint16_t b = c.twoSessions ? s.MustOpen("B", "PINPAD") : 0;
    const Begun held = s.Begin(Item(a, 3).c_str());
    ASSERT_EQ(held.code, MIRVA_OK) << c.name;
    ASSERT_EQ(WriteContext(s.lib(), kLad, a, c.stored), MIRVA_OK) << c.name;
    ASSERT_EQ(s.End(held.exclusivity), MIRVA_OK) << c.name;
    ASSERT_EQ(s.Close(a).code, MIRVA_OK) << c.name;

    // With two sessions B is still open and reads the block itself. Otherwise the channel has seen
    // its last close and a new session has to be opened to look.
    const uint16_t reader = c.twoSessions ? b : s.MustOpen("C", "PINPAD");
    ASSERT_EQ(s.Begin(Item(reader, 1).c_str()).code, MIRVA_OK) << c.name;
    const ContextRead read =
        ReadContext(s.lib(), kLad, reader, static_cast<uint16_t>(c.stored.size()));
    ASSERT_EQ(read.code, MIRVA_OK) << c.name;
    Bytes expected = c.stored;
    // For the 20-byte blocks this is index 17; for the 17-byte block min(17, 16) picks its last
    // byte, 16.
    expected[std::min<size_t>(17, expected.size() - 1)] = c.byte17;
    EXPECT_EQ(Hex(read.buffer.data(), read.buffer.size()), Hex(expected.data(), expected.size()))
        << c.name;
    // Confirms the premise of the row: the protocol library is disconnected once after a last
    // close, and not at all while B keeps its session.
    EXPECT_EQ(s.Calls(kProto7, "ProDisconnect").size(), c.twoSessions ? 0u : 1u) << c.name;
  }
}

}  // namespace
}  // namespace mirva::test

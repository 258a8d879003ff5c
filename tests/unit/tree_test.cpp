// The two trees against the module directly: walk order, cursors, removal,
// counters, accessors, and inserts that fail part-way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/load_state.h"
#include "gate/gate.h"
#include "platform/platform.h"
#include "tree/accessors.h"
#include "tree/cursors.h"
#include "tree/inserts.h"
#include "tree/marks.h"
#include "tree/search.h"
#include "tree/trees.h"

namespace mirva::tree {
namespace {

// Exercises the resource tree (channel, PAD, LAD, name) and the session tree (client, session) by
// inserting small sets of records and checking the shared cursors and query that the searches
// leave behind. Accessors and marks work on whichever node a cursor stands on, so a test first
// moves the cursors with a search or an insert and only then reads or writes. Expected walks are
// lists of the short labels made by NameOf. Since the state is shared by the whole process, the
// fixture resets the load state before each test and frees both trees afterwards.
ChannelRecord Channel(u8 type, const char* index) {
  ChannelRecord record{};
  record.channelType = type;
  std::strcpy(record.index, index);
  record.connectionType = 1;
  return record;
}

// The record pointer is untyped, so the node's kind decides the cast. The letter in front keeps
// equal numbers apart: channel 1, PAD 1 and LAD 1 read C1, P1 and L1, while aliases and clients
// appear under their bare names. A null node gives "(null)", so a cursor left unset shows up as a
// failed comparison rather than a crash.
std::string NameOf(const TreeNode* node) {
  if (node == nullptr) return "(null)";
  switch (node->kind) {
    case KIND_CHANNEL:
      return std::string("C") + static_cast<const ChannelRecord*>(node->record)->index;
    case KIND_PAD:
      return "P" + std::to_string(static_cast<const PadRecord*>(node->record)->padNumber);
    case KIND_LAD:
      return "L" + std::to_string(static_cast<const LadRecord*>(node->record)->ladNumber);
    case KIND_ALIAS:
      return static_cast<const AliasRecord*>(node->record)->name;
    case KIND_CLIENT:
      return static_cast<const ClientRecord*>(node->record)->clientName;
    case KIND_SESSION:
      return "S" + std::to_string(static_cast<const SessionRecord*>(node->record)->sessionNumber);
    default:
      return "?";
  }
}

// The nodes of a tree in walk order, through the n-th-node search.
std::vector<std::string> WalkOrder(u16 tree) {
  std::vector<std::string> order;
  // Asks for node 1, 2, 3 and so on until a search finds none; an empty tree gives an empty list.
  // Each search also moves the cursors and rewrites the query, so a caller that needs a cursor
  // afterwards must search again.
  for (u16 n = 1;; ++n) {
    u16 kind = 0;
    u16 found = tree == TREE_SESSION ? SelectSessionNode(n, &kind) : SelectResourceNode(n, &kind);
    if (found != 0) break;
    order.push_back(
        NameOf(tree == TREE_SESSION ? cursors.lastSessionNode : cursors.lastResourceNode));
  }
  return order;
}

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api::ResetLoadState();
    // Taken after the reset, so blocks that are already live are not counted as leaks of this
    // test.
    liveAtStart = platform::HeapLiveBlocks();
  }
  void TearDown() override {
    (void)FreeResourceTree();
    (void)FreeSessionTree();
    // Zero switches the injected allocation failure off, so it cannot carry over into the next
    // test.
    platform::HeapFailAfter(0);
    EXPECT_EQ(platform::HeapLiveBlocks(), liveAtStart) << "heap blocks leaked";
  }

  // Channel 1 (type 2) with PAD 0 holding LADs 1 (LECT1, CARTE) and 2
  // (LECT2); channel 3 (type 1) with PAD 1 holding LAD 0 (PINPAD); inserted
  // in file order, as the loader does.
  void BuildExample() {
    ASSERT_EQ(AddChannel(Channel(2, "1")), 0);
    ASSERT_EQ(AddPad(2, "1", 0), 0);
    ASSERT_EQ(AddLad(2, "1", 0, 1), 0);
    ASSERT_EQ(AddAlias(2, "1", 0, 1, "LECT1", 0), 0);
    // The last argument is 0 for the LAD's main name and 1 for a further name. Later names go in
    // front, so LAD 1 lists CARTE, then LECT1.
    ASSERT_EQ(AddAlias(2, "1", 0, 1, "CARTE", 1), 0);
    ASSERT_EQ(AddLad(2, "1", 0, 2), 0);
    ASSERT_EQ(AddAlias(2, "1", 0, 2, "LECT2", 0), 0);
    ASSERT_EQ(AddChannel(Channel(1, "3")), 0);
    ASSERT_EQ(AddAlias(1, "3", 1, 0, "PINPAD", 0), 0);  // creates PAD 1 and LAD 0
  }

  uint32_t liveAtStart = 0;
};

TEST_F(TreeTest, ResourceTreeRunsInReverseInsertionOrder) {
  BuildExample();
  // A node comes before its children, and a new node goes before its older siblings. Channel 3,
  // inserted last, therefore leads with its whole branch, and LAD 2 comes before LAD 1.
  const std::vector<std::string> expected = {"C3", "P1",    "L0", "PINPAD", "C1",   "P0",
                                             "L2", "LECT2", "L1", "CARTE",  "LECT1"};
  EXPECT_EQ(WalkOrder(TREE_RESOURCE), expected);
  u16 kind = 0;
  EXPECT_EQ(SelectResourceNode(1, &kind), 0);
  EXPECT_EQ(kind, KIND_CHANNEL);
  EXPECT_EQ(cursors.currentChannel, cursors.resourceRoot);
  EXPECT_EQ(SelectResourceNode(2, &kind), 0);
  EXPECT_EQ(kind, KIND_PAD);
  // The example has 11 nodes, so the twelfth does not exist.
  EXPECT_EQ(SelectResourceNode(12, &kind), 1);
}

TEST_F(TreeTest, FindLadByNameLeavesCursorsOnTheNameAndItsAncestors) {
  BuildExample();
  ASSERT_EQ(FindLadByName("CARTE"), 0);
  EXPECT_EQ(NameOf(cursors.currentName), "CARTE");
  EXPECT_EQ(NameOf(cursors.currentLad), "L1");
  EXPECT_EQ(NameOf(cursors.currentPad), "P0");
  EXPECT_EQ(NameOf(cursors.currentChannel), "C1");
  // The name lies four levels down, yet the level reads 1 again once the search is over.
  EXPECT_EQ(query.level, 1);
  // Index 0 is the main name, the last of the LAD's list.
  ASSERT_EQ(FindNameByIndex(0), 0);
  EXPECT_EQ(NameOf(cursors.currentName), "LECT1");
  // LAD 1 has two names, at indexes 0 and 1.
  EXPECT_EQ(FindNameByIndex(2), 1);
  // The search by index looks only at the names of the LAD under the cursor, so without that
  // cursor it finds nothing.
  cursors.currentLad = nullptr;
  EXPECT_EQ(FindNameByIndex(0), 1);
  EXPECT_EQ(FindLadByName("lect1"), 1);  // case-sensitive
  EXPECT_EQ(FindLadByName(""), 1);
}

TEST_F(TreeTest, SearchesOnEmptyTreesAndOrdinals) {
  EXPECT_EQ(FindLadByName("X"), 1);
  EXPECT_EQ(FindSessionByNumber(1), 1);
  EXPECT_EQ(FindChannelByOrdinal(1), 1);
  BuildExample();
  // Ordinals start at 1 and follow walk order, not the channel's own index: ordinal 1 is channel
  // 3, inserted last.
  EXPECT_EQ(FindChannelByOrdinal(0), 1);
  ASSERT_EQ(FindChannelByOrdinal(1), 0);
  EXPECT_EQ(NameOf(cursors.currentChannel), "C3");
  ASSERT_EQ(FindChannelByOrdinal(2), 0);
  EXPECT_EQ(NameOf(cursors.currentChannel), "C1");
  EXPECT_EQ(FindChannelByOrdinal(3), 1);
}

TEST_F(TreeTest, LevelOneCountGoesOnAcrossWalksUntilReset) {
  BuildExample();
  const u16 start = query.levelOneCount;  // the inserts' searches counted too
  (void)FindLadByName("LECT1");           // visits both channels
  EXPECT_EQ(query.levelOneCount, start + 2);
  (void)FindLadByName("PINPAD");  // the first channel only
  EXPECT_EQ(query.levelOneCount, start + 3);
  // The ordinal search starts the count again, so it is not fooled.
  ASSERT_EQ(FindChannelByOrdinal(2), 0);
  // Channel 3 counts 1 and channel 1 counts 2. Had the count gone on from the walks above, it
  // would be past start + 3 here.
  EXPECT_EQ(query.levelOneCount, 2);
}

TEST_F(TreeTest, CriteriaOnTheWrongTreeAreNeverSatisfied) {
  BuildExample();
  ASSERT_EQ(AddSession("APP", "LECT1", 1), 0);
  const u16 resourceOnly[] = {MATCH_CHANNEL_ORDINAL,
                              MATCH_PAD_NUMBER,
                              MATCH_LAD_NUMBER,
                              MATCH_CHANNEL,
                              MATCH_NAME_INDEX,
                              MATCH_OTHER_EXCLUSIVITY,
                              6,
                              8,
                              14};
  for (u16 criterion : resourceOnly) {
    // Setting the query, resetting the cursors and visiting from the root by hand lets a criterion
    // be paired with a tree it does not belong to. The visit must then end with 1.
    SetQuery(TREE_SESSION, criterion, 0, "", 1, 0);
    (void)ResetCursors(TREE_SESSION);
    EXPECT_EQ(VisitTree(cursors.sessionRoot), 1) << "criterion " << criterion;
  }
  const u16 sessionOnly[] = {MATCH_SESSION_NUMBER, MATCH_CLIENT_NAME};
  for (u16 criterion : sessionOnly) {
    // Number 1 and client APP do exist in the session tree, so only the choice of tree can make
    // these searches fail.
    SetQuery(TREE_RESOURCE, criterion, 1, "APP", 1, 0);
    (void)ResetCursors(TREE_RESOURCE);
    EXPECT_EQ(VisitTree(cursors.resourceRoot), 1) << "criterion " << criterion;
  }
}

TEST_F(TreeTest, PadAndLadSearchesCompareOnlyTheirLevel) {
  BuildExample();
  // LAD 1 exists under PAD 0, but no PAD is numbered 1 in channel 1.
  EXPECT_EQ(FindPad(2, "1", 1), 1);
  ASSERT_EQ(FindLad(2, "1", 0, 2), 0);
  EXPECT_EQ(NameOf(cursors.currentLad), "L2");
  EXPECT_EQ(FindChannel(2, "3"), 1);  // the type and the index must both match
}

TEST_F(TreeTest, HeldPadOrLadComesInWalkOrder) {
  BuildExample();
  ASSERT_EQ(FindLadByName("LECT1"), 0);
  u16 number = 0;
  EXPECT_EQ(FindHeldPadOrLad(&number), 1);
  (void)SetLadExclusivity(7);  // LAD 1
  (void)FindLadByName("LECT2");
  (void)SetPadExclusivity(9);  // PAD 0, before its LADs in walk order
  EXPECT_EQ(FindHeldPadOrLad(&number), 0);
  // PAD 0 with mark 9 is reached before LAD 1 with mark 7. A mark of 0 means not held, so once the
  // PAD's is cleared the same search gets as far as LAD 1.
  EXPECT_EQ(number, 9);
  (void)SetPadExclusivity(0);
  (void)FindLadByName("LECT2");
  EXPECT_EQ(FindHeldPadOrLad(&number), 0);
  EXPECT_EQ(number, 7);
  (void)FindLadByName("LECT2");
  EXPECT_EQ(FindHeldLad(&number), 0);
  EXPECT_EQ(number, 7);
  // The cursor stood on LAD 2 before the search; a hit moves it to the LAD that bears the mark.
  EXPECT_EQ(NameOf(cursors.currentLad), "L1");
}

TEST_F(TreeTest, SessionInsertsReuseTheClientAndGoFirst) {
  BuildExample();
  ASSERT_EQ(AddSession("A", "LECT1", 1), 0);
  ASSERT_EQ(AddSession("B", "LECT2", 2), 0);
  ASSERT_EQ(AddSession("A", "PINPAD", 3), 0);
  EXPECT_EQ(NameOf(cursors.currentClient), "A");
  // The third insert finds client A and adds only a session, in front of S1. A itself does not
  // move, so B, the newer client, stays first.
  const std::vector<std::string> expected = {"B", "S2", "A", "S3", "S1"};
  EXPECT_EQ(WalkOrder(TREE_SESSION), expected);
  ASSERT_EQ(FindClientSession("A", "LECT1"), 0);
  EXPECT_EQ(NameOf(cursors.currentSession), "S1");
  // LECT1 is in use, but by client A: the client and the name must match on the same session.
  EXPECT_EQ(FindClientSession("B", "LECT1"), 1);
}

TEST_F(TreeTest, RemoveSessionAtHeadMiddleAndEnd) {
  BuildExample();
  // Client A: sessions 4, 3, 2 (newest first); client B (the root): session 1.
  ASSERT_EQ(AddSession("A", "LECT1", 2), 0);
  ASSERT_EQ(AddSession("A", "LECT2", 3), 0);
  ASSERT_EQ(AddSession("A", "PINPAD", 4), 0);
  ASSERT_EQ(AddSession("B", "LECT1", 1), 0);
  EXPECT_EQ(RemoveSession(9), 1);
  EXPECT_EQ(RemoveSession(3), 0);  // middle
  EXPECT_EQ(WalkOrder(TREE_SESSION), (std::vector<std::string>{"B", "S1", "A", "S4", "S2"}));
  EXPECT_EQ(RemoveSession(4), 0);  // head of A's list
  EXPECT_EQ(RemoveSession(1), 0);  // B's only session: B goes, A becomes the root
  EXPECT_EQ(NameOf(cursors.sessionRoot), "A");
  EXPECT_EQ(WalkOrder(TREE_SESSION), (std::vector<std::string>{"A", "S2"}));
  EXPECT_EQ(RemoveSession(2), 0);
  // A loses its last session and goes with it, as B did, which leaves the tree empty.
  EXPECT_EQ(cursors.sessionRoot, nullptr);
  EXPECT_EQ(query.level, 1);
}

TEST_F(TreeTest, FreeingNodesReleasesTheirContextBlocks) {
  BuildExample();
  ASSERT_EQ(AddSession("A", "LECT1", 1), 0);
  const uint32_t blocksBefore = platform::BlockCount();
  u32 sessionBlock = platform::BlockAlloc(5);
  // No search is needed first: AddSession leaves the session cursor on the new session. The LAD
  // below needs a search by name to set its cursor.
  ASSERT_EQ(SetSessionContext(&sessionBlock), 0);
  (void)FindLadByName("LECT1");
  u32 ladBlock = platform::BlockAlloc(18);
  ASSERT_EQ(SetLadContext(&ladBlock), 0);
  // A null pointer is refused and the LAD keeps its block, as the count shows when the resource
  // tree is freed.
  EXPECT_EQ(SetLadContext(nullptr), 1);
  EXPECT_EQ(platform::BlockCount(), blocksBefore + 2);
  EXPECT_EQ(RemoveSession(1), 0);
  EXPECT_EQ(platform::BlockCount(), blocksBefore + 1);
  EXPECT_EQ(FreeResourceTree(), 0);
  EXPECT_EQ(platform::BlockCount(), blocksBefore);
  // A second free finds no tree and reports 1, which is why the teardown ignores these results.
  EXPECT_EQ(FreeResourceTree(), 1);
  EXPECT_EQ(FreeSessionTree(), 0);
}

TEST_F(TreeTest, AccessorsOnNullCursorsChangeNothing) {
  // Nothing has been inserted, so no cursor is set. The starting values would show any write made
  // by an accessor that reports 1.
  u16 value = 42;
  u8 byte = 42;
  u32 handle = 42;
  char text[40] = "keep";
  EXPECT_EQ(GetChannelSessionCount(&value), 1);
  EXPECT_EQ(GetPadNumber(&byte), 1);
  EXPECT_EQ(GetLadContext(&handle), 1);
  EXPECT_EQ(GetAliasName(text), 1);
  EXPECT_EQ(GetClientExclusivity(&value), 1);
  EXPECT_EQ(GetSessionNumber(&value), 1);
  EXPECT_EQ(SetSessionExclusivity(3), 1);
  EXPECT_EQ(CopyChannelRecord(text), 1);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(byte, 42);
  EXPECT_EQ(handle, 42u);
  EXPECT_STREQ(text, "keep");
}

TEST_F(TreeTest, CharacteristicsUpToThirtyBytes) {
  BuildExample();
  ASSERT_EQ(FindChannelByOrdinal(1), 0);
  // One byte more than the limit, so that both sides of it can be tried.
  u8 bytes[31];
  for (u8 i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<u8>('A' + i);
  EXPECT_EQ(SetChannelCharacteristics(bytes, 31), 1);
  EXPECT_EQ(SetChannelCharacteristics(bytes, 30), 0);
  ChannelRecord copy{};
  ASSERT_EQ(CopyChannelRecord(&copy), 0);
  EXPECT_EQ(static_cast<int>(copy.characteristicsLength), 30);  // packed: compare a copy
  EXPECT_EQ(std::memcmp(copy.characteristics, bytes, 30), 0);
  // Reading the copy as raw bytes checks the layout itself: a field that moved could still be
  // right by name but fail here.
  const auto* raw = reinterpret_cast<const u8*>(&copy);
  for (int i = 83; i < 90; ++i) EXPECT_EQ(raw[i], 0) << "byte " << i;
  EXPECT_EQ(raw[0], 1);  // the channel type in byte 0
  EXPECT_EQ(raw[1], '3');
}

TEST_F(TreeTest, IndexNumberReadsLeadingDigits) {
  const struct {
    const char* text;
    u32 value;
  } cases[] = {{"12", 12}, {"  7x", 7}, {"COM1", 0}, {"+5", 5}, {"-1", 0xFFFFFFFFu}, {"", 0}};
  // Leading blanks and a sign are accepted, reading stops at the first other character, and text
  // without leading digits gives 0. The result is unsigned, so "-1" wraps round to the largest
  // 32-bit value.
  for (const auto& c : cases) EXPECT_EQ(DecimalValue(c.text), c.value) << c.text;
  ASSERT_EQ(AddChannel(Channel(1, "300")), 0);
  (void)ResetCursors(TREE_RESOURCE);
  u8 number = 0;
  ASSERT_EQ(GetChannelIndexNumber(&number), 0);
  // The number is cut to one byte: 300 is 256 + 44, so 44 is returned.
  EXPECT_EQ(number, 300 & 0xFF);
}

TEST_F(TreeTest, SnapshotHandsTheGateOverAndRestoresCursors) {
  BuildExample();
  ASSERT_EQ(AddSession("A", "LECT1", 1), 0);
  (void)FindLadByName("CARTE");
  (void)FindSessionByNumber(1);
  // SaveCursors gives the gate up and RestoreCursors takes it again, so the caller must hold it
  // before saving and holds it again after restoring.
  gate::Acquire();
  CursorSnapshot snapshot{};
  SaveCursors(snapshot);
  EXPECT_EQ(gate::state.apiGate.load(), 0u);
  (void)FindLadByName("PINPAD");
  (void)FindSessionByNumber(9);
  RestoreCursors(snapshot);
  EXPECT_EQ(gate::state.apiGate.load(), 1u);
  EXPECT_EQ(NameOf(cursors.currentName), "CARTE");
  EXPECT_EQ(NameOf(cursors.currentSession), "S1");
  EXPECT_EQ(NameOf(cursors.lastResourceNode), "CARTE");
  // An all-null snapshot nulls the cursors and keeps the last-visited ones.
  TreeNode* lastResource = cursors.lastResourceNode;
  TreeNode* lastSession = cursors.lastSessionNode;
  // RestoreCursors takes the gate itself, so it is released before the second restore and once
  // more at the end.
  gate::Release();
  RestoreCursors(CursorSnapshot{});
  EXPECT_EQ(cursors.currentChannel, nullptr);
  EXPECT_EQ(cursors.currentClient, nullptr);
  EXPECT_EQ(cursors.lastResourceNode, lastResource);
  EXPECT_EQ(cursors.lastSessionNode, lastSession);
  gate::Release();
}

// Every allocation of an insert failing in turn: the insert reports it and
// leaves the tree (and the heap) as before.
TEST_F(TreeTest, EveryAllocationFailureLeavesTheTreeAsBefore) {
  struct Insert {
    const char* name;
    // The code for lack of memory depends on the insert: 1 in the resource tree, 2 in the session
    // tree.
    u16 outOfMemory;
    u16 (*run)();
  };
  const Insert inserts[] = {
      {"AddChannel", 1, [] { return AddChannel(Channel(5, "9")); }},
      {"AddPad", 1, [] { return AddPad(2, "1", 7); }},
      {"AddLad (new PAD)", 1, [] { return AddLad(2, "1", 7, 3); }},
      {"AddAlias (new PAD and LAD)", 1, [] { return AddAlias(2, "1", 8, 4, "NEW", 0); }},
      {"AddSession (new client)", 2, [] { return AddSession("NEW", "LECT1", 5); }},
      {"AddSession (known client)", 2, [] { return AddSession("A", "LECT2", 6); }},
  };
  BuildExample();
  ASSERT_EQ(AddSession("A", "LECT1", 1), 0);
  for (const Insert& insert : inserts) {
    // Fails the first allocation, then the second, and so on, until the insert succeeds because it
    // makes fewer than failAt. An insert with three allocations would fail three times and succeed
    // at 4. The successful insert stays in the tree, so the state before is captured afresh each
    // round.
    for (uint32_t failAt = 1;; ++failAt) {
      const auto resourceBefore = WalkOrder(TREE_RESOURCE);
      const auto sessionBefore = WalkOrder(TREE_SESSION);
      const uint32_t liveBefore = platform::HeapLiveBlocks();
      platform::HeapFailAfter(failAt);
      const u16 result = insert.run();
      platform::HeapFailAfter(0);
      if (result == 0) break;  // every allocation site has failed once
      EXPECT_EQ(result, insert.outOfMemory) << insert.name << " failing allocation " << failAt;
      // Nested inserts come after the outer one's own allocations, so a
      // failure anywhere leaves nothing behind.
      EXPECT_EQ(WalkOrder(TREE_RESOURCE), resourceBefore) << insert.name << " at " << failAt;
      EXPECT_EQ(WalkOrder(TREE_SESSION), sessionBefore) << insert.name << " at " << failAt;
      EXPECT_EQ(platform::HeapLiveBlocks(), liveBefore) << insert.name << " at " << failAt;
      // Ends the loop if an insert never succeeds.
      ASSERT_LT(failAt, 20u) << insert.name;
    }
  }
  // For a PAD, 2 means the channel is missing, distinct from the 1 that means no memory.
  EXPECT_EQ(AddPad(9, "9", 0), 2);  // no such channel
}

// The three marks above a LAD, read after a LAD search by any of its names,
// and the two rules over them.
TEST_F(TreeTest, ReaderMarksAreTheLadsItsPadsAndItsChannels) {
  BuildExample();
  struct Case {
    u16 lad, pad, channel, first;
  };
  // The last column is the first mark that is not 0, looking at the LAD, then its PAD, then its
  // channel: 0, 9, 11 gives 9, and 7, 0, 11 gives 7.
  const Case cases[] = {
      {0, 0, 0, 0}, {7, 9, 11, 7}, {0, 9, 11, 9}, {0, 0, 11, 11}, {7, 0, 11, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lad << "/" << c.pad << "/" << c.channel);
    ASSERT_EQ(FindLadByName("CARTE"), 0);
    ASSERT_EQ(SetReaderMark(MIRVA_LEVEL_LAD, c.lad, 0), 0);
    ASSERT_EQ(SetReaderMark(MIRVA_LEVEL_PAD, c.pad, 0), 0);
    ASSERT_EQ(SetReaderMark(MIRVA_LEVEL_CHANNEL, c.channel, 0), 0);
    ASSERT_EQ(FindLadByName("PINPAD"), 0);  // another reader in between
    // PINPAD lies under another PAD and channel, so none of the marks just set apply to it.
    EXPECT_EQ(ReadReaderMarks().First(), 0);
    ASSERT_EQ(FindLadByName("LECT1"), 0);  // the same LAD by its main name
    const ReaderMarks marks = ReadReaderMarks();
    EXPECT_EQ(marks.lad, c.lad);
    EXPECT_EQ(marks.pad, c.pad);
    EXPECT_EQ(marks.channel, c.channel);
    EXPECT_EQ(marks.First(), c.first);
    for (const u16 held : {c.lad, c.pad, c.channel}) {
      if (held != 0) {
        EXPECT_TRUE(marks.Covers(held)) << held;
      }
    }
    EXPECT_FALSE(marks.Covers(5));
    u16 mark = 0;
    ASSERT_EQ(GetReaderMark(MIRVA_LEVEL_PAD, &mark), 0);
    EXPECT_EQ(mark, c.pad);
  }
  // A LAD of the same PAD: the PAD's and the channel's marks, not LAD 1's.
  ASSERT_EQ(FindLadByName("LECT2"), 0);
  // The marks left by the last case are 7, 0 and 11. LAD 2 does not share the 7 and the PAD has
  // none, so the channel's 11 comes first.
  const ReaderMarks other = ReadReaderMarks();
  EXPECT_EQ(other.lad, 0);
  EXPECT_EQ(other.channel, 11);
  EXPECT_EQ(other.First(), 11);
}

TEST_F(TreeTest, AReaderMarkNeedsTheCursorOfItsLevel) {
  BuildExample();
  ASSERT_EQ(ResetCursors(TREE_RESOURCE), 0);  // the channel cursor alone
  // A value no mark here uses, to show that a failed read leaves the output alone.
  u16 mark = 0xBEEF;
  EXPECT_EQ(GetReaderMark(MIRVA_LEVEL_LAD, &mark), 1);
  EXPECT_EQ(GetReaderMark(MIRVA_LEVEL_PAD, &mark), 1);
  EXPECT_EQ(mark, 0xBEEF);
  EXPECT_EQ(SetReaderMark(MIRVA_LEVEL_LAD, 4, 0), 1);
  EXPECT_EQ(SetReaderMark(MIRVA_LEVEL_CHANNEL, 4, 0), 0);
  EXPECT_EQ(GetReaderMark(MIRVA_LEVEL_CHANNEL, &mark), 0);
  EXPECT_EQ(mark, 4);
  // Levels without a cursor read as 0 here instead of failing, so the channel's mark comes first.
  const ReaderMarks marks = ReadReaderMarks();
  EXPECT_EQ(marks.lad, 0);
  EXPECT_EQ(marks.pad, 0);
  EXPECT_EQ(marks.First(), 4);
  ASSERT_EQ(FindLadByName("LECT1"), 0);
  // The search has set the cursors of all three levels, so only the level number itself can be the
  // reason for the refusal.
  for (const u16 level : {u16{0}, u16{4}}) {
    EXPECT_EQ(GetReaderMark(level, &mark), 1) << level;
    EXPECT_EQ(SetReaderMark(level, 4, 0), 1) << level;
  }
}

// The reader a holder search found keeps the PAD value it was marked with;
// its mark is cleared there, and nothing is found for a node that is not a
// reader.
TEST_F(TreeTest, TheReaderFoundKeepsThePadValueOfItsMark) {
  EXPECT_FALSE(ResourceTreeBuilt());
  EXPECT_EQ(LastFoundKind(TREE_RESOURCE), 0);
  BuildExample();
  EXPECT_TRUE(ResourceTreeBuilt());
  ASSERT_EQ(FindLadByName("LECT2"), 0);
  ASSERT_EQ(SetReaderMark(MIRVA_LEVEL_PAD, 5, 0x33), 0);
  ASSERT_EQ(FindLadByName("PINPAD"), 0);
  ASSERT_EQ(SetReaderMark(MIRVA_LEVEL_LAD, 6, 0x44), 0);
  struct Case {
    u16 number, kind;
    u8 pad;
  };
  for (const Case& c : {Case{5, KIND_PAD, 0x33}, Case{6, KIND_LAD, 0x44}}) {
    ASSERT_EQ(FindResourceHolder(c.number), 0) << c.number;
    EXPECT_EQ(LastFoundKind(TREE_RESOURCE), c.kind);
    u8 pad = 0;
    EXPECT_EQ(TakeValueOfFound(&pad), 0);
    EXPECT_EQ(pad, c.pad);
    // Taking the value cleared the mark, so the same number is no longer found.
    EXPECT_EQ(FindResourceHolder(c.number), 1) << c.number;
  }
  ASSERT_EQ(FindLadByName("LECT1"), 0);  // stops at a name
  EXPECT_EQ(LastFoundKind(TREE_RESOURCE), KIND_ALIAS);
  // The node last found is a name, which carries no mark, so the call reports 1 and this value
  // must survive.
  u8 pad = 0x77;
  EXPECT_EQ(TakeValueOfFound(&pad), 1);
  EXPECT_EQ(pad, 0x77);

  // Each tree keeps its own last node: the resource searches above have left the session tree's
  // unset.
  EXPECT_EQ(LastFoundKind(TREE_SESSION), 0);
  ASSERT_EQ(AddSession("A", "LECT1", 1), 0);
  EXPECT_EQ(LastFoundKind(TREE_SESSION), KIND_SESSION);
  ASSERT_EQ(FindClientByName("A"), 0);
  EXPECT_EQ(LastFoundKind(TREE_SESSION), KIND_CLIENT);
  EXPECT_EQ(LastFoundKind(0), 0);
}

}  // namespace
}  // namespace mirva::tree

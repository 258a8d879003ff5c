// The searches that no longer walk from the root: the walk by name answered
// from the name index, and the channel-by-channel pass that goes on from the
// channel under the cursor. Each must leave the cursors, the query and its
// counts exactly as the walk from the root does, found or not, and follow
// every change of the tree.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/load_state.h"
#include "platform/platform.h"
#include "tree/cursors.h"
#include "tree/inserts.h"
#include "tree/search.h"
#include "tree/trees.h"

namespace mirva::tree {
namespace {

ChannelRecord Channel(u8 type, const char* index) {
  ChannelRecord record{};
  record.channelType = type;
  std::strcpy(record.index, index);
  record.connectionType = 1;
  return record;
}

// Everything a search can leave behind.
struct State {
  TreeCursors cursors;
  SearchQuery query;
};

State Capture() {
  return {cursors, query};
}

void Restore(const State& state) {
  cursors = state.cursors;
  query = state.query;
}

void ExpectSame(const State& walked, const State& shortcut) {
  EXPECT_EQ(shortcut.cursors.resourceRoot, walked.cursors.resourceRoot);
  EXPECT_EQ(shortcut.cursors.lastResourceNode, walked.cursors.lastResourceNode);
  EXPECT_EQ(shortcut.cursors.currentChannel, walked.cursors.currentChannel);
  EXPECT_EQ(shortcut.cursors.currentPad, walked.cursors.currentPad);
  EXPECT_EQ(shortcut.cursors.currentLad, walked.cursors.currentLad);
  EXPECT_EQ(shortcut.cursors.currentName, walked.cursors.currentName);
  EXPECT_EQ(shortcut.cursors.sessionRoot, walked.cursors.sessionRoot);
  EXPECT_EQ(shortcut.cursors.lastSessionNode, walked.cursors.lastSessionNode);
  EXPECT_EQ(shortcut.cursors.currentClient, walked.cursors.currentClient);
  EXPECT_EQ(shortcut.cursors.currentSession, walked.cursors.currentSession);
  EXPECT_EQ(shortcut.query.tree, walked.query.tree);
  EXPECT_EQ(shortcut.query.criterion, walked.query.criterion);
  EXPECT_EQ(shortcut.query.numberKey, walked.query.numberKey);
  EXPECT_STREQ(shortcut.query.textKey, walked.query.textKey);
  EXPECT_EQ(shortcut.query.textKeyLength, walked.query.textKeyLength);
  EXPECT_EQ(shortcut.query.level, walked.query.level);
  EXPECT_EQ(shortcut.query.visitCount, walked.query.visitCount);
  EXPECT_EQ(shortcut.query.levelOneCount, walked.query.levelOneCount);
}

// The walk by name from the root, as the search engine does it.
u16 WalkByName(const char* name) {
  SetQuery(TREE_RESOURCE, MATCH_NAME, 0, name, 1, 0);
  (void)ResetCursors(TREE_RESOURCE);
  return VisitTree(cursors.resourceRoot);
}

class WalkShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api::ResetLoadState();
    liveAtStart = platform::HeapLiveBlocks();
  }
  void TearDown() override {
    (void)FreeResourceTree();
    (void)FreeSessionTree();
    platform::HeapFailAfter(0);
    EXPECT_EQ(platform::HeapLiveBlocks(), liveAtStart) << "heap blocks leaked";
  }

  // Names borne twice (DUP on two channels, SAME as an alias of one LAD and
  // the main name of another), a channel without PADs, a PAD without LADs,
  // a LAD without names, names of 1 and 8 characters.
  void BuildAwkwardTree() {
    ASSERT_EQ(AddChannel(Channel(2, "1")), 0);
    ASSERT_EQ(AddAlias(2, "1", 0, 0, "DUP", 0), 0);
    ASSERT_EQ(AddAlias(2, "1", 0, 0, "SAME", 1), 0);
    ASSERT_EQ(AddAlias(2, "1", 0, 1, "EIGHTCHR", 0), 0);
    ASSERT_EQ(AddLad(2, "1", 0, 2), 0);         // no names
    ASSERT_EQ(AddPad(2, "1", 1), 0);            // no LADs
    ASSERT_EQ(AddChannel(Channel(2, "2")), 0);  // no PADs
    ASSERT_EQ(AddChannel(Channel(4, "1")), 0);
    ASSERT_EQ(AddAlias(4, "1", 3, 0, "SAME", 0), 0);
    ASSERT_EQ(AddAlias(4, "1", 3, 0, "DUP", 1), 0);
    ASSERT_EQ(AddAlias(4, "1", 3, 1, "X", 0), 0);
    ASSERT_EQ(AddPad(4, "1", 4), 0);  // the last PAD of the tree, empty
    Index();
  }

  // What the loader does once the tree is complete.
  static void Index() { ASSERT_TRUE(BuildNameIndex()); }

  void ExpectNameSearchAsWalk(const char* name) {
    SCOPED_TRACE(name);
    const State before = Capture();
    const u16 walked = WalkByName(name);
    const State afterWalk = Capture();
    Restore(before);
    EXPECT_EQ(FindLadByName(name), walked);
    ExpectSame(afterWalk, Capture());
  }

  uint32_t liveAtStart = 0;
};

const char* const kNames[] = {
    "DUP",    "SAME",      "EIGHTCHR", "X",  // found, duplicates first in walk order
    "EIGHT",  "EIGHTCHRS", "dup",      "",   // a prefix, one character more, case, empty
    "NOBODY",
};

TEST_F(WalkShortcutsTest, FindLadByNameEndsAsTheWalk) {
  for (const char* name : kNames) ExpectNameSearchAsWalk(name);  // on an empty tree
  BuildAwkwardTree();
  for (int round = 0; round < 2; ++round) {  // the second round from the first's state
    for (const char* name : kNames) ExpectNameSearchAsWalk(name);
  }
}

// After each change the index is gone (a stale one would answer from the
// old tree) until the loader builds it again.
TEST_F(WalkShortcutsTest, FindLadByNameFollowsTheTreesChanges) {
  BuildAwkwardTree();
  ExpectNameSearchAsWalk("DUP");
  // A new channel bearing DUP comes first in walk order.
  ASSERT_EQ(AddChannel(Channel(5, "9")), 0);
  ASSERT_EQ(AddAlias(5, "9", 0, 0, "DUP", 0), 0);
  ExpectNameSearchAsWalk("DUP");
  Index();
  ExpectNameSearchAsWalk("DUP");
  ASSERT_EQ(FindLadByName("DUP"), 0);
  EXPECT_EQ(cursors.currentChannel, cursors.resourceRoot);
  // A channel, a PAD and a LAD without names, each first in its list
  // before X: X is reached later, a name no LAD bears later still.
  struct Change {
    const char* what;
    u16 (*insert)();
  };
  const Change changes[] = {
      {"channel", [] { return AddChannel(Channel(7, "7")); }},
      {"PAD", [] { return AddPad(4, "1", 7); }},
      {"LAD", [] { return AddLad(4, "1", 3, 9); }},
      {"name", [] { return AddAlias(4, "1", 3, 1, "LATE", 1); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    ExpectNameSearchAsWalk("X");
    ASSERT_EQ(change.insert(), 0);
    for (const char* name : {"X", "LATE", "NOBODY"}) ExpectNameSearchAsWalk(name);
    Index();
    for (const char* name : {"X", "LATE", "NOBODY"}) ExpectNameSearchAsWalk(name);
  }
  // Freed and built again: no answer from the old tree.
  (void)FreeResourceTree();
  ExpectNameSearchAsWalk("DUP");
  EXPECT_EQ(FindLadByName("DUP"), 1);
  BuildAwkwardTree();
  ExpectNameSearchAsWalk("DUP");
  // The load state forgets the tree without freeing it: the index too.
  TreeNode* root = cursors.resourceRoot;
  api::ResetLoadState();
  EXPECT_EQ(FindLadByName("DUP"), 1);
  cursors.resourceRoot = root;  // handed back for the teardown
}

// Without memory for either of its blocks there is no index (and nothing
// left allocated), and the walk answers.
TEST_F(WalkShortcutsTest, WithoutMemoryForTheIndexTheWalkAnswers) {
  BuildAwkwardTree();
  for (uint32_t failing : {1u, 2u}) {
    SCOPED_TRACE(failing);
    platform::HeapFailAfter(failing);
    EXPECT_FALSE(BuildNameIndex());
    platform::HeapFailAfter(0);
    for (const char* name : kNames) ExpectNameSearchAsWalk(name);
  }
}

TEST_F(WalkShortcutsTest, FindNextChannelEndsAsTheOrdinalSearch) {
  BuildAwkwardTree();
  ASSERT_EQ(AddChannel(Channel(6, "1")), 0);  // a channel whose PAD has a LAD without names
  ASSERT_EQ(AddLad(6, "1", 0, 0), 0);
  ASSERT_EQ(FindLadByName("X"), 0);  // some earlier count and cursors
  State previous = Capture();
  // Four channels, then the search that finds none: where every pass stops.
  for (u16 n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    Restore(previous);
    const u16 walked = FindChannelByOrdinal(n);
    const State afterWalk = Capture();
    Restore(previous);
    const u16 stepped = FindNextChannel(n);
    EXPECT_EQ(stepped, walked);
    ExpectSame(afterWalk, Capture());
    EXPECT_EQ(walked, n <= 4 ? 0 : 1);
    previous = afterWalk;
  }
}

}  // namespace
}  // namespace mirva::tree

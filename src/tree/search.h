// The search engine: one process-wide query, a depth-first walk that keeps
// the cursors on the node visited at each level, and the canned searches
// that the rest of the library calls.
#pragma once

#include <cstddef>

#include "tree/node.h"

namespace mirva::tree {

inline constexpr u16 TREE_SESSION = 1;
inline constexpr u16 TREE_RESOURCE = 2;

inline constexpr u16 MATCH_EXCLUSIVITY = 1;
inline constexpr u16 MATCH_SESSION_NUMBER = 2;
inline constexpr u16 MATCH_NAME = 3;
inline constexpr u16 MATCH_CLIENT_NAME = 4;
inline constexpr u16 MATCH_VISIT_ORDINAL = 5;
inline constexpr u16 MATCH_CHANNEL_ORDINAL = 7;
inline constexpr u16 MATCH_PAD_NUMBER = 9;
inline constexpr u16 MATCH_LAD_NUMBER = 10;
inline constexpr u16 MATCH_CHANNEL = 11;
inline constexpr u16 MATCH_NAME_INDEX = 12;
inline constexpr u16 MATCH_OTHER_EXCLUSIVITY = 13;

struct SearchQuery {
  u16 tree;
  u16 criterion;
  u16 numberKey;
  char textKey[256];
  size_t textKeyLength;  // strlen(textKey), kept by SetQuery
  u16 level;
  u16 visitCount;
  u16 levelOneCount;
};

// All zero at load; guarded by the call gate.
extern SearchQuery query;

u16 SetQuery(u16 tree, u16 criterion, u16 numberKey, const char* text, u16 startLevel,
             u16 startVisitCount);
u16 ResetCursors(u16 tree);
u16 MoveCursor(u16 tree, u16 level, TreeNode* node);
u16 MatchNode();
u16 VisitTree(TreeNode* node);
u16 VisitAndRemove(TreeNode* node, TreeNode* previous);

// Canned searches: 0 found, 1 not found.
u16 RemoveSession(u16 sessionNumber);
u16 FindSessionByNumber(u16 sessionNumber);
u16 FindSessionTreeHolder(u16 exclusivity);
u16 FindHolderSession(u16 exclusivity);
u16 FindClientSession(const char* clientName, const char* ladName);
u16 SelectSessionNode(u16 n, u16* kind);
u16 FindClientByName(const char* clientName);
u16 FindLadByName(const char* name);
u16 FindNameByIndex(u16 aliasIndex);
u16 FindResourceHolder(u16 exclusivity);
u16 FindHeldLad(u16* number);
u16 FindHeldPadOrLad(u16* number);
u16 FindChannel(u8 channelType, const char* index);
u16 FindPad(u8 channelType, const char* index, u8 padNumber);
u16 FindLad(u8 channelType, const char* index, u8 padNumber, u8 ladNumber);
u16 SelectResourceNode(u16 n, u16* kind);

// Calls visit(kind, context) for every node of a tree (TREE_SESSION or
// TREE_RESOURCE) in walk order, the order of SelectSessionNode and
// SelectResourceNode for n = 1, 2, ..., with the tree's cursors left on the
// node and its ancestors as those searches leave them. One pass over the
// tree, however large. Stops at the first visit that returns non-zero and
// returns that; 0 after the last node, 1 for an unknown tree.
using NodeVisitor = u16 (*)(u16 kind, void* context);
u16 WalkTree(u16 tree, NodeVisitor visit, void* context);
u16 FindChannelByOrdinal(u16 n);
// The same, right after the search for n - 1 found the (n-1)-th channel
// (this one or FindChannelByOrdinal): the walk goes on from the channel
// under the cursor, so that a pass over every channel visits each node once.
u16 FindNextChannel(u16 n);

}  // namespace mirva::tree

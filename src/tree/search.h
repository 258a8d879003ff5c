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

// The engine under the canned searches. SetQuery and MoveCursor always give
// 0; ResetCursors gives 1 for an unknown tree; the walks give 0 found, 1 not
// found.
u16 SetQuery(u16 tree, u16 criterion, u16 numberKey, const char* text, u16 startLevel,
             u16 startVisitCount);
[[nodiscard]] u16 ResetCursors(u16 tree);
u16 MoveCursor(u16 tree, u16 level, TreeNode* node);
[[nodiscard]] u16 MatchNode();
[[nodiscard]] u16 VisitTree(TreeNode* node);
[[nodiscard]] u16 VisitAndRemove(TreeNode* node, TreeNode* previous);

// The canned searches: 0 found, 1 not found. Each moves the cursors of its
// own tree only; the other tree's cursors stay as they were. What each
// leaves set when it finds is listed with it: those cursors designate the
// node found and its ancestors, and the accessors and marks read and write
// through them until the next search or insert of that tree. Every other
// cursor of the tree, and all of them after a search that fails, designate
// whatever the walk reached last and must not be read. A search between two
// accessors therefore retargets every accessor of its tree.

// Session tree. Removes the session; its client too when it has no other
// session left. Afterwards the session cursor (and the client cursor, when
// the client went) designate freed nodes: search again before any read.
[[nodiscard]] u16 RemoveSession(u16 sessionNumber);
// Session tree: session cursor on the session, client cursor on its client.
[[nodiscard]] u16 FindSessionByNumber(u16 sessionNumber);
// Session tree: the first client or session that holds the exclusivity.
// Client cursor on that client, or on the session's client; session cursor
// on the session only when a session matched (LastFoundKind tells which).
[[nodiscard]] u16 FindSessionTreeHolder(u16 exclusivity);
// Session tree: client cursor on the first holder's client, session cursor
// on that client's first session holding the exclusivity.
[[nodiscard]] u16 FindHolderSession(u16 exclusivity);
// Session tree: client cursor on the client, session cursor on its session
// opened under ladName.
[[nodiscard]] u16 FindClientSession(const char* clientName, const char* ladName);
// Session tree: the n-th node in walk order; its kind is written to kind;
// the cursor of its level on it and, for a session, the client cursor on
// its client.
[[nodiscard]] u16 SelectSessionNode(u16 n, u16* kind);
// Session tree: client cursor on the client.
[[nodiscard]] u16 FindClientByName(const char* clientName);
// Resource tree: name cursor on the name (main or alias), LAD, PAD and
// channel cursors on its ancestors: everything the marks of a LAD need.
[[nodiscard]] u16 FindLadByName(const char* name);
// Resource tree, from the LAD under the LAD cursor (1 when it is null):
// name cursor on that LAD's name with this index (0: the main name). The
// LAD, PAD and channel cursors are not moved.
[[nodiscard]] u16 FindNameByIndex(u16 aliasIndex);
// Resource tree: the first channel, PAD or LAD holding the exclusivity; the
// cursor of its level on it, the higher cursors on its ancestors; it is
// the node TakeValueOfFound works on.
[[nodiscard]] u16 FindResourceHolder(u16 exclusivity);
// Resource tree, from the PAD under the PAD cursor (1 when it is null): LAD
// cursor on the first of its LADs that holds an exclusivity, whose number
// is written to number. The PAD and channel cursors are not moved.
[[nodiscard]] u16 FindHeldLad(u16* number);
// Resource tree, from the channel under the channel cursor (1 when it is
// null): the first PAD or LAD of it, in walk order, that holds an
// exclusivity, whose number is written to number. PAD cursor on that PAD
// (or the LAD's PAD), LAD cursor on the LAD when a LAD matched; the LAD
// cursor is cleared first. The channel cursor is not moved.
[[nodiscard]] u16 FindHeldPadOrLad(u16* number);
// Resource tree: channel cursor on the channel.
[[nodiscard]] u16 FindChannel(u8 channelType, const char* index);
// Resource tree: PAD cursor on the PAD, channel cursor on its channel.
[[nodiscard]] u16 FindPad(u8 channelType, const char* index, u8 padNumber);
// Resource tree: LAD cursor on the LAD, PAD and channel cursors on its
// ancestors.
[[nodiscard]] u16 FindLad(u8 channelType, const char* index, u8 padNumber, u8 ladNumber);
// Resource tree: the n-th node in walk order; its kind is written to kind;
// the cursor of its level on it, the higher cursors on its ancestors.
[[nodiscard]] u16 SelectResourceNode(u16 n, u16* kind);
// Resource tree: channel cursor on the n-th channel of the root list,
// counted from 1.
[[nodiscard]] u16 FindChannelByOrdinal(u16 n);
// The same, right after the search for n - 1 found the (n-1)-th channel
// (this one or FindChannelByOrdinal): the walk goes on from the channel
// under the cursor, so that a pass over every channel visits each node
// once. Leaves the cursors and counts as FindChannelByOrdinal(n) does.
[[nodiscard]] u16 FindNextChannel(u16 n);

// The kind of the node the last walk of a tree (TREE_SESSION or
// TREE_RESOURCE) reached: after a search that succeeded, the node found;
// after AddSession, the new session. 0 when there is none or for an
// unknown tree.
[[nodiscard]] u16 LastFoundKind(u16 tree);

// Calls visit(kind, context) for every node of a tree (TREE_SESSION or
// TREE_RESOURCE) in walk order, the order of SelectSessionNode and
// SelectResourceNode for n = 1, 2, ..., with the tree's cursors left on the
// node and its ancestors as those searches leave them. One pass over the
// tree, however large. Stops at the first visit that returns non-zero and
// returns that; 0 after the last node, 1 for an unknown tree. Afterwards
// the tree's cursors carry no meaning.
using NodeVisitor = u16 (*)(u16 kind, void* context);
[[nodiscard]] u16 WalkTree(u16 tree, NodeVisitor visit, void* context);

}  // namespace mirva::tree

// The canned searches: each sets the query, places the cursors at its start
// and walks.
#include <cstring>

#include "tree/accessors.h"
#include "tree/cursors.h"
#include "tree/name_index.h"
#include "tree/search.h"
#include "tree/walk_position.h"

namespace mirva::tree {
namespace {

u16 FromRoot(u16 tree, u16 criterion, u16 numberKey, const char* text) {
  SetQuery(tree, criterion, numberKey, text, 1, 0);
  (void)ResetCursors(tree);  // both trees are known here
  return VisitTree(tree == TREE_SESSION ? cursors.sessionRoot : cursors.resourceRoot);
}

// A walk over the children of parent, with the cursor of their level set to
// the first child first.
u16 FromFirstChild(TreeNode* parent, u16 tree, u16 criterion, u16 numberKey, const char* text,
                   u16 level) {
  if (parent == nullptr) return 1;
  SetQuery(tree, criterion, numberKey, text, level, 0);
  MoveCursor(tree, level, parent->child);
  return VisitTree(parent->child);
}

u16 KindOfLast(u16 tree, u16* kind) {
  if (kind != nullptr) *kind = LastFoundKind(tree);
  return 0;
}

// The n-th node in walk order: one step from the remembered position when
// the reader walks in order, a search from the root otherwise.
u16 SelectNth(u16 tree, u16 n, u16* kind) {
  if (const u16 near = SelectFromPosition(tree, n, kind); near != 2) return near;
  if (FromRoot(tree, MATCH_VISIT_ORDINAL, n, nullptr) != 0) return 1;
  u16 found = 0;
  (void)KindOfLast(tree, &found);
  RememberPosition(tree, n, found);
  if (kind != nullptr) *kind = found;
  return 0;
}

}  // namespace

u16 RemoveSession(u16 sessionNumber) {
  SetQuery(TREE_SESSION, MATCH_SESSION_NUMBER, sessionNumber, nullptr, 1, 0);
  (void)ResetCursors(TREE_SESSION);  // a known tree
  u16 result = VisitAndRemove(cursors.sessionRoot, cursors.sessionRoot);
  if (result == 0 && cursors.currentClient != nullptr && cursors.currentClient->child == nullptr) {
    char clientName[sizeof(ClientRecord::clientName)];
    (void)GetClientName(clientName);  // the client cursor was tested just above
    SetQuery(TREE_SESSION, MATCH_CLIENT_NAME, 0, clientName, 1, 0);
    (void)ResetCursors(TREE_SESSION);
    result = VisitAndRemove(cursors.sessionRoot, cursors.sessionRoot);
  }
  return result;
}

u16 FindSessionByNumber(u16 sessionNumber) {
  return FromRoot(TREE_SESSION, MATCH_SESSION_NUMBER, sessionNumber, nullptr);
}

u16 FindSessionTreeHolder(u16 exclusivity) {
  return FromRoot(TREE_SESSION, MATCH_EXCLUSIVITY, exclusivity, nullptr);
}

u16 FindHolderSession(u16 exclusivity) {
  if (FindSessionTreeHolder(exclusivity) != 0) return 1;
  return FromFirstChild(cursors.currentClient, TREE_SESSION, MATCH_EXCLUSIVITY, exclusivity,
                        nullptr, 2);
}

u16 FindClientSession(const char* clientName, const char* ladName) {
  if (FindClientByName(clientName) != 0) return 1;
  return FromFirstChild(cursors.currentClient, TREE_SESSION, MATCH_NAME, 0, ladName, 2);
}

u16 SelectSessionNode(u16 n, u16* kind) {
  return SelectNth(TREE_SESSION, n, kind);
}

u16 FindClientByName(const char* clientName) {
  return FromRoot(TREE_SESSION, MATCH_CLIENT_NAME, 0, clientName);
}

// The walk by name, looked up: the cursors, the query and its counts end as
// the walk from the root leaves them (name_index.h), found or not.
u16 FindLadByName(const char* name) {
  SetQuery(TREE_RESOURCE, MATCH_NAME, 0, name, 1, 0);
  (void)ResetCursors(TREE_RESOURCE);  // a known tree
  WalkStop stop;
  if (!LookUpWalkStop(cursors.resourceRoot, query.textKey, query.textKeyLength, &stop)) {
    return VisitTree(cursors.resourceRoot);
  }
  if (stop.last != nullptr) {
    cursors.lastResourceNode = stop.last;
    cursors.currentChannel = stop.channel;
    cursors.currentPad = stop.pad;
    cursors.currentLad = stop.lad;
    cursors.currentName = stop.name;
  }
  query.visitCount = stop.visits;
  query.levelOneCount = static_cast<u16>(query.levelOneCount + stop.channels);
  return stop.found ? 0 : 1;
}

u16 FindNameByIndex(u16 aliasIndex) {
  return FromFirstChild(cursors.currentLad, TREE_RESOURCE, MATCH_NAME_INDEX, aliasIndex, nullptr,
                        4);
}

u16 FindResourceHolder(u16 exclusivity) {
  return FromRoot(TREE_RESOURCE, MATCH_EXCLUSIVITY, exclusivity, nullptr);
}

u16 FindHeldLad(u16* number) {
  if (FromFirstChild(cursors.currentPad, TREE_RESOURCE, MATCH_OTHER_EXCLUSIVITY, 0, nullptr, 3) !=
      0) {
    return 1;
  }
  return GetLadExclusivity(number);
}

u16 FindHeldPadOrLad(u16* number) {
  cursors.currentLad = nullptr;
  if (FromFirstChild(cursors.currentChannel, TREE_RESOURCE, MATCH_OTHER_EXCLUSIVITY, 0, nullptr,
                     2) != 0) {
    return 1;
  }
  // A LAD matched when the walk stopped one level down (its cursor is set
  // and it holds a mark); otherwise the PAD itself did.
  if (LastFoundKind(TREE_RESOURCE) == KIND_LAD) {
    return GetLadExclusivity(number);
  }
  return GetPadExclusivity(number);
}

u16 FindChannel(u8 channelType, const char* index) {
  return FromRoot(TREE_RESOURCE, MATCH_CHANNEL, channelType, index);
}

u16 FindPad(u8 channelType, const char* index, u8 padNumber) {
  if (FindChannel(channelType, index) != 0) return 1;
  return FromFirstChild(cursors.currentChannel, TREE_RESOURCE, MATCH_PAD_NUMBER, padNumber, nullptr,
                        2);
}

u16 FindLad(u8 channelType, const char* index, u8 padNumber, u8 ladNumber) {
  if (FindPad(channelType, index, padNumber) != 0) return 1;
  return FromFirstChild(cursors.currentPad, TREE_RESOURCE, MATCH_LAD_NUMBER, ladNumber, nullptr, 3);
}

u16 SelectResourceNode(u16 n, u16* kind) {
  return SelectNth(TREE_RESOURCE, n, kind);
}

u16 LastFoundKind(u16 tree) {
  const TreeNode* last = nullptr;
  if (tree == TREE_SESSION) last = cursors.lastSessionNode;
  if (tree == TREE_RESOURCE) last = cursors.lastResourceNode;
  return last != nullptr ? last->kind : 0;
}

u16 FindChannelByOrdinal(u16 n) {
  query.levelOneCount = 0;
  return FromRoot(TREE_RESOURCE, MATCH_CHANNEL_ORDINAL, n, nullptr);
}

// The walk of FindChannelByOrdinal(n) passes the (n-1)-th channel, its
// subtree and then stops at the next channel: going on from the channel
// under the cursor leaves the cursors and the query as that walk does,
// without visiting the channels before it again.
u16 FindNextChannel(u16 n) {
  TreeNode* channel = cursors.currentChannel;
  if (n <= 1 || channel == nullptr || channel->kind != KIND_CHANNEL) {
    return FindChannelByOrdinal(n);
  }
  const u16 visited = query.visitCount;
  SetQuery(TREE_RESOURCE, MATCH_CHANNEL_ORDINAL, n, nullptr, 2, visited);
  query.levelOneCount = static_cast<u16>(n - 1);
  if (channel->child != nullptr) {
    MoveCursor(TREE_RESOURCE, 2, channel->child);
    (void)VisitTree(channel->child);  // no channel below a channel: no match
  }
  query.level = 1;
  if (channel->sibling == nullptr) return 1;
  MoveCursor(TREE_RESOURCE, 1, channel->sibling);
  return VisitTree(channel->sibling);
}

}  // namespace mirva::tree

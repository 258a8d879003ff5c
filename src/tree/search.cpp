// The query, the match predicate and the two walks.
#include "tree/search.h"

#include <cstring>

#include "tree/cursors.h"
#include "tree/records.h"
#include "tree/walk_position.h"

namespace mirva::tree {

// Searches either tree by walking it depth first and testing each node against one shared query.
// SetQuery stores what to look for, ResetCursors puts the tree's cursors at its root, and
// VisitTree or VisitAndRemove then walks. MatchNode takes no node: it judges what the cursors and
// counters designate, so the walks move the cursor before they visit a node. A match ends the walk
// at once and leaves the cursors on the node and its ancestors.
SearchQuery query{};

// A null text leaves the previous text key in place, which matters only to criteria that compare
// text. levelOneCount is not touched here, so channel ordinals count on from the value it already
// has.
u16 SetQuery(u16 tree, u16 criterion, u16 numberKey, const char* text, u16 startLevel,
             u16 startVisitCount) {
  query.tree = tree;
  query.criterion = criterion;
  query.numberKey = numberKey;
  if (text != nullptr) {
    // The key and its terminator only: the bytes after it are never read.
    const size_t length = strnlen(text, sizeof query.textKey - 1);
    std::memcpy(query.textKey, text, length);
    query.textKey[length] = '\0';
    // A longer text is cut to 255 bytes. That is still wider than any record field, so a cut key
    // matches nothing.
    query.textKeyLength = length;
  }
  query.level = startLevel;
  // CountVisit adds one before the match, so a start of 0 makes the first node number 1.
  query.visitCount = startVisitCount;
  return 0;
}

u16 ResetCursors(u16 tree) {
  if (tree == TREE_SESSION) {
    cursors.lastSessionNode = cursors.currentClient = cursors.sessionRoot;
    cursors.currentSession = nullptr;
    return 0;
  }
  if (tree == TREE_RESOURCE) {
    cursors.lastResourceNode = cursors.currentChannel = cursors.resourceRoot;
    // MatchNode reads these cursors even while the walk is still on a channel. Left over from an
    // earlier search, they could match a node this walk has not reached.
    cursors.currentPad = cursors.currentLad = cursors.currentName = nullptr;
    return 0;
  }
  return 1;
}

u16 MoveCursor(u16 tree, u16 level, TreeNode* node) {
  if (tree == TREE_RESOURCE) cursors.lastResourceNode = node;
  if (tree == TREE_SESSION) cursors.lastSessionNode = node;
  // Deeper cursors keep their old nodes. Within a walk this is harmless, as those nodes were
  // already judged and did not match.
  if (TreeNode** cursor = CursorOfLevel(tree, level); cursor != nullptr) *cursor = node;
  return 0;
}

namespace {

// The cast does not check the node's kind: the caller must pick the record type that belongs to
// the cursor.
template <class Record>
const Record* RecordOf(const TreeNode* node) {
  return (node == nullptr || node->record == nullptr) ? nullptr
                                                      : static_cast<const Record*>(node->record);
}

// The field as a C text (NUL-terminated within its width, or filling it)
// equals the query's text key. Called for every visited node: no scan of
// either text beyond the key's length.
bool SameTextAsKey(const char* field, size_t width) {
  const size_t length = query.textKeyLength;
  if (length > width) return false;
  // Names are short and most differ early: a byte loop beats a call.
  for (size_t i = 0; i < length; ++i) {
    if (field[i] != query.textKey[i]) return false;
  }
  // The width test comes first so that field[width] is never read. With the key "ABC", a field
  // "ABCD" fails here because its fourth byte is not NUL; an empty key matches only an empty
  // field.
  return length == width || field[length] == '\0';
}

// The exclusivity mark examined at the current level; false when the cursor
// of that level is null (criterion unsatisfied).
bool ExclusivityAtLevel(u16* value) {
  TreeNode** cursor = CursorOfLevel(query.tree, query.level);
  if (cursor == nullptr || *cursor == nullptr) return false;
  if (query.tree == TREE_RESOURCE && query.level == 4) {
    *value = 0;  // names hold no exclusivity
    return true;
  }
  // The lambda is generic because the mark lies at a different offset by record type, such as 17
  // for a client and 45 for a channel.
  return WithMarkedRecord(*cursor, [value](const auto& record) { *value = record.exclusivityId; });
}

constexpr u16 Verdict(bool satisfied) {
  return satisfied ? 0 : 1;
}

}  // namespace

u16 MatchNode() {
  const bool session = query.tree == TREE_SESSION;
  const bool resource = query.tree == TREE_RESOURCE;
  switch (query.criterion) {
    case MATCH_EXCLUSIVITY: {
      u16 value = 0;
      return Verdict(ExclusivityAtLevel(&value) && value == query.numberKey);
    }
    case MATCH_OTHER_EXCLUSIVITY: {
      u16 value = 0;
      // With key 0 this finds the first node holding any mark. With another key, unmarked nodes
      // and names match too, since their 0 differs from it.
      return Verdict(resource && ExclusivityAtLevel(&value) && value != query.numberKey);
    }
    case MATCH_SESSION_NUMBER: {
      const auto* r = session ? RecordOf<SessionRecord>(cursors.currentSession) : nullptr;
      return Verdict(r != nullptr && r->sessionNumber == query.numberKey);
    }
    case MATCH_NAME: {
      if (session) {
        const auto* r = RecordOf<SessionRecord>(cursors.currentSession);
        return Verdict(r != nullptr && SameTextAsKey(r->ladName, sizeof r->ladName));
      }
      const auto* r = resource ? RecordOf<AliasRecord>(cursors.currentName) : nullptr;
      return Verdict(r != nullptr && SameTextAsKey(r->name, sizeof r->name));
    }
    case MATCH_CLIENT_NAME: {
      const auto* r = session ? RecordOf<ClientRecord>(cursors.currentClient) : nullptr;
      return Verdict(r != nullptr && SameTextAsKey(r->clientName, sizeof r->clientName));
    }
    case MATCH_VISIT_ORDINAL:
      return Verdict((session || resource) && query.visitCount == query.numberKey);
    case MATCH_CHANNEL_ORDINAL:
      return Verdict(resource && query.levelOneCount == query.numberKey);
    case MATCH_PAD_NUMBER: {
      const auto* r = resource ? RecordOf<PadRecord>(cursors.currentPad) : nullptr;
      // Only the low byte counts: a key of 0x0105 finds PAD 5.
      return Verdict(r != nullptr && r->padNumber == (query.numberKey & 0xFF));
    }
    case MATCH_LAD_NUMBER: {
      const auto* r = resource ? RecordOf<LadRecord>(cursors.currentLad) : nullptr;
      return Verdict(r != nullptr && r->ladNumber == (query.numberKey & 0xFF));
    }
    case MATCH_CHANNEL: {
      const auto* r = resource ? RecordOf<ChannelRecord>(cursors.currentChannel) : nullptr;
      return Verdict(r != nullptr && r->channelType == query.numberKey &&
                     SameTextAsKey(r->index, sizeof r->index));
    }
    case MATCH_NAME_INDEX: {
      const auto* r = resource ? RecordOf<AliasRecord>(cursors.currentName) : nullptr;
      return Verdict(r != nullptr && r->aliasIndex == query.numberKey);
    }
    default:
      // An unknown criterion matches nothing, so the walk runs to its end and reports 1.
      return 1;
  }
}

namespace {
void CountVisit() {
  ++query.visitCount;
  if (query.level == 1) ++query.levelOneCount;
}
}  // namespace

// Pre-order, depth first: a node, then its children, then its next sibling.
// Siblings are followed in a loop, children by recursion (at most 4 levels).
u16 VisitTree(TreeNode* node) {
  while (node != nullptr) {
    CountVisit();
    if (MatchNode() == 0) return 0;
    if (node->child != nullptr) {
      ++query.level;
      MoveCursor(query.tree, query.level, node->child);
      u16 found = VisitTree(node->child);
      // Restored before the result is tested, so the level is back at its start value on a match
      // as well.
      --query.level;
      if (found == 0) return 0;
    }
    // Returning before the move keeps the cursor on the last node instead of setting it to null.
    if (node->sibling == nullptr) return 1;
    MoveCursor(query.tree, query.level, node->sibling);
    node = node->sibling;
  }
  return 1;
}

namespace {
// previous is the sibling before node or, for a first child, its parent. It must not be null even
// for a root, as it is read before the roots are compared.
void Unlink(TreeNode* node, TreeNode* previous) {
  ShapeChanged();
  if (previous->sibling == node) {
    previous->sibling = node->sibling;
  } else if (previous->child == node) {
    previous->child = node->sibling;
  } else if (node == cursors.sessionRoot) {
    cursors.sessionRoot = node->sibling;
  } else if (node == cursors.resourceRoot) {
    cursors.resourceRoot = node->sibling;
  }
  // FreeNode also frees every node after this one in its list, so the siblings, now linked
  // elsewhere, must be cut off first.
  node->sibling = nullptr;
  (void)FreeNode(node);  // 1 only for a null node
}
}  // namespace

u16 VisitAndRemove(TreeNode* node, TreeNode* previous) {
  while (node != nullptr) {
    CountVisit();
    if (MatchNode() == 0) {
      Unlink(node, previous);
      // node is freed by now, so the callers up the recursion only restore the level and return.
      return 0;
    }
    if (node->child != nullptr) {
      ++query.level;
      MoveCursor(query.tree, query.level, node->child);
      // A first child has no earlier sibling, so its parent goes in as previous and Unlink mends
      // the child link.
      u16 found = VisitAndRemove(node->child, node);
      --query.level;
      if (found == 0) return 0;
    }
    if (node->sibling == nullptr) return 1;
    MoveCursor(query.tree, query.level, node->sibling);
    previous = node;
    node = node->sibling;
  }
  return 1;
}

}  // namespace mirva::tree

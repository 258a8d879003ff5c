// The process-wide cursors into both trees. Only the tree module reads and
// writes them: the rest of the library moves them with the searches, reads
// and writes records under them with the accessors and the marks, and
// reaches the trees as wholes through trees.h.
#pragma once

#include "tree/node.h"
#include "tree/records.h"
#include "tree/search.h"
#include "tree/snapshot.h"
#include "tree/trees.h"

namespace mirva::tree {

struct TreeCursors {
  TreeNode* resourceRoot;
  TreeNode* lastResourceNode;
  TreeNode* currentChannel;
  TreeNode* currentPad;
  TreeNode* currentLad;
  TreeNode* currentName;
  TreeNode* sessionRoot;
  TreeNode* lastSessionNode;
  TreeNode* currentClient;
  TreeNode* currentSession;
};

// All null at load; guarded by the call gate.
extern TreeCursors cursors;

// The cursor of a level of a tree (resource tree: 1 channel, 2 PAD, 3 LAD,
// 4 name; session tree: 1 client, 2 session); null for any other.
inline TreeNode** CursorOfLevel(u16 tree, u16 level) {
  if (tree == TREE_RESOURCE) {
    switch (level) {
      case 1:
        return &cursors.currentChannel;
      case 2:
        return &cursors.currentPad;
      case 3:
        return &cursors.currentLad;
      case 4:
        return &cursors.currentName;
      default:
        return nullptr;
    }
  }
  if (tree == TREE_SESSION) {
    if (level == 1) return &cursors.currentClient;
    if (level == 2) return &cursors.currentSession;
  }
  return nullptr;
}

// Calls action with the record of a node that carries an exclusivity mark
// (client, session, channel, PAD, LAD), as its own record type; false, and
// nothing called, for a name node, a null node or one without a record.
template <class Action>
bool WithMarkedRecord(TreeNode* node, Action&& action) {
  if (node == nullptr || node->record == nullptr) return false;
  switch (node->kind) {
    case KIND_CLIENT:
      action(*static_cast<ClientRecord*>(node->record));
      return true;
    case KIND_SESSION:
      action(*static_cast<SessionRecord*>(node->record));
      return true;
    case KIND_CHANNEL:
      action(*static_cast<ChannelRecord*>(node->record));
      return true;
    case KIND_PAD:
      action(*static_cast<PadRecord*>(node->record));
      return true;
    case KIND_LAD:
      action(*static_cast<LadRecord*>(node->record));
      return true;
    default:
      return false;
  }
}

}  // namespace mirva::tree

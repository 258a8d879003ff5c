// The cursors, their snapshot, node allocation and the freeing of nodes.
#include "tree/cursors.h"

#include <cstring>

#include "gate/gate.h"
#include "platform/platform.h"
#include "tree/records.h"

namespace mirva::tree {

TreeCursors cursors{};

// Expects the gate to be held. The copy comes before the release, because another thread may move
// the cursors as soon as the gate is free.
void SaveCursors(CursorSnapshot& snapshot) {
  CopyCursors(snapshot);
  gate::Release();
}

// The slot order is shared with PutCursorsBack: 0 and 1 for the session tree, 2 to 5 for the
// resource tree from channel down to name. Roots and last nodes are not saved.
void CopyCursors(CursorSnapshot& snapshot) {
  snapshot.nodes[0] = cursors.currentClient;
  snapshot.nodes[1] = cursors.currentSession;
  snapshot.nodes[2] = cursors.currentChannel;
  snapshot.nodes[3] = cursors.currentPad;
  snapshot.nodes[4] = cursors.currentLad;
  snapshot.nodes[5] = cursors.currentName;
}

// Returns with the gate held, the counterpart of SaveCursors. The snapshot holds plain pointers,
// so its nodes must still be in the trees.
void RestoreCursors(const CursorSnapshot& snapshot) {
  gate::Acquire();
  PutCursorsBack(snapshot);
}

// The last node of each tree is derived again: going from the top level down, the deepest non-null
// cursor wins. With channel and PAD set but LAD and name null, lastResourceNode becomes the PAD;
// with all four null it keeps its value.
void PutCursorsBack(const CursorSnapshot& snapshot) {
  TreeNode* const* entry = snapshot.nodes;
  cursors.currentClient = entry[0];
  if (entry[0] != nullptr) cursors.lastSessionNode = entry[0];
  cursors.currentSession = entry[1];
  if (entry[1] != nullptr) cursors.lastSessionNode = entry[1];
  TreeNode** resource[4] = {&cursors.currentChannel, &cursors.currentPad, &cursors.currentLad,
                            &cursors.currentName};
  for (int i = 0; i < 4; ++i) {
    *resource[i] = entry[2 + i];
    if (entry[2 + i] != nullptr) cursors.lastResourceNode = entry[2 + i];
  }
}

TreeNode* NewNode() {
  auto* node = static_cast<TreeNode*>(platform::Allocate(sizeof(TreeNode)));
  if (node != nullptr) std::memset(node, 0, sizeof(TreeNode));
  return node;
}

namespace {
// Must run while the record still exists, and needs a non-null one; FreeNode tests that first.
void FreeContextOf(const TreeNode* node) {
  u32 handle = 0;
  if (node->kind == KIND_SESSION) handle = static_cast<const SessionRecord*>(node->record)->context;
  if (node->kind == KIND_LAD) handle = static_cast<const LadRecord*>(node->record)->context;
  if (handle != 0) platform::BlockFree(handle);
}
}  // namespace

// Frees the node, its subtree and all siblings after it. To free a single node, cut its sibling
// link first. The cursors are not touched, so the caller must reset those that pointed here.
u16 FreeNode(TreeNode* node) {
  if (node == nullptr) return 1;
  // Siblings are walked in a loop and children recursively: the trees are
  // at most four levels deep but lists can be long.
  while (node != nullptr) {
    if (node->child != nullptr) (void)FreeNode(node->child);  // 1 only for a null node
    // Read now, since the node is wiped and released below.
    TreeNode* next = node->sibling;
    if (node->record != nullptr) {
      FreeContextOf(node);
      platform::Release(node->record);
    }
    std::memset(node, 0, sizeof(TreeNode));
    platform::Release(node);
    node = next;
  }
  return 0;
}

}  // namespace mirva::tree

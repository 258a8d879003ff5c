// Where the walk by name stops, looked up instead of walked: for every name
// of the resource tree, the first node in walk order that bears it, with
// its ancestors and the walk's counts at that node, and for a name no node
// bears, where the whole walk ends. Built once the tree is loaded; the
// inserts and the frees of the tree drop it, and the walk answers then.
#pragma once

#include <cstddef>

#include "tree/node.h"

namespace mirva::tree {

// The cursors and counts a walk by name from the root leaves behind.
struct WalkStop {
  bool found = false;
  TreeNode* channel = nullptr;
  TreeNode* pad = nullptr;
  TreeNode* lad = nullptr;
  TreeNode* name = nullptr;
  TreeNode* last = nullptr;  // the node the walk reached last
  u16 visits = 0;            // nodes visited, the stop included
  u16 channels = 0;          // channels visited
};

// Builds the index of the tree under root; false when memory ran out (there
// is no index then). The loader's BuildNameIndex (trees.h) comes here.
[[nodiscard]] bool BuildNameIndexOf(TreeNode* root);

// Where the walk from root for the name key (length bytes) stops; false
// when there is no index of that tree: walk then.
[[nodiscard]] bool LookUpWalkStop(TreeNode* root, const char* key, size_t length, WalkStop* stop);

// The tree changed (or is gone): forget the index and free it.
void DropNameIndex();

}  // namespace mirva::tree

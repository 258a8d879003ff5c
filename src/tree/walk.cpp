// The whole-tree walk of the dump: every node once, in the order of the
// n-th-node searches, without starting again from the root for each node.
#include "tree/cursors.h"
#include "tree/search.h"

namespace mirva::tree {
namespace {

// One list and, depth first, the lists below it (at most four levels).
u16 WalkList(u16 tree, u16 level, TreeNode* node, NodeVisitor visit, void* context) {
  for (; node != nullptr; node = node->sibling) {
    MoveCursor(tree, level, node);
    if (const u16 stop = visit(node->kind, context); stop != 0) return stop;
    if (node->child == nullptr) continue;
    if (const u16 stop = WalkList(tree, static_cast<u16>(level + 1), node->child, visit, context);
        stop != 0) {
      return stop;
    }
  }
  return 0;
}

}  // namespace

u16 WalkTree(u16 tree, NodeVisitor visit, void* context) {
  if (ResetCursors(tree) != 0) return 1;
  TreeNode* root = tree == TREE_SESSION ? cursors.sessionRoot : cursors.resourceRoot;
  return WalkList(tree, 1, root, visit, context);
}

}  // namespace mirva::tree

// The remembered walk positions of both trees.
#include "tree/walk_position.h"

#include <cstdint>

#include "tree/cursors.h"
#include "tree/node.h"
#include "tree/search.h"

namespace mirva::tree {
namespace {

// A position further ahead than this is searched from the root: a reader
// walking in order only ever asks for the next one or two.
constexpr u16 kMostSteps = 2;
constexpr u16 kDeepest = 4;

struct WalkPosition {
  uint64_t shape;  // the shape count it was taken at
  u16 n;           // 0: none
  u16 level;       // of the node: 1 = a first-level node
  TreeNode* path[kDeepest];
};

// Guarded by the gate, as the cursors.
uint64_t shapeCount = 1;
WalkPosition positions[2]{};

WalkPosition* PositionOf(u16 tree) {
  if (tree == TREE_SESSION) return &positions[0];
  if (tree == TREE_RESOURCE) return &positions[1];
  return nullptr;
}

u16 LevelOfKind(u16 tree, u16 kind) {
  return tree == TREE_SESSION ? kind : static_cast<u16>(kind - KIND_SESSION);
}

// The next node in walk order: the first child, else the next sibling of
// the node or of its nearest ancestor that has one. False at the end.
bool StepForward(WalkPosition& at) {
  TreeNode* node = at.path[at.level - 1];
  if (node->child != nullptr && at.level < kDeepest) {
    at.path[at.level++] = node->child;
    return true;
  }
  while (at.level > 0) {
    if (TreeNode* next = at.path[at.level - 1]->sibling; next != nullptr) {
      at.path[at.level - 1] = next;
      return true;
    }
    --at.level;
  }
  return false;
}

}  // namespace

void ShapeChanged() {
  ++shapeCount;
}

u16 SelectFromPosition(u16 tree, u16 n, u16* kind) {
  WalkPosition* remembered = PositionOf(tree);
  if (remembered == nullptr || remembered->n == 0 || remembered->shape != shapeCount ||
      n < remembered->n || n - remembered->n > kMostSteps) {
    return 2;
  }
  WalkPosition at = *remembered;
  for (; at.n < n; ++at.n) {
    if (!StepForward(at)) return 1;  // the remembered position stays
  }
  *remembered = at;
  for (u16 level = 1; level <= at.level; ++level) MoveCursor(tree, level, at.path[level - 1]);
  if (kind != nullptr) *kind = at.path[at.level - 1]->kind;
  return 0;
}

void RememberPosition(u16 tree, u16 n, u16 kind) {
  WalkPosition* remembered = PositionOf(tree);
  const u16 level = LevelOfKind(tree, kind);
  if (remembered == nullptr) return;
  *remembered = WalkPosition{};
  if (level < 1 || level > kDeepest) return;
  WalkPosition at{shapeCount, n, level, {}};
  for (u16 i = 1; i <= level; ++i) {
    TreeNode** cursor = CursorOfLevel(tree, i);
    if (cursor == nullptr || *cursor == nullptr) return;
    at.path[i - 1] = *cursor;
  }
  *remembered = at;
}

}  // namespace mirva::tree

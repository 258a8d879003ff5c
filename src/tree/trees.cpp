// The two trees as wholes.
#include "tree/trees.h"

#include "tree/cursors.h"
#include "tree/mark_values.h"
#include "tree/name_index.h"
#include "tree/search.h"
#include "tree/walk_position.h"

namespace mirva::tree {

void ResetTrees() {
  ShapeChanged();
  DropNameIndex();  // forgotten with the tree it indexes
  cursors = TreeCursors{};
  query = SearchQuery{};
}

bool ResourceTreeBuilt() {
  return cursors.resourceRoot != nullptr;
}

bool BuildNameIndex() {
  return BuildNameIndexOf(cursors.resourceRoot);
}

u16 FreeResourceTree() {
  ShapeChanged();
  DropNameIndex();
  FreeFurtherValues();
  const u16 result = FreeNode(cursors.resourceRoot);
  cursors.resourceRoot = nullptr;
  return result;
}

u16 FreeSessionTree() {
  ShapeChanged();
  (void)FreeNode(cursors.sessionRoot);  // 1 only for an empty tree, which gives 0 here
  cursors.sessionRoot = nullptr;
  return 0;
}

}  // namespace mirva::tree

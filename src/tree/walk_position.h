// Where the last n-th-node search of each tree stopped, so that a reader
// walking a tree position by position (usDump with 1, 2, 3, ...) pays one
// step per position instead of a walk from the root each time. Any change
// to a tree's shape forgets the positions, so a remembered one is always
// the node a search from the root would find.
#pragma once

#include "core_types.h"

namespace mirva::tree {

// Called by every insert, removal and freeing of nodes.
void ShapeChanged();

// The n-th node of tree, reached from the remembered position when n is
// that position or a few beyond it: the cursors are left as the search from
// the root leaves them (on the node and its ancestors) and its kind is
// written. 0 found, 1 the tree ends before n, 2 nothing usable remembered
// (the caller searches from the root and then calls RememberPosition).
[[nodiscard]] u16 SelectFromPosition(u16 tree, u16 n, u16* kind);
// After a search from the root found the n-th node: remembers it, with the
// path the cursors show.
void RememberPosition(u16 tree, u16 n, u16 kind);

}  // namespace mirva::tree

// The PAD values a reader's protocol library was told for the exclusivity
// that marks it, beyond the first (kept in the node itself). Only a channel
// can have more than one: items on PADs with different numbers reach it
// with different values, and each value is set and released on its own.
#pragma once

#include "core_types.h"
#include "tree/node.h"

namespace mirva::tree {

// Appends pad to node's further values; false when memory ran out.
[[nodiscard]] bool AddFurtherValue(const TreeNode* node, u8 pad);
// Whether pad is among node's further values.
[[nodiscard]] bool HasFurtherValue(const TreeNode* node, u8 pad);
// Removes node's oldest (first) or newest (last) further value into *pad;
// false when it has none.
[[nodiscard]] bool TakeFirstFurtherValue(const TreeNode* node, u8* pad);
[[nodiscard]] bool TakeLastFurtherValue(const TreeNode* node);
// Frees every further value (the resource tree is going).
void FreeFurtherValues();

}  // namespace mirva::tree

// The two trees as wholes: their load state, whether the resource tree is
// built, and freeing them.
#pragma once

#include "core_types.h"

namespace mirva::tree {

// The load state of the module: both trees empty, every cursor null, the
// search query cleared. Frees nothing (nothing is allocated at load).
void ResetTrees();

// True once the resource tree holds a channel.
[[nodiscard]] bool ResourceTreeBuilt();

// Indexes the names of the complete resource tree, so that the walk by name
// is answered without walking (name_index.h); false when memory ran out
// (the walk answers then). Any insert or free of the tree drops the index.
[[nodiscard]] bool BuildNameIndex();

// Frees every node of the tree; 1 when the resource tree was empty already,
// the session tree always gives 0. The other cursors are left as they are
// and are not read before a search or an insert sets them again.
[[nodiscard]] u16 FreeResourceTree();
[[nodiscard]] u16 FreeSessionTree();

}  // namespace mirva::tree

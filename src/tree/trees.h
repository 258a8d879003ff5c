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

// Frees every node of the tree; 1 when the resource tree was empty already,
// the session tree always gives 0. The other cursors are left as they are
// and are not read before a search or an insert sets them again.
[[nodiscard]] u16 FreeResourceTree();
[[nodiscard]] u16 FreeSessionTree();

}  // namespace mirva::tree

// The process-wide cursors into both trees, and the snapshot of the six
// current-node cursors taken while the call gate is released around a
// protocol-library call.
#pragma once

#include "tree/node.h"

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

// Order: client, session, channel, PAD, LAD, name.
struct CursorSnapshot {
  TreeNode* nodes[6];
};

// Copies the six cursors, then releases the call gate.
void SaveCursors(CursorSnapshot& snapshot);
// Takes the call gate back (never initialising), then restores the cursors.
void RestoreCursors(const CursorSnapshot& snapshot);
// The cursor copy alone, without the gate (for callers that manage it).
void RestoreCursorValues(const CursorSnapshot& snapshot);

u16 FreeResourceTree();
u16 FreeSessionTree();

}  // namespace mirva::tree

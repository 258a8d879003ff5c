// The snapshot of the six current-node cursors taken while the call gate is
// released around a protocol-library call, and the released section built
// on it. What a snapshot holds is the tree's business: callers only keep it
// for the length of the call.
#pragma once

#include "gate/gate.h"
#include "tree/node.h"

namespace mirva::tree {

// Order: client, session, channel, PAD, LAD, name.
struct CursorSnapshot {
  TreeNode* nodes[6];
};

// Copies the six cursors, then releases the call gate.
void SaveCursors(CursorSnapshot& snapshot);
// Takes the call gate back (never initialising), then restores the cursors;
// each last-visited pointer ends on the deepest non-null entry of its tree.
void RestoreCursors(const CursorSnapshot& snapshot);

// A protocol call made with the gate released, for the scope of this object:
// the cursors are saved and the gate left on entry, and the gate is taken
// back and the cursors restored on every way out, an exception from the
// protocol library included, so that the frame above always releases a gate
// it holds. The teardown at exit waits (a bounded time) for these calls.
class ReleasedCall {
 public:
  // Counted before the gate is left, so that a teardown that takes the gate
  // meanwhile always knows the call is coming.
  ReleasedCall() {
    gate::BeginReleasedCall();
    SaveCursors(snapshot_);
  }
  ~ReleasedCall() {
    gate::EndReleasedCall();
    RestoreCursors(snapshot_);
  }
  ReleasedCall(const ReleasedCall&) = delete;
  ReleasedCall& operator=(const ReleasedCall&) = delete;

 private:
  CursorSnapshot snapshot_{};
};

}  // namespace mirva::tree

// The process-wide cursors into both trees, and the snapshot of the six
// current-node cursors taken while the call gate is released around a
// protocol-library call.
#pragma once

#include "gate/gate.h"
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
// The cursor copy alone, without the gate.
void SaveCursorValues(CursorSnapshot& snapshot);
// Takes the call gate back (never initialising), then restores the cursors.
void RestoreCursors(const CursorSnapshot& snapshot);
// The cursor copy alone, without the gate (for callers that manage it).
void RestoreCursorValues(const CursorSnapshot& snapshot);

// A protocol call made with the gate released, for the scope of this object:
// the cursors are saved and the gate left on entry, and the gate is taken
// back and the cursors restored on every way out, an exception from the
// protocol library included, so that the frame above always releases a gate
// it holds. The teardown at exit waits (a bounded time) for these calls.
// Under a gate the teardown lent (an export called back from one of its
// protocol calls) the gate stays where it is: the teardown holds it and
// waits for this thread.
class ReleasedCall {
 public:
  // Counted before the gate is left, so that a teardown that takes the gate
  // meanwhile always knows the call is coming.
  explicit ReleasedCall(u16 library) : library_(library), lent_(gate::LentToThisThread()) {
    if (lent_) {
      SaveCursorValues(snapshot_);
      return;
    }
    gate::BeginReleasedCall(library_);
    SaveCursors(snapshot_);
  }
  ~ReleasedCall() {
    if (lent_) {
      RestoreCursorValues(snapshot_);
      return;
    }
    gate::EndReleasedCall(library_);
    RestoreCursors(snapshot_);
  }
  ReleasedCall(const ReleasedCall&) = delete;
  ReleasedCall& operator=(const ReleasedCall&) = delete;

 private:
  CursorSnapshot snapshot_{};
  u16 library_;
  bool lent_;
};

u16 FreeResourceTree();
u16 FreeSessionTree();

}  // namespace mirva::tree

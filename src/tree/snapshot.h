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
// The copies alone, the gate left as it is.
void CopyCursors(CursorSnapshot& snapshot);
void PutCursorsBack(const CursorSnapshot& snapshot);

// The cursors kept for a scope and put back on every way out, the gate left
// as it is: an export called back under the gate the teardown lent, whose
// walk must find its cursors as they were.
class CursorsKept {
 public:
  CursorsKept() { CopyCursors(snapshot_); }
  ~CursorsKept() { PutCursorsBack(snapshot_); }
  CursorsKept(const CursorsKept&) = delete;
  CursorsKept& operator=(const CursorsKept&) = delete;

 private:
  CursorSnapshot snapshot_{};
};

// A protocol call made with the gate released, for the scope of this object:
// the cursors are saved and the gate left on entry, and the gate is taken
// back and the cursors restored on every way out, an exception from the
// protocol library included, so that the frame above always releases a gate
// it holds. The teardown at exit waits (a bounded time) for these calls,
// counted per library. Under a gate the teardown lent (an export called
// back from one of its calls) the gate stays where it is: the teardown
// holds it and waits for this thread.
class ReleasedCall {
 public:
  // Counted before the gate is left, so that a teardown that takes the gate
  // meanwhile always knows the call is coming.
  explicit ReleasedCall(u16 library) : library_(library), lent_(gate::LentToThisThread()) {
    if (lent_) {
      CopyCursors(snapshot_);
      return;
    }
    gate::BeginReleasedCall(library_);
    SaveCursors(snapshot_);
  }
  ~ReleasedCall() {
    if (lent_) {
      PutCursorsBack(snapshot_);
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

}  // namespace mirva::tree

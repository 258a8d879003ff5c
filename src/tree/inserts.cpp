// Tree inserts. Each allocates its record and node first, finds the parent
// (creating a missing PAD or LAD on the way), then links the node first in
// the parent's list. A failed insert leaves nothing of its own behind.
#include "tree/inserts.h"

#include <cstring>

#include "platform/platform.h"
#include "tree/cursors.h"
#include "tree/name_index.h"
#include "tree/search.h"
#include "tree/walk_position.h"

namespace mirva::tree {
namespace {

// A record and a node obtained together; released again unless handed over
// to the tree with Release().
class PendingNode {
 public:
  // The node is allocated only once the record is there. Zeroing the record matters to the
  // inserts: they copy at most size - 1 characters of a name and rely on the last byte being 0
  // already.
  PendingNode(u16 kind, size_t recordSize)
      : record_(platform::Allocate(recordSize)), node_(record_ ? NewNode() : nullptr) {
    if (record_ != nullptr) std::memset(record_, 0, recordSize);
    if (node_ != nullptr) {
      node_->kind = kind;
      node_->record = record_;
    }
  }
  // Covers every early return of the inserts. After Release() both pointers are null and nothing
  // is freed.
  ~PendingNode() {
    if (node_ != nullptr) platform::Release(node_);
    if (record_ != nullptr) platform::Release(record_);
  }
  // A copy would release the same memory twice.
  PendingNode(const PendingNode&) = delete;
  PendingNode& operator=(const PendingNode&) = delete;

  // A node implies a record, so this one test covers both allocations.
  bool ok() const { return node_ != nullptr; }
  // Usable only after ok() and before Release(), with the type whose size the constructor was
  // given.
  template <class Record>
  Record& record() {
    return *static_cast<Record*>(record_);
  }
  // From here the caller owns node and record, so the inserts call it only when no step that can
  // fail remains.
  TreeNode* Release() {
    TreeNode* node = node_;
    node_ = nullptr;
    record_ = nullptr;
    return node;
  }

 private:
  // Keep this order: members are initialised as declared, and the initialiser of node_ reads
  // record_.
  void* record_;
  TreeNode* node_;
};

// A node put in front shifts the visit ordinals of the nodes after it, so a remembered walk
// position no longer fits. Children B, C become A, B, C when A is added.
void LinkFirstChild(TreeNode* parent, TreeNode* node) {
  ShapeChanged();
  node->child = nullptr;
  node->sibling = parent->child;
  parent->child = node;
}

}  // namespace

// Does not look for an existing channel, so adding the same type and index twice gives two nodes.
// Unlike the other inserts it leaves the cursors where they were.
u16 AddChannel(const ChannelRecord& record) {
  PendingNode pending(KIND_CHANNEL, sizeof(ChannelRecord));
  if (!pending.ok()) return 1;
  std::memcpy(&pending.record<ChannelRecord>(), &record, sizeof record);
  TreeNode* node = pending.Release();
  ShapeChanged();
  DropNameIndex();  // the resource tree changes
  node->sibling = cursors.resourceRoot;
  cursors.resourceRoot = node;
  return 0;
}

u16 AddPad(u8 channelType, const char* index, u8 padNumber) {
  PendingNode pending(KIND_PAD, sizeof(PadRecord));
  if (!pending.ok()) return 1;
  pending.record<PadRecord>().padNumber = padNumber;
  // On success this also puts the channel cursor on the parent used below. On failure the pending
  // PAD is released on return.
  if (FindChannel(channelType, index) != 0) return 2;
  TreeNode* node = pending.Release();
  DropNameIndex();  // the resource tree changes
  LinkFirstChild(cursors.currentChannel, node);
  cursors.currentPad = node;
  return 0;
}

u16 AddLad(u8 channelType, const char* index, u8 padNumber, u8 ladNumber) {
  PendingNode pending(KIND_LAD, sizeof(LadRecord));
  if (!pending.ok()) return 1;
  pending.record<LadRecord>().ladNumber = ladNumber;
  // FindPad also fails when the channel itself is missing; AddPad then finds that out and its 2 is
  // passed on. After either path the PAD cursor is on the parent.
  if (FindPad(channelType, index, padNumber) != 0) {
    u16 result = AddPad(channelType, index, padNumber);
    if (result != 0) return result;
  }
  TreeNode* node = pending.Release();
  DropNameIndex();  // the resource tree changes
  LinkFirstChild(cursors.currentPad, node);
  cursors.currentLad = node;
  return 0;
}

// On a channel without PADs this calls AddLad, which calls AddPad. Each level allocates before it
// calls the next, so once the PAD is linked nothing further can fail and no half-built chain
// remains.
u16 AddAlias(u8 channelType, const char* index, u8 padNumber, u8 ladNumber, const char* name,
             u16 aliasIndex) {
  PendingNode pending(KIND_ALIAS, sizeof(AliasRecord));
  if (!pending.ok()) return 1;
  auto& record = pending.record<AliasRecord>();
  record.aliasIndex = aliasIndex;
  std::strncpy(record.name, name, sizeof record.name - 1);
  if (FindLad(channelType, index, padNumber, ladNumber) != 0) {
    u16 result = AddLad(channelType, index, padNumber, ladNumber);
    if (result != 0) return result;
  }
  TreeNode* node = pending.Release();
  DropNameIndex();  // the resource tree changes
  LinkFirstChild(cursors.currentLad, node);
  cursors.currentName = node;
  return 0;
}

// Both pairs are allocated before the search, so running out of memory changes neither tree nor
// cursors. When the client already exists, the unused client pair is released on return.
u16 AddSession(const char* clientName, const char* ladName, u16 sessionNumber) {
  PendingNode client(KIND_CLIENT, sizeof(ClientRecord));
  if (!client.ok()) return 2;
  PendingNode session(KIND_SESSION, sizeof(SessionRecord));
  if (!session.ok()) return 2;

  if (FindClientByName(clientName) != 0) {
    std::strncpy(client.record<ClientRecord>().clientName, clientName,
                 sizeof(ClientRecord::clientName) - 1);
    TreeNode* node = client.Release();
    ShapeChanged();
    node->sibling = cursors.sessionRoot;
    // The new client becomes the current one, as if the search had found it, so the session below
    // is linked the same way in both cases.
    cursors.sessionRoot = cursors.currentClient = cursors.lastSessionNode = node;
  }
  auto& record = session.record<SessionRecord>();
  record.sessionNumber = sessionNumber;
  std::strncpy(record.ladName, ladName, sizeof record.ladName - 1);
  TreeNode* node = session.Release();
  // Only the session tree changes here, so the name index of the resource tree is kept.
  LinkFirstChild(cursors.currentClient, node);
  cursors.currentSession = cursors.lastSessionNode = node;
  return 0;
}

}  // namespace mirva::tree

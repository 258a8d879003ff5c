// The name index (see name_index.h): an open-addressed table of the names,
// at most half full, each slot leading to the walk's stop for its name
// (about 56 bytes per distinct name).
#include "tree/name_index.h"

#include <cstring>

#include "platform/platform.h"
#include "tree/records.h"

namespace mirva::tree {
namespace {

// A name of the tree is at most 8 bytes (its record keeps a NUL after them):
// the bytes, zero-padded, are its key.
using Key = unsigned long long;
constexpr size_t kKeyBytes = sizeof(Key);
static_assert(sizeof(AliasRecord::name) == kKeyBytes + 1);

// The walk's stop at the first node bearing a name.
struct Hit {
  Key key;
  TreeNode* channel;
  TreeNode* pad;
  TreeNode* lad;
  TreeNode* name;
  u16 visits;
  u16 channels;
};

struct Index {
  TreeNode* root = nullptr;
  u32* slots = nullptr;  // 1 + index into hits; 0: empty
  size_t mask = 0;       // slot count - 1 (a power of two)
  unsigned shift = 0;    // 64 - log2(slot count)
  Hit* hits = nullptr;
  u32 hitCount = 0;
  WalkStop miss;  // where the walk ends when no name matches
};

Index index;

Key KeyOf(const char* text, size_t length) {
  Key key = 0;
  std::memcpy(&key, text, length);
  return key;
}

Key NameKey(const TreeNode* node) {
  const auto* record = static_cast<const AliasRecord*>(node->record);
  return KeyOf(record->name, strnlen(record->name, kKeyBytes));
}

// A multiplicative hash, its top bits: every byte of the name reaches them
// (names often differ only in their last bytes, the key's highest).
size_t SlotOf(Key key) {
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> index.shift);
}

// The slot holding key, or the empty slot where it belongs.
u32& Probe(Key key) {
  for (size_t at = SlotOf(key);; at = (at + 1) & index.mask) {
    u32& slot = index.slots[at];
    if (slot == 0 || index.hits[slot - 1].key == key) return slot;
  }
}

// The walk's own order (a node, its children, then its next sibling), with
// the cursors it would have moved; Visit is called for every name node.
struct Walker {
  WalkStop at;
  u32 visits = 0;
  u32 channels = 0;
  u32 names = 0;
  bool counting = true;  // first pass: count the names only

  void Walk(TreeNode* node, unsigned level) {
    for (; node != nullptr; node = node->sibling) {
      ++visits;
      at.last = node;
      switch (level) {
        case 1:
          at.channel = node;
          ++channels;
          break;
        case 2:
          at.pad = node;
          break;
        case 3:
          at.lad = node;
          break;
        case 4:
          at.name = node;
          if (node->record != nullptr) Name(node);  // as the match reads it
          break;
        default:
          break;
      }
      Walk(node->child, level + 1);
    }
  }

  void Name(TreeNode* node) {
    if (counting) {
      ++names;
      return;
    }
    const Key key = NameKey(node);
    u32& slot = Probe(key);
    if (slot != 0) return;  // the first in walk order wins
    index.hits[index.hitCount] = Hit{key,
                                     at.channel,
                                     at.pad,
                                     at.lad,
                                     node,
                                     static_cast<u16>(visits),
                                     static_cast<u16>(channels)};
    slot = ++index.hitCount;
  }
};

}  // namespace

bool BuildNameIndexOf(TreeNode* root) {
  DropNameIndex();
  Walker count;
  count.Walk(root, 1);
  size_t slots = 16;
  unsigned bits = 4;
  for (; slots < 2 * size_t{count.names}; slots *= 2) ++bits;
  index.slots = static_cast<u32*>(platform::Allocate(slots * sizeof(u32)));
  index.hits = static_cast<Hit*>(platform::Allocate((count.names + size_t{1}) * sizeof(Hit)));
  if (index.slots == nullptr || index.hits == nullptr) {
    DropNameIndex();
    return false;
  }
  std::memset(index.slots, 0, slots * sizeof(u32));
  index.mask = slots - 1;
  index.shift = 64 - bits;
  Walker fill;
  fill.counting = false;
  fill.Walk(root, 1);
  index.miss = fill.at;
  index.miss.visits = static_cast<u16>(fill.visits);
  index.miss.channels = static_cast<u16>(fill.channels);
  index.root = root;
  return true;
}

bool LookUpWalkStop(TreeNode* root, const char* key, size_t length, WalkStop* stop) {
  if (index.slots == nullptr || index.root != root) return false;
  if (length > kKeyBytes) {
    *stop = index.miss;
    return true;
  }
  const u32 slot = Probe(KeyOf(key, length));
  if (slot == 0) {
    *stop = index.miss;
    return true;
  }
  const Hit& hit = index.hits[slot - 1];
  *stop =
      WalkStop{true, hit.channel, hit.pad, hit.lad, hit.name, hit.name, hit.visits, hit.channels};
  return true;
}

void DropNameIndex() {
  if (index.slots != nullptr) platform::Release(index.slots);
  if (index.hits != nullptr) platform::Release(index.hits);
  index = Index{};
}

}  // namespace mirva::tree

// The further PAD values of marked readers: one short list for the whole
// resource tree, in the order the values were set. It is empty unless an
// exclusivity reaches one channel from PADs with different numbers.
#include "tree/mark_values.h"

#include "platform/platform.h"

namespace mirva::tree {
namespace {

struct FurtherValue {
  const TreeNode* node;
  FurtherValue* next;
  u8 pad;
};

FurtherValue* furtherValues = nullptr;  // oldest first

// The link that points at node's first (or last) entry; null when none.
FurtherValue** LinkOf(const TreeNode* node, bool last) {
  FurtherValue** found = nullptr;
  for (FurtherValue** link = &furtherValues; *link != nullptr; link = &(*link)->next) {
    if ((*link)->node != node) continue;
    found = link;
    if (!last) break;
  }
  return found;
}

void Unlink(FurtherValue** link) {
  FurtherValue* entry = *link;
  *link = entry->next;
  platform::Release(entry);
}

}  // namespace

bool AddFurtherValue(const TreeNode* node, u8 pad) {
  auto* entry = static_cast<FurtherValue*>(platform::Allocate(sizeof(FurtherValue)));
  if (entry == nullptr) return false;
  *entry = FurtherValue{node, nullptr, pad};
  FurtherValue** link = &furtherValues;
  while (*link != nullptr) link = &(*link)->next;
  *link = entry;
  return true;
}

bool HasFurtherValue(const TreeNode* node, u8 pad) {
  for (const FurtherValue* entry = furtherValues; entry != nullptr; entry = entry->next) {
    if (entry->node == node && entry->pad == pad) return true;
  }
  return false;
}

bool TakeFirstFurtherValue(const TreeNode* node, u8* pad) {
  FurtherValue** link = LinkOf(node, false);
  if (link == nullptr) return false;
  *pad = (*link)->pad;
  Unlink(link);
  return true;
}

bool TakeLastFurtherValue(const TreeNode* node) {
  FurtherValue** link = LinkOf(node, true);
  if (link == nullptr) return false;
  Unlink(link);
  return true;
}

void FreeFurtherValues() {
  while (furtherValues != nullptr) Unlink(&furtherValues);
}

}  // namespace mirva::tree

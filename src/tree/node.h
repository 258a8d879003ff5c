// The one node type of both trees, its kinds, and the record sizes by kind.
#pragma once

#include <array>

#include "core_types.h"

namespace mirva::tree {

inline constexpr u16 KIND_CLIENT = 1;
inline constexpr u16 KIND_SESSION = 2;
inline constexpr u16 KIND_CHANNEL = 3;
inline constexpr u16 KIND_PAD = 4;
inline constexpr u16 KIND_LAD = 5;
inline constexpr u16 KIND_ALIAS = 6;

struct TreeNode {
  TreeNode* sibling;
  TreeNode* child;
  void* record;  // owned; one of the six layouts, by kind
  u16 kind;
  // Channel, PAD and LAD nodes: the PAD value the protocol library was told
  // when an exclusivity marked the node, so that the release names the same
  // reader (a channel has no PAD of its own).
  u8 markPad;
};

// Record size of each kind (index = kind), 0 for unknown kinds.
inline constexpr std::array<u16, 7> kRecordSize{0, 60, 64, 90, 44, 50, 11};

constexpr u16 RecordSize(u16 kind) {
  return kind < kRecordSize.size() ? kRecordSize[kind] : 0;
}

// Trace tag of each kind: character kind of "$#-%@&".
constexpr char KindTag(u16 kind) {
  return (kind >= 1 && kind <= 6) ? "$#-%@&"[kind - 1] : '?';
}

// Frees node, its subtree and every node after it in its list, with their
// context blocks. 1 for a null node, else 0.
[[nodiscard]] u16 FreeNode(TreeNode* node);

// Allocates a node from the platform heap (uninitialised fields cleared).
[[nodiscard]] TreeNode* NewNode();

}  // namespace mirva::tree

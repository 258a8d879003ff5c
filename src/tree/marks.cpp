// Reading and writing the readers' exclusivity marks under the cursors.
#include "tree/marks.h"

#include "tree/cursors.h"
#include "tree/mark_values.h"

namespace mirva::tree {
namespace {

// The reader under the cursor of a level; null for any other level.
TreeNode* ReaderAt(u16 level) {
  // Levels outside channel to LAD must stop here: CursorOfLevel returns null for unknown ones,
  // which the next line would dereference, and a cursor without marks for names.
  if (level < MIRVA_LEVEL_CHANNEL || level > MIRVA_LEVEL_LAD) return nullptr;
  return *CursorOfLevel(TREE_RESOURCE, level);
}

bool IsReader(const TreeNode* node) {
  return node != nullptr &&
         (node->kind == KIND_CHANNEL || node->kind == KIND_PAD || node->kind == KIND_LAD);
}

// 0 stands for both an unmarked reader and no reader at all.
u16 MarkAt(u16 level) {
  u16 mark = 0;
  return GetReaderMark(level, &mark) == 0 ? mark : 0;
}

}  // namespace

ReaderMarks ReadReaderMarks() {
  return {MarkAt(MIRVA_LEVEL_LAD), MarkAt(MIRVA_LEVEL_PAD), MarkAt(MIRVA_LEVEL_CHANNEL)};
}

u16 GetReaderMark(u16 level, u16* mark) {
  const bool read = WithMarkedRecord(ReaderAt(level),
                                     [mark](const auto& record) { *mark = record.exclusivityId; });
  return read ? 0 : 1;
}

// A different number replaces the mark and its first value; the same number again only appends
// pad. Number 5 with pad 1, then with pad 2, leaves markPad 1 and one further value 2. Repeated
// pads are not filtered, so ask ReaderMarkedWith first. Returns 1 without a reader, 2 when memory
// runs out.
u16 SetReaderMark(u16 level, u16 number, u8 pad) {
  TreeNode* node = ReaderAt(level);
  if (number != 0 && MarkAt(level) == number) return AddFurtherValue(node, pad) ? 0 : 2;
  if (!WithMarkedRecord(node, [number](auto& record) { record.exclusivityId = number; })) return 1;
  node->markPad = pad;
  return 0;
}

bool ReaderMarkedWith(u16 level, u16 number, u8 pad) {
  const TreeNode* node = ReaderAt(level);
  if (number == 0 || MarkAt(level) != number) return false;
  return node->markPad == pad || HasFurtherValue(node, pad);
}

// Takes back the newest value; the mark itself is cleared only when no further value is left.
void DropLastReaderValue(u16 level) {
  TreeNode* node = ReaderAt(level);
  if (node == nullptr || TakeLastFurtherValue(node)) return;
  (void)WithMarkedRecord(node, [](auto& record) { record.exclusivityId = 0; });
}

// Works on the node the last search stopped at, not on a level's cursor, and hands out values
// oldest first. With mark 5 and pads 1 and 2, the first call gives 1 and moves 2 into markPad; the
// second gives 2 and clears the mark.
u16 TakeValueOfFound(u8* pad) {
  TreeNode* found = cursors.lastResourceNode;
  if (!IsReader(found)) return 1;
  *pad = found->markPad;
  if (u8 next = 0; TakeFirstFurtherValue(found, &next)) {
    found->markPad = next;
    return 0;
  }
  return WithMarkedRecord(found, [](auto& record) { record.exclusivityId = 0; }) ? 0 : 1;
}

}  // namespace mirva::tree

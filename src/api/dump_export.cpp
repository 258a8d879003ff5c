// usDump: the records of one tree, one per call, in walk order.
#include <cstring>

#include "api/export_frame.h"
#include "platform/heap_buffer.h"
#include "shared/argument_checks.h"
#include "trace/trace.h"
#include "tree/accessors.h"
#include "tree/node.h"
#include "tree/search.h"

namespace mirva::api {
namespace {

// Counts the nodes of a tree until there are more than the limit.
struct NodeCount {
  u32 seen;
  u32 limit;
};

u16 CountNode(u16 /*kind*/, void* context) {
  auto& count = *static_cast<NodeCount*>(context);
  return ++count.seen > count.limit ? 2 : 0;
}

bool HoldsMoreThan(u16 treeType, u32 limit) {
  NodeCount count{0, limit};
  return tree::WalkTree(treeType, CountNode, &count) == 2;
}

u16 DumpRecord(u16 treeType, u16 sessionNumber, u16* recordIndex, u16* bufferSize, void* buffer,
               char* work) {
  if (u16 refused = CheckDump(recordIndex, bufferSize, buffer).code; refused != 0) return refused;
  if (tree::FindSessionByNumber(sessionNumber) != 0) return code::kUnknownNumber;
  if (treeType != tree::TREE_SESSION && treeType != tree::TREE_RESOURCE) return code::kInvalid;
  auto select = treeType == tree::TREE_SESSION ? tree::SelectSessionNode : tree::SelectResourceNode;
  const u16 index = *recordIndex;
  u16 kind = 0;
  const bool hasNext = index != UINT16_MAX && select(static_cast<u16>(index + 1), &kind) == 0;
  // A 16-bit index reaches 65,535 records. In a larger tree the last one it
  // reaches comes with status 1, so that a reader does not take it for the
  // end of the tree (the trace file holds them all).
  const bool beyondReach = index == UINT16_MAX && HoldsMoreThan(treeType, UINT16_MAX);
  if (select(index, &kind) != 0) {
    *bufferSize = 0;
    return code::kNothing;
  }
  *recordIndex = hasNext ? static_cast<u16>(index + 1) : 0;
  const u16 recordSize = tree::RecordSize(kind);
  if (recordSize == 0 || tree::CopyRecordOfKind(kind, work) != 0) return code::kStep;
  u16 result = 0;
  if (recordSize > *bufferSize) {
    result = code::kSize;
  } else {
    std::memcpy(buffer, work, recordSize);
  }
  *bufferSize = recordSize;
  if (result == 0 && beyondReach) result = code::kStep;
  return result;
}

}  // namespace
}  // namespace mirva::api

using mirva::u16;

extern "C" u16 MIRVA_API usDump(u16 treeType, u16 sessionNumber, u16* recordIndex, u16* bufferSize,
                                void* buffer) {
  // The work buffer comes before the gate: without it the call ends with 2.
  mirva::platform::HeapBuffer work(mirva::trace::kDumpWorkBuffer);
  if (!work) return mirva::code::kExhausted;
  return mirva::api::RunExport([&] {
    return mirva::api::DumpRecord(treeType, sessionNumber, recordIndex, bufferSize, buffer,
                                  work.data());
  });
}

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
  u16 index = 0;
  u16 capacity = 0;
  OutputProbe outputs;
  if (u16 refused =
          CheckDumpInputs(recordIndex, bufferSize, buffer, &index, &capacity, &outputs).code;
      refused != 0) {
    return refused;
  }
  if (tree::FindSessionByNumber(sessionNumber) != 0) return code::kUnknownNumber;
  if (treeType != tree::TREE_SESSION && treeType != tree::TREE_RESOURCE) return code::kInvalid;
  auto select = treeType == tree::TREE_SESSION ? tree::SelectSessionNode : tree::SelectResourceNode;
  u16 kind = 0;
  if (select(index, &kind) != 0) {
    if (u16 refused = CheckDumpOutputs(outputs, recordIndex, bufferSize, buffer, capacity,
                                       {false, true, false})
                          .code;
        refused != 0) {
      return refused;
    }
    *bufferSize = 0;
    return code::kNothing;
  }
  // The record first, then the look-ahead: a reader walking the tree in
  // order then moves one step from the last position each time.
  const u16 recordSize = tree::RecordSize(kind);
  const bool copiedOut = recordSize != 0 && tree::CopyRecordOfKind(kind, work) == 0;
  u16 next = 0;
  const bool hasNext = index != UINT16_MAX && select(static_cast<u16>(index + 1), &next) == 0;
  // A 16-bit index reaches 65,535 records. In a larger tree the last one it
  // reaches comes with status 1, so that a reader does not take it for the
  // end of the tree (the trace file holds them all).
  const bool beyondReach = index == UINT16_MAX && HoldsMoreThan(treeType, UINT16_MAX);
  const bool fits = copiedOut && recordSize <= capacity;
  if (u16 refused = CheckDumpOutputs(outputs, recordIndex, bufferSize, buffer, capacity,
                                     {true, copiedOut, fits})
                        .code;
      refused != 0) {
    return refused;
  }
  *recordIndex = hasNext ? static_cast<u16>(index + 1) : 0;
  if (!copiedOut) return code::kStep;
  if (fits) std::memcpy(buffer, work, recordSize);
  *bufferSize = recordSize;
  if (!fits) return code::kSize;
  return beyondReach ? code::kStep : 0;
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

// Reading a whole tree through usDump.
#include "library/dump_walk.h"

namespace mirvactl {

uint16_t DumpTreeRecords(const MirvaLibrary& library, uint16_t tree, uint16_t session,
                         std::vector<RawRecord>& records) {
  // A tree has at most 255 channels x 255 PADs x 255 LADs x 256 names;
  // the bound only guards against a library that never ends the walk.
  constexpr size_t kMaxRecords = 1u << 20;
  uint16_t index = 1;
  while (index != 0 && records.size() < kMaxRecords) {
    uint8_t buffer[128] = {};
    uint16_t size = sizeof buffer;
    const uint16_t result = library.usDump(tree, session, &index, &size, buffer);
    if (result == MIRVA_E_NOTHING && records.empty()) return MIRVA_OK;  // an empty tree
    if (result != MIRVA_OK) return result;
    RawRecord record;
    record.tag = TagForSize(size);
    record.bytes.assign(buffer, buffer + (size <= sizeof buffer ? size : sizeof buffer));
    records.push_back(std::move(record));
  }
  return MIRVA_OK;
}

}  // namespace mirvactl

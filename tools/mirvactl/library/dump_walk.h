// Reading a whole tree through usDump, record by record.
#pragma once

#include <cstdint>
#include <vector>

#include "library/library.h"
#include "render/records.h"

namespace mirvactl {

// Walks tree (MIRVA_TREE_SESSION or MIRVA_TREE_RESOURCE) with an open
// session's number; the result of the first call that failed, else MIRVA_OK.
uint16_t DumpTreeRecords(const MirvaLibrary& library, uint16_t tree, uint16_t session,
                         std::vector<RawRecord>& records);

}  // namespace mirvactl

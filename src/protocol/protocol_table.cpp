// The protocol and identification tables.
#include "protocol/protocol_table.h"

#include "tree/accessors.h"

namespace mirva::protocol {

ProtocolTables tables{};

// Overwrites the library handles without freeing them, so UnloadProtocolLibraries has to release
// them first; the ready flags return to 0 too.
void ResetProtocolTables() {
  tables = ProtocolTables{};
}

u16 CurrentIndexNumber() {
  char index[sizeof(tree::ChannelRecord::index)];
  if (tree::GetChannelIndex(index) != 0) return 0;
  // The cast keeps the low 16 bits: a value of 65537 would become 1.
  return static_cast<u16>(tree::DecimalValue(index));
}

}  // namespace mirva::protocol

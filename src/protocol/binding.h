// Binding a loaded library's entry points into its protocol table entry.
#pragma once

#include <string_view>

#include "protocol/protocol_table.h"
#include "shared/entry_points.h"

namespace mirva::protocol {

// Resolves one entry point of the entry's library into the entry (null when
// the library lacks it); true when found.
bool BindEntryPoint(ProtocolEntry& entry, shared::EntryPoint point);

// Resolves all nine, in the binding order, each stored (null when absent).
// The name of the first one missing; empty when the library has them all.
std::string_view BindEntryPoints(ProtocolEntry& entry);

}  // namespace mirva::protocol

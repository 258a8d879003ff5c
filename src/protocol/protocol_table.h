// The protocol table (one entry per protocol number) and the identification
// table filled while the libraries are loaded. The entry points in it are
// called only through protocol/calls.h.
#pragma once

#include <array>

#include "core_types.h"
#include "mirva_protocol.h"
#include "platform/platform.h"

namespace mirva::protocol {

struct ProtocolEntry {
  platform::LibraryHandle library;  // null: not loaded
  u8 ready;                         // 1 once ProInit returned 0; never reset
  ProInitFn init;
  ProTerminFn termin;
  ProGetStatusFn getStatus;
  ProIdentifyFn identify;
  ProExchangeFn exchange;
  ProSetExclusivityFn setExclusivity;
  ProReleaseExclusivityFn releaseExclusivity;
  ProConnectFn connect;
  ProDisconnectFn disconnect;
};

inline constexpr size_t kProtocolSlots = 256;

struct IdentTable {
  std::array<MirvaIdentEntry, 256> entries;
  u16 count;
};

struct ProtocolTables {
  std::array<ProtocolEntry, kProtocolSlots> protocols;
  IdentTable ident;
};
// Empty at load; written during initialisation and unload, read under the gate.
extern ProtocolTables tables;

void ResetProtocolTables();

// The index number of the current channel (its Index text as a decimal
// number), held as u16; 0 when there is no current channel.
[[nodiscard]] u16 CurrentIndexNumber();

}  // namespace mirva::protocol

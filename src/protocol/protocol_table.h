// The protocol table (one entry per protocol number) and the identification
// table filled while the libraries are loaded.
#pragma once

#include <array>

#include "catch_all.h"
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

// Called after each protocol call has returned (with or without the gate):
// runs the hook the platform entry set, if any. The native shared object
// moves its exit teardown after whatever the call registered for exit.
void SetCallReturnedHook(void (*hook)());
void CallReturned();

// For the teardown, which must go on past a library that throws: the call's
// result, or 1 when it threw. A cancellation of the thread goes through.
template <class Call>
u16 ShieldedCall(Call&& call) {
  return CatchAllButCancellation(call, [] { return code::kStep; });
}

// The index number of the current channel (its Index text as a decimal
// number), held as u16; 0 when there is no current channel.
u16 CurrentIndexNumber();

}  // namespace mirva::protocol

// LireVersion: the library's version and the identification table. It does
// not take the gate; it initialises the library itself when that is due.
#include <cstring>

#include "api/lifecycle.h"
#include "gate/gate.h"
#include "platform/platform.h"
#include "protocol/ident.h"
#include "protocol/protocol_table.h"
#include "shared/argument_checks.h"

using mirva::u16;

extern "C" u16 MIRVA_API LireVersion(char* version, u16* entryCount, void* entries) {
  using namespace mirva;
  const platform::ExportFrame entered(__builtin_frame_address(0));
  // Answered from inside the teardown's calls too; refused to other calls
  // once the teardown has begun.
  const api::InsideLibrary inside;
  if (!inside.admitted() && !gate::LentToThisThread()) return code::kInitRunning;
  // From inside ProIdentify or ProInit the initialisation is not due: the
  // status is the one it has so far, as for any call that finds it done.
  const u16 status = api::InsideInitialise() ? api::InitStatus() : api::RunInitialiseIfDue();
  u16 capacity = 0;
  api::OutputProbe outputs;
  if (u16 refused = api::CheckVersionInputs(version, entryCount, entries, &capacity, &outputs).code;
      refused != 0) {
    return refused;
  }
  const protocol::IdentTable& ident = protocol::tables.ident;
  // The count is probed for writing whether or not the table fits, so that
  // a count in memory the library must never write (its own data) is
  // refused on every way.
  if (u16 refused = api::CheckVersionOutputs(outputs, entryCount).code; refused != 0)
    return refused;
  std::memcpy(version, protocol::kLibraryVersion, sizeof protocol::kLibraryVersion);
  const u16 copied = capacity < ident.count ? capacity : ident.count;
  std::memcpy(entries, ident.entries.data(), copied * sizeof(MirvaIdentEntry));
  if (capacity < ident.count) return code::kSize;
  *entryCount = ident.count;
  return status;
}

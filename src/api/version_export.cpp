// LireVersion: the library's version and the identification table. It does
// not take the gate; it initialises the library itself when that is due.
#include <cstring>

#include "api/lifecycle.h"
#include "gate/gate.h"
#include "platform/platform.h"
#include "protocol/ident.h"
#include "protocol/protocol_table.h"

using mirva::u16;

extern "C" u16 MIRVA_API LireVersion(char* version, u16* entryCount, void* entries) {
  using namespace mirva;
  const u16 status = api::RunInitialiseIfDue();
  if (version == nullptr || entries == nullptr || entryCount == nullptr) return code::kInvalid;
  if (platform::IsBadRead(entryCount, sizeof *entryCount)) return code::kInvalid;
  const u16 capacity = *entryCount;
  if (platform::IsBadRead(version, sizeof protocol::kLibraryVersion) ||
      platform::IsBadRead(entries, static_cast<size_t>(capacity) * sizeof(MirvaIdentEntry))) {
    return code::kInvalid;
  }
  std::memcpy(version, protocol::kLibraryVersion, sizeof protocol::kLibraryVersion);
  const protocol::IdentTable& ident = protocol::tables.ident;
  const u16 copied = capacity < ident.count ? capacity : ident.count;
  std::memcpy(entries, ident.entries.data(), copied * sizeof(MirvaIdentEntry));
  if (capacity < ident.count) return code::kSize;
  *entryCount = ident.count;
  return status;
}

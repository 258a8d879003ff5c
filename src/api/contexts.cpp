// EcritContexte and LitContexte: small blocks of bytes kept per session and
// per LAD in movable memory.
#include <cstring>

#include "api/export_frame.h"
#include "platform/platform.h"
#include "shared/argument_checks.h"
#include "tree/accessors.h"
#include "tree/marks.h"
#include "tree/search.h"

namespace mirva::api {
namespace {

// Finds the session's LAD and checks that the session's exclusivity is the
// first mark above it; 8 otherwise.
u16 CheckLadCover() {
  // The caller found the session: both reads are of its record.
  u16 exclusivity = 0;
  (void)tree::GetSessionExclusivity(&exclusivity);
  char ladName[sizeof(tree::SessionRecord::ladName)];
  (void)tree::GetSessionLadName(ladName);
  if (tree::FindLadByName(ladName) != 0) return code::kExclusivity;
  const u16 first = tree::ReadReaderMarks().First();
  return (exclusivity != 0 && first == exclusivity) ? 0 : code::kExclusivity;
}

// Owns a freshly written block until it is stored in a record.
class NewBlock {
 public:
  explicit NewBlock(u32 handle) : handle_(handle) {}
  ~NewBlock() {
    if (handle_ != 0) platform::BlockFree(handle_);
  }
  NewBlock(const NewBlock&) = delete;
  NewBlock& operator=(const NewBlock&) = delete;
  u32 Release() {
    u32 handle = handle_;
    handle_ = 0;
    return handle;
  }

 private:
  u32 handle_;
};

void Replace(u32 oldHandle) {
  if (oldHandle != 0) platform::BlockFree(oldHandle);
}

u16 WriteContext(u16 contextType, u16 sessionNumber, const void* data, const u16* size) {
  u16 count = 0;
  if (u16 refused = CheckWriteContextInputs(data, size, &count).code; refused != 0) return refused;
  if (tree::FindSessionByNumber(sessionNumber) != 0) return code::kUnknownNumber;
  const u32 handle = platform::BlockAlloc(count);
  if (handle == 0) return code::kStep;
  NewBlock block(handle);
  void* bytes = platform::BlockLock(handle);
  if (bytes == nullptr) return code::kStep;
  std::memcpy(bytes, data, count);
  platform::BlockUnlock(handle);

  // The searches above left the session's (and the LAD's) record under its
  // cursor: none of the accesses below can miss.
  if (contextType == MIRVA_CONTEXT_SESSION) {
    u32 old = 0;
    (void)tree::GetSessionContext(&old);
    Replace(old);
    const u32 stored = block.Release();
    (void)tree::SetSessionContext(&stored);
    (void)tree::SetSessionContextSize(count);
    return 0;
  }
  if (contextType == MIRVA_CONTEXT_LAD) {
    if (u16 refused = CheckLadCover(); refused != 0) return refused;
    u32 old = 0;
    (void)tree::GetLadContext(&old);
    Replace(old);
    const u32 stored = block.Release();
    (void)tree::SetLadContext(&stored);
    (void)tree::SetLadContextSize(count);
    return 0;
  }
  return code::kInvalid;
}

u16 ReadContext(u16 contextType, u16 sessionNumber, void* buffer, u16* size) {
  u16 capacity = 0;
  OutputProbe outputs;
  if (u16 refused = CheckReadContextInputs(buffer, size, &capacity, &outputs).code; refused != 0) {
    return refused;
  }
  if (tree::FindSessionByNumber(sessionNumber) != 0) return code::kUnknownNumber;
  // Under the cursors the searches left on the session and its LAD.
  u32 handle = 0;
  u16 stored = 0;
  if (contextType == MIRVA_CONTEXT_SESSION) {
    (void)tree::GetSessionContext(&handle);
    (void)tree::GetSessionContextSize(&stored);
  } else if (contextType == MIRVA_CONTEXT_LAD) {
    if (u16 refused = CheckLadCover(); refused != 0) return refused;
    (void)tree::GetLadContext(&handle);
    (void)tree::GetLadContextSize(&stored);
  } else {
    return code::kInvalid;
  }
  if (handle == 0) return code::kNothing;  // nothing is written back
  const bool copied = capacity >= stored;
  if (u16 refused = CheckReadContextOutputs(outputs, buffer, capacity, size, copied).code;
      refused != 0) {
    return refused;
  }
  u16 result = code::kSize;
  if (copied) {
    const void* bytes = platform::BlockLock(handle);
    if (bytes == nullptr) return code::kStep;
    std::memcpy(buffer, bytes, stored);
    platform::BlockUnlock(handle);
    result = 0;
  }
  *size = stored;
  return result;
}

}  // namespace
}  // namespace mirva::api

using mirva::u16;

extern "C" u16 MIRVA_API EcritContexte(u16 contextType, u16 sessionNumber, const void* data,
                                       const u16* size) {
  return mirva::api::RunExport(
      [&] { return mirva::api::WriteContext(contextType, sessionNumber, data, size); });
}

extern "C" u16 MIRVA_API LitContexte(u16 contextType, u16 sessionNumber, void* buffer, u16* size) {
  return mirva::api::RunExport(
      [&] { return mirva::api::ReadContext(contextType, sessionNumber, buffer, size); });
}

// OuvrirSession and FermerSession: opening a session connects its channel
// when it is the channel's first, closing the last one disconnects it.
#include <cstring>

#include "api/export_frame.h"
#include "api/numbers.h"
#include "protocol/activation.h"
#include "protocol/protocol_table.h"
#include "shared/argument_checks.h"
#include "tree/accessors.h"
#include "tree/inserts.h"
#include "tree/search.h"

namespace mirva::api {
namespace {

// Whether the client has a session on the current LAD under any of its
// names. Moves only the name cursor and the session-tree cursors.
bool ClientHasSessionOnLad(const char* clientName) {
  for (u16 i = 0;; ++i) {
    if (tree::FindNameByIndex(i) != 0) return false;
    char name[sizeof(tree::AliasRecord::name)];
    (void)tree::GetAliasName(name);  // the name just found
    if (tree::FindClientSession(clientName, name) == 0) return true;
    if (i == UINT16_MAX) return false;
  }
}

u8 CurrentIndexByte() {
  return static_cast<u8>(protocol::CurrentIndexNumber());
}

// The probed bytes of a caller's name, copied once: the name as the call
// uses it from then on, whatever the caller's thread does to its text.
template <size_t Size>
void CopyName(const char* text, size_t probed, char (&name)[Size]) {
  const size_t length = probed < Size - 1 ? probed : Size - 1;
  std::memcpy(name, text, length);
  name[length] = '\0';
}

u16 OpenSession(const char* callerClient, const char* callerLad, u16* sessionNumber,
                u8* ladNumber) {
  size_t clientLength = 0;
  size_t ladLength = 0;
  OutputProbe outputs;
  if (u16 refused = CheckOpenSessionInputs(callerClient, callerLad, sessionNumber, ladNumber,
                                           &clientLength, &ladLength, &outputs)
                        .code;
      refused != 0) {
    return refused;
  }
  // One byte more than a name may have, so that a longer one is seen.
  char clientName[MIRVA_CLIENT_NAME_MAX + 2];
  char ladName[MIRVA_LAD_NAME_MAX + 2];
  CopyName(callerClient, clientLength, clientName);
  CopyName(callerLad, ladLength, ladName);
  if (*clientName == '\0' || *ladName == '\0') return code::kInvalid;
  if (std::strlen(clientName) > MIRVA_CLIENT_NAME_MAX ||
      std::strlen(ladName) > MIRVA_LAD_NAME_MAX) {
    return code::kSize;
  }
  if (tree::FindLadByName(ladName) != 0) return code::kUnknownLad;
  if (ClientHasSessionOnLad(clientName)) return code::kAlreadyOpen;
  // The LAD search set the LAD, PAD and channel cursors, and nothing below
  // moves them (the session searches move only the session tree's): none
  // of these accesses can miss.
  u16 outOfService = 0;
  (void)tree::GetChannelOutOfService(&outOfService);
  if (outOfService == 1) return code::kOutOfService;
  // Before anything changes: a session whose number cannot be handed back
  // must not be opened (nor its channel connected).
  if (u16 refused = CheckOpenSessionOutputs(outputs, sessionNumber, ladNumber).code; refused != 0) {
    return refused;
  }
  u16 number = 0;
  if (AllocateSessionNumber(&number) != 0) return code::kExhausted;
  u16 count = 0;
  u8 type = 0;
  (void)tree::GetChannelSessionCount(&count);
  (void)tree::GetChannelType(&type);
  if (count == 0) {
    if (u16 refused = protocol::ConnectChannel(type, CurrentIndexByte()); refused != 0) {
      return refused;
    }
  }
  (void)tree::SetChannelSessionCount(static_cast<u16>(count + 1));
  if (u16 failed = tree::AddSession(clientName, ladName, number); failed != 0) {
    (void)tree::SetChannelSessionCount(count);
    // Undone as far as it goes; the caller learns why the open failed.
    if (count == 0) protocol::DisconnectChannel(type, CurrentIndexByte());
    return failed;
  }
  *sessionNumber = number;
  (void)tree::GetLadNumber(ladNumber);
  return 0;
}

u16 CloseSession(u16 sessionNumber, u16* exclusivityNumber) {
  if (u16 refused = CheckCloseSessionInputs(exclusivityNumber).code; refused != 0) return refused;
  if (tree::FindSessionByNumber(sessionNumber) != 0) return code::kUnknownNumber;
  // Every way on writes the value back.
  if (u16 refused = CheckCloseSessionOutputs(exclusivityNumber).code; refused != 0) return refused;
  // Both reads are of the session just found.
  u16 held = 0;
  (void)tree::GetSessionExclusivity(&held);
  if (held != 0) {
    *exclusivityNumber = held;
    return code::kConflict;
  }
  char ladName[sizeof(tree::SessionRecord::ladName)];
  (void)tree::GetSessionLadName(ladName);
  const bool ladFound = tree::FindLadByName(ladName) == 0;
  (void)tree::RemoveSession(sessionNumber);  // found above: it goes
  u16 result = 0;
  if (ladFound) {
    // The LAD search set the channel cursor; the removal moved only the
    // session tree's.
    u16 count = 0;
    (void)tree::GetChannelSessionCount(&count);
    count = static_cast<u16>(count - 1);
    (void)tree::SetChannelSessionCount(count);
    if (count == 0) {
      u8 type = 0;
      (void)tree::GetChannelType(&type);
      result = protocol::DisconnectChannel(type, CurrentIndexByte());
    }
  }
  *exclusivityNumber = 0;
  return result;
}

}  // namespace
}  // namespace mirva::api

using mirva::u16;
using mirva::u8;

extern "C" u16 MIRVA_API OuvrirSession(const char* clientName, const char* ladName,
                                       u16* sessionNumber, u8* ladNumber) {
  return mirva::api::RunExport(
      [&] { return mirva::api::OpenSession(clientName, ladName, sessionNumber, ladNumber); });
}

extern "C" u16 MIRVA_API FermerSession(u16 sessionNumber, u16* exclusivityNumber) {
  return mirva::api::RunExport(
      [&] { return mirva::api::CloseSession(sessionNumber, exclusivityNumber); });
}

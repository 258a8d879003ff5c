// DebutExclusivite and FinExclusivite: reserving LADs, PADs and channels for
// a group of sessions, and giving them back.
#include <cstring>

#include "api/argument_checks.h"
#include "api/exclusivity_list.h"
#include "api/export_frame.h"
#include "api/numbers.h"
#include "platform/heap_buffer.h"
#include "protocol/activation.h"
#include "protocol/protocol_table.h"
#include "tree/accessors.h"
#include "tree/cursors.h"
#include "tree/search.h"

namespace mirva::api {
namespace {

void CopyOut(char* destination, const char* text) {
  if (destination != nullptr) std::strcpy(destination, text);
}

// Finds an item's session and its LAD; the cursors then rest on both.
u16 FindItem(const ExclusivityItem& item) {
  if (tree::FindSessionByNumber(item.session) != 0) return code::kUnknownNumber;
  char ladName[sizeof(tree::SessionRecord::ladName)];
  tree::GetSessionLadName(ladName);
  if (tree::FindLadByName(ladName) != 0) return code::kStep;
  return 0;
}

u16 FirstMark() {
  u16 lad = 0;
  u16 pad = 0;
  u16 channel = 0;
  tree::GetLadExclusivity(&lad);
  tree::GetPadExclusivity(&pad);
  tree::GetChannelExclusivity(&channel);
  return lad != 0 ? lad : (pad != 0 ? pad : channel);
}

// The exclusivity that stands in the way of an item, and the code it gives.
u16 ConflictOf(const ExclusivityItem& item, u16* conflict) {
  u16 client = 0;
  tree::GetClientExclusivity(&client);
  if (client != 0) {
    *conflict = client;
    return code::kExclusivity;
  }
  *conflict = FirstMark();
  if (*conflict == 0 && item.level == MIRVA_LEVEL_CHANNEL) tree::FindHeldPadOrLad(conflict);
  if (*conflict == 0 && item.level == MIRVA_LEVEL_PAD) tree::FindHeldLad(conflict);
  return code::kConflict;
}

void ReportHolder(u16 conflict, char* holderClient, char* holderLad) {
  char clientName[sizeof(tree::ClientRecord::clientName)] = "";
  char ladName[sizeof(tree::SessionRecord::ladName)] = "";
  if (tree::FindSessionTreeHolder(conflict) == 0) {
    tree::GetClientName(clientName);
    if (tree::FindHolderSession(conflict) == 0) tree::GetSessionLadName(ladName);
  }
  CopyOut(holderClient, clientName);
  CopyOut(holderLad, ladName);
}

u16 MarkReader(u16 level, u16 number) {
  switch (level) {
    case MIRVA_LEVEL_CHANNEL:
      return tree::SetChannelExclusivity(number);
    case MIRVA_LEVEL_PAD:
      return tree::SetPadExclusivity(number);
    default:
      return tree::SetLadExclusivity(number);
  }
}

// The channel type, index number and PAD value passed to the library; a
// PAD number of 0 is replaced by the channel type.
void ReaderValues(u8* type, u8* index, u8* pad) {
  tree::GetChannelType(type);
  *index = static_cast<u8>(protocol::CurrentIndexNumber());
  *pad = 0;
  if (tree::GetPadNumber(pad) != 0 || *pad == 0) *pad = *type;
}

u16 BeginExclusivity(const char* list, char* holderClient, char* holderLad, u16* number,
                     gate::Hold& hold) {
  if (u16 refused = CheckBeginExclusivity(list, holderClient, holderLad, number).code;
      refused != 0) {
    return refused;
  }
  platform::HeapBuffer storage(sizeof(ExclusivityList));
  if (!storage) return code::kExhausted;
  auto& parsed = *reinterpret_cast<ExclusivityList*>(storage.data());
  if (u16 refused = ParseExclusivityList(list, &parsed); refused != 0) return refused;
  if (parsed.count == 0) return code::kInvalid;
  if (tree::FindSessionByNumber(parsed.items[0].session) != 0) return code::kUnknownNumber;

  for (u16 k = 0; k < parsed.count; ++k) {
    if (u16 missing = FindItem(parsed.items[k]); missing != 0) return missing;
    u16 conflict = 0;
    u16 verdict = ConflictOf(parsed.items[k], &conflict);
    if (conflict != 0) {
      ReportHolder(conflict, holderClient, holderLad);
      return verdict;
    }
  }
  u16 exclusivity = 0;
  if (AllocateExclusivityNumber(&exclusivity) != 0) return code::kExhausted;

  for (u16 k = 0; k < parsed.count; ++k) {
    if (u16 missing = FindItem(parsed.items[k]); missing != 0) return missing;
    tree::SetSessionExclusivity(exclusivity);
    tree::SetClientExclusivity(exclusivity);
    MarkReader(parsed.items[k].level, exclusivity);
    u8 type = 0;
    u8 index = 0;
    u8 pad = 0;
    ReaderValues(&type, &index, &pad);
    u16 refused = protocol::SetExclusivity(type, index, pad);
    if (refused != 0) {
      if (refused == code::kConflict && holderLad != nullptr) tree::GetSessionLadName(holderLad);
      // Undo every mark of the new number through the release path, which
      // enters the gate itself.
      hold.Forget();
      gate::Release();
      FinExclusivite(exclusivity);
      return refused;
    }
  }
  *number = exclusivity;
  CopyOut(holderClient, "");
  CopyOut(holderLad, "");
  return 0;
}

// The session-tree node the last holder search stopped at.
bool HolderIsSession() {
  return tree::cursors.lastSessionNode != nullptr &&
         tree::cursors.lastSessionNode->kind == tree::KIND_SESSION;
}

void ClearHolder(u16 number) {
  if (HolderIsSession()) {
    tree::SetSessionExclusivity(0);
    u16 client = 0;
    tree::GetClientExclusivity(&client);
    if (client == number) tree::SetClientExclusivity(0);
  } else {
    tree::SetClientExclusivity(0);
  }
}

// Clears the mark of the reader the last holder search stopped at and
// returns the PAD value to pass for it.
u8 ClearReader(u8 type) {
  const tree::TreeNode* found = tree::cursors.lastResourceNode;
  const u16 kind = found != nullptr ? found->kind : 0;
  if (kind == tree::KIND_CHANNEL) tree::SetChannelExclusivity(0);
  if (kind == tree::KIND_PAD) tree::SetPadExclusivity(0);
  if (kind == tree::KIND_LAD) tree::SetLadExclusivity(0);
  // For a channel the PAD cursor is the last PAD the walk visited before it.
  u8 pad = 0;
  if (tree::GetPadNumber(&pad) != 0 || pad == 0) pad = type;
  return pad;
}

u16 EndExclusivity(u16 number) {
  if (number == 0) return code::kUnknownNumber;
  if (tree::FindSessionTreeHolder(number) != 0) return code::kUnknownNumber;
  do {
    ClearHolder(number);
  } while (tree::FindSessionTreeHolder(number) == 0);
  bool found = false;
  while (tree::FindResourceHolder(number) == 0) {
    found = true;
    u8 type = 0;
    tree::GetChannelType(&type);
    const auto index = static_cast<u8>(protocol::CurrentIndexNumber());
    const u8 pad = ClearReader(type);
    if (u16 refused = protocol::ReleaseExclusivity(type, index, pad); refused != 0) return refused;
  }
  return found ? 0 : 1;
}

}  // namespace
}  // namespace mirva::api

using mirva::u16;

extern "C" u16 MIRVA_API DebutExclusivite(const char* list, char* holderClientName,
                                          char* holderLadName, u16* exclusivityNumber) {
  using namespace mirva::api;
  EnterApi();
  mirva::gate::Hold hold;
  if (u16 status = mirva::gate::InitStatus(); status != 0) return status;
  try {
    return BeginExclusivity(list, holderClientName, holderLadName, exclusivityNumber, hold);
  } catch (...) {
    return mirva::code::kStep;
  }
}

extern "C" u16 MIRVA_API FinExclusivite(u16 exclusivityNumber) {
  return mirva::api::RunExport([&] { return mirva::api::EndExclusivity(exclusivityNumber); });
}

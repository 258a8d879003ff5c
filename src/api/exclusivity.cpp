// DebutExclusivite and FinExclusivite: reserving LADs, PADs and channels for
// a group of sessions, and giving them back.
#include <cstring>

#include "api/cross_process.h"
#include "api/exclusivity_list.h"
#include "api/export_frame.h"
#include "api/numbers.h"
#include "platform/heap_buffer.h"
#include "protocol/activation.h"
#include "protocol/protocol_table.h"
#include "shared/argument_checks.h"
#include "tree/accessors.h"
#include "tree/marks.h"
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
  (void)tree::GetSessionLadName(ladName);  // of the session just found
  if (tree::FindLadByName(ladName) != 0) return code::kStep;
  return 0;
}

// The exclusivity that stands in the way of an item, and the code it gives.
u16 ConflictOf(const ExclusivityItem& item, u16* conflict) {
  u16 client = 0;
  (void)tree::GetClientExclusivity(&client);  // FindItem left the client cursor set
  if (client != 0) {
    *conflict = client;
    return code::kExclusivity;
  }
  *conflict = tree::ReadReaderMarks().First();
  // Below the reader asked for: found or not, conflict says (0: none held).
  if (*conflict == 0 && item.level == MIRVA_LEVEL_CHANNEL) (void)tree::FindHeldPadOrLad(conflict);
  if (*conflict == 0 && item.level == MIRVA_LEVEL_PAD) (void)tree::FindHeldLad(conflict);
  return code::kConflict;
}

void ReportHolder(u16 conflict, char* holderClient, char* holderLad) {
  char clientName[sizeof(tree::ClientRecord::clientName)] = "";
  char ladName[sizeof(tree::SessionRecord::ladName)] = "";
  // Each read follows the search that found its record.
  if (tree::FindSessionTreeHolder(conflict) == 0) {
    (void)tree::GetClientName(clientName);
    if (tree::FindHolderSession(conflict) == 0) (void)tree::GetSessionLadName(ladName);
  }
  CopyOut(holderClient, clientName);
  CopyOut(holderLad, ladName);
}

// The channel type, index number and PAD value passed to the library; a
// PAD number of 0 is replaced by the channel type.
void ReaderValues(u8* type, u8* index, u8* pad) {
  (void)tree::GetChannelType(type);  // the item's LAD search set the channel cursor
  *index = static_cast<u8>(protocol::CurrentIndexNumber());
  *pad = 0;
  if (tree::GetPadNumber(pad) != 0 || *pad == 0) *pad = *type;
}

// The session-tree node the last holder search stopped at.
bool HolderIsSession() {
  return tree::LastFoundKind(tree::TREE_SESSION) == tree::KIND_SESSION;
}

void ClearHolder(u16 number) {
  // The holder search left the client cursor, and for a session the session
  // cursor, on the holder.
  if (HolderIsSession()) {
    (void)tree::SetSessionExclusivity(0);
    u16 client = 0;
    (void)tree::GetClientExclusivity(&client);
    if (client == number) (void)tree::SetClientExclusivity(0);
  } else {
    (void)tree::SetClientExclusivity(0);
  }
}

// Clears every client and session mark of number; false when none held it.
bool ClearHolders(u16 number) {
  if (tree::FindSessionTreeHolder(number) != 0) return false;
  do {
    ClearHolder(number);
  } while (tree::FindSessionTreeHolder(number) == 0);
  return true;
}

// Releases the reader the last holder search stopped at with the oldest
// value it was set with; its mark goes with its last value.
u16 ReleaseFoundReader() {
  u8 type = 0;
  (void)tree::GetChannelType(&type);  // the channel of the reader found
  const auto index = static_cast<u8>(protocol::CurrentIndexNumber());
  u8 pad = 0;
  if (tree::TakeValueOfFound(&pad) != 0) pad = type;  // the holder search stopped at a reader
  return protocol::ReleaseExclusivity(type, index, pad);
}

// Undoes a refused DebutExclusivite without leaving the gate, so that no
// other call ever sees the exclusivity being refused. Every reader mark of
// the number goes, whatever its library answers: nobody could end it later.
void RollBack(u16 exclusivity) {
  ClearHolders(exclusivity);
  while (tree::FindResourceHolder(exclusivity) == 0) ReleaseFoundReader();
  ReleaseAcrossProcesses(exclusivity);
}

// Marks an item's session, client and reader. A reader is told once for
// each distinct set of values: an item whose reader an earlier item set
// with the same values calls nothing, one that reaches it with another PAD
// value gets a set of its own, so that every set is matched by exactly one
// release with the same values. A refused set leaves no trace.
u16 ApplyItem(const ExclusivityItem& item, u16 exclusivity) {
  if (u16 missing = FindItem(item); missing != 0) return missing;
  (void)tree::SetSessionExclusivity(exclusivity);  // FindItem set both cursors
  (void)tree::SetClientExclusivity(exclusivity);
  u8 type = 0;
  u8 index = 0;
  u8 pad = 0;
  ReaderValues(&type, &index, &pad);
  if (tree::ReaderMarkedWith(item.level, exclusivity, pad)) return 0;
  // Kept before the library is told, so that a set it accepts is never lost
  // for want of memory; the item's search set the cursor of every level.
  if (tree::SetReaderMark(item.level, exclusivity, pad) != 0) return code::kExhausted;
  if (u16 refused = protocol::SetExclusivity(type, index, pad); refused != 0) {
    tree::DropLastReaderValue(item.level);
    return refused;
  }
  return 0;
}

// Names the holder for the other processes as a refusal here would: with
// one item, its session and client are the only ones marked.
void PublishHolderOf(u16 exclusivity, const CrossReaders& readers) {
  if (readers.count == 1) {
    PublishHolder(exclusivity, readers.firstClient, readers.firstLad);
    return;
  }
  char client[sizeof(tree::ClientRecord::clientName)];
  char lad[sizeof(tree::SessionRecord::ladName)];
  ReportHolder(exclusivity, client, lad);
  PublishHolder(exclusivity, client, lad);
}

u16 BeginExclusivity(const char* list, char* holderClient, char* holderLad, u16* number) {
  size_t listLength = 0;
  OutputProbe probed;
  if (u16 refused =
          CheckBeginExclusivityInputs(list, holderClient, holderLad, number, &listLength, &probed)
              .code;
      refused != 0) {
    return refused;
  }
  platform::HeapBuffer storage(sizeof(ExclusivityList));
  if (!storage) return code::kExhausted;
  auto& parsed = *reinterpret_cast<ExclusivityList*>(storage.data());
  if (u16 refused = ParseExclusivityList(list, listLength, &parsed); refused != 0) return refused;
  if (parsed.count == 0) return code::kInvalid;
  if (tree::FindSessionByNumber(parsed.items[0].session) != 0) return code::kUnknownNumber;

  // The holders and the number are probed only where they are written: a
  // conflict names its holder (not the number), and every way on from the
  // last check writes all three (probed before anything is marked).
  const auto outputs = [&](const u16* written) {
    return CheckBeginExclusivityOutputs(probed, holderClient, holderLad, written).code;
  };
  const bool acrossProcesses = CrossProcessOn();
  CrossReaders readers;
  readers.count = 0;
  for (u16 k = 0; k < parsed.count; ++k) {
    if (u16 missing = FindItem(parsed.items[k]); missing != 0) return missing;
    u16 conflict = 0;
    u16 verdict = ConflictOf(parsed.items[k], &conflict);
    if (conflict != 0) {
      if (u16 refused = outputs(nullptr); refused != 0) return refused;
      ReportHolder(conflict, holderClient, holderLad);
      return verdict;
    }
    if (acrossProcesses) NoteReader(&readers, parsed.items[k].level);
  }
  if (u16 refused = outputs(number); refused != 0) return refused;
  u16 exclusivity = 0;
  if (AllocateExclusivityNumber(&exclusivity) != 0) return code::kExhausted;
  if (acrossProcesses) {
    if (u16 refused = TakeAcrossProcesses(exclusivity, readers, holderClient, holderLad);
        refused != 0) {
      return refused;
    }
  }

  for (u16 k = 0; k < parsed.count; ++k) {
    if (u16 refused = ApplyItem(parsed.items[k], exclusivity); refused != 0) {
      // The refused item's session is still under the session cursor.
      if (refused == code::kConflict && holderLad != nullptr) {
        (void)tree::GetSessionLadName(holderLad);
      }
      RollBack(exclusivity);
      return refused;
    }
  }
  if (acrossProcesses) PublishHolderOf(exclusivity, readers);
  *number = exclusivity;
  CopyOut(holderClient, "");
  CopyOut(holderLad, "");
  return 0;
}

u16 ReleaseReaders(u16 number) {
  bool found = false;
  while (tree::FindResourceHolder(number) == 0) {
    found = true;
    if (u16 refused = ReleaseFoundReader(); refused != 0) return refused;
  }
  return found ? 0 : code::kStep;
}

// The other processes get the readers back once the libraries were told,
// whatever they answered: the number is over in this process.
u16 EndExclusivity(u16 number) {
  if (number == 0 || !ClearHolders(number)) return code::kUnknownNumber;
  const u16 result = ReleaseReaders(number);
  ReleaseAcrossProcesses(number);
  return result;
}

}  // namespace
}  // namespace mirva::api

using mirva::u16;

extern "C" u16 MIRVA_API DebutExclusivite(const char* list, char* holderClientName,
                                          char* holderLadName, u16* exclusivityNumber) {
  return mirva::api::RunExport([&] {
    return mirva::api::BeginExclusivity(list, holderClientName, holderLadName, exclusivityNumber);
  });
}

extern "C" u16 MIRVA_API FinExclusivite(u16 exclusivityNumber) {
  return mirva::api::RunExport([&] { return mirva::api::EndExclusivity(exclusivityNumber); });
}

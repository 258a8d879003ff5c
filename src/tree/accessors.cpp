// Field accessors over the records under the cursors.
#include "tree/accessors.h"

#include <cstring>

#include "tree/cursors.h"

namespace mirva::tree {
namespace {

// The one null guard of the accessors: action runs only when both the node and its record exist,
// so the lambdas below dereference freely. The cast does not look at node->kind, so the caller
// must name the record type that belongs to the cursor it passes.
template <class Record, class Action>
u16 WithRecord(TreeNode* node, Action&& action) {
  if (node == nullptr || node->record == nullptr) return 1;
  action(*static_cast<Record*>(node->record));
  return 0;
}

// Writes sizeof(Record) bytes, so destination needs room for the whole record. In a LAD or session
// record the context travels as its handle number; the block behind it is not duplicated and still
// belongs to the node.
template <class Record>
u16 CopyWhole(TreeNode* node, void* destination) {
  return WithRecord<Record>(node, [&](const Record& r) { std::memcpy(destination, &r, sizeof r); });
}

// Read afresh on every call, so a search between two accessor calls can make the second one work
// on another record.
TreeNode* Channel() {
  return cursors.currentChannel;
}
TreeNode* Pad() {
  return cursors.currentPad;
}
TreeNode* Lad() {
  return cursors.currentLad;
}
// The name level holds alias nodes, hence AliasRecord wherever this cursor is used.
TreeNode* Name() {
  return cursors.currentName;
}
TreeNode* Client() {
  return cursors.currentClient;
}
TreeNode* Session() {
  return cursors.currentSession;
}

}  // namespace

u16 GetChannelType(u8* v) {
  return WithRecord<ChannelRecord>(Channel(), [&](auto& r) { *v = r.channelType; });
}
// The whole field is copied whatever the length of its text, so t must have room for sizeof
// r.index bytes.
u16 GetChannelIndex(char* t) {
  return WithRecord<ChannelRecord>(Channel(), [&](auto& r) {
    std::memcpy(t, r.index, sizeof r.index);
    // A field filled to its last byte loses that character here instead of leaving t without a
    // terminator.
    t[sizeof r.index - 1] = '\0';
  });
}
u16 GetChannelIndexNumber(u8* v) {
  return WithRecord<ChannelRecord>(Channel(), [&](auto& r) {
    // Parsing works on a terminated copy, which leaves the record itself unchanged. The result is
    // narrowed to eight bits: a value of 300 would come out as 44.
    char text[sizeof r.index];
    std::memcpy(text, r.index, sizeof text);
    text[sizeof text - 1] = '\0';
    *v = static_cast<u8>(DecimalValue(text));
  });
}
u16 GetChannelProtocol(u16* v) {
  return WithRecord<ChannelRecord>(Channel(), [&](auto& r) { *v = r.protocol; });
}
u16 GetChannelExclusivity(u16* v) {
  return WithRecord<ChannelRecord>(Channel(), [&](auto& r) { *v = r.exclusivityId; });
}
// Writes the number in the record alone. The node's markPad and further values stay as they are;
// SetReaderMark is the one that keeps them together with the number.
u16 SetChannelExclusivity(u16 v) {
  return WithRecord<ChannelRecord>(Channel(), [&](auto& r) { r.exclusivityId = v; });
}
u16 GetChannelOutOfService(u16* v) {
  return WithRecord<ChannelRecord>(Channel(), [&](auto& r) { *v = r.outOfService; });
}
u16 SetChannelOutOfService(u16 v) {
  return WithRecord<ChannelRecord>(Channel(), [&](auto& r) { r.outOfService = v; });
}
u16 GetChannelSessionCount(u16* v) {
  return WithRecord<ChannelRecord>(Channel(), [&](auto& r) { *v = r.sessionCount; });
}
u16 SetChannelSessionCount(u16 v) {
  return WithRecord<ChannelRecord>(Channel(), [&](auto& r) { r.sessionCount = v; });
}
// count is checked against the capacity of the field, not against characteristicsLength. After a
// set of 4 bytes, asking for 6 also returns two bytes that the set did not write.
u16 GetChannelCharacteristics(u8* bytes, u16 count) {
  if (count > kMaxCharacteristics) return 1;
  return WithRecord<ChannelRecord>(Channel(),
                                   [&](auto& r) { std::memcpy(bytes, r.characteristics, count); });
}
u16 SetChannelCharacteristics(const u8* bytes, u16 count) {
  if (count > kMaxCharacteristics) return 1;
  return WithRecord<ChannelRecord>(Channel(), [&](auto& r) {
    // With count 0 bytes is not read and may be null; the call then just sets the length to 0.
    // Bytes beyond count keep their earlier contents.
    if (count != 0) std::memcpy(r.characteristics, bytes, count);
    r.characteristicsLength = count;
  });
}

u16 GetPadNumber(u8* v) {
  return WithRecord<PadRecord>(Pad(), [&](auto& r) { *v = r.padNumber; });
}
u16 GetPadExclusivity(u16* v) {
  return WithRecord<PadRecord>(Pad(), [&](auto& r) { *v = r.exclusivityId; });
}
u16 SetPadExclusivity(u16 v) {
  return WithRecord<PadRecord>(Pad(), [&](auto& r) { r.exclusivityId = v; });
}

u16 GetLadNumber(u8* v) {
  return WithRecord<LadRecord>(Lad(), [&](auto& r) { *v = r.ladNumber; });
}
u16 GetLadExclusivity(u16* v) {
  return WithRecord<LadRecord>(Lad(), [&](auto& r) { *v = r.exclusivityId; });
}
u16 SetLadExclusivity(u16 v) {
  return WithRecord<LadRecord>(Lad(), [&](auto& r) { r.exclusivityId = v; });
}
u16 GetLadContext(u32* h) {
  return WithRecord<LadRecord>(Lad(), [&](auto& r) { *h = r.context; });
}
// The handle is passed by pointer, and a null pointer is refused before the cursor is looked at. A
// handle of 0 means no context. The previous handle is overwritten, not freed, so its block must
// be dealt with before this call; FreeNode frees only the handle stored at that time.
u16 SetLadContext(const u32* h) {
  if (h == nullptr) return 1;
  return WithRecord<LadRecord>(Lad(), [&](auto& r) { r.context = *h; });
}
u16 GetLadContextSize(u16* v) {
  return WithRecord<LadRecord>(Lad(), [&](auto& r) { *v = r.contextSize; });
}
// Handle and size are stored by separate calls, and neither adjusts the other, so a caller that
// changes one must keep the other in step.
u16 SetLadContextSize(u16 v) {
  return WithRecord<LadRecord>(Lad(), [&](auto& r) { r.contextSize = v; });
}
u16 SetLadExchangeState(u16 v) {
  return WithRecord<LadRecord>(Lad(), [&](auto& r) { r.exchangeState = v; });
}

u16 GetAliasIndex(u16* v) {
  return WithRecord<AliasRecord>(Name(), [&](auto& r) { *v = r.aliasIndex; });
}
// Copies the full field, like GetChannelIndex, and ends it in its last byte.
u16 GetAliasName(char* t) {
  return WithRecord<AliasRecord>(Name(), [&](auto& r) {
    std::memcpy(t, r.name, sizeof r.name);
    t[sizeof r.name - 1] = '\0';
  });
}

u16 GetClientName(char* t) {
  return WithRecord<ClientRecord>(Client(), [&](auto& r) {
    std::memcpy(t, r.clientName, sizeof r.clientName);
    t[sizeof r.clientName - 1] = '\0';
  });
}
u16 GetClientExclusivity(u16* v) {
  return WithRecord<ClientRecord>(Client(), [&](auto& r) { *v = r.exclusivityId; });
}
u16 SetClientExclusivity(u16 v) {
  return WithRecord<ClientRecord>(Client(), [&](auto& r) { r.exclusivityId = v; });
}

u16 GetSessionNumber(u16* v) {
  return WithRecord<SessionRecord>(Session(), [&](auto& r) { *v = r.sessionNumber; });
}
u16 GetSessionLadName(char* t) {
  return WithRecord<SessionRecord>(Session(), [&](auto& r) {
    std::memcpy(t, r.ladName, sizeof r.ladName);
    t[sizeof r.ladName - 1] = '\0';
  });
}
u16 GetSessionContext(u32* h) {
  return WithRecord<SessionRecord>(Session(), [&](auto& r) { *h = r.context; });
}
// Same ownership as for a LAD: a non-zero handle left in the record is freed together with the
// session node.
u16 SetSessionContext(const u32* h) {
  if (h == nullptr) return 1;
  return WithRecord<SessionRecord>(Session(), [&](auto& r) { r.context = *h; });
}
u16 GetSessionContextSize(u16* v) {
  return WithRecord<SessionRecord>(Session(), [&](auto& r) { *v = r.contextSize; });
}
u16 SetSessionContextSize(u16 v) {
  return WithRecord<SessionRecord>(Session(), [&](auto& r) { r.contextSize = v; });
}
u16 GetSessionExclusivity(u16* v) {
  return WithRecord<SessionRecord>(Session(), [&](auto& r) { *v = r.exclusivityId; });
}
u16 SetSessionExclusivity(u16 v) {
  return WithRecord<SessionRecord>(Session(), [&](auto& r) { r.exclusivityId = v; });
}

u16 CopyClientRecord(void* d) {
  return CopyWhole<ClientRecord>(Client(), d);
}
u16 CopySessionRecord(void* d) {
  return CopyWhole<SessionRecord>(Session(), d);
}
u16 CopyChannelRecord(void* d) {
  return CopyWhole<ChannelRecord>(Channel(), d);
}
u16 CopyPadRecord(void* d) {
  return CopyWhole<PadRecord>(Pad(), d);
}
u16 CopyLadRecord(void* d) {
  return CopyWhole<LadRecord>(Lad(), d);
}
u16 CopyAliasRecord(void* d) {
  return CopyWhole<AliasRecord>(Name(), d);
}

// The kind picks both the cursor and the number of bytes written, so a caller that passes varying
// kinds needs a destination as large as the largest record.
u16 CopyRecordOfKind(u16 kind, void* destination) {
  switch (kind) {
    case KIND_CLIENT:
      return CopyClientRecord(destination);
    case KIND_SESSION:
      return CopySessionRecord(destination);
    case KIND_CHANNEL:
      return CopyChannelRecord(destination);
    case KIND_PAD:
      return CopyPadRecord(destination);
    case KIND_LAD:
      return CopyLadRecord(destination);
    case KIND_ALIAS:
      return CopyAliasRecord(destination);
    default:
      return 1;
  }
}

}  // namespace mirva::tree

// Exclusivities across processes: the keys, the lock file beside the
// configuration, and the hand-over to the lock module.
#include "api/cross_process.h"

#include "api/lock_holds.h"
#include "config/settings.h"
#include "protocol/protocol_table.h"
#include "shared/lock_location.h"
#include "tree/accessors.h"
#include "tree/records.h"

namespace mirva::api {

static_assert(sizeof(CrossReaders::firstClient) == sizeof(tree::ClientRecord::clientName));
static_assert(sizeof(CrossReaders::firstLad) == sizeof(tree::SessionRecord::ladName));

u16 OpenCrossProcessLocks() {
  const auto& s = config::settings;
  config::SystemExclusivity wanted{};
  if (!config::ReadSystemExclusivity(s.iniPath, &wanted)) return code::kBadConfig;
  if (wanted.value == 0) return 0;
  char path[config::kPathSize];
  if (!config::LockFilePath(s.systemDir, s.iniPath, path)) return code::kBadConfig;
  const platform::LockFileRights rights{s.iniPath, wanted.group};
  return xlock::Open(path, rights) ? 0 : code::kBadConfig;
}

void CloseCrossProcessLocks() {
  xlock::Close();
}

bool CrossProcessOn() {
  return xlock::IsOpen();
}

void NoteReader(CrossReaders* readers, u16 level) {
  // The item's session search and LAD search left the cursors on its
  // client, session, channel, PAD and LAD; an empty one leaves the 0 or the
  // empty text in place.
  if (readers->count == 0) {
    readers->firstClient[0] = '\0';
    readers->firstLad[0] = '\0';
    (void)tree::GetClientName(readers->firstClient);
    (void)tree::GetSessionLadName(readers->firstLad);
  }
  xlock::Reader& reader = readers->readers[readers->count++];
  reader = xlock::Reader{static_cast<u8>(level), 0, 0, 0, 0};
  (void)tree::GetChannelType(&reader.channelType);
  reader.indexNumber = static_cast<u8>(protocol::CurrentIndexNumber());
  (void)tree::GetPadNumber(&reader.pad);
  (void)tree::GetLadNumber(&reader.lad);
}

u16 TakeAcrossProcesses(u16 number, const CrossReaders& readers, char* holderClient,
                        char* holderLad) {
  return xlock::Take(number, readers.readers, readers.count, holderClient, holderLad);
}

void PublishHolder(u16 number, const char* client, const char* lad) {
  xlock::Publish(number, client, lad);
}

void ReleaseAcrossProcesses(u16 number) {
  if (CrossProcessOn()) xlock::Release(number);
}

}  // namespace mirva::api

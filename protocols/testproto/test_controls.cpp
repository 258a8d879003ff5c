// Exports beyond the nine entry points, for concurrency tests: hold the
// calls of one entry point, let them go, and wait for calls to arrive.
// Entry points are named as exported ("ProExchange"). Each returns 0 on
// success and 1 for an unknown name; TestProtoWaitEntered returns 2 when the
// calls have not arrived within kWaitLimitMs, so a broken test fails
// instead of hanging.
#include "call_gates.h"
#include "mirva_protocol.h"

namespace {

constexpr uint32_t kWaitLimitMs = 30000;

}  // namespace

using mirva::testproto::Entry;
using mirva::testproto::EntryByName;

extern "C" {

MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API TestProtoHold(const char* entryName) {
  Entry entry{};
  if (!EntryByName(entryName, &entry)) return 1;
  mirva::testproto::HoldEntry(entry);
  return 0;
}

MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API TestProtoRelease(const char* entryName) {
  Entry entry{};
  if (!EntryByName(entryName, &entry)) return 1;
  mirva::testproto::ReleaseEntry(entry);
  return 0;
}

MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API TestProtoWaitEntered(const char* entryName,
                                                                 uint32_t count) {
  Entry entry{};
  if (!EntryByName(entryName, &entry)) return 1;
  return mirva::testproto::WaitEntered(entry, count, kWaitLimitMs) ? 0 : 2;
}

MIRVA_PROTO_EXPORT uint32_t MIRVA_PROTO_API TestProtoEntered(const char* entryName) {
  Entry entry{};
  if (!EntryByName(entryName, &entry)) return 0;
  return mirva::testproto::EnteredCount(entry);
}

}  // extern "C"

// The protocol library of the benchmarks: answers at once, or after the
// delays of its [BenchProto] section (microseconds), so that a measure sees
// the manager's own cost or a reader of known speed.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "mirva_protocol.h"
#include "platform/platform.h"

namespace {

// The delays are process-wide: ProInit stores them and Pause reads them from whatever thread makes
// the call. They are atomic because several threads may be exchanging at once. All three start at
// zero, so nothing sleeps before ProInit has run.
std::atomic<uint32_t> connectDelayUs{0};
std::atomic<uint32_t> disconnectDelayUs{0};
std::atomic<uint32_t> exchangeDelayUs{0};

void Pause(const std::atomic<uint32_t>& delay) {
  // Relaxed order is enough, since each delay stands alone and guards no other data. Zero skips
  // the sleep call entirely; any other value is a minimum, as sleep_for may wake late.
  if (uint32_t us = delay.load(std::memory_order_relaxed); us != 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(us));
  }
}

}  // namespace

extern "C" {

MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProIdentify(uint8_t* buffer108) {
  // Copies four characters without a terminator and leaves the rest of the buffer as it was.
  std::memcpy(buffer108 + MIRVA_IDENTIFY_VERSION_OFFSET, "0345", 4);
  return 0;
}

MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProInit(uint16_t, const char* iniPath, uint32_t) {
  connectDelayUs = mirva::platform::ProfileInt("BenchProto", "ConnectDelayUs", 0, iniPath);
  disconnectDelayUs = mirva::platform::ProfileInt("BenchProto", "DisconnectDelayUs", 0, iniPath);
  exchangeDelayUs = mirva::platform::ProfileInt("BenchProto", "ExchangeDelayUs", 0, iniPath);
  return 0;
}

MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProTermin(void) {
  return 0;
}
MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProGetStatus(void) {
  return 0;
}

MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProConnect(uint8_t, uint8_t, const uint8_t*) {
  Pause(connectDelayUs);
  return 0;
}

MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProDisconnect(uint8_t, uint8_t) {
  Pause(disconnectDelayUs);
  return 0;
}

MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProSetExclusivity(uint8_t, uint8_t, uint8_t) {
  return 0;
}

MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProReleaseExclusivity(uint8_t, uint8_t, uint8_t) {
  return 0;
}

// Replies 90 00 whatever was sent.
MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProExchange(uint8_t, uint8_t, uint8_t, uint16_t,
                                                        const void*, uint32_t, void* replyData,
                                                        uint32_t* replyLength) {
  // The delay comes before the length check, so a refused call takes as long as an answered one.
  Pause(exchangeDelayUs);
  // The length is the buffer's capacity on entry and the reply's size on return. Below 2 nothing
  // is written, the length included.
  if (*replyLength < 2) return 0x10;
  auto* reply = static_cast<uint8_t*>(replyData);
  reply[0] = 0x90;
  reply[1] = 0x00;
  *replyLength = 2;
  return 0;
}

}  // extern "C"

// The nine entry points of the PC/SC bridge. Each one hands its work to the
// process-wide Bridge and lets no exception out.
#include <cstring>
#include <new>

#include "bridge.h"
#include "bridge_codes.h"
#include "identity.h"
#include "mirva_protocol.h"
#include "pcsc_service.h"
#include "platform/catch_all.h"

namespace {

using mirva::pcsc::Bridge;

// The bridge's version, as ProIdentify reports it.
constexpr char kVersion[4] = {'0', '1', '0', '0'};

// Kept in the file (identity.h says who looks for it).
[[gnu::used]] constexpr const char* kIdentityMark = mirva::pcsc::kBridgeIdentity;

Bridge& TheBridge() {
#ifdef _WIN32
  // A process that exits with the manager still loaded may have this DLL
  // detached (its statics destroyed) before the manager's detach calls
  // ProTermin: there the bridge is never destroyed.
  static Bridge& bridge = *new Bridge(mirva::pcsc::MakePcscService());
#else
  // The manager tears down at process exit before static objects go.
  static Bridge bridge(mirva::pcsc::MakePcscService());
#endif
  return bridge;
}

// Nothing thrown leaves an entry point, except the cancellation of the
// calling thread (a wait on the service is a cancellation point), which must
// go on to the thread's end.
template <typename Work>
uint16_t Guarded(Work work) {
  return mirva::platform::CatchAllButCancellation(
      [&]() -> uint16_t {
        try {
          return work(TheBridge());
        } catch (const std::bad_alloc&) {
          return mirva::pcsc::kNoMemory;
        }
      },
      [] { return mirva::pcsc::kFailed; });
}

}  // namespace

extern "C" {

MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProIdentify(uint8_t* buffer108) {
  if (buffer108 == nullptr) return mirva::pcsc::kBadRequest;
  std::memcpy(buffer108 + MIRVA_IDENTIFY_VERSION_OFFSET, kVersion, sizeof kVersion);
  return mirva::pcsc::kOk;
}

MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProInit(uint16_t /*protocol*/, const char* iniPath,
                                                    uint32_t /*reserved*/) {
  return Guarded([&](Bridge& bridge) { return bridge.Init(iniPath); });
}

MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProTermin(void) {
  return Guarded([](Bridge& bridge) {
    bridge.Termin();
    return mirva::pcsc::kOk;
  });
}

MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProGetStatus(void) {
  return Guarded([](Bridge& bridge) { return bridge.Status(); });
}

MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProConnect(uint8_t channelType, uint8_t indexNumber,
                                                       const uint8_t* /*characteristics30*/) {
  return Guarded([&](Bridge& bridge) { return bridge.Connect(channelType, indexNumber); });
}

MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProDisconnect(uint8_t channelType,
                                                          uint8_t indexNumber) {
  return Guarded([&](Bridge& bridge) { return bridge.Disconnect(channelType, indexNumber); });
}

MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProSetExclusivity(uint8_t channelType,
                                                              uint8_t indexNumber,
                                                              uint8_t padNumber) {
  return Guarded(
      [&](Bridge& bridge) { return bridge.SetExclusivity(channelType, indexNumber, padNumber); });
}

MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProReleaseExclusivity(uint8_t channelType,
                                                                  uint8_t indexNumber,
                                                                  uint8_t padNumber) {
  return Guarded([&](Bridge& bridge) {
    return bridge.ReleaseExclusivity(channelType, indexNumber, padNumber);
  });
}

MIRVA_PROTO_EXPORT uint16_t MIRVA_PROTO_API ProExchange(uint8_t channelType, uint8_t indexNumber,
                                                        uint8_t padNumber,
                                                        uint16_t exchangeParameter,
                                                        const void* sendData, uint32_t sendLength,
                                                        void* replyData, uint32_t* replyLength) {
  return Guarded([&](Bridge& bridge) {
    return bridge.Exchange(channelType, indexNumber, padNumber, exchangeParameter, sendData,
                           sendLength, replyData, replyLength);
  });
}

}  // extern "C"

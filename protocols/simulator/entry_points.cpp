// The nine entry points of the simulator. Each one keeps exceptions (out of
// memory) inside the library and hands the work to reader.cpp.
#include <cstring>

#include "codes.h"
#include "mirva_protocol.h"
#include "platform/catch_all.h"
#include "reader.h"

namespace {

constexpr char kVersion[4] = {'0', '3', '4', '5'};

// Nothing thrown leaves an entry point, except the cancellation of the
// calling thread, which must go on to the thread's end.
template <typename Body>
uint16_t Guarded(Body&& body) {
  return mirva::platform::CatchAllButCancellation(body,
                                                  [] { return mirva::sim::kInternalFailure; });
}

}  // namespace

extern "C" {

uint16_t MIRVA_PROTO_API ProIdentify(uint8_t* buffer108) {
  if (buffer108 == nullptr) return mirva::sim::kBadArgument;
  std::memcpy(buffer108 + MIRVA_IDENTIFY_VERSION_OFFSET, kVersion, sizeof kVersion);
  return mirva::sim::kOk;
}

uint16_t MIRVA_PROTO_API ProInit(uint16_t protocol, const char* iniPath, uint32_t reserved) {
  (void)protocol;
  (void)reserved;
  return Guarded([&] { return mirva::sim::StartReader(iniPath); });
}

uint16_t MIRVA_PROTO_API ProTermin(void) {
  return Guarded([] { return mirva::sim::StopReader(); });
}

uint16_t MIRVA_PROTO_API ProGetStatus(void) {
  return mirva::sim::kOk;
}

uint16_t MIRVA_PROTO_API ProConnect(uint8_t channelType, uint8_t indexNumber,
                                    const uint8_t* characteristics30) {
  // The characteristics describe a real line; the simulator has none.
  (void)characteristics30;
  return Guarded([&] { return mirva::sim::ConnectChannel(channelType, indexNumber); });
}

uint16_t MIRVA_PROTO_API ProDisconnect(uint8_t channelType, uint8_t indexNumber) {
  return Guarded([&] { return mirva::sim::DisconnectChannel(channelType, indexNumber); });
}

uint16_t MIRVA_PROTO_API ProSetExclusivity(uint8_t channelType, uint8_t indexNumber,
                                           uint8_t padNumber) {
  return Guarded([&] { return mirva::sim::TakeExclusivity(channelType, indexNumber, padNumber); });
}

uint16_t MIRVA_PROTO_API ProReleaseExclusivity(uint8_t channelType, uint8_t indexNumber,
                                               uint8_t padNumber) {
  return Guarded([&] { return mirva::sim::DropExclusivity(channelType, indexNumber, padNumber); });
}

uint16_t MIRVA_PROTO_API ProExchange(uint8_t channelType, uint8_t indexNumber, uint8_t padNumber,
                                     uint16_t exchangeParameter, const void* sendData,
                                     uint32_t sendLength, void* replyData, uint32_t* replyLength) {
  // One kind of exchange only: the parameter selects nothing.
  (void)exchangeParameter;
  return Guarded([&] {
    return mirva::sim::ExchangeApdu(channelType, indexNumber, padNumber, sendData, sendLength,
                                    replyData, replyLength);
  });
}

}  // extern "C"

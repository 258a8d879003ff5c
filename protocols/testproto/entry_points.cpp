// The entry points every variant of the test library exports; ProIdentify
// and ProExchange live in files of their own so a variant can leave one out.
#include <string>

#include "call_frame.h"
#include "call_log.h"
#include "manager_calls.h"
#include "mirva_protocol.h"
#include "script_state.h"

using mirva::testproto::EnsureScript;
using mirva::testproto::Entry;
using mirva::testproto::Guarded;
using mirva::testproto::ScriptedCall;

namespace {

// The uint8_t arguments are promoted to int by std::to_string, so they appear as numbers and not
// as characters: type 2, index 1 gives "type=2 index=1".
std::string Channel(uint8_t channelType, uint8_t indexNumber) {
  return "type=" + std::to_string(channelType) + " index=" + std::to_string(indexNumber);
}

std::string ChannelPad(uint8_t channelType, uint8_t indexNumber, uint8_t padNumber) {
  return Channel(channelType, indexNumber) + " pad=" + std::to_string(padNumber);
}

}  // namespace

extern "C" {

uint16_t MIRVA_PROTO_API ProInit(uint16_t protocol, const char* iniPath, uint32_t reserved) {
  (void)reserved;
  // An exception thrown before EndCall, such as a failed allocation while the arguments are built,
  // becomes kInternalFailure and leaves no ProInit line in the log. A scripted throw passes
  // through Guarded after BeginCall has logged its own line.
  return Guarded([&] {
    // The script comes first because TouchExitWitness and BeginCall both act on it.
    mirva::testproto::LoadScript(iniPath);
    mirva::testproto::TouchExitWitness(Entry::kInit);
    // Building a std::string from a null pointer is undefined, so a null path is logged as
    // "(null)".
    const std::string path = iniPath != nullptr ? iniPath : "(null)";
    // The callback runs after BeginCall and before NextResult, so it is skipped when the call is
    // scripted to throw or exit.
    return ScriptedCall(Entry::kInit, "protocol=" + std::to_string(protocol) + " ini=" + path,
                        [] { mirva::testproto::CallManagerFrom(Entry::kInit); });
  });
}

uint16_t MIRVA_PROTO_API ProTermin(void) {
  return Guarded([] {
    EnsureScript();
    const auto callBack = [] { mirva::testproto::CallManagerFrom(Entry::kTermin); };
    // With empty arguments EndCall adds no extra space, which keeps the line at "ProTermin -> R".
    if (!mirva::testproto::ExitWitness()) return ScriptedCall(Entry::kTermin, "", callBack);
    // The witness state is read while the arguments are built, before any hold, delay or callback.
    // "statics=destroyed" therefore means a witness destructor had already run when ProTermin was
    // entered.
    return ScriptedCall(Entry::kTermin,
                        std::string("statics=") + mirva::testproto::ExitWitnessState(), callBack);
  });
}

uint16_t MIRVA_PROTO_API ProGetStatus(void) {
  return Guarded([] {
    EnsureScript();
    return ScriptedCall(Entry::kGetStatus, "");
  });
}

uint16_t MIRVA_PROTO_API ProConnect(uint8_t channelType, uint8_t indexNumber,
                                    const uint8_t* characteristics30) {
  return Guarded([&] {
    EnsureScript();
    // Made before BeginCall, so the witness exists even when this call is then held or throws.
    mirva::testproto::TouchExitWitness(Entry::kConnect);
    // The caller's bytes are read before the call can block. A null pointer gives an empty
    // "chars=" field.
    const std::string chars =
        mirva::testproto::HexText(characteristics30, MIRVA_CHARACTERISTICS_SIZE);
    return ScriptedCall(Entry::kConnect, Channel(channelType, indexNumber) + " chars=" + chars);
  });
}

uint16_t MIRVA_PROTO_API ProDisconnect(uint8_t channelType, uint8_t indexNumber) {
  return Guarded([&] {
    EnsureScript();
    return ScriptedCall(Entry::kDisconnect, Channel(channelType, indexNumber),
                        [] { mirva::testproto::CallManagerFrom(Entry::kDisconnect); });
  });
}

uint16_t MIRVA_PROTO_API ProSetExclusivity(uint8_t channelType, uint8_t indexNumber,
                                           uint8_t padNumber) {
  return Guarded([&] {
    EnsureScript();
    // The PAD value is logged exactly as the caller passed it.
    return ScriptedCall(Entry::kSetExclusivity, ChannelPad(channelType, indexNumber, padNumber));
  });
}

uint16_t MIRVA_PROTO_API ProReleaseExclusivity(uint8_t channelType, uint8_t indexNumber,
                                               uint8_t padNumber) {
  return Guarded([&] {
    EnsureScript();
    return ScriptedCall(Entry::kReleaseExclusivity,
                        ChannelPad(channelType, indexNumber, padNumber));
  });
}

}  // extern "C"

// Every call into a protocol library, through one template that applies the
// call's rule.
#include "protocol/calls.h"

#include "gate/gate.h"
#include "platform/catch_all.h"
#include "protocol/protocol_table.h"
#include "tree/snapshot.h"

namespace mirva::protocol {
namespace {

enum class Gate : u8 {
  kAsItIs,    // held by the caller, or outside any gated section
  kReleased,  // released with the cursors saved for the library's run
};

enum class OnThrow : u8 {
  kPropagate,  // up to the export frame or the initialisation
  kAbsorb,     // the answer is 1 and the caller goes on (teardown)
};

struct Rule {
  Need need;
  Gate gate;
  OnThrow onThrow;
  bool resultIgnored;  // the library's answer means nothing (ProTermin)
};

constexpr Rule kAtLoading{Need::kEntryPoint, Gate::kAsItIs, OnThrow::kPropagate, false};
constexpr Rule kBinding{Need::kEntryPoint, Gate::kReleased, OnThrow::kPropagate, false};
constexpr Rule kUnderGate{Need::kLibraryAndReady, Gate::kAsItIs, OnThrow::kPropagate, false};
constexpr Rule kExchange{Need::kReady, Gate::kReleased, OnThrow::kPropagate, false};
constexpr Rule kTeardown{Need::kReady, Gate::kAsItIs, OnThrow::kAbsorb, false};
constexpr Rule kTermination{Need::kReady, Gate::kAsItIs, OnThrow::kAbsorb, true};

void (*callReturnedHook)() = nullptr;

// Runs the exit-order step when the library's code is done, on every way out.
class AfterCall {
 public:
  AfterCall() = default;
  ~AfterCall() { AfterLibraryCode(); }
  AfterCall(const AfterCall&) = delete;
  AfterCall& operator=(const AfterCall&) = delete;
};

constexpr u16 Kept(const Rule& rule, u16 result) {
  return rule.resultIgnored ? u16{0} : result;
}

template <class Invoke>
u16 RunLibrary(const Rule& rule, Invoke& invoke) {
  AfterCall after;
  if (rule.onThrow == OnThrow::kPropagate) return Kept(rule, invoke());
  // The one place a library's throw is caught; a cancellation goes through.
  return platform::CatchAllButCancellation([&] { return Kept(rule, invoke()); },
                                           [] { return code::kStep; });
}

// A call with the gate held is published, so that the exit teardown can
// take the gate over from a holder that never comes back.
template <class Invoke>
u16 RunWithGate(u16 protocol, const Rule& rule, Invoke& invoke) {
  if (rule.gate == Gate::kReleased) {
    tree::ReleasedCall released(protocol);
    return RunLibrary(rule, invoke);
  }
  gate::HeldCallOut out(protocol);
  return RunLibrary(rule, invoke);
}

template <auto Member, class... Args>
Answer Call(u16 protocol, const Rule& rule, Args... args) {
  if (u16 refused = Refusal(protocol, rule.need); refused != 0) return {refused, 0};
  const auto function = tables.protocols[protocol].*Member;
  if (function == nullptr) return {code::kMissingEntry, 0};
  auto invoke = [&] { return function(args...); };
  return {0, RunWithGate(protocol, rule, invoke)};
}

}  // namespace

u16 Refusal(u16 protocol, Need need) {
  if (protocol >= kProtocolSlots) return code::kNoLibrary;
  const ProtocolEntry& entry = tables.protocols[protocol];
  if (need == Need::kLibraryAndReady && entry.library == nullptr) return code::kNoLibrary;
  if (need != Need::kEntryPoint && entry.ready == 0) return code::kNotReady;
  return 0;
}

Answer CallProIdentify(u16 protocol, u8* buffer108) {
  return Call<&ProtocolEntry::identify>(protocol, kAtLoading, buffer108);
}

Answer CallProInit(u16 protocol, const char* iniPath) {
  return Call<&ProtocolEntry::init>(protocol, kBinding, protocol, iniPath, u32{0});
}

Answer CallProConnect(u16 protocol, u8 channelType, u8 indexNumber, const u8* characteristics30) {
  return Call<&ProtocolEntry::connect>(protocol, kUnderGate, channelType, indexNumber,
                                       characteristics30);
}

Answer CallProDisconnect(u16 protocol, u8 channelType, u8 indexNumber) {
  return Call<&ProtocolEntry::disconnect>(protocol, kUnderGate, channelType, indexNumber);
}

Answer CallProSetExclusivity(u16 protocol, u8 channelType, u8 indexNumber, u8 padNumber) {
  return Call<&ProtocolEntry::setExclusivity>(protocol, kUnderGate, channelType, indexNumber,
                                              padNumber);
}

Answer CallProReleaseExclusivity(u16 protocol, u8 channelType, u8 indexNumber, u8 padNumber) {
  return Call<&ProtocolEntry::releaseExclusivity>(protocol, kUnderGate, channelType, indexNumber,
                                                  padNumber);
}

Answer CallProExchange(u16 protocol, u8 channelType, u8 indexNumber, u8 padNumber,
                       u16 exchangeParameter, const void* sendData, u32 sendLength, void* replyData,
                       u32* replyLength) {
  return Call<&ProtocolEntry::exchange>(protocol, kExchange, channelType, indexNumber, padNumber,
                                        exchangeParameter, sendData, sendLength, replyData,
                                        replyLength);
}

Answer CallProDisconnectAtUnload(u16 protocol, u8 channelType, u8 indexNumber) {
  return Call<&ProtocolEntry::disconnect>(protocol, kTeardown, channelType, indexNumber);
}

Answer CallProTermin(u16 protocol) {
  return Call<&ProtocolEntry::termin>(protocol, kTermination);
}

void AfterLibraryCode() {
  if (callReturnedHook != nullptr) callReturnedHook();
}

void SetCallReturnedHook(void (*hook)()) {
  callReturnedHook = hook;
}

}  // namespace mirva::protocol

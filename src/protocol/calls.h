// The one way into the protocol libraries: every entry point is called here
// and nowhere else, each by the rule the call has to follow:
//  - what it needs of the protocol's table entry first: a library (0x8006)
//    and ProInit done (0x8009), or ProInit done alone; a call refused there
//    reaches nothing;
//  - the call gate: left as the caller has it (held by an export or by the
//    teardown, or outside any gated section while loading), or released
//    with the cursors saved and taken back with them restored on every way
//    out (ProInit, ProExchange);
//  - the exit order: once the library's code has run, returned or thrown,
//    the platform entry's hook runs (the native teardown moves behind
//    whatever the call registered for exit);
//  - a throw: goes up through the same guards to the export frame or the
//    initialisation, which make it 1; only the teardown's calls absorb it
//    (their answer is 1) so that the teardown goes on. A cancellation (a
//    forced unwind) passes every guard, the teardown's and the export
//    frame's included, putting the gate and cursors right on its way, and
//    ends the thread.
#pragma once

#include "core_types.h"

namespace mirva::protocol {

// What a call needs of its protocol's entry before the library is reached.
enum class Need : u8 {
  kEntryPoint,       // only the entry point (loading, binding)
  kReady,            // ProInit done: else 0x8009
  kLibraryAndReady,  // a library: else 0x8006; then ProInit done: else 0x8009
};

// 0 when protocol p meets the need, else the code that refuses a call.
[[nodiscard]] u16 Refusal(u16 protocol, Need need);

// The outcome of a call. refused is 0 when the library was called, and
// result then holds its answer (1 when a teardown call threw); otherwise
// refused holds the code that stopped the call and result is 0.
struct [[nodiscard]] Answer {
  u16 refused;
  u16 result;
  // The refusal, else the library's answer.
  constexpr u16 Status() const { return refused != 0 ? refused : result; }
};

// At loading, outside the gate. 0x8014 when the library has no ProIdentify.
Answer CallProIdentify(u16 protocol, u8* buffer108);
// While binding, with the gate released.
Answer CallProInit(u16 protocol, const char* iniPath);
// With the caller's gate held; need a library and ProInit done.
Answer CallProConnect(u16 protocol, u8 channelType, u8 indexNumber, const u8* characteristics30);
Answer CallProDisconnect(u16 protocol, u8 channelType, u8 indexNumber);
Answer CallProSetExclusivity(u16 protocol, u8 channelType, u8 indexNumber, u8 padNumber);
Answer CallProReleaseExclusivity(u16 protocol, u8 channelType, u8 indexNumber, u8 padNumber);
// With the gate released; needs ProInit done.
Answer CallProExchange(u16 protocol, u8 channelType, u8 indexNumber, u8 padNumber,
                       u16 exchangeParameter, const void* sendData, u32 sendLength, void* replyData,
                       u32* replyLength);
// The teardown's calls, under its gate; need ProInit done. A throw gives
// result 1. ProTermin's own answer is ignored: result 0 unless it threw.
Answer CallProDisconnectAtUnload(u16 protocol, u8 channelType, u8 indexNumber);
Answer CallProTermin(u16 protocol);

// The exit-order step for library code that ran outside a call: loading a
// library runs its constructors, which may register for exit.
void AfterLibraryCode();
// The hook that step runs, set by the platform entry (none by default).
void SetCallReturnedHook(void (*hook)());

}  // namespace mirva::protocol

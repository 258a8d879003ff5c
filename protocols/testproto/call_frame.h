// The frame every entry point of the test library runs in: count and maybe
// hold the call, sleep its scripted delay, log it when it is done, and keep
// exceptions inside the library.
#pragma once

#include <cstdint>
#include <string>
#if defined(__GLIBC__)
#include <cxxabi.h>
#endif

#include "script.h"

namespace mirva::testproto {

// Returned when something inside the library threw (out of memory).
inline constexpr uint16_t kInternalFailure = 0xFFFF;

// What a scripted Throw throws; the only exception that leaves an entry point.
struct ScriptedThrow {};

// Counts the call, waits while it is held, sleeps the scripted delay, then
// throws or exits when the script says so.
void BeginCall(Entry entry);
// Logs "<name>[ arguments] -> result[ suffix]".
void EndCall(Entry entry, const std::string& arguments, uint16_t result,
             const std::string& suffix = "");
// BeginCall, inside (when given), the scripted result, EndCall; for the
// entry points that only answer with a number.
uint16_t ScriptedCall(Entry entry, const std::string& arguments, void (*inside)() = nullptr);

// Keeps exceptions inside the library, apart from a scripted throw and the
// unwinding of a cancelled thread, which must go on to the thread's end.
template <typename Body>
uint16_t Guarded(Body&& body) {
  try {
    return body();
  } catch (const ScriptedThrow&) {
    throw;
#if defined(__GLIBC__)
  } catch (abi::__forced_unwind&) {
    throw;
#endif
  } catch (...) {
    return kInternalFailure;
  }
}

// Function-local statics made by ProInit, ProConnect and the 500th
// ProExchange when the script asks for them (their destructors run at exit, in the order of
// registration); ProTermin reports whether they are still there.
void TouchExitWitness(Entry entry);
// "alive", "destroyed", or "none" when no witness was made.
const char* ExitWitnessState();

}  // namespace mirva::testproto

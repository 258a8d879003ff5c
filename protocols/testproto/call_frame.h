// The frame every entry point of the test library runs in: count and maybe
// hold the call, sleep its scripted delay, log it when it is done, and keep
// exceptions inside the library.
#pragma once

#include <cstdint>
#include <string>

#include "script.h"

namespace mirva::testproto {

// Returned when something inside the library threw (out of memory).
inline constexpr uint16_t kInternalFailure = 0xFFFF;

// Counts the call, waits while it is held, then sleeps the scripted delay.
void BeginCall(Entry entry);
// Logs "<name>[ arguments] -> result[ suffix]".
void EndCall(Entry entry, const std::string& arguments, uint16_t result,
             const std::string& suffix = "");
// BeginCall, the scripted result, EndCall; for the entry points that only
// answer with a number.
uint16_t ScriptedCall(Entry entry, const std::string& arguments);

template <typename Body>
uint16_t Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return kInternalFailure;
  }
}

}  // namespace mirva::testproto

// Per-entry-point gates for concurrency tests: every call is counted as it
// enters, and a test can hold the calls of one entry point until it lets
// them go.
#pragma once

#include <cstdint>

#include "script.h"

namespace mirva::testproto {

// Counts the call, then blocks while the entry point is held.
void EnterCall(Entry entry);

void HoldEntry(Entry entry);
// Lets every blocked call of the entry point go, and later calls pass.
void ReleaseEntry(Entry entry);
// Waits until count calls have entered; false after timeoutMs without that.
bool WaitEntered(Entry entry, uint32_t count, uint32_t timeoutMs);
uint32_t EnteredCount(Entry entry);

}  // namespace mirva::testproto

// Probes of caller memory: NUL-terminated texts, which come without a
// stated size, and the values and buffers an export reads or writes back.
// A pointer that fails them is refused like a null one, so a bad address
// never faults inside the library (nor inside the call spy, which probes
// with the same code).
#pragma once

#include <cstddef>
#include <initializer_list>

#include "platform/platform.h"

namespace mirva::api {

// True when text can be read up to its terminator, or over its first limit
// bytes when it is longer. Only the pages the text reaches are probed, so a
// short text at the end of a mapping passes.
bool TextReadable(const char* text, size_t limit);
// The same within one call's probes: pages already found good are not
// probed again.
bool TextReadable(const char* text, size_t limit, platform::ProbedPages& probed);

// One pointer argument of an export: a text (readable up to its terminator
// or over its first length bytes) or length bytes the call reads or writes.
struct Argument {
  const char* name;
  const void* address;
  size_t length;
  platform::Access access = platform::Access::kRead;
  bool text = false;
  // The first page of a buffer whose length a later probe of the call will
  // know: probed now so that the page costs one probe, never refused here.
  bool ahead = false;
  // For a text, when given: receives where the probe found its terminator
  // (length when none came within length bytes). Only that many bytes are
  // known to be readable: a caller's thread may change the text after the
  // probe, so the library copies exactly those bytes and reads no further.
  size_t* textLength = nullptr;
};

// True when every argument can be used, probed together: one probe per
// distinct page of the values and of the first page of every text (a probe
// is a system call on the native port); only a text running on past its
// first page costs more. At most eight arguments. probed carries what one
// call has found good across its groups of arguments (lengths first, then
// the buffers they size).
bool ArgumentsUsable(std::initializer_list<Argument> arguments);
bool ArgumentsUsable(std::initializer_list<Argument> arguments, platform::ProbedPages& probed);
bool ArgumentsUsable(const Argument* arguments, size_t count, platform::ProbedPages& probed);

// Test hook: called after every probe of ArgumentsUsable (null: none), so
// that a test can change a caller's value between the probe and its use as
// another thread could.
using ProbeHook = void (*)();
void SetAfterProbeHook(ProbeHook hook);

// The first of the arguments that cannot be used on its own (the last one
// when all can by now); for naming the argument at fault.
const Argument& FirstUnusable(std::initializer_list<Argument> arguments);

}  // namespace mirva::api

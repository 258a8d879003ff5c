// Probes of caller memory that comes without a stated size: NUL-terminated
// texts and the small values an export writes back. A pointer that fails
// them is refused like a null one, so a bad address never faults inside the
// library.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "platform/platform.h"

namespace mirva::api {

// True when text can be read up to its terminator, or over its first limit
// bytes when it is longer. Only the pages the text reaches are probed, so a
// short text at the end of a mapping passes.
bool TextReadable(const char* text, size_t limit);

// A text argument: readable up to its terminator or over its first limit bytes.
struct TextArgument {
  const char* text;
  size_t limit;
};

// The checks above for all arguments of one call, with a single probe for
// the values and the first page of every text (a probe is a system call on
// the native port); only a text running on past its first page costs more.
bool ArgumentsReadable(std::initializer_list<TextArgument> texts,
                       std::initializer_list<platform::ReadRange> values);

// True when the caller's value can be read (the library writes it back later).
template <class T>
bool ValueReadable(const T* value) {
  return !platform::IsBadRead(value, sizeof *value);
}

}  // namespace mirva::api

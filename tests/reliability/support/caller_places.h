// Places a caller could point the library at that look harmless and are
// not: pages of the caller's own stack made read-only or inaccessible, and
// the writable data of a loaded library (where its status words live).
#pragma once

#include <functional>

namespace mirva::test {

// Runs body with three pages of this thread's own stack, in a frame of a
// caller of body: read-write, read-only, no access. Their protection is put
// back before this returns.
struct StackPages {
  unsigned char* writable;
  unsigned char* readOnly;
  unsigned char* noAccess;
};
void WithStackPages(const std::function<void(const StackPages&)>& body);

// An address inside the writable static data of the loaded module whose file
// name ends with fileName (".bss" or ".data"), or null.
void* WritableDataOf(const char* fileName);

}  // namespace mirva::test

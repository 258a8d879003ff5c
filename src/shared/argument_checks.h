// The checks of the pointer arguments of the exports, made before a call
// has any effect: null pointers, memory that cannot be read, and memory the
// call writes back that cannot be written. The library runs them first in
// every export; the call spy runs the same ones before it looks at an
// argument, so that it never reads what the library would refuse.
#pragma once

#include "core_types.h"

namespace mirva::api {

// What refused a call's arguments.
enum class Fault : u8 {
  kNone,
  kNull,        // a pointer the call needs is null
  kBadAddress,  // its memory cannot be read, or cannot be written back
  kValue,       // what it points to is refused (a record index of 0, a size of 0)
};

// code 0 (and kNone) when the call may use all its pointer arguments;
// otherwise the code the export answers and the argument at fault.
struct ArgumentCheck {
  u16 code = 0;
  Fault fault = Fault::kNone;
  const char* argument = nullptr;
};

ArgumentCheck CheckOpenSession(const char* clientName, const char* ladName,
                               const u16* sessionNumber, const u8* ladNumber);
ArgumentCheck CheckCloseSession(const u16* exclusivityNumber);
ArgumentCheck CheckBeginExclusivity(const char* list, const char* holderClientName,
                                    const char* holderLadName, const u16* exclusivityNumber);
ArgumentCheck CheckWriteContext(const void* data, const u16* size);
ArgumentCheck CheckReadContext(const void* buffer, const u16* size);
ArgumentCheck CheckDump(const u16* recordIndex, const u16* bufferSize, const void* buffer);
ArgumentCheck CheckExchange(const void* sendData, const u32* sendLength, const void* replyData,
                            const u32* replyLength);
ArgumentCheck CheckVersion(const char* version, const u16* entryCount, const void* entries);
// InitMirva writes its value only where it can: a null or unwritable
// address is no address.
bool InitValueWritable(const u16* propagErr);

}  // namespace mirva::api

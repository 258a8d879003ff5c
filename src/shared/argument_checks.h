// The checks of the pointer arguments of the exports, made before a call
// has any effect: null pointers, memory that cannot be read, and memory the
// call writes back that cannot be written. The library runs them in every
// export; the call spy runs the same ones before it looks at an argument,
// so that it never reads what the library would refuse.
#pragma once

#include <cstddef>
#include <type_traits>

#include "core_types.h"
#include "platform/platform.h"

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

// Every value an export reads from its caller is read once, into a local
// that both the probe and the work then use: another thread changing it in
// between cannot make the library copy more than it probed.
// Byte by byte: a caller's value need not be aligned.
template <class T>
T ReadOnce(const T* value) {
  static_assert(std::is_trivially_copyable_v<T>);
  T copy{};
  const auto* from = static_cast<const volatile unsigned char*>(static_cast<const void*>(value));
  auto* to = reinterpret_cast<unsigned char*>(&copy);
  for (size_t i = 0; i < sizeof copy; ++i) to[i] = from[i];
  return copy;
}

// The checks of each export in full, as the call spy runs them: inputs and
// every output the call may write. The library runs the halves below, the
// outputs only where a write follows, so that a call that writes nothing
// answers what it would answer with any pointer it can read.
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

// The halves below: the inputs first, probed together with the outputs the
// call may write (one probe in the usual case); then, where a write
// follows, the outputs again, which costs nothing when they passed then.
struct OutputProbe {
  bool passed = false;          // the outputs passed with the inputs
  platform::ProbedPages pages;  // what the call's probes found good so far
};

// OuvrirSession: the names, and null out-pointers; then, just before the
// session is opened, the two values it hands back. The lengths, when
// given, receive how far each name was probed (its length, or the most a
// name may have plus one when it is longer): the only bytes to read.
ArgumentCheck CheckOpenSessionInputs(const char* clientName, const char* ladName,
                                     const u16* sessionNumber, const u8* ladNumber,
                                     size_t* clientLength, size_t* ladLength, OutputProbe* outputs);
ArgumentCheck CheckOpenSessionOutputs(OutputProbe& outputs, const u16* sessionNumber,
                                      const u8* ladNumber);
// FermerSession: a null pointer; then, once the session is found, the value
// written back.
ArgumentCheck CheckCloseSessionInputs(const u16* exclusivityNumber);
ArgumentCheck CheckCloseSessionOutputs(const u16* exclusivityNumber);
// DebutExclusivite: the list (listLength, when given, receives its length
// as probed) and a null number; then, before a holder or the number is
// written, those (a null one: nothing).
ArgumentCheck CheckBeginExclusivityInputs(const char* list, const char* holderClientName,
                                          const char* holderLadName, const u16* exclusivityNumber,
                                          size_t* listLength, OutputProbe* outputs);
ArgumentCheck CheckBeginExclusivityOutputs(OutputProbe& outputs, const char* holderClientName,
                                           const char* holderLadName, const u16* exclusivityNumber);
// EcritContexte, which writes nothing back: count receives *size.
ArgumentCheck CheckWriteContextInputs(const void* data, const u16* size, u16* count);
// LitContexte: capacity receives *size; then, once a block is found, size
// (and buffer over the capacity when the block is copied).
ArgumentCheck CheckReadContextInputs(const void* buffer, const u16* size, u16* capacity,
                                     OutputProbe* outputs);
ArgumentCheck CheckReadContextOutputs(OutputProbe& outputs, const void* buffer, u16 capacity,
                                      const u16* size, bool bufferWritten);
// usDump: index and capacity receive *recordIndex and *bufferSize; then the
// outputs the call is about to write.
ArgumentCheck CheckDumpInputs(const u16* recordIndex, const u16* bufferSize, const void* buffer,
                              u16* index, u16* capacity, OutputProbe* outputs);
struct DumpWrites {
  bool index;
  bool size;
  bool buffer;
};
ArgumentCheck CheckDumpOutputs(OutputProbe& outputs, const u16* recordIndex, const u16* bufferSize,
                               const void* buffer, u16 capacity, DumpWrites writes);
// Echange: send and capacity receive *sendLength and *replyLength; then,
// just before the protocol library is called, the reply and its length.
ArgumentCheck CheckExchangeInputs(const void* sendData, const u32* sendLength,
                                  const void* replyData, const u32* replyLength, u32* send,
                                  u32* capacity, OutputProbe* outputs);
ArgumentCheck CheckExchangeOutputs(OutputProbe& outputs, const void* replyData, u32 capacity,
                                   const u32* replyLength);
// LireVersion: capacity receives *entryCount; the version and the table
// (written on every way on) are probed with it. Then, where the count is
// written back, entryCount.
ArgumentCheck CheckVersionInputs(const char* version, const u16* entryCount, const void* entries,
                                 u16* capacity, OutputProbe* outputs);
ArgumentCheck CheckVersionOutputs(OutputProbe& outputs, const u16* entryCount);

}  // namespace mirva::api

// Each export's checks in the order the export makes them: a refusal's code
// depends on which check fails first.
#include "shared/argument_checks.h"

#include "shared/caller_memory.h"
#include "shared/library_version.h"

namespace mirva::api {
namespace {

using platform::Access;

constexpr ArgumentCheck kUsable{};

ArgumentCheck Null(u16 code, const char* argument) {
  return {code, Fault::kNull, argument};
}

ArgumentCheck Refused(u16 code, const char* argument) {
  return {code, Fault::kValue, argument};
}

// Probes the arguments together; a refusal names the one at fault.
ArgumentCheck Probe(u16 code, std::initializer_list<Argument> arguments) {
  if (ArgumentsUsable(arguments)) return kUsable;
  return {code, Fault::kBadAddress, FirstUnusable(arguments).name};
}

template <class T>
Argument Written(const char* name, const T* value) {
  return {name, value, sizeof *value, Access::kWrite};
}

}  // namespace

ArgumentCheck CheckOpenSessionInputs(const char* clientName, const char* ladName,
                                     const u16* sessionNumber, const u8* ladNumber,
                                     size_t* clientLength, size_t* ladLength) {
  if (clientName == nullptr) return Null(code::kInvalid, "clientName");
  if (ladName == nullptr) return Null(code::kInvalid, "ladName");
  if (sessionNumber == nullptr) return Null(code::kInvalid, "sessionNumber");
  if (ladNumber == nullptr) return Null(code::kInvalid, "ladNumber");
  return Probe(
      code::kInvalid,
      {{"clientName", clientName, MIRVA_CLIENT_NAME_MAX + 1, Access::kRead, true, clientLength},
       {"ladName", ladName, MIRVA_LAD_NAME_MAX + 1, Access::kRead, true, ladLength}});
}

ArgumentCheck CheckOpenSessionOutputs(const u16* sessionNumber, const u8* ladNumber) {
  return Probe(code::kInvalid,
               {Written("sessionNumber", sessionNumber), Written("ladNumber", ladNumber)});
}

ArgumentCheck CheckOpenSession(const char* clientName, const char* ladName,
                               const u16* sessionNumber, const u8* ladNumber) {
  const ArgumentCheck inputs =
      CheckOpenSessionInputs(clientName, ladName, sessionNumber, ladNumber, nullptr, nullptr);
  return inputs.code != 0 ? inputs : CheckOpenSessionOutputs(sessionNumber, ladNumber);
}

ArgumentCheck CheckCloseSessionInputs(const u16* exclusivityNumber) {
  return exclusivityNumber == nullptr ? Null(code::kInvalid, "exclusivityNumber") : kUsable;
}

ArgumentCheck CheckCloseSessionOutputs(const u16* exclusivityNumber) {
  return Probe(code::kInvalid, {Written("exclusivityNumber", exclusivityNumber)});
}

ArgumentCheck CheckCloseSession(const u16* exclusivityNumber) {
  const ArgumentCheck inputs = CheckCloseSessionInputs(exclusivityNumber);
  return inputs.code != 0 ? inputs : CheckCloseSessionOutputs(exclusivityNumber);
}

ArgumentCheck CheckBeginExclusivityInputs(const char* list, const u16* exclusivityNumber,
                                          size_t* listLength) {
  if (list == nullptr) return Null(code::kInvalid, "list");
  if (exclusivityNumber == nullptr) return Null(code::kInvalid, "exclusivityNumber");
  return Probe(code::kInvalid, {{"list", list, SIZE_MAX, Access::kRead, true, listLength}});
}

ArgumentCheck CheckBeginExclusivityOutputs(const char* holderClientName, const char* holderLadName,
                                           const u16* exclusivityNumber) {
  // A null holder buffer is probed over 0 bytes: nothing is written to it.
  const size_t clientSize = holderClientName != nullptr ? MIRVA_CLIENT_NAME_MAX + 1 : 0;
  const size_t ladSize = holderLadName != nullptr ? MIRVA_LAD_NAME_MAX + 1 : 0;
  return Probe(code::kInvalid,
               {{"holderClientName", holderClientName, clientSize, Access::kWrite},
                {"holderLadName", holderLadName, ladSize, Access::kWrite},
                {"exclusivityNumber", exclusivityNumber,
                 exclusivityNumber != nullptr ? sizeof *exclusivityNumber : 0u, Access::kWrite}});
}

ArgumentCheck CheckBeginExclusivity(const char* list, const char* holderClientName,
                                    const char* holderLadName, const u16* exclusivityNumber) {
  const ArgumentCheck inputs = CheckBeginExclusivityInputs(list, exclusivityNumber, nullptr);
  if (inputs.code != 0) return inputs;
  return CheckBeginExclusivityOutputs(holderClientName, holderLadName, exclusivityNumber);
}

ArgumentCheck CheckWriteContextInputs(const void* data, const u16* size, u16* count) {
  if (data == nullptr) return Null(code::kInvalid, "data");
  if (size == nullptr) return Null(code::kInvalid, "size");
  if (ArgumentCheck c = Probe(code::kSize, {{"size", size, sizeof *size}}); c.code != 0) return c;
  *count = ReadOnce(size);
  if (*count == 0) return Refused(code::kSize, "size");
  return Probe(code::kSize, {{"data", data, *count}});
}

ArgumentCheck CheckWriteContext(const void* data, const u16* size) {
  u16 count = 0;
  return CheckWriteContextInputs(data, size, &count);
}

ArgumentCheck CheckReadContextInputs(const void* buffer, const u16* size, u16* capacity) {
  if (buffer == nullptr) return Null(code::kInvalid, "buffer");
  if (size == nullptr) return Null(code::kInvalid, "size");
  if (ArgumentCheck c = Probe(code::kSize, {{"size", size, sizeof *size}}); c.code != 0) return c;
  *capacity = ReadOnce(size);
  return Probe(code::kSize, {{"buffer", buffer, *capacity}});
}

ArgumentCheck CheckReadContextOutputs(const void* buffer, u16 capacity, const u16* size,
                                      bool bufferWritten) {
  return Probe(code::kSize, {Written("size", size),
                             {"buffer", buffer, bufferWritten ? capacity : 0u, Access::kWrite}});
}

ArgumentCheck CheckReadContext(const void* buffer, const u16* size) {
  u16 capacity = 0;
  const ArgumentCheck inputs = CheckReadContextInputs(buffer, size, &capacity);
  return inputs.code != 0 ? inputs : CheckReadContextOutputs(buffer, capacity, size, true);
}

ArgumentCheck CheckDumpInputs(const u16* recordIndex, const u16* bufferSize, const void* buffer,
                              u16* index, u16* capacity) {
  if (recordIndex == nullptr) return Null(code::kInvalid, "recordIndex");
  if (buffer == nullptr) return Null(code::kInvalid, "buffer");
  if (ArgumentCheck c = Probe(code::kInvalid, {{"recordIndex", recordIndex, sizeof *recordIndex}});
      c.code != 0) {
    return c;
  }
  *index = ReadOnce(recordIndex);
  if (*index == 0) return Refused(code::kInvalid, "recordIndex");
  if (bufferSize == nullptr) return Null(code::kInvalid, "bufferSize");
  if (ArgumentCheck c = Probe(code::kSize, {{"bufferSize", bufferSize, sizeof *bufferSize}});
      c.code != 0) {
    return c;
  }
  *capacity = ReadOnce(bufferSize);
  return Probe(code::kSize, {{"buffer", buffer, *capacity}});
}

ArgumentCheck CheckDumpOutputs(const u16* recordIndex, const u16* bufferSize, const void* buffer,
                               u16 capacity, DumpWrites writes) {
  if (writes.index) {
    if (ArgumentCheck c = Probe(code::kInvalid, {Written("recordIndex", recordIndex)});
        c.code != 0) {
      return c;
    }
  }
  return Probe(code::kSize,
               {{"bufferSize", bufferSize, writes.size ? sizeof *bufferSize : 0u, Access::kWrite},
                {"buffer", buffer, writes.buffer ? capacity : 0u, Access::kWrite}});
}

ArgumentCheck CheckDump(const u16* recordIndex, const u16* bufferSize, const void* buffer) {
  u16 index = 0;
  u16 capacity = 0;
  const ArgumentCheck inputs = CheckDumpInputs(recordIndex, bufferSize, buffer, &index, &capacity);
  if (inputs.code != 0) return inputs;
  return CheckDumpOutputs(recordIndex, bufferSize, buffer, capacity, {true, true, true});
}

ArgumentCheck CheckExchangeInputs(const void* sendData, const u32* sendLength,
                                  const void* replyData, const u32* replyLength, u32* send,
                                  u32* capacity) {
  if (sendLength == nullptr) return Null(code::kInvalid, "sendLength");
  if (replyLength == nullptr) return Null(code::kInvalid, "replyLength");
  if (sendData == nullptr) return Null(code::kInvalid, "sendData");
  if (replyData == nullptr) return Null(code::kInvalid, "replyData");
  const ArgumentCheck lengths =
      Probe(code::kInvalid, {{"sendLength", sendLength, sizeof *sendLength},
                             {"replyLength", replyLength, sizeof *replyLength}});
  if (lengths.code != 0) return lengths;
  *send = ReadOnce(sendLength);
  *capacity = ReadOnce(replyLength);
  // A send length of 0 leaves the data unprobed.
  return Probe(code::kInvalid,
               {{"sendData", sendData, *send}, {"replyData", replyData, *capacity}});
}

ArgumentCheck CheckExchangeOutputs(const void* replyData, u32 capacity, const u32* replyLength) {
  return Probe(code::kInvalid, {Written("replyLength", replyLength),
                                {"replyData", replyData, capacity, Access::kWrite}});
}

ArgumentCheck CheckExchange(const void* sendData, const u32* sendLength, const void* replyData,
                            const u32* replyLength) {
  u32 send = 0;
  u32 capacity = 0;
  const ArgumentCheck inputs =
      CheckExchangeInputs(sendData, sendLength, replyData, replyLength, &send, &capacity);
  return inputs.code != 0 ? inputs : CheckExchangeOutputs(replyData, capacity, replyLength);
}

ArgumentCheck CheckVersionInputs(const char* version, const u16* entryCount, const void* entries,
                                 u16* capacity) {
  if (version == nullptr) return Null(code::kInvalid, "version");
  if (entryCount == nullptr) return Null(code::kInvalid, "entryCount");
  if (entries == nullptr) return Null(code::kInvalid, "entries");
  if (ArgumentCheck c = Probe(code::kInvalid, {{"entryCount", entryCount, sizeof *entryCount}});
      c.code != 0) {
    return c;
  }
  *capacity = ReadOnce(entryCount);
  const size_t table = static_cast<size_t>(*capacity) * sizeof(MirvaIdentEntry);
  // Both are written on every way on.
  return Probe(code::kInvalid, {{"version", version, sizeof kLibraryVersion, Access::kWrite},
                                {"entries", entries, table, Access::kWrite}});
}

ArgumentCheck CheckVersionOutputs(const u16* entryCount) {
  return Probe(code::kInvalid, {Written("entryCount", entryCount)});
}

ArgumentCheck CheckVersion(const char* version, const u16* entryCount, const void* entries) {
  u16 capacity = 0;
  const ArgumentCheck inputs = CheckVersionInputs(version, entryCount, entries, &capacity);
  return inputs.code != 0 ? inputs : CheckVersionOutputs(entryCount);
}

bool InitValueWritable(const u16* propagErr) {
  return propagErr != nullptr && ArgumentsUsable({Written("propagErr", propagErr)});
}

}  // namespace mirva::api

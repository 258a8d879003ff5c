// Each export's checks in the order the export makes them: a refusal's code
// depends on which check fails first.
#include "shared/argument_checks.h"

#include "shared/caller_memory.h"
#include "shared/library_version.h"

namespace mirva::api {
namespace {

using platform::Access;

// Decides whether an export may use the pointers its caller passed, and which code and argument
// name it answers when it may not. An input half tests for null, probes memory where it must read,
// and copies out the sizes that later probes depend on. Where there are outputs, most input halves
// try them in the same probe and leave the result in an OutputProbe. The output half takes that
// same object just before the write and probes again only if the first attempt failed. The full
// checks chain the two halves and stop at the first refusal.
constexpr ArgumentCheck kUsable{};

// No probe is made for a null pointer: the callers test for it first, so that address never
// reaches the platform.
ArgumentCheck Null(u16 code, const char* argument) {
  return {code, Fault::kNull, argument};
}

// For memory that could be read but holds a value the export rejects, so the fault is told apart
// from a bad address.
ArgumentCheck Refused(u16 code, const char* argument) {
  return {code, Fault::kValue, argument};
}

// Probes the arguments together; a refusal names the one at fault.
ArgumentCheck Probe(platform::ProbedPages& pages, u16 code,
                    std::initializer_list<Argument> arguments) {
  // The pages found good stay in the caller's set, so a later group of arguments in the same call
  // does not probe them again.
  if (ArgumentsUsable(arguments, pages)) return kUsable;
  // The joint probe only says that something failed. FirstUnusable probes the arguments one by one
  // to find a name, and falls back to the last one if each passes by then.
  return {code, Fault::kBadAddress, FirstUnusable(arguments).name};
}

// The size comes from the pointed-to type, so a u16 output is probed over 2 bytes and a u8 over 1.
// The pointer is const because it is only probed here.
template <class T>
Argument Written(const char* name, const T* value) {
  return {name, value, sizeof *value, Access::kWrite};
}

// A buffer's first byte, probed with the values that give its length.
Argument Ahead(const char* name, const void* buffer, Access access) {
  // The final true sets ahead: the page joins the probe early, and FirstUnusable passes over it
  // when it looks for the argument at fault. The real refusal waits for the probe over the full
  // length.
  return {name, buffer, 1, access, false, true};
}

// The inputs, and in the same probe the outputs the call may write: one
// probe in the usual case. When that fails, the inputs alone decide now,
// and the outputs are probed again where their write follows.
ArgumentCheck ProbeAlongside(u16 code, std::initializer_list<Argument> inputs,
                             std::initializer_list<Argument> outputs, OutputProbe* probe) {
  // The same limit as ArgumentsUsable, which refuses more than eight ranges. The callers here pass
  // at most four, inputs and outputs together.
  constexpr size_t kMost = 8;
  Argument all[kMost];
  size_t count = 0;
  for (const Argument& a : inputs) all[count++] = a;
  for (const Argument& a : outputs) {
    // An output that does not fit is left out, which makes the count below fall short. The joint
    // probe is then skipped and passed stays false, so the output half probes by itself.
    if (count < kMost) all[count++] = a;
  }
  probe->passed =
      count == inputs.size() + outputs.size() && ArgumentsUsable(all, count, probe->pages);
  // With a readable input and an unwritable output, the joint probe fails but the inputs alone
  // pass. The result is usable with passed false, and the refusal comes only if the call gets as
  // far as writing.
  return probe->passed ? kUsable : Probe(probe->pages, code, inputs);
}

// The outputs where their write follows: nothing more to ask when they
// passed with the inputs.
ArgumentCheck ProbeOutputs(u16 code, OutputProbe& probe, std::initializer_list<Argument> outputs) {
  // Both probes belong to one call, so the pages already found good are reused when the outputs
  // have to be tried again.
  return probe.passed ? kUsable : Probe(probe.pages, code, outputs);
}

}  // namespace

// Null pointers are refused in parameter order before any probe, so a null ladNumber wins over an
// unreadable clientName. Each name is probed over its maximum plus one byte: a name that is too
// long still passes, and its reported length of maximum plus one lets the caller recognise it.
ArgumentCheck CheckOpenSessionInputs(const char* clientName, const char* ladName,
                                     const u16* sessionNumber, const u8* ladNumber,
                                     size_t* clientLength, size_t* ladLength,
                                     OutputProbe* outputs) {
  if (clientName == nullptr) return Null(code::kInvalid, "clientName");
  if (ladName == nullptr) return Null(code::kInvalid, "ladName");
  if (sessionNumber == nullptr) return Null(code::kInvalid, "sessionNumber");
  if (ladNumber == nullptr) return Null(code::kInvalid, "ladNumber");
  return ProbeAlongside(
      code::kInvalid,
      {{"clientName", clientName, MIRVA_CLIENT_NAME_MAX + 1, Access::kRead, true, false,
        clientLength},
       {"ladName", ladName, MIRVA_LAD_NAME_MAX + 1, Access::kRead, true, false, ladLength}},
      {Written("sessionNumber", sessionNumber), Written("ladNumber", ladNumber)}, outputs);
}

ArgumentCheck CheckOpenSessionOutputs(OutputProbe& outputs, const u16* sessionNumber,
                                      const u8* ladNumber) {
  return ProbeOutputs(code::kInvalid, outputs,
                      {Written("sessionNumber", sessionNumber), Written("ladNumber", ladNumber)});
}

ArgumentCheck CheckOpenSession(const char* clientName, const char* ladName,
                               const u16* sessionNumber, const u8* ladNumber) {
  OutputProbe outputs;
  // Null length pointers are allowed: the text probe then finds the terminator without storing its
  // position.
  const ArgumentCheck inputs = CheckOpenSessionInputs(clientName, ladName, sessionNumber, ladNumber,
                                                      nullptr, nullptr, &outputs);
  return inputs.code != 0 ? inputs : CheckOpenSessionOutputs(outputs, sessionNumber, ladNumber);
}

ArgumentCheck CheckCloseSessionInputs(const u16* exclusivityNumber) {
  return exclusivityNumber == nullptr ? Null(code::kInvalid, "exclusivityNumber") : kUsable;
}

// Takes no OutputProbe, because the input half tests only for null and has no earlier result to
// hand on.
ArgumentCheck CheckCloseSessionOutputs(const u16* exclusivityNumber) {
  platform::ProbedPages pages;
  return Probe(pages, code::kInvalid, {Written("exclusivityNumber", exclusivityNumber)});
}

ArgumentCheck CheckCloseSession(const u16* exclusivityNumber) {
  const ArgumentCheck inputs = CheckCloseSessionInputs(exclusivityNumber);
  return inputs.code != 0 ? inputs : CheckCloseSessionOutputs(exclusivityNumber);
}

namespace {
// DebutExclusivite's outputs; a null one is probed over 0 bytes: nothing is
// written to it.
struct HolderOutputs {
  Argument client;
  Argument lad;
  Argument number;
};
HolderOutputs HoldersOf(const char* holderClientName, const char* holderLadName,
                        const u16* exclusivityNumber) {
  // The null test sets the length: a null holder name gets 0 bytes, any other its maximum plus one
  // for the terminator. The argument stays in the list either way, so both halves probe the same
  // three outputs.
  const size_t clientSize = holderClientName != nullptr ? MIRVA_CLIENT_NAME_MAX + 1 : 0;
  const size_t ladSize = holderLadName != nullptr ? MIRVA_LAD_NAME_MAX + 1 : 0;
  const size_t numberSize = exclusivityNumber != nullptr ? sizeof *exclusivityNumber : 0;
  return {{"holderClientName", holderClientName, clientSize, Access::kWrite},
          {"holderLadName", holderLadName, ladSize, Access::kWrite},
          {"exclusivityNumber", exclusivityNumber, numberSize, Access::kWrite}};
}
}  // namespace

ArgumentCheck CheckBeginExclusivityInputs(const char* list, const char* holderClientName,
                                          const char* holderLadName, const u16* exclusivityNumber,
                                          size_t* listLength, OutputProbe* outputs) {
  // The holder names may be null and are not tested here; only the list and the number are
  // required.
  if (list == nullptr) return Null(code::kInvalid, "list");
  if (exclusivityNumber == nullptr) return Null(code::kInvalid, "exclusivityNumber");
  const HolderOutputs h = HoldersOf(holderClientName, holderLadName, exclusivityNumber);
  // The list has no maximum length, so SIZE_MAX lets the probe run chunk by chunk until it meets
  // the terminator.
  return ProbeAlongside(code::kInvalid,
                        {{"list", list, SIZE_MAX, Access::kRead, true, false, listLength}},
                        {h.client, h.lad, h.number}, outputs);
}

ArgumentCheck CheckBeginExclusivityOutputs(OutputProbe& outputs, const char* holderClientName,
                                           const char* holderLadName,
                                           const u16* exclusivityNumber) {
  const HolderOutputs h = HoldersOf(holderClientName, holderLadName, exclusivityNumber);
  return ProbeOutputs(code::kInvalid, outputs, {h.client, h.lad, h.number});
}

ArgumentCheck CheckBeginExclusivity(const char* list, const char* holderClientName,
                                    const char* holderLadName, const u16* exclusivityNumber) {
  OutputProbe outputs;
  const ArgumentCheck inputs = CheckBeginExclusivityInputs(list, holderClientName, holderLadName,
                                                           exclusivityNumber, nullptr, &outputs);
  if (inputs.code != 0) return inputs;
  return CheckBeginExclusivityOutputs(outputs, holderClientName, holderLadName, exclusivityNumber);
}

// A null pointer answers kInvalid, while unreadable memory or a size of 0 answers kSize. The size
// must be probed before ReadOnce copies it, and count is set only once that probe passes.
ArgumentCheck CheckWriteContextInputs(const void* data, const u16* size, u16* count) {
  if (data == nullptr) return Null(code::kInvalid, "data");
  if (size == nullptr) return Null(code::kInvalid, "size");
  platform::ProbedPages pages;
  if (ArgumentCheck c = Probe(pages, code::kSize,
                              {{"size", size, sizeof *size}, Ahead("data", data, Access::kRead)});
      c.code != 0) {
    return c;
  }
  *count = ReadOnce(size);
  if (*count == 0) return Refused(code::kSize, "size");
  // The probe uses the copied count rather than *size, so the caller must copy exactly count
  // bytes. For a count of 10, ten bytes are checked, and the first page is already known from the
  // probe above.
  return Probe(pages, code::kSize, {{"data", data, *count}});
}

ArgumentCheck CheckWriteContext(const void* data, const u16* size) {
  u16 count = 0;
  return CheckWriteContextInputs(data, size, &count);
}

// The buffer counts both as an input, probed for reading, and as an output, probed for writing.
// One that is readable but not writable therefore passes here and is refused only when a block is
// about to be copied into it.
ArgumentCheck CheckReadContextInputs(const void* buffer, const u16* size, u16* capacity,
                                     OutputProbe* outputs) {
  if (buffer == nullptr) return Null(code::kInvalid, "buffer");
  if (size == nullptr) return Null(code::kInvalid, "size");
  if (ArgumentCheck c =
          Probe(outputs->pages, code::kSize,
                {{"size", size, sizeof *size}, Ahead("buffer", buffer, Access::kWrite)});
      c.code != 0) {
    return c;
  }
  *capacity = ReadOnce(size);
  return ProbeAlongside(code::kSize, {{"buffer", buffer, *capacity}},
                        {Written("size", size), {"buffer", buffer, *capacity, Access::kWrite}},
                        outputs);
}

// The size is probed in either case; the buffer shrinks to 0 bytes when no block is copied. Pass
// the capacity the input half returned, not a fresh read of *size.
ArgumentCheck CheckReadContextOutputs(OutputProbe& outputs, const void* buffer, u16 capacity,
                                      const u16* size, bool bufferWritten) {
  return ProbeOutputs(
      code::kSize, outputs,
      {Written("size", size), {"buffer", buffer, bufferWritten ? capacity : 0u, Access::kWrite}});
}

ArgumentCheck CheckReadContext(const void* buffer, const u16* size) {
  u16 capacity = 0;
  OutputProbe outputs;
  const ArgumentCheck inputs = CheckReadContextInputs(buffer, size, &capacity, &outputs);
  // Passing true assumes a block is copied, so the full check demands a writable buffer even where
  // the export itself might write none.
  return inputs.code != 0 ? inputs : CheckReadContextOutputs(outputs, buffer, capacity, size, true);
}

// The order decides the answer: a record index of 0 is refused before bufferSize is tested, so
// index 0 with a null bufferSize names recordIndex. Bad memory behind recordIndex answers
// kInvalid, behind bufferSize or buffer kSize.
ArgumentCheck CheckDumpInputs(const u16* recordIndex, const u16* bufferSize, const void* buffer,
                              u16* index, u16* capacity, OutputProbe* outputs) {
  if (recordIndex == nullptr) return Null(code::kInvalid, "recordIndex");
  if (buffer == nullptr) return Null(code::kInvalid, "buffer");
  if (ArgumentCheck c = Probe(outputs->pages, code::kInvalid,
                              {{"recordIndex", recordIndex, sizeof *recordIndex}});
      c.code != 0) {
    return c;
  }
  *index = ReadOnce(recordIndex);
  if (*index == 0) return Refused(code::kInvalid, "recordIndex");
  if (bufferSize == nullptr) return Null(code::kInvalid, "bufferSize");
  if (ArgumentCheck c = Probe(outputs->pages, code::kSize,
                              {{"bufferSize", bufferSize, sizeof *bufferSize},
                               Ahead("buffer", buffer, Access::kWrite)});
      c.code != 0) {
    return c;
  }
  *capacity = ReadOnce(bufferSize);
  return ProbeAlongside(code::kSize, {{"buffer", buffer, *capacity}},
                        {Written("recordIndex", recordIndex),
                         Written("bufferSize", bufferSize),
                         {"buffer", buffer, *capacity, Access::kWrite}},
                        outputs);
}

ArgumentCheck CheckDumpOutputs(OutputProbe& outputs, const u16* recordIndex, const u16* bufferSize,
                               const void* buffer, u16 capacity, DumpWrites writes) {
  // A passed joint probe covered the three outputs at full size, so it holds for any choice of
  // writes.
  if (outputs.passed) return kUsable;
  // The index is probed apart from the other two because its refusal carries kInvalid and theirs
  // kSize; it goes first, so its code wins when several are bad.
  if (writes.index) {
    if (ArgumentCheck c =
            Probe(outputs.pages, code::kInvalid, {Written("recordIndex", recordIndex)});
        c.code != 0) {
      return c;
    }
  }
  // An output that will not be written is probed over 0 bytes. With only size set and a capacity
  // of 64, bufferSize is probed over 2 bytes and buffer over none.
  return Probe(outputs.pages, code::kSize,
               {{"bufferSize", bufferSize, writes.size ? sizeof *bufferSize : 0u, Access::kWrite},
                {"buffer", buffer, writes.buffer ? capacity : 0u, Access::kWrite}});
}

ArgumentCheck CheckDump(const u16* recordIndex, const u16* bufferSize, const void* buffer) {
  u16 index = 0;
  u16 capacity = 0;
  OutputProbe outputs;
  const ArgumentCheck inputs =
      CheckDumpInputs(recordIndex, bufferSize, buffer, &index, &capacity, &outputs);
  if (inputs.code != 0) return inputs;
  return CheckDumpOutputs(outputs, recordIndex, bufferSize, buffer, capacity, {true, true, true});
}

// Both length pointers are tested for null before the data pointers, unlike the parameter order.
// The reply buffer must be readable to pass this half; whether it can be written is settled in the
// output half.
ArgumentCheck CheckExchangeInputs(const void* sendData, const u32* sendLength,
                                  const void* replyData, const u32* replyLength, u32* send,
                                  u32* capacity, OutputProbe* outputs) {
  if (sendLength == nullptr) return Null(code::kInvalid, "sendLength");
  if (replyLength == nullptr) return Null(code::kInvalid, "replyLength");
  if (sendData == nullptr) return Null(code::kInvalid, "sendData");
  if (replyData == nullptr) return Null(code::kInvalid, "replyData");
  const ArgumentCheck lengths = Probe(outputs->pages, code::kInvalid,
                                      {{"sendLength", sendLength, sizeof *sendLength},
                                       {"replyLength", replyLength, sizeof *replyLength},
                                       Ahead("sendData", sendData, Access::kRead),
                                       Ahead("replyData", replyData, Access::kWrite)});
  // Nothing may be read through the length pointers before this point, and send and capacity keep
  // their old values on a refusal.
  if (lengths.code != 0) return lengths;
  *send = ReadOnce(sendLength);
  *capacity = ReadOnce(replyLength);
  // A send length of 0 leaves the data unprobed.
  return ProbeAlongside(
      code::kInvalid, {{"sendData", sendData, *send}, {"replyData", replyData, *capacity}},
      {Written("replyLength", replyLength), {"replyData", replyData, *capacity, Access::kWrite}},
      outputs);
}

// Needs the capacity copied by the input half, so the range probed is the one the reply may fill
// even if the caller changes *replyLength meanwhile.
ArgumentCheck CheckExchangeOutputs(OutputProbe& outputs, const void* replyData, u32 capacity,
                                   const u32* replyLength) {
  return ProbeOutputs(
      code::kInvalid, outputs,
      {Written("replyLength", replyLength), {"replyData", replyData, capacity, Access::kWrite}});
}

ArgumentCheck CheckExchange(const void* sendData, const u32* sendLength, const void* replyData,
                            const u32* replyLength) {
  u32 send = 0;
  u32 capacity = 0;
  OutputProbe outputs;
  const ArgumentCheck inputs =
      CheckExchangeInputs(sendData, sendLength, replyData, replyLength, &send, &capacity, &outputs);
  return inputs.code != 0 ? inputs
                          : CheckExchangeOutputs(outputs, replyData, capacity, replyLength);
}

ArgumentCheck CheckVersionInputs(const char* version, const u16* entryCount, const void* entries,
                                 u16* capacity, OutputProbe* outputs) {
  if (version == nullptr) return Null(code::kInvalid, "version");
  if (entryCount == nullptr) return Null(code::kInvalid, "entryCount");
  if (entries == nullptr) return Null(code::kInvalid, "entries");
  if (ArgumentCheck c =
          Probe(outputs->pages, code::kInvalid, {{"entryCount", entryCount, sizeof *entryCount}});
      c.code != 0) {
    return c;
  }
  *capacity = ReadOnce(entryCount);
  // The caller's count is in entries, not bytes: a count of 3 asks for three times the size of
  // MirvaIdentEntry to be writable.
  const size_t table = static_cast<size_t>(*capacity) * sizeof(MirvaIdentEntry);
  // The version and the table are written on every way on.
  return ProbeAlongside(code::kInvalid,
                        {{"version", version, sizeof kLibraryVersion, Access::kWrite},
                         {"entries", entries, table, Access::kWrite}},
                        {Written("entryCount", entryCount)}, outputs);
}

// Only the count is left for this half; the version and the table were already required to be
// writable by the input half.
ArgumentCheck CheckVersionOutputs(OutputProbe& outputs, const u16* entryCount) {
  return ProbeOutputs(code::kInvalid, outputs, {Written("entryCount", entryCount)});
}

ArgumentCheck CheckVersion(const char* version, const u16* entryCount, const void* entries) {
  u16 capacity = 0;
  OutputProbe outputs;
  const ArgumentCheck inputs =
      CheckVersionInputs(version, entryCount, entries, &capacity, &outputs);
  return inputs.code != 0 ? inputs : CheckVersionOutputs(outputs, entryCount);
}

// Returns a plain bool because a bad address here refuses nothing. The null test comes first, so a
// null pointer is never probed.
bool InitValueWritable(const u16* propagErr) {
  return propagErr != nullptr && ArgumentsUsable({Written("propagErr", propagErr)});
}

}  // namespace mirva::api

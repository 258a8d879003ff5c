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

// Probes the arguments together; a refusal names the one at fault. probed
// is what the call's earlier probes found good.
ArgumentCheck Probe(platform::ProbedPages& probed, u16 code,
                    std::initializer_list<Argument> arguments) {
  if (ArgumentsUsable(arguments, probed)) return kUsable;
  return {code, Fault::kBadAddress, FirstUnusable(arguments).name};
}

template <class T>
Argument Written(const char* name, const T* value) {
  return {name, value, sizeof *value, Access::kWrite};
}

// A buffer's first byte, probed with the values that give its length.
Argument Ahead(const char* name, const void* buffer, Access access) {
  return {name, buffer, 1, access, false, true};
}

}  // namespace

ArgumentCheck CheckOpenSession(const char* clientName, const char* ladName,
                               const u16* sessionNumber, const u8* ladNumber) {
  platform::ProbedPages probed;
  if (clientName == nullptr) return Null(code::kInvalid, "clientName");
  if (ladName == nullptr) return Null(code::kInvalid, "ladName");
  if (sessionNumber == nullptr) return Null(code::kInvalid, "sessionNumber");
  if (ladNumber == nullptr) return Null(code::kInvalid, "ladNumber");
  return Probe(probed, code::kInvalid,
               {{"clientName", clientName, MIRVA_CLIENT_NAME_MAX + 1, Access::kRead, true},
                {"ladName", ladName, MIRVA_LAD_NAME_MAX + 1, Access::kRead, true},
                Written("sessionNumber", sessionNumber),
                Written("ladNumber", ladNumber)});
}

ArgumentCheck CheckCloseSession(const u16* exclusivityNumber) {
  platform::ProbedPages probed;
  if (exclusivityNumber == nullptr) return Null(code::kInvalid, "exclusivityNumber");
  return Probe(probed, code::kInvalid, {Written("exclusivityNumber", exclusivityNumber)});
}

ArgumentCheck CheckBeginExclusivity(const char* list, const char* holderClientName,
                                    const char* holderLadName, const u16* exclusivityNumber) {
  platform::ProbedPages probed;
  if (list == nullptr) return Null(code::kInvalid, "list");
  if (exclusivityNumber == nullptr) return Null(code::kInvalid, "exclusivityNumber");
  // A null holder buffer is probed over 0 bytes: nothing is written to it.
  const size_t clientSize = holderClientName != nullptr ? MIRVA_CLIENT_NAME_MAX + 1 : 0;
  const size_t ladSize = holderLadName != nullptr ? MIRVA_LAD_NAME_MAX + 1 : 0;
  return Probe(probed, code::kInvalid,
               {{"list", list, SIZE_MAX, Access::kRead, true},
                {"holderClientName", holderClientName, clientSize, Access::kWrite},
                {"holderLadName", holderLadName, ladSize, Access::kWrite},
                Written("exclusivityNumber", exclusivityNumber)});
}

ArgumentCheck CheckWriteContext(const void* data, const u16* size) {
  platform::ProbedPages probed;
  if (data == nullptr) return Null(code::kInvalid, "data");
  if (size == nullptr) return Null(code::kInvalid, "size");
  if (ArgumentCheck c = Probe(probed, code::kSize, {{"size", size, sizeof *size}}); c.code != 0)
    return c;
  if (*size == 0) return Refused(code::kSize, "size");
  return Probe(probed, code::kSize, {{"data", data, *size}});
}

ArgumentCheck CheckReadContext(const void* buffer, const u16* size) {
  platform::ProbedPages probed;
  if (buffer == nullptr) return Null(code::kInvalid, "buffer");
  if (size == nullptr) return Null(code::kInvalid, "size");
  if (ArgumentCheck c = Probe(probed, code::kSize,
                              {Written("size", size), Ahead("buffer", buffer, Access::kWrite)});
      c.code != 0) {
    return c;
  }
  return Probe(probed, code::kSize, {{"buffer", buffer, *size, Access::kWrite}});
}

ArgumentCheck CheckDump(const u16* recordIndex, const u16* bufferSize, const void* buffer) {
  platform::ProbedPages probed;
  if (recordIndex == nullptr) return Null(code::kInvalid, "recordIndex");
  if (buffer == nullptr) return Null(code::kInvalid, "buffer");
  if (ArgumentCheck c = Probe(probed, code::kInvalid, {Written("recordIndex", recordIndex)});
      c.code != 0) {
    return c;
  }
  if (*recordIndex == 0) return Refused(code::kInvalid, "recordIndex");
  if (bufferSize == nullptr) return Null(code::kInvalid, "bufferSize");
  if (ArgumentCheck c = Probe(probed, code::kSize, {Written("bufferSize", bufferSize)});
      c.code != 0) {
    return c;
  }
  return Probe(probed, code::kSize, {{"buffer", buffer, *bufferSize, Access::kWrite}});
}

ArgumentCheck CheckExchange(const void* sendData, const u32* sendLength, const void* replyData,
                            const u32* replyLength) {
  platform::ProbedPages probed;
  if (sendLength == nullptr) return Null(code::kInvalid, "sendLength");
  if (replyLength == nullptr) return Null(code::kInvalid, "replyLength");
  if (sendData == nullptr) return Null(code::kInvalid, "sendData");
  if (replyData == nullptr) return Null(code::kInvalid, "replyData");
  const ArgumentCheck lengths = Probe(probed, code::kInvalid,
                                      {{"sendLength", sendLength, sizeof *sendLength},
                                       Written("replyLength", replyLength),
                                       Ahead("sendData", sendData, Access::kRead),
                                       Ahead("replyData", replyData, Access::kWrite)});
  if (lengths.code != 0) return lengths;
  // A send length of 0 leaves the data unprobed.
  return Probe(probed, code::kInvalid,
               {{"sendData", sendData, *sendLength},
                {"replyData", replyData, *replyLength, Access::kWrite}});
}

ArgumentCheck CheckVersion(const char* version, const u16* entryCount, const void* entries) {
  platform::ProbedPages probed;
  if (version == nullptr) return Null(code::kInvalid, "version");
  if (entryCount == nullptr) return Null(code::kInvalid, "entryCount");
  if (entries == nullptr) return Null(code::kInvalid, "entries");
  if (ArgumentCheck c = Probe(probed, code::kInvalid, {Written("entryCount", entryCount)});
      c.code != 0) {
    return c;
  }
  const size_t table = static_cast<size_t>(*entryCount) * sizeof(MirvaIdentEntry);
  return Probe(probed, code::kInvalid,
               {{"version", version, sizeof kLibraryVersion, Access::kWrite},
                {"entries", entries, table, Access::kWrite}});
}

bool InitValueWritable(const u16* propagErr) {
  return propagErr != nullptr && ArgumentsUsable({Written("propagErr", propagErr)});
}

}  // namespace mirva::api

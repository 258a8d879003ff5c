// The ten exports of the call spy: each forwards to the real library and
// writes one log line with the arguments, the result by name and the time
// the real call took. Values the call writes are shown only once it has
// written them; data only once the real library accepted the buffers.
// Pointer arguments go through the library's own checks before the spy
// looks at them: when they refuse the call, the line shows the plain values
// and the argument at fault, and nothing is read through the others.
#include <string>

#include "call_log.h"
#include "mirva.h"
#include "real_library.h"
#include "shared/argument_checks.h"

namespace {

using mirva::api::ArgumentCheck;
using mirva::api::Fault;
using mirvaspy::Bytes;
using mirvaspy::CallRecord;
using mirvaspy::Quoted;

const char* FaultText(Fault fault) {
  switch (fault) {
    case Fault::kNull:
      return "null";
    case Fault::kBadAddress:
      return "(bad address)";
    case Fault::kValue:
      return "(refused)";
    case Fault::kNone:
      break;
  }
  return "";
}

// Writes the line of a call whose arguments the checks refused; false when
// they did not.
bool LoggedAsRefused(CallRecord& call, const ArgumentCheck& check, uint16_t result) {
  if (check.code == 0) return false;
  call.Arg(check.argument, FaultText(check.fault));
  call.Write(result);
  return true;
}

// Logging must never turn into an exception across the export boundary.
template <typename Body>
void Safely(Body body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

const mirvaspy::RealLibrary* Real() noexcept {
  try {
    const mirvaspy::RealLibrary& real = mirvaspy::Real();
    return real.error.empty() ? &real : nullptr;
  } catch (...) {
    return nullptr;
  }
}

template <typename T>
std::string Value(T value) {
  return std::to_string(static_cast<unsigned long>(value));
}

// "in=>out" for a value the call may update, "null" for no pointer.
template <typename T>
std::string InOut(const T* pointer, T before, bool written) {
  if (pointer == nullptr) return "null";
  return Value(before) + (written ? "=>" + Value(*pointer) : "");
}
template <typename T>
std::string Out(const T* pointer, bool written) {
  if (pointer == nullptr) return "null";
  return written ? "=>" + Value(*pointer) : "(unchanged)";
}

// The spy's answer when it has no library to forward to.
constexpr uint16_t kNoRealLibrary = MIRVA_E_STEP;

}  // namespace

extern "C" {

uint16_t MIRVA_API OuvrirSession(const char* clientName, const char* ladName,
                                 uint16_t* sessionNumber, uint8_t* ladNumber) {
  const ArgumentCheck check =
      mirva::api::CheckOpenSession(clientName, ladName, sessionNumber, ladNumber);
  CallRecord call("OuvrirSession");
  const mirvaspy::RealLibrary* real = Real();
  const uint16_t result = real != nullptr
                              ? real->OuvrirSession(clientName, ladName, sessionNumber, ladNumber)
                              : kNoRealLibrary;
  call.Stop();
  Safely([&] {
    if (LoggedAsRefused(call, check, result)) return;
    call.Arg("clientName", Quoted(clientName, MIRVA_CLIENT_NAME_MAX));
    call.Arg("ladName", Quoted(ladName, MIRVA_LAD_NAME_MAX));
    call.Arg("sessionNumber", Out(sessionNumber, result == MIRVA_OK));
    call.Arg("ladNumber", Out(ladNumber, result == MIRVA_OK));
    call.Write(result);
  });
  return result;
}

uint16_t MIRVA_API FermerSession(uint16_t sessionNumber, uint16_t* exclusivityNumber) {
  const ArgumentCheck check = mirva::api::CheckCloseSession(exclusivityNumber);
  CallRecord call("FermerSession");
  const mirvaspy::RealLibrary* real = Real();
  const uint16_t result =
      real != nullptr ? real->FermerSession(sessionNumber, exclusivityNumber) : kNoRealLibrary;
  call.Stop();
  Safely([&] {
    call.Arg("sessionNumber", Value(sessionNumber));
    if (LoggedAsRefused(call, check, result)) return;
    call.Arg("exclusivityNumber",
             Out(exclusivityNumber, result == MIRVA_OK || result == MIRVA_E_CONFLICT));
    call.Write(result);
  });
  return result;
}

uint16_t MIRVA_API DebutExclusivite(const char* list, char* holderClientName, char* holderLadName,
                                    uint16_t* exclusivityNumber) {
  const ArgumentCheck check =
      mirva::api::CheckBeginExclusivity(list, holderClientName, holderLadName, exclusivityNumber);
  CallRecord call("DebutExclusivite");
  std::string listText;
  if (check.code == 0) Safely([&] { listText = Quoted(list, 1024); });
  const mirvaspy::RealLibrary* real = Real();
  const uint16_t result = real != nullptr ? real->DebutExclusivite(list, holderClientName,
                                                                   holderLadName, exclusivityNumber)
                                          : kNoRealLibrary;
  call.Stop();
  Safely([&] {
    if (LoggedAsRefused(call, check, result)) return;
    const bool holders =
        result == MIRVA_OK || result == MIRVA_E_CONFLICT || result == MIRVA_E_EXCLUSIVITY;
    call.Arg("list", listText);
    call.Arg("holderClientName", holders && holderClientName != nullptr
                                     ? "=>" + Quoted(holderClientName, MIRVA_CLIENT_NAME_MAX)
                                     : std::string(holderClientName == nullptr ? "null" : "?"));
    call.Arg("holderLadName", holders && holderLadName != nullptr
                                  ? "=>" + Quoted(holderLadName, MIRVA_LAD_NAME_MAX)
                                  : std::string(holderLadName == nullptr ? "null" : "?"));
    call.Arg("exclusivityNumber", Out(exclusivityNumber, result == MIRVA_OK));
    call.Write(result);
  });
  return result;
}

uint16_t MIRVA_API FinExclusivite(uint16_t exclusivityNumber) {
  CallRecord call("FinExclusivite");
  const mirvaspy::RealLibrary* real = Real();
  const uint16_t result =
      real != nullptr ? real->FinExclusivite(exclusivityNumber) : kNoRealLibrary;
  call.Stop();
  Safely([&] {
    call.Arg("exclusivityNumber", Value(exclusivityNumber));
    call.Write(result);
  });
  return result;
}

uint16_t MIRVA_API EcritContexte(uint16_t contextType, uint16_t sessionNumber, const void* data,
                                 const uint16_t* size) {
  const ArgumentCheck check = mirva::api::CheckWriteContext(data, size);
  CallRecord call("EcritContexte");
  const mirvaspy::RealLibrary* real = Real();
  const uint16_t result = real != nullptr
                              ? real->EcritContexte(contextType, sessionNumber, data, size)
                              : kNoRealLibrary;
  call.Stop();
  Safely([&] {
    call.Arg("contextType", Value(contextType));
    call.Arg("sessionNumber", Value(sessionNumber));
    if (LoggedAsRefused(call, check, result)) return;
    call.Arg("size", Value(*size));
    if (mirvaspy::DataWanted() && result == MIRVA_OK) call.Arg("data", Bytes(data, *size));
    call.Write(result);
  });
  return result;
}

uint16_t MIRVA_API LitContexte(uint16_t contextType, uint16_t sessionNumber, void* buffer,
                               uint16_t* size) {
  const ArgumentCheck check = mirva::api::CheckReadContext(buffer, size);
  CallRecord call("LitContexte");
  const uint16_t capacity = check.code == 0 ? *size : 0;
  const mirvaspy::RealLibrary* real = Real();
  const uint16_t result = real != nullptr
                              ? real->LitContexte(contextType, sessionNumber, buffer, size)
                              : kNoRealLibrary;
  call.Stop();
  Safely([&] {
    call.Arg("contextType", Value(contextType));
    call.Arg("sessionNumber", Value(sessionNumber));
    if (LoggedAsRefused(call, check, result)) return;
    call.Arg("size", InOut(size, capacity, result == MIRVA_OK || result == MIRVA_E_SIZE));
    if (mirvaspy::DataWanted() && result == MIRVA_OK) call.Arg("data", Bytes(buffer, *size));
    call.Write(result);
  });
  return result;
}

uint16_t MIRVA_API usDump(uint16_t treeType, uint16_t sessionNumber, uint16_t* recordIndex,
                          uint16_t* bufferSize, void* buffer) {
  const ArgumentCheck check = mirva::api::CheckDump(recordIndex, bufferSize, buffer);
  CallRecord call("usDump");
  const uint16_t index = check.code == 0 ? *recordIndex : 0;
  const uint16_t capacity = check.code == 0 ? *bufferSize : 0;
  const mirvaspy::RealLibrary* real = Real();
  const uint16_t result =
      real != nullptr ? real->usDump(treeType, sessionNumber, recordIndex, bufferSize, buffer)
                      : kNoRealLibrary;
  call.Stop();
  Safely([&] {
    const bool written = result == MIRVA_OK || result == MIRVA_E_SIZE;
    call.Arg("treeType", Value(treeType));
    call.Arg("sessionNumber", Value(sessionNumber));
    if (LoggedAsRefused(call, check, result)) return;
    call.Arg("recordIndex", InOut(recordIndex, index, written));
    call.Arg("bufferSize", InOut(bufferSize, capacity, written || result == MIRVA_E_NOTHING));
    if (mirvaspy::DataWanted() && result == MIRVA_OK)
      call.Arg("record", Bytes(buffer, *bufferSize));
    call.Write(result);
  });
  return result;
}

uint16_t MIRVA_API Echange(uint16_t sessionNumber, uint16_t exchangeParameter, const void* sendData,
                           const uint32_t* sendLength, void* replyData, uint32_t* replyLength) {
  const ArgumentCheck check =
      mirva::api::CheckExchange(sendData, sendLength, replyData, replyLength);
  CallRecord call("Echange");
  const uint32_t capacity = check.code == 0 ? *replyLength : 0;
  const mirvaspy::RealLibrary* real = Real();
  const uint16_t result = real != nullptr
                              ? real->Echange(sessionNumber, exchangeParameter, sendData,
                                              sendLength, replyData, replyLength)
                              : kNoRealLibrary;
  call.Stop();
  Safely([&] {
    const bool data = mirvaspy::DataWanted() && result == MIRVA_OK;
    call.Arg("sessionNumber", Value(sessionNumber));
    call.Arg("exchangeParameter", Value(exchangeParameter));
    if (LoggedAsRefused(call, check, result)) return;
    call.Arg("sendLength", Value(*sendLength));
    if (data) call.Arg("send", Bytes(sendData, *sendLength));
    call.Arg("replyLength", InOut(replyLength, capacity, result == MIRVA_OK));
    if (data)
      call.Arg("reply", Bytes(replyData, *replyLength <= capacity ? *replyLength : capacity));
    call.Write(result);
  });
  return result;
}

uint16_t MIRVA_API LireVersion(char* version, uint16_t* entryCount, void* entries) {
  const ArgumentCheck check = mirva::api::CheckVersion(version, entryCount, entries);
  CallRecord call("LireVersion");
  const uint16_t capacity = check.code == 0 ? *entryCount : 0;
  const mirvaspy::RealLibrary* real = Real();
  const uint16_t result =
      real != nullptr ? real->LireVersion(version, entryCount, entries) : kNoRealLibrary;
  call.Stop();
  Safely([&] {
    if (LoggedAsRefused(call, check, result)) return;
    const bool versionWritten = result != MIRVA_E_INVALID && real != nullptr;
    call.Arg("version", versionWritten ? "=>\"" + std::string(version, 4) + "\""
                                       : std::string(version == nullptr ? "null" : "?"));
    call.Arg("entryCount", InOut(entryCount, capacity, versionWritten && result != MIRVA_E_SIZE));
    call.Write(result);
  });
  return result;
}

uint16_t MIRVA_API InitMirva(uint16_t channelType, uint16_t channelIndex, uint16_t* propagErr) {
  const bool writable = mirva::api::InitValueWritable(propagErr);
  CallRecord call("InitMirva");
  const mirvaspy::RealLibrary* real = Real();
  const uint16_t result =
      real != nullptr ? real->InitMirva(channelType, channelIndex, propagErr) : kNoRealLibrary;
  call.Stop();
  Safely([&] {
    call.Arg("channelType", Value(channelType));
    call.Arg("channelIndex", Value(channelIndex));
    if (propagErr != nullptr && !writable) {
      call.Arg("propagErr", FaultText(Fault::kBadAddress));
    } else {
      call.Arg("propagErr", Out(propagErr, real != nullptr));
    }
    call.Write(result);
  });
  return result;
}

}  // extern "C"

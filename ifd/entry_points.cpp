// The IFD handler interface of pcsc-lite (ifdhandler.h, version 3.0): the
// entry points pcscd binds by name. Each one hands its work to lad_readers
// and lets no exception out: a failure is an IFD code and a log line.
// The header declares the entry points without C linkage.
extern "C" {
#include <ifdhandler.h>
#include <reader.h>
}

#include <cstring>
#include <exception>
#include <new>

#include "atr.h"
#include "lad_readers.h"
#include "log.h"

namespace {

using mirva::ifd::IfdResult;

constexpr unsigned char kSlots = 1;

template <typename Work>
IfdResult Guarded(const char* entry, Work work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    mirva::ifd::LogLine("%s: out of memory", entry);
  } catch (...) {
    mirva::ifd::LogLine("%s: unexpected failure", entry);
  }
  return IFD_COMMUNICATION_ERROR;
}

// One byte of capability; Length holds the buffer's size on entry.
IfdResult ByteCapability(PDWORD length, PUCHAR value, unsigned char byte) {
  if (*length < 1) return IFD_ERROR_INSUFFICIENT_BUFFER;
  value[0] = byte;
  *length = 1;
  return IFD_SUCCESS;
}

IfdResult AtrCapability(DWORD lun, PDWORD length, PUCHAR value) {
  mirva::ifd::Atr atr;
  if (IfdResult result = mirva::ifd::ReaderAtr(lun, atr); result != IFD_SUCCESS) return result;
  if (*length < atr.length) return IFD_ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(value, atr.bytes.data(), atr.length);
  *length = static_cast<DWORD>(atr.length);
  return IFD_SUCCESS;
}

}  // namespace

extern "C" {

RESPONSECODE IFDHCreateChannelByName(DWORD Lun, LPSTR DeviceName) {
  return Guarded("create channel", [&] { return mirva::ifd::OpenReader(Lun, DeviceName); });
}

RESPONSECODE IFDHCreateChannel(DWORD Lun, DWORD /*Channel*/) {
  mirva::ifd::LogLine("reader %lX: needs a DEVICENAME line naming its LAD in reader.conf", Lun);
  return IFD_COMMUNICATION_ERROR;
}

RESPONSECODE IFDHCloseChannel(DWORD Lun) {
  return Guarded("close channel", [&] { return mirva::ifd::CloseReader(Lun); });
}

RESPONSECODE IFDHGetCapabilities(DWORD Lun, DWORD Tag, PDWORD Length, PUCHAR Value) {
  if (Length == nullptr || Value == nullptr) {
    mirva::ifd::LogLine("reader %lX: capability %lX asked without a buffer", Lun, Tag);
    return IFD_COMMUNICATION_ERROR;
  }
  return Guarded("get capabilities", [&]() -> IfdResult {
    switch (Tag) {
      case TAG_IFD_ATR:
      case SCARD_ATTR_ATR_STRING:
        return AtrCapability(Lun, Length, Value);
      case TAG_IFD_SIMULTANEOUS_ACCESS:
        return ByteCapability(Length, Value, static_cast<unsigned char>(mirva::ifd::kMaxReaders));
      case TAG_IFD_THREAD_SAFE:
        return ByteCapability(Length, Value, 1);
      case TAG_IFD_SLOTS_NUMBER:
        return ByteCapability(Length, Value, kSlots);
      case TAG_IFD_SLOT_THREAD_SAFE:
        return ByteCapability(Length, Value, 0);
      default:
        // pcscd probes optional tags; "unknown tag" is the answer it expects.
        return IFD_ERROR_TAG;
    }
  });
}

RESPONSECODE IFDHSetCapabilities(DWORD /*Lun*/, DWORD /*Tag*/, DWORD /*Length*/, PUCHAR /*Value*/) {
  return IFD_ERROR_TAG;
}

RESPONSECODE IFDHSetProtocolParameters(DWORD Lun, DWORD Protocol, UCHAR /*Flags*/, UCHAR /*PTS1*/,
                                       UCHAR /*PTS2*/, UCHAR /*PTS3*/) {
  // The library carries command APDUs whatever the transmission protocol.
  if (Protocol == SCARD_PROTOCOL_T0 || Protocol == SCARD_PROTOCOL_T1) return IFD_SUCCESS;
  mirva::ifd::LogLine("reader %lX: protocol %lX is not offered (T=0 and T=1 are)", Lun, Protocol);
  return IFD_PROTOCOL_NOT_SUPPORTED;
}

RESPONSECODE IFDHPowerICC(DWORD Lun, DWORD Action, PUCHAR Atr, PDWORD AtrLength) {
  return Guarded("power", [&] { return mirva::ifd::PowerReader(Lun, Action, Atr, AtrLength); });
}

RESPONSECODE IFDHTransmitToICC(DWORD Lun, SCARD_IO_HEADER SendPci, PUCHAR TxBuffer, DWORD TxLength,
                               PUCHAR RxBuffer, PDWORD RxLength, PSCARD_IO_HEADER RecvPci) {
  return Guarded("transmit", [&] {
    const IfdResult result =
        mirva::ifd::TransmitToReader(Lun, TxBuffer, TxLength, RxBuffer, RxLength);
    if (result == IFD_SUCCESS && RecvPci != nullptr) RecvPci->Protocol = SendPci.Protocol;
    return result;
  });
}

RESPONSECODE IFDHControl(DWORD Lun, DWORD dwControlCode, PUCHAR /*TxBuffer*/, DWORD /*TxLength*/,
                         PUCHAR /*RxBuffer*/, DWORD /*RxLength*/, LPDWORD pdwBytesReturned) {
  if (pdwBytesReturned != nullptr) *pdwBytesReturned = 0;
  // Clients ask every reader for its features (PIN pad and the like): none.
  if (dwControlCode == CM_IOCTL_GET_FEATURE_REQUEST) return IFD_SUCCESS;
  mirva::ifd::LogLine("reader %lX: control code %lX is not supported", Lun, dwControlCode);
  return IFD_ERROR_NOT_SUPPORTED;
}

RESPONSECODE IFDHICCPresence(DWORD Lun) {
  return Guarded("presence", [&] { return mirva::ifd::ReaderPresence(Lun); });
}

}  // extern "C"

// Readers on LADs: a table by pcscd's logical unit number, each entry with
// its own lock; the table's lock is held only to find, add or remove one.
#include "lad_readers.h"

#include <ifdhandler.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "admission.h"
#include "log.h"
#include "mirva.h"
#include "shared/result_codes.h"

namespace mirva::ifd {
namespace {

constexpr char kClientPrefix[] = "pcscd:";
constexpr std::string_view kDevicePrefix = kDeviceNamePrefix;
constexpr uint16_t kExchangeApdu = 0;
constexpr uint16_t kExchangeAtr = 1;

// Shared ownership lets a call that has already found a reader finish with it after CloseReader
// has taken it out of the table. The two atomics are read by presence polls without the lock, so a
// poll does not wait behind a long exchange. The other changing fields need the lock.
struct Reader {
  std::mutex lock;  // one power, transmit or close at a time
  std::string lad;
  uint16_t session = 0;      // 0: the channel was out of service
  uint16_t exclusivity = 0;  // non-zero while powered
  Atr atr;
  std::atomic<bool> present{false};
  // Set by a refused power up: the next presence poll shows no card, so that
  // pcscd forgets the card it failed to power and powers it up afresh at its
  // next connect (it keeps a failed card as powered, with no ATR, otherwise).
  std::atomic<bool> absentOnce{false};
};

using ReaderPtr = std::shared_ptr<Reader>;

// The readers pcscd has open, by logical unit number.
struct OpenReaders {
  // OpenReader takes this lock while holding a reader's lock. The opposite nesting would risk a
  // deadlock, so CloseReader and Find let go of the table before a reader is locked.
  std::mutex lock;
  std::map<unsigned long, ReaderPtr> byLun;
};
OpenReaders openReaders;

// "0x2000 (MIRVA_E_UNKNOWN_LAD)", or the number alone for a protocol
// library's own code.
std::string CodeText(uint16_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(code));
  const ResultCodeInfo* info = FindResultCode(code);
  return info == nullptr ? std::string(text) : std::string(text) + " (" + info->name + ")";
}

// Returns a counted reference, or null when the number is not open. The table's lock is already
// released on return, so the reader may be closed before the caller locks it; session and
// exclusivity are then 0.
ReaderPtr Find(unsigned long lun) {
  std::lock_guard guard(openReaders.lock);
  const auto found = openReaders.byLun.find(lun);
  return found == openReaders.byLun.end() ? nullptr : found->second;
}

// The LAD named by "mirva:<LAD>"; empty when the name is not of that form
// or the LAD name is not 1 to 8 characters.
std::string_view LadOfDevice(const char* deviceName) {
  if (deviceName == nullptr) return {};
  const std::string_view device = deviceName;
  if (!device.starts_with(kDevicePrefix)) return {};
  // A bare prefix leaves an empty name, which callers treat like a malformed one.
  const std::string_view lad = device.substr(kDevicePrefix.size());
  return lad.size() <= MIRVA_LAD_NAME_MAX ? lad : std::string_view{};
}

// Runs with the reader's lock held. An out-of-service channel still counts as an opened reader:
// session stays 0 and present stays false, so polls show no card and PowerUp refuses. Other
// failures make OpenReader remove the entry.
IfdResult OpenSession(Reader& reader) {
  const std::string client = kClientPrefix + reader.lad;
  uint8_t ladNumber = 0;
  const uint16_t result =
      OuvrirSession(client.c_str(), reader.lad.c_str(), &reader.session, &ladNumber);
  if (result == MIRVA_E_OUT_OF_SERVICE) {
    reader.session = 0;
    LogLine("%s: its channel is out of service: the reader shows no card", reader.lad.c_str());
    return IFD_SUCCESS;
  }
  if (result != MIRVA_OK) {
    reader.session = 0;
    LogLine("%s: no session: %s", reader.lad.c_str(), CodeText(result).c_str());
    return IFD_COMMUNICATION_ERROR;
  }
  reader.present = true;
  return IFD_SUCCESS;
}

// The protocol library's ATR, asked with nothing sent; the built one when
// the reply is no well-formed ATR (most libraries answer something else).
Atr CardAtr(const Reader& reader) {
  const uint8_t nothing = 0;
  // A zero length with a valid pointer: the call has an address to read from but no bytes to send.
  const uint32_t sendLength = 0;
  Atr atr;
  // Holds the buffer's capacity going in and the reply's length coming out.
  uint32_t length = kAtrMax;
  const uint16_t result =
      Echange(reader.session, kExchangeAtr, &nothing, &sendLength, atr.bytes.data(), &length);
  // The length is checked against the array before any reply byte is examined. On failure this
  // partly filled Atr is dropped and a fresh one is built.
  if (result == MIRVA_OK && length <= kAtrMax && IsWellFormedAtr(atr.bytes.data(), length)) {
    atr.length = length;
    return atr;
  }
  return BuiltAtr(reader.lad);
}

// Being powered means holding an exclusivity on the session. A second power up, or a reset of a
// powered card, therefore changes nothing and leaves the stored ATR to be given again.
IfdResult PowerUp(Reader& reader) {
  if (reader.exclusivity != 0) return IFD_SUCCESS;
  if (reader.session == 0) {
    LogLine("%s: power up refused: the channel is out of service", reader.lad.c_str());
    return IFD_ERROR_POWER_ACTION;
  }
  // The list has a single "session:level" item; session 7 gives "7:" followed by the level.
  char list[16];
  std::snprintf(list, sizeof list, "%u:%u", static_cast<unsigned>(reader.session),
                static_cast<unsigned>(MIRVA_LEVEL_LAD));
  // Zeroed so that the log line below leaves out the holder when the call fills in no names.
  char holderClient[MIRVA_CLIENT_NAME_MAX + 1] = {};
  char holderLad[MIRVA_LAD_NAME_MAX + 1] = {};
  uint16_t number = 0;
  const uint16_t result = DebutExclusivite(list, holderClient, holderLad, &number);
  if (result != MIRVA_OK) {
    reader.absentOnce = true;
    LogLine("%s: power up refused: exclusivity %s%s%s%s%s", reader.lad.c_str(),
            CodeText(result).c_str(), holderClient[0] ? ", held by " : "", holderClient,
            holderLad[0] ? " on " : "", holderLad);
    return IFD_ERROR_POWER_ACTION;
  }
  // Exclusivity is obtained before CardAtr runs, so the ATR exchange takes place while the reader
  // is held.
  reader.exclusivity = number;
  reader.atr = CardAtr(reader);
  return IFD_SUCCESS;
}

// Does nothing when the card is not powered, which lets CloseReader call it unconditionally.
IfdResult PowerDown(Reader& reader) {
  if (reader.exclusivity == 0) return IFD_SUCCESS;
  const uint16_t result = FinExclusivite(reader.exclusivity);
  // The session lets go of the number even when a protocol library refused
  // to release its reader (the library clears sessions first).
  reader.exclusivity = 0;
  // Back to length 0, so ReaderAtr no longer reports the ATR of a card that was powered down.
  reader.atr = Atr{};
  if (result != MIRVA_OK) {
    LogLine("%s: power down: end of exclusivity %s", reader.lad.c_str(), CodeText(result).c_str());
    return IFD_ERROR_POWER_ACTION;
  }
  return IFD_SUCCESS;
}

// The destination needs room for atr.length bytes, which is at most kAtrMax (33).
void CopyAtr(const Atr& atr, uint8_t* out, unsigned long* outLength) {
  std::memcpy(out, atr.bytes.data(), atr.length);
  *outLength = atr.length;
}

}  // namespace

IfdResult OpenReader(unsigned long lun, const char* deviceName) {
  const std::string_view lad = LadOfDevice(deviceName);
  if (lad.empty()) {
    LogLine("reader %lX: DEVICENAME must be %s<LAD name of 1 to %u characters>", lun,
            kDeviceNamePrefix, static_cast<unsigned>(MIRVA_LAD_NAME_MAX));
    return IFD_COMMUNICATION_ERROR;
  }
  // Must come before OpenSession, whose OuvrirSession call is what brings the library into use.
  // The verdict is computed once, so later opens get the same answer.
  if (const std::string& refusal = AdmissionRefusal(); !refusal.empty()) {
    LogLine("%s: %s", deviceName, refusal.c_str());
    return IFD_COMMUNICATION_ERROR;
  }
  auto reader = std::make_shared<Reader>();
  reader->lad = lad;
  // Locked before the table can show it: a power or transmit call that finds the new entry waits
  // until its session is settled. A presence poll does not wait and sees no card meanwhile.
  std::lock_guard readerGuard(reader->lock);
  {
    std::lock_guard guard(openReaders.lock);
    // The size is tested first, so a full table is left untouched. For a number already open,
    // emplace inserts nothing and the existing reader stays as it was.
    if (openReaders.byLun.size() >= kMaxReaders || !openReaders.byLun.emplace(lun, reader).second) {
      LogLine("%s: reader %lX refused: already open, or %zu readers are", deviceName, lun,
              kMaxReaders);
      return IFD_COMMUNICATION_ERROR;
    }
  }
  const IfdResult result = OpenSession(*reader);
  if (result != IFD_SUCCESS) {
    // The entry was added before the session was tried, so a failure has to take it out again or
    // the number would stay occupied.
    std::lock_guard guard(openReaders.lock);
    openReaders.byLun.erase(lun);
  }
  return result;
}

// Removes the entry first, so new calls no longer find the reader, then waits on its lock for any
// power or transmit in progress before ending the exclusivity and the session, in that order.
IfdResult CloseReader(unsigned long lun) {
  ReaderPtr reader;
  {
    std::lock_guard guard(openReaders.lock);
    const auto found = openReaders.byLun.find(lun);
    if (found == openReaders.byLun.end()) {
      LogLine("reader %lX: close of a reader that is not open", lun);
      return IFD_COMMUNICATION_ERROR;
    }
    reader = found->second;
    openReaders.byLun.erase(found);
  }
  std::lock_guard readerGuard(reader->lock);
  reader->present = false;
  // A failure here does not stop the session from being closed; it is only remembered as the
  // result.
  IfdResult result = PowerDown(*reader);
  if (reader->session != 0) {
    uint16_t holding = 0;
    const uint16_t closed = FermerSession(reader->session, &holding);
    // Cleared whatever the call returned, so a thread still holding this reader cannot use the old
    // number. A failed close replaces the power-down result.
    reader->session = 0;
    if (closed != MIRVA_OK) {
      LogLine("%s: closing the session: %s", reader->lad.c_str(), CodeText(closed).c_str());
      result = IFD_COMMUNICATION_ERROR;
    }
  }
  return result;
}

IfdResult ReaderPresence(unsigned long lun) {
  const ReaderPtr reader = Find(lun);
  if (reader == nullptr) {
    LogLine("reader %lX: presence asked of a reader that is not open", lun);
    return IFD_COMMUNICATION_ERROR;
  }
  // Reads and clears the flag in one step, so one refused power up hides the card from a single
  // poll: the next poll goes back to present.
  if (reader->absentOnce.exchange(false)) return IFD_ICC_NOT_PRESENT;
  return reader->present ? IFD_ICC_PRESENT : IFD_ICC_NOT_PRESENT;
}

IfdResult PowerReader(unsigned long lun, unsigned long action, uint8_t* atr,
                      unsigned long* atrLength) {
  const ReaderPtr reader = Find(lun);
  // Powering down returns no ATR, so it alone may come without an ATR buffer; the length pointer
  // is required for every action.
  if (reader == nullptr || atrLength == nullptr || (action != IFD_POWER_DOWN && atr == nullptr)) {
    LogLine("reader %lX: power action %lu without a reader or an ATR buffer", lun, action);
    if (atrLength != nullptr) *atrLength = 0;
    return IFD_COMMUNICATION_ERROR;
  }
  std::lock_guard readerGuard(reader->lock);
  *atrLength = 0;
  switch (action) {
    case IFD_POWER_DOWN:
      return PowerDown(*reader);
    case IFD_POWER_UP:
    // Both actions share PowerUp: an unpowered card is powered, a powered one answers with its
    // stored ATR.
    case IFD_RESET: {
      const IfdResult result = PowerUp(*reader);
      if (result == IFD_SUCCESS) CopyAtr(reader->atr, atr, atrLength);
      return result;
    }
    default:
      LogLine("%s: power action %lu is not supported", reader->lad.c_str(), action);
      return IFD_NOT_SUPPORTED;
  }
}

IfdResult TransmitToReader(unsigned long lun, const uint8_t* command, unsigned long commandLength,
                           uint8_t* reply, unsigned long* replyLength) {
  const ReaderPtr reader = Find(lun);
  // The upper bound on the command length makes the narrowing to 32 bits below exact.
  if (reader == nullptr || command == nullptr || reply == nullptr || replyLength == nullptr ||
      commandLength == 0 || commandLength > UINT32_MAX) {
    LogLine("reader %lX: transmit without a reader, a command or a reply buffer", lun);
    if (replyLength != nullptr) *replyLength = 0;
    return IFD_COMMUNICATION_ERROR;
  }
  std::lock_guard readerGuard(reader->lock);
  // replyLength carries the buffer's size in and the reply's length out. The size is saved first
  // because the zero stored next is what failing returns leave behind.
  const unsigned long capacity = *replyLength;
  *replyLength = 0;
  // A non-zero exclusivity implies an open session, since PowerUp refuses without one, so this
  // single test covers both.
  if (reader->exclusivity == 0) {
    LogLine("%s: transmit to an unpowered card", reader->lad.c_str());
    return reader->present ? IFD_COMMUNICATION_ERROR : IFD_ICC_NOT_PRESENT;
  }
  const auto sendLength = static_cast<uint32_t>(commandLength);
  // Where unsigned long has 64 bits, a larger buffer is announced as UINT32_MAX instead of being
  // truncated; 0x100000000 would otherwise become 0.
  auto length = static_cast<uint32_t>(capacity > UINT32_MAX ? UINT32_MAX : capacity);
  const uint16_t result =
      Echange(reader->session, kExchangeApdu, command, &sendLength, reply, &length);
  // A length beyond the buffer counts as a failure even with an OK code, so the caller is not told
  // of more bytes than it has room for.
  if (result != MIRVA_OK || length > capacity) {
    LogLine("%s: exchange failed: %s", reader->lad.c_str(), CodeText(result).c_str());
    return IFD_COMMUNICATION_ERROR;
  }
  *replyLength = length;
  return IFD_SUCCESS;
}

// Succeeds for an open but unpowered reader too, giving an Atr of length 0. The copy is made under
// the lock, so it cannot mix two states.
IfdResult ReaderAtr(unsigned long lun, Atr& atr) {
  const ReaderPtr reader = Find(lun);
  if (reader == nullptr) {
    LogLine("reader %lX: ATR asked of a reader that is not open", lun);
    return IFD_COMMUNICATION_ERROR;
  }
  std::lock_guard readerGuard(reader->lock);
  atr = reader->atr;
  return IFD_SUCCESS;
}

}  // namespace mirva::ifd

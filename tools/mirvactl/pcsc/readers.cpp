// mirvactl's PC/SC readers over winscard, loaded at run time. pcsc-lite and
// WinSCard share the functions; they differ in the width of DWORD and of the
// handles and in the "A" suffix of the text functions.
#if defined(_WIN32)
#include <windows.h>
#endif
#include <winscard.h>

#include <algorithm>

#include "os.h"
#include "pcsc/reader_choice.h"
#include "pcsc/readers.h"
#include "pcsc/scard_status.h"
#include "pcsc/tracker.h"

#if defined(_WIN32)
// Reaches PC/SC through functions looked up at run time, so that a missing library becomes an
// error message and not a program that cannot start. OpenReaders loads the library, binds the four
// functions, establishes a context and builds a ReaderTracker over it. List and Watch then go to
// the tracker, which calls back into this object for the reader names and the status changes.
#define MIRVACTL_SCARD_TEXT(name) name##A
// The # and ## operators take their argument unexpanded, so where windows.h settings map the plain
// name to the A or W function, that mapping does not interfere and the A form is chosen.
#define MIRVACTL_SCARD_NAME(name) #name "A"
#else
#define MIRVACTL_SCARD_TEXT(name) name
#define MIRVACTL_SCARD_NAME(name) #name
#endif

namespace mirvactl::pcsc {
namespace {

#if defined(_WIN32)
constexpr const char* kPcscLibrary = "winscard.dll";
#else
constexpr const char* kPcscLibrary = "libpcsclite.so.1";
#endif
using mirva::pcsc::scard::kNoReadersAvailable;

struct Api {
  decltype(&SCardEstablishContext) establish = nullptr;
  decltype(&SCardReleaseContext) release = nullptr;
  decltype(&MIRVACTL_SCARD_TEXT(SCardListReaders)) list = nullptr;
  decltype(&MIRVACTL_SCARD_TEXT(SCardGetStatusChange)) statusChange = nullptr;

  // Stops at the first function that is absent, leaving the later slots null; the table is usable
  // only when this returns true.
  bool Bind(const tool_os::DynamicLibrary& library) {
    auto one = [&library](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library.Symbol(name));
      return slot != nullptr;
    };
    return one(establish, "SCardEstablishContext") && one(release, "SCardReleaseContext") &&
           one(list, MIRVACTL_SCARD_NAME(SCardListReaders)) &&
           one(statusChange, MIRVACTL_SCARD_NAME(SCardGetStatusChange));
  }
};

// Brings both platforms' LONG to the same 32 bits: 0x8010002E compares equal whether LONG held it
// as a negative 32-bit number or in 64 bits.
uint32_t Status(LONG result) {
  return static_cast<uint32_t>(result);
}

// PC/SC loaded, a context established, and a tracker over it.
class PcscReaders final : public Readers {
 public:
  // Runs before the members are destroyed, so the library that holds the release function is still
  // loaded here.
  ~PcscReaders() override {
    if (hasContext_) api_.release(context_);
  }

  // status receives a PC/SC code only once the service is asked; when the library or a function is
  // missing it keeps the caller's value.
  bool Open(std::string& error, uint32_t& status) {
    if (!library_.Open(kPcscLibrary, error)) return false;
    if (!api_.Bind(library_)) {
      error = std::string(kPcscLibrary) + " lacks the SCard functions";
      return false;
    }
    status = Status(api_.establish(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_));
    if (status != 0) {
      error = "the PC/SC service cannot be reached";
      return false;
    }
    hasContext_ = true;
    // The callbacks hold this, so the object must stay at its address while the tracker lives;
    // OpenReaders keeps it on the heap.
    tracker_ = std::make_unique<ReaderTracker>(ScardCalls{
        [this](std::vector<std::string>& names) { return Names(names); },
        [this](uint32_t timeoutMs, SCARD_READERSTATE* states, DWORD count) {
          return Status(api_.statusChange(context_, static_cast<DWORD>(timeoutMs), states, count));
        }});
    return true;
  }

  uint32_t List(std::vector<ReaderState>& readers) override { return tracker_->List(readers); }
  uint32_t Watch(uint32_t timeoutMs, std::vector<ReaderEvent>& events) override {
    return tracker_->Watch(timeoutMs, events);
  }

 private:
  uint32_t Names(std::vector<std::string>& names) {
    names.clear();
    DWORD size = 0;
    // The first call, without a buffer, only asks for the size; the second fetches the text. The
    // readers can change between them, so each result is checked on its own, and having no reader
    // counts as success with an empty list.
    LONG result = api_.list(context_, nullptr, nullptr, &size);
    if (Status(result) == kNoReadersAvailable) return 0;
    if (result != SCARD_S_SUCCESS) return Status(result);
    // The extra zero byte ends the text even if the list fills the whole size reported.
    std::vector<char> text(size + 1, '\0');
    result = api_.list(context_, nullptr, text.data(), &size);
    if (Status(result) == kNoReadersAvailable) return 0;
    if (result != SCARD_S_SUCCESS) return Status(result);
    names = mirva::pcsc::SplitMultiString(text.data(), std::min<size_t>(size, text.size()));
    return 0;
  }

  tool_os::DynamicLibrary library_;
  Api api_;
  SCARDCONTEXT context_ = 0;
  bool hasContext_ = false;
  std::unique_ptr<ReaderTracker> tracker_;
};

}  // namespace

std::unique_ptr<Readers> OpenReaders(std::string& error, uint32_t& status) {
  status = 0;
  auto readers = std::make_unique<PcscReaders>();
  if (!readers->Open(error, status)) return nullptr;
  return readers;
}

}  // namespace mirvactl::pcsc

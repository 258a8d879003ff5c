// The probe of caller memory on Windows: the system's own checks, which
// catch the fault in user space, for ranges of a few pages. A larger range
// is judged by the regions VirtualQuery reports over it: touching every page,
// as those checks do, would commit every page of a large buffer the caller
// never used, and could take the guard page off a thread's stack.
#include <windows.h>

#include "platform/platform.h"

namespace mirva::platform {
namespace {

constexpr uintptr_t kPage = 4096;
constexpr uintptr_t kFewPages = 8;

bool Large(const void* address, size_t length) {
  const auto first = reinterpret_cast<uintptr_t>(address);
  return (first + (length - 1)) / kPage - first / kPage >= kFewPages;
}

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kWritable =
    PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// True when some region over the range is not committed, is a guard page, or
// lacks the access.
bool BadByRegions(const void* address, size_t length, Access access) {
  const DWORD wanted = access == Access::kWrite ? kWritable : kReadable;
  auto at = reinterpret_cast<uintptr_t>(address);
  const uintptr_t last = at + (length - 1);
  while (true) {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0) return true;
    if (region.State != MEM_COMMIT || (region.Protect & PAGE_GUARD) != 0 ||
        (region.Protect & wanted) == 0) {
      return true;
    }
    const uintptr_t end = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
    if (end - 1 >= last) return false;
    at = end;
  }
}

// The library's own image: its base from VirtualQuery on a static address,
// its size from its headers. Its status words and tables are no place for a
// caller's values. Only a library counts.
struct Image {
  uintptr_t first = 0;
  uintptr_t end = 0;
};

const Image& OwnImage() {
  static const Image image = [] {
    static const char kHere = 0;
    MEMORY_BASIC_INFORMATION region;
    Image found;
    if (VirtualQuery(&kHere, &region, sizeof region) == 0) return found;
    const auto* base = static_cast<const unsigned char*>(region.AllocationBase);
    // Linked into a program (the tests), the image is the application's own.
    if (base == reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr))) return found;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return found;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return found;
    found.first = reinterpret_cast<uintptr_t>(base);
    found.end = found.first + nt->OptionalHeader.SizeOfImage;
    return found;
  }();
  return image;
}

bool IntoOwnImage(const void* address, size_t length) {
  const Image& image = OwnImage();
  const auto first = reinterpret_cast<uintptr_t>(address);
  return first < image.end && first + (length - 1) >= image.first;
}

bool Wraps(const void* address, size_t length) {
  const auto first = reinterpret_cast<uintptr_t>(address);
  return first + (length - 1) < first;
}

}  // namespace

bool IsBadRead(const void* address, size_t length) {
  if (length == 0) return false;
  if (address == nullptr || Wraps(address, length)) return true;
  if (Large(address, length)) return BadByRegions(address, length, Access::kRead);
  return IsBadReadPtr(address, length) != 0;
}

bool IsBadWrite(const void* address, size_t length) {
  if (length == 0) return false;
  if (address == nullptr || Wraps(address, length)) return true;
  if (IntoOwnImage(address, length)) return true;
  if (Large(address, length)) return BadByRegions(address, length, Access::kWrite);
  return IsBadWritePtr(const_cast<void*>(address), length) != 0;
}

// The system's checks cost no system call: nothing is kept between them.
bool IsBadAny(const ProbeRange* ranges, size_t count, ProbedPages&) {
  return IsBadAny(ranges, count);
}

bool IsBadAny(const ProbeRange* ranges, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const ProbeRange& range = ranges[i];
    if (range.ahead) continue;
    const bool bad = range.access == Access::kWrite ? IsBadWrite(range.address, range.length)
                                                    : IsBadRead(range.address, range.length);
    if (bad) return true;
  }
  return false;
}

// No page is taken as good here without asking.
const void* ExportFrame::SwapExportFrame(const void*) noexcept {
  return nullptr;
}

// The system's checks need no choosing.
void RecheckProbes() {}

}  // namespace mirva::platform

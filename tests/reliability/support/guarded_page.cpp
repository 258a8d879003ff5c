// Four pages from the system: read-write, no access, read-write, read-only.
#include "guarded_page.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace mirva::test {
namespace {

// Each protected page directly follows a writable one: page 0 runs into page 1, page 2 into page
// 3.
constexpr size_t kPages = 4;
constexpr size_t kNoAccess = 1;
constexpr size_t kReadOnly = 3;

void* Map() {
#if defined(_WIN32)
  return VirtualAlloc(nullptr, kPages * kGuardPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
  void* pages = mmap(nullptr, kPages * kGuardPage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
#endif
}

void Unmap(void* pages) {
#if defined(_WIN32)
  VirtualFree(pages, 0, MEM_RELEASE);
#else
  munmap(pages, kPages * kGuardPage);
#endif
}

}  // namespace

// The base is stored only once both protections are in place, so a valid object has the full
// layout; any failure leaves it null.
GuardedPage::GuardedPage() {
  auto* pages = static_cast<unsigned char*>(Map());
  if (pages == nullptr) return;
  if (!Protect(pages + kNoAccess * kGuardPage, Protection::kNone) ||
      !Protect(pages + kReadOnly * kGuardPage, Protection::kRead)) {
    Unmap(pages);
    return;
  }
  base_ = pages;
}

GuardedPage::~GuardedPage() {
  if (base_ != nullptr) Unmap(base_);
}

// With readable 10 the result is offset 4096 - 10 = 4086, and the eleventh byte read faults. Calls
// share one page, so a later call may overwrite the bytes of an earlier one.
void* GuardedPage::Tail(size_t readable, unsigned char fill) const {
  if (base_ == nullptr || readable > kGuardPage) return nullptr;
  unsigned char* at = base_ + kNoAccess * kGuardPage - readable;
  std::memset(at, fill, readable);
  return at;
}

// Writing 16 bytes starts at 12288 - 16 = 12272. Reading past the end still works here; only
// writing past it faults.
void* GuardedPage::WritableTail(size_t writable, unsigned char fill) const {
  if (base_ == nullptr || writable > kGuardPage) return nullptr;
  unsigned char* at = base_ + kReadOnly * kGuardPage - writable;
  std::memset(at, fill, writable);
  return at;
}

// The page is opened for writing, cleared and closed again, so each successful call replaces what
// earlier pointers to it show. Null bytes are fine with size 0, as the copy is then skipped.
void* GuardedPage::ReadOnly(const void* bytes, size_t size) const {
  if (base_ == nullptr || size > kGuardPage) return nullptr;
  unsigned char* page = base_ + kReadOnly * kGuardPage;
  if (!Protect(page, Protection::kReadWrite)) return nullptr;
  std::memset(page, 0, kGuardPage);
  if (size != 0) std::memcpy(page, bytes, size);
  return Protect(page, Protection::kRead) ? page : nullptr;
}

bool Protect(unsigned char* page, Protection protection) {
#if defined(_WIN32)
  // Indexed by the enum's value, so the order must follow Protection: none, read, read-write.
  const DWORD flags[] = {PAGE_NOACCESS, PAGE_READONLY, PAGE_READWRITE};
  DWORD old = 0;
  return VirtualProtect(page, kGuardPage, flags[static_cast<int>(protection)], &old) != 0;
#else
  const int flags[] = {PROT_NONE, PROT_READ, PROT_READ | PROT_WRITE};
  return mprotect(page, kGuardPage, flags[static_cast<int>(protection)]) == 0;
#endif
}

}  // namespace mirva::test

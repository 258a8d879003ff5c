// Two pages from the system; the second loses all access.
#include "guarded_page.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace mirva::test {

GuardedPage::GuardedPage() {
#if defined(_WIN32)
  void* pages = VirtualAlloc(nullptr, 2 * kGuardPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  DWORD old = 0;
  if (pages != nullptr &&
      !VirtualProtect(static_cast<char*>(pages) + kGuardPage, kGuardPage, PAGE_NOACCESS, &old)) {
    VirtualFree(pages, 0, MEM_RELEASE);
    pages = nullptr;
  }
#else
  void* pages =
      mmap(nullptr, 2 * kGuardPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) {
    pages = nullptr;
  } else if (mprotect(static_cast<char*>(pages) + kGuardPage, kGuardPage, PROT_NONE) != 0) {
    munmap(pages, 2 * kGuardPage);
    pages = nullptr;
  }
#endif
  base_ = static_cast<unsigned char*>(pages);
}

GuardedPage::~GuardedPage() {
  if (base_ == nullptr) return;
#if defined(_WIN32)
  VirtualFree(base_, 0, MEM_RELEASE);
#else
  munmap(base_, 2 * kGuardPage);
#endif
}

void* GuardedPage::Tail(size_t readable, unsigned char fill) const {
  if (base_ == nullptr || readable > kGuardPage) return nullptr;
  unsigned char* at = base_ + kGuardPage - readable;
  std::memset(at, fill, readable);
  return at;
}

}  // namespace mirva::test

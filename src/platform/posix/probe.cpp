// The readability probe on the native port. It really asks the kernel: one
// byte of every page in the range is read through process_vm_readv, which
// fails with EFAULT instead of faulting. Where that call is unavailable, the
// bytes are written to a pipe, which fails the same way.
#include <errno.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/platform.h"

namespace mirva::platform {
namespace {

constexpr uintptr_t kPage = 4096;
constexpr size_t kIovPerCall = 512;

// 0 readable, 1 unreadable, -1 the call is not available.
int ProbeWithVmRead(uintptr_t first, uintptr_t last) {
  unsigned char sink[kIovPerCall];
  iovec local[1];
  iovec remote[kIovPerCall];
  uintptr_t page = first & ~(kPage - 1);
  while (true) {
    size_t count = 0;
    while (count < kIovPerCall) {
      uintptr_t at = std::max(page, first);
      remote[count].iov_base = reinterpret_cast<void*>(at);
      remote[count].iov_len = 1;
      ++count;
      if (page >= (last & ~(kPage - 1))) break;
      page += kPage;
    }
    local[0].iov_base = sink;
    local[0].iov_len = count;
    ssize_t got = process_vm_readv(getpid(), local, 1, remote, count, 0);
    if (got < 0) {
      if (errno == EFAULT) return 1;
      return -1;
    }
    if (static_cast<size_t>(got) != count) return 1;
    if (count < kIovPerCall || page >= (last & ~(kPage - 1))) return 0;
    page += kPage;
  }
}

bool ProbeWithPipe(uintptr_t first, uintptr_t last) {
  int fds[2];
  if (pipe(fds) != 0) return true;
  bool bad = false;
  uintptr_t page = first & ~(kPage - 1);
  for (;;) {
    uintptr_t at = std::max(page, first);
    if (write(fds[1], reinterpret_cast<const void*>(at), 1) != 1) {
      bad = true;
      break;
    }
    unsigned char drained;
    if (read(fds[0], &drained, 1) != 1) {
      bad = true;
      break;
    }
    if (page >= (last & ~(kPage - 1))) break;
    page += kPage;
  }
  close(fds[0]);
  close(fds[1]);
  return bad;
}

}  // namespace

bool IsBadRead(const void* address, size_t length) {
  if (length == 0) return false;
  auto first = reinterpret_cast<uintptr_t>(address);
  if (address == nullptr) return true;
  uintptr_t last = first + (length - 1);
  if (last < first) return true;  // the range wraps around the address space
  int verdict = ProbeWithVmRead(first, last);
  if (verdict >= 0) return verdict == 1;
  return ProbeWithPipe(first, last);
}

}  // namespace mirva::platform

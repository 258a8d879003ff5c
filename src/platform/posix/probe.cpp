// The readability probe on the native port. It really asks the kernel: one
// byte of every page of every range is read through process_vm_readv, which
// fails with EFAULT instead of faulting; all ranges of one call go in one
// system call. Where that call is unavailable, the bytes are written to a
// pipe, which fails the same way.
#include <errno.h>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace mirva::platform {
namespace {

constexpr uintptr_t kPage = 4096;
constexpr size_t kIovPerCall = 512;

// getpid() is a system call; the probe runs on every exchange. The cache is
// cleared in a forked child so that it never reads its parent.
std::atomic<pid_t> cachedPid{0};
void ForgetPid() {
  cachedPid.store(0);
}

pid_t ProcessId() {
  static const int registered = pthread_atfork(nullptr, nullptr, ForgetPid);
  (void)registered;
  pid_t pid = cachedPid.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = getpid();
    cachedPid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

// The pages of a set of ranges, handed out in batches of remote iovecs.
class PageWalk {
 public:
  PageWalk(const ReadRange* ranges, size_t count) : ranges_(ranges), count_(count) { Start(); }
  bool done() const { return range_ >= count_; }
  // The next page's probe address; moves on.
  uintptr_t Next() {
    const uintptr_t at = std::max(page_, first_);
    if (page_ >= (last_ & ~(kPage - 1))) {
      ++range_;
      Start();
    } else {
      page_ += kPage;
    }
    return at;
  }

 private:
  void Start() {
    while (range_ < count_ && ranges_[range_].length == 0) ++range_;
    if (range_ >= count_) return;
    first_ = reinterpret_cast<uintptr_t>(ranges_[range_].address);
    last_ = first_ + (ranges_[range_].length - 1);
    page_ = first_ & ~(kPage - 1);
  }

  const ReadRange* ranges_;
  size_t count_;
  size_t range_ = 0;
  uintptr_t first_ = 0;
  uintptr_t last_ = 0;
  uintptr_t page_ = 0;
};

// 0 readable, 1 unreadable, -1 the call is not available.
int ProbeWithVmRead(const ReadRange* ranges, size_t count) {
  unsigned char sink[kIovPerCall];
  iovec remote[kIovPerCall];
  PageWalk walk(ranges, count);
  while (!walk.done()) {
    size_t batch = 0;
    while (batch < kIovPerCall && !walk.done()) {
      remote[batch].iov_base = reinterpret_cast<void*>(walk.Next());
      remote[batch].iov_len = 1;
      ++batch;
    }
    iovec local{sink, batch};
    const ssize_t got = process_vm_readv(ProcessId(), &local, 1, remote, batch, 0);
    if (got < 0) return errno == EFAULT ? 1 : -1;
    if (static_cast<size_t>(got) != batch) return 1;
  }
  return 0;
}

bool ProbeWithPipe(const ReadRange* ranges, size_t count) {
  int fds[2];
  if (pipe(fds) != 0) return true;
  bool bad = false;
  for (PageWalk walk(ranges, count); !walk.done() && !bad;) {
    unsigned char drained;
    bad = write(fds[1], reinterpret_cast<const void*>(walk.Next()), 1) != 1 ||
          read(fds[0], &drained, 1) != 1;
  }
  close(fds[0]);
  close(fds[1]);
  return bad;
}

// The calling thread's live stack, from this frame up to the stack's top, is
// mapped and readable: applications pass most small values there (the
// address of a local), and those need no system call. The bounds are found
// once per thread; a frame outside them (code running on a stack of its
// own, such as a coroutine's) gets no shortcut.
struct StackBounds {
  uintptr_t base = 0;
  uintptr_t top = 0;  // 0: not looked up yet; base == top: unknown
};
thread_local StackBounds stack;

bool OnThisThreadsStack(const ReadRange& range) {
  if (stack.top == 0) {
    stack = StackBounds{1, 1};  // unknown unless the lookup succeeds
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      void* base = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attributes, &base, &size) == 0) {
        stack.base = reinterpret_cast<uintptr_t>(base);
        stack.top = stack.base + size;
      }
      pthread_attr_destroy(&attributes);
    }
  }
  const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (frame < stack.base || frame >= stack.top) return false;
  const auto first = reinterpret_cast<uintptr_t>(range.address);
  return first >= frame && first < stack.top && range.length <= stack.top - first;
}

// Null and wrapping ranges are refused before any system call.
bool Malformed(const ReadRange& range) {
  if (range.length == 0) return false;
  const auto first = reinterpret_cast<uintptr_t>(range.address);
  return range.address == nullptr || first + (range.length - 1) < first;
}

}  // namespace

bool IsBadReadAny(const ReadRange* ranges, size_t count) {
  if (std::any_of(ranges, ranges + count, Malformed)) return true;
  if (std::all_of(ranges, ranges + count,
                  [](const ReadRange& r) { return r.length == 0 || OnThisThreadsStack(r); })) {
    return false;
  }
  const int verdict = ProbeWithVmRead(ranges, count);
  if (verdict >= 0) return verdict == 1;
  return ProbeWithPipe(ranges, count);
}

bool IsBadRead(const void* address, size_t length) {
  const ReadRange range{address, length};
  return IsBadReadAny(&range, 1);
}

}  // namespace mirva::platform

// The probe of caller memory on the native port. It really asks the kernel,
// one page at a time, with calls that need no descriptor, fail with EFAULT
// instead of faulting and change nothing:
//  - reading: rt_sigprocmask with an invalid `how` copies the new set in from
//    the page before it looks at `how`, then fails with EINVAL; the signal
//    mask is never changed;
//  - writing: FUTEX_WAKE_OP adds 0 to a word of the page atomically (no
//    thread can see a change, no store of another thread is lost), then
//    fails on a comparison code no kernel knows (ENOSYS), before it could
//    wake anyone; where that is not available, madvise(MADV_POPULATE_WRITE)
//    faults the page in for writing without touching its bytes.
// A word the library can write is readable too. Each of these is checked
// once against pages whose answer is known; one that fails the check is
// never used. Where none is usable, reads go through process_vm_readv (all
// pages of a call at once) or a pipe, and when even those are refused the
// memory is taken as good: a valid argument is never refused because the
// process is sandboxed.
#include <errno.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace mirva::platform {
namespace {

constexpr uintptr_t kPage = 4096;
constexpr size_t kIovPerCall = 512;

enum class Verdict : uint8_t { kGood, kBad, kUnknown };

// --- One page ----------------------------------------------------------------

// The kernel's signal set, which rt_sigprocmask copies in whole; an aligned
// set of it never leaves the page.
constexpr size_t kKernelSigset = (_NSIG - 1) / 8;
static_assert(kPage % kKernelSigset == 0);
constexpr int kNoSuchHow = -1;

Verdict ReadBySignalMask(uintptr_t at) {
  const uintptr_t set = at & ~(uintptr_t{kKernelSigset} - 1);
  if (syscall(SYS_rt_sigprocmask, kNoSuchHow, set, nullptr, kKernelSigset) == 0) {
    return Verdict::kUnknown;
  }
  if (errno == EINVAL) return Verdict::kGood;
  return errno == EFAULT ? Verdict::kBad : Verdict::kUnknown;
}

// FUTEX_OP(FUTEX_OP_ADD, 0, kNoSuchCompare, 0): add nothing, compare with a
// code outside the kernel's six.
constexpr unsigned kNoSuchCompare = 15;
constexpr unsigned kAddZeroThenFail = (FUTEX_OP_ADD << 28) | (kNoSuchCompare << 24);

Verdict WriteByFutex(uintptr_t at) {
  auto* word = reinterpret_cast<uint32_t*>(at & ~uintptr_t{3});
  if (syscall(SYS_futex, word, FUTEX_WAKE_OP | FUTEX_PRIVATE_FLAG, 0, nullptr, word,
              kAddZeroThenFail) >= 0) {
    return Verdict::kUnknown;
  }
  if (errno == ENOSYS) return Verdict::kGood;
  return errno == EFAULT ? Verdict::kBad : Verdict::kUnknown;
}

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

Verdict WriteByPopulate(uintptr_t at) {
  if (madvise(reinterpret_cast<void*>(at & ~(kPage - 1)), kPage, MADV_POPULATE_WRITE) == 0) {
    return Verdict::kGood;
  }
  // Not mapped, or mapped without write access (or a guard page).
  if (errno == ENOMEM || errno == EINVAL || errno == EFAULT) return Verdict::kBad;
  return Verdict::kUnknown;
}

using PageProbe = Verdict (*)(uintptr_t);

// --- The check made once --------------------------------------------------------

// The page just above the null page: mmap never hands it out unless asked
// for that very address (and most systems keep it below vm.mmap_min_addr).
// Should something be mapped there, the check fails and the fallbacks are
// used: slower, never wrong. (A page unmapped for the check could be mapped
// by another thread at once.)
constexpr uintptr_t kUnmappedPage = kPage;

// Three pages of our own (read-write, read-only, no access) and an unmapped
// one. A filter installed after the check that answers the futex call with
// ENOSYS would pass every page as writable; one that answers anything else
// only sends probes to the fallbacks.
struct KnownPages {
  uintptr_t base = 0;
  bool Answers(PageProbe probe, bool writes) const {
    const std::array<uintptr_t, 4> pages = {base, base + kPage, base + 2 * kPage, kUnmappedPage};
    const std::array<Verdict, 4> expected = {
        Verdict::kGood, writes ? Verdict::kBad : Verdict::kGood, Verdict::kBad, Verdict::kBad};
    for (size_t i = 0; i < pages.size(); ++i) {
      // Both ends of the page: a probe must not look past the address it is given.
      if (probe(pages[i]) != expected[i] || probe(pages[i] + kPage - 1) != expected[i]) {
        return false;
      }
    }
    return true;
  }
};

struct Methods {
  PageProbe read = nullptr;
  PageProbe write = nullptr;
};

Methods CheckMethods() {
  Methods methods;
  void* region =
      mmap(nullptr, 3 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return methods;
  auto* bytes = static_cast<unsigned char*>(region);
  if (mprotect(bytes + kPage, kPage, PROT_READ) == 0 &&
      mprotect(bytes + 2 * kPage, kPage, PROT_NONE) == 0) {
    const KnownPages known{reinterpret_cast<uintptr_t>(region)};
    if (known.Answers(ReadBySignalMask, false)) methods.read = ReadBySignalMask;
    if (known.Answers(WriteByFutex, true)) {
      methods.write = WriteByFutex;
    } else if (known.Answers(WriteByPopulate, true)) {
      methods.write = WriteByPopulate;
    }
  }
  munmap(region, 3 * kPage);
  return methods;
}

// Checked on first use; two threads that both find it unchecked make the
// same check.
std::atomic<bool> checked{false};
std::atomic<PageProbe> readMethod{nullptr};
std::atomic<PageProbe> writeMethod{nullptr};

Methods CheckedMethods() {
  if (!checked.load(std::memory_order_acquire)) {
    const Methods found = CheckMethods();
    readMethod.store(found.read, std::memory_order_relaxed);
    writeMethod.store(found.write, std::memory_order_relaxed);
    checked.store(true, std::memory_order_release);
  }
  return {readMethod.load(std::memory_order_relaxed), writeMethod.load(std::memory_order_relaxed)};
}

// --- The fallbacks for reading, by range ----------------------------------------

// The pages of a set of ranges, one probe address in each.
class PageWalk {
 public:
  PageWalk(const ProbeRange* ranges, size_t count) : ranges_(ranges), count_(count) { Start(); }
  bool done() const { return range_ >= count_; }
  const ProbeRange& current() const { return ranges_[range_]; }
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

  const ProbeRange* ranges_;
  size_t count_;
  size_t range_ = 0;
  uintptr_t first_ = 0;
  uintptr_t last_ = 0;
  uintptr_t page_ = 0;
};

Verdict ReadByVmRead(const ProbeRange* ranges, size_t count) {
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
    const ssize_t got =
        process_vm_readv(static_cast<pid_t>(ProcessId()), &local, 1, remote, batch, 0);
    if (got < 0) return errno == EFAULT ? Verdict::kBad : Verdict::kUnknown;
    if (static_cast<size_t>(got) != batch) return Verdict::kBad;
  }
  return Verdict::kGood;
}

Verdict ReadByPipe(const ProbeRange* ranges, size_t count) {
  int fds[2];
  if (pipe(fds) != 0) return Verdict::kUnknown;
  Verdict verdict = Verdict::kGood;
  for (PageWalk walk(ranges, count); !walk.done() && verdict == Verdict::kGood;) {
    unsigned char drained;
    if (write(fds[1], reinterpret_cast<const void*>(walk.Next()), 1) != 1) {
      verdict = errno == EFAULT ? Verdict::kBad : Verdict::kUnknown;
    } else if (read(fds[0], &drained, 1) != 1) {
      verdict = Verdict::kUnknown;
    }
  }
  close(fds[0]);
  close(fds[1]);
  return verdict;
}

// Only a range known to be bad is refused.
bool BadByFallback(const ProbeRange* ranges, size_t count) {
  const Verdict verdict = ReadByVmRead(ranges, count);
  if (verdict != Verdict::kUnknown) return verdict == Verdict::kBad;
  return ReadByPipe(ranges, count) == Verdict::kBad;
}

// --- The shortcut --------------------------------------------------------------

// The calling thread's live stack, from this frame up to the stack's top, is
// mapped, readable and writable: applications pass most small values there
// (the address of a local), and those need no system call. The bounds are
// found once per thread; a frame outside them (code running on a stack of
// its own, such as a coroutine's) gets no shortcut.
struct StackBounds {
  uintptr_t base = 0;
  uintptr_t top = 0;  // 0: not looked up yet; base == top: unknown
};
thread_local StackBounds stack;

bool OnThisThreadsStack(const ProbeRange& range) {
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
bool Malformed(const ProbeRange& range) {
  if (range.length == 0) return false;
  const auto first = reinterpret_cast<uintptr_t>(range.address);
  return range.address == nullptr || first + (range.length - 1) < first;
}

// --- Page by page, each page once -----------------------------------------------

Verdict ProbePage(uintptr_t at, Access access) {
  const Methods methods = CheckedMethods();
  if (access == Access::kWrite && methods.write != nullptr) {
    const Verdict verdict = methods.write(at);
    if (verdict != Verdict::kUnknown) return verdict;
  }
  // Without a write probe a written range is at least probed for reading.
  return methods.read != nullptr ? methods.read(at) : Verdict::kUnknown;
}

// The pages one call has probed, so that values and texts sharing a page
// (string literals, a structure's fields) cost one system call.
class ProbedPages {
 public:
  // True when page was probed with at least this access.
  bool Covers(uintptr_t page, Access access) const {
    for (size_t i = 0; i < count_; ++i) {
      if (pages_[i] == page && (access == Access::kRead || accesses_[i] == Access::kWrite)) {
        return true;
      }
    }
    return false;
  }
  void Add(uintptr_t page, Access access) {
    if (count_ == pages_.size()) return;
    pages_[count_] = page;
    accesses_[count_++] = access;
  }

 private:
  std::array<uintptr_t, 8> pages_{};
  std::array<Access, 8> accesses_{};
  size_t count_ = 0;
};

// Written ranges first: a page probed for writing needs no reading probe.
Verdict ProbeByPage(const ProbeRange* ranges, size_t count) {
  ProbedPages probed;
  Verdict result = Verdict::kGood;
  for (const Access pass : {Access::kWrite, Access::kRead}) {
    for (PageWalk walk(ranges, count); !walk.done();) {
      const ProbeRange& range = walk.current();
      const uintptr_t at = walk.Next();
      const uintptr_t page = at & ~(kPage - 1);
      if (range.access != pass || probed.Covers(page, pass) || OnThisThreadsStack(range)) continue;
      const Verdict verdict = ProbePage(at, pass);
      if (verdict == Verdict::kBad) return Verdict::kBad;
      if (verdict == Verdict::kUnknown) result = Verdict::kUnknown;
      probed.Add(page, pass);
    }
  }
  return result;
}

}  // namespace

bool IsBadAny(const ProbeRange* ranges, size_t count) {
  if (std::any_of(ranges, ranges + count, Malformed)) return true;
  if (std::all_of(ranges, ranges + count,
                  [](const ProbeRange& r) { return r.length == 0 || OnThisThreadsStack(r); })) {
    return false;
  }
  const Verdict verdict = ProbeByPage(ranges, count);
  if (verdict != Verdict::kUnknown) return verdict == Verdict::kBad;
  return BadByFallback(ranges, count);
}

bool IsBadRead(const void* address, size_t length) {
  const ProbeRange range{address, length, Access::kRead};
  return IsBadAny(&range, 1);
}

bool IsBadWrite(const void* address, size_t length) {
  const ProbeRange range{address, length, Access::kWrite};
  return IsBadAny(&range, 1);
}

void RecheckProbes() {
  checked.store(false, std::memory_order_release);
}

}  // namespace mirva::platform

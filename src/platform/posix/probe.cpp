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
//    faults the page in for writing without touching its bytes; where
//    neither is, the protection of the page's mapping (probe_mappings.h).
// A word the library can write is readable too. Each of these is checked
// once against pages whose answer is known; one that fails the check is
// never used. Where no read probe is usable, reads go through
// process_vm_readv (all pages of a call at once) or a pipe, and when even
// those are refused the memory is taken as good: a valid argument is never
// refused because the process is sandboxed.
//
// No page is taken as good without asking, except the page of the words
// the export was entered with (platform.h, ExportFrame). A range of more
// than a few pages is judged by the mappings that cover it: probing it page
// by page would commit every page of a large buffer the caller never touched.
#include <errno.h>
#include <link.h>
#include <linux/futex.h>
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
#include "platform/posix/probe_mappings.h"

namespace mirva::platform {
namespace {

constexpr uintptr_t kPage = 4096;
constexpr size_t kIovPerCall = 512;
// Beyond this many pages a range is judged by its mappings: one look at
// about the cost of this many page probes, whatever the range's size.
constexpr uintptr_t kFewPages = 8;

uintptr_t PageOf(uintptr_t at) {
  return at & ~(kPage - 1);
}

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

Verdict ReadByMappings(uintptr_t at) {
  return MappingsAllow(at, at, Access::kRead);
}

Verdict WriteByMappings(uintptr_t at) {
  return MappingsAllow(at, at, Access::kWrite);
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
  bool mappings = false;  // the mappings' protections can be asked for
  // A probe ahead is only worth it where one page costs one system call.
  bool Sound(Access access) const {
    return access == Access::kWrite ? write != nullptr && write != WriteByMappings
                                    : read != nullptr;
  }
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
    methods.mappings = known.Answers(ReadByMappings, false) && known.Answers(WriteByMappings, true);
    if (known.Answers(WriteByFutex, true)) {
      methods.write = WriteByFutex;
    } else if (known.Answers(WriteByPopulate, true)) {
      methods.write = WriteByPopulate;
    } else if (methods.mappings) {
      methods.write = WriteByMappings;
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
std::atomic<bool> mappingsMethod{false};

Methods CheckedMethods() {
  if (!checked.load(std::memory_order_acquire)) {
    const Methods found = CheckMethods();
    readMethod.store(found.read, std::memory_order_relaxed);
    writeMethod.store(found.write, std::memory_order_relaxed);
    mappingsMethod.store(found.mappings, std::memory_order_relaxed);
    checked.store(true, std::memory_order_release);
  }
  return {readMethod.load(std::memory_order_relaxed), writeMethod.load(std::memory_order_relaxed),
          mappingsMethod.load(std::memory_order_relaxed)};
}

// --- The fallbacks for reading, by range ----------------------------------------

// The pages of a set of ranges, one probe address in each.
class PageWalk {
 public:
  PageWalk(const ProbeRange* ranges, size_t count) : ranges_(ranges), count_(count) { Start(); }
  bool done() const { return range_ >= count_; }
  const ProbeRange& current() const { return ranges_[range_]; }
  // Leaves the current range.
  void Skip() {
    ++range_;
    Start();
  }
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

// --- What needs no probe, and what is never good -------------------------------

// The words at the export's frame address (two of them: the saved frame
// pointer and the return address on x86, the frame record on Arm) were
// stored by this thread on the way into the export.
thread_local const void* exportFrame = nullptr;

// Those pages (0 when the thread is in no export), read from the thread's
// mark only when a page is not known yet: in a shared library each read of
// a thread-local costs a call.
class EntryPages {
 public:
  bool Written(uintptr_t page) {
    if (!read_) Read();
    return page != 0 && (page == low_ || page == high_);
  }

 private:
  void Read() {
    read_ = true;
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__)
    if (exportFrame == nullptr) return;
    const auto at = reinterpret_cast<uintptr_t>(exportFrame);
    low_ = PageOf(at);
    high_ = PageOf(at + 2 * sizeof(void*) - 1);
#endif
  }

  bool read_ = false;
  uintptr_t low_ = 0;
  uintptr_t high_ = 0;
};

// The library's own image, from its lowest to its highest loaded segment
// (the gaps between them are reserved by the loader): its status words and
// tables are no place for a caller's values. Only a shared object counts.
struct Image {
  uintptr_t first = 0;
  uintptr_t end = 0;  // 0: unknown
};

int FindOwnImage(dl_phdr_info* info, size_t, void* data) {
  auto* image = static_cast<Image*>(data);
  const auto self = reinterpret_cast<uintptr_t>(&FindOwnImage);
  uintptr_t first = UINTPTR_MAX;
  uintptr_t end = 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    first = std::min(first, PageOf(start));
    end = std::max(end, start + segment.p_memsz);
  }
  if (self < first || self >= end) return 0;
  // Linked into a program (the tests), the image is the application's own.
  if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') *image = Image{first, end};
  return 1;
}

const Image& OwnImage() {
  static const Image image = [] {
    Image found;
    dl_iterate_phdr(FindOwnImage, &found);
    return found;
  }();
  return image;
}

bool IntoOwnImage(const ProbeRange& range) {
  if (range.access != Access::kWrite || range.length == 0 || range.ahead) return false;
  const Image& image = OwnImage();
  const auto first = reinterpret_cast<uintptr_t>(range.address);
  return first < image.end && first + (range.length - 1) >= image.first;
}

// Null and wrapping ranges are refused before any system call.
bool Malformed(const ProbeRange& range) {
  if (range.length == 0 || range.ahead) return false;
  const auto first = reinterpret_cast<uintptr_t>(range.address);
  return range.address == nullptr || first + (range.length - 1) < first;
}

bool Large(const ProbeRange& range) {
  const auto first = reinterpret_cast<uintptr_t>(range.address);
  return range.length != 0 && !range.ahead &&
         PageOf(first + (range.length - 1)) - PageOf(first) >= kFewPages * kPage;
}

// --- Page by page, each page once -----------------------------------------------

Verdict ProbePage(const Methods& methods, uintptr_t at, Access access) {
  if (access == Access::kWrite && methods.write != nullptr) {
    const Verdict verdict = methods.write(at);
    if (verdict != Verdict::kUnknown) return verdict;
  }
  // Without a write probe a written range is at least probed for reading.
  return methods.read != nullptr ? methods.read(at) : Verdict::kUnknown;
}

// One page of a small range in the pass of its access.
struct PagePass {
  const Methods& methods;
  EntryPages& entry;
  ProbedPages& probed;
  Verdict result = Verdict::kGood;

  // false when the page is bad.
  bool Page(const ProbeRange& range, uintptr_t at) {
    const uintptr_t page = PageOf(at);
    const Access pass = range.access;
    if (probed.Covers(page, pass)) return true;
    if (entry.Written(page)) {
      // Known writable for the rest of the call, as its frame stays put.
      probed.Add(page, Access::kWrite);
      return true;
    }
    if (range.ahead && (range.address == nullptr || !methods.Sound(pass))) return true;
    const Verdict verdict = ProbePage(methods, at, pass);
    if (range.ahead) {
      if (verdict == Verdict::kGood) probed.Add(page, pass);
      return true;
    }
    if (verdict == Verdict::kBad) return false;
    if (verdict == Verdict::kUnknown) {
      result = Verdict::kUnknown;
    } else {
      probed.Add(page, pass);
    }
    return true;
  }
};

// Written ranges first: a page probed for writing needs no reading probe.
// Only pages found good are kept; large ranges are left to the mappings.
Verdict ProbeByPage(const ProbeRange* ranges, size_t count, ProbedPages& probed) {
  const Methods methods = CheckedMethods();
  EntryPages entry;
  PagePass each{methods, entry, probed};
  for (const Access pass : {Access::kWrite, Access::kRead}) {
    for (size_t i = 0; i < count; ++i) {
      const ProbeRange& range = ranges[i];
      if (range.access != pass || range.length == 0 || Large(range)) continue;
      const auto first = reinterpret_cast<uintptr_t>(range.address);
      const uintptr_t last = PageOf(first + (range.length - 1));
      for (uintptr_t page = PageOf(first);; page += kPage) {
        if (!each.Page(range, std::max(page, first))) return Verdict::kBad;
        if (page == last) break;
      }
    }
  }
  return each.result;
}

// The large ranges by their mappings; kUnknown when those cannot be asked
// (the ranges are then probed page by page).
Verdict ProbeLarge(const ProbeRange* ranges, size_t count) {
  Verdict result = Verdict::kGood;
  for (size_t i = 0; i < count; ++i) {
    if (!Large(ranges[i])) continue;
    if (!CheckedMethods().mappings) return Verdict::kUnknown;
    const auto first = reinterpret_cast<uintptr_t>(ranges[i].address);
    const Verdict verdict = MappingsAllow(first, first + (ranges[i].length - 1), ranges[i].access);
    if (verdict == Verdict::kBad) return Verdict::kBad;
    if (verdict == Verdict::kUnknown) result = Verdict::kUnknown;
  }
  return result;
}

// The last resort for large ranges: page by page, with a record of its own.
Verdict ProbeLargeByPage(const ProbeRange* ranges, size_t count) {
  const Methods methods = CheckedMethods();
  EntryPages entry;
  Verdict result = Verdict::kGood;
  for (size_t i = 0; i < count; ++i) {
    if (!Large(ranges[i])) continue;
    for (PageWalk walk(&ranges[i], 1); !walk.done();) {
      const uintptr_t at = walk.Next();
      if (entry.Written(PageOf(at))) continue;
      const Verdict verdict = ProbePage(methods, at, ranges[i].access);
      if (verdict == Verdict::kBad) return Verdict::kBad;
      if (verdict == Verdict::kUnknown) result = Verdict::kUnknown;
    }
  }
  return result;
}

}  // namespace

bool IsBadAny(const ProbeRange* ranges, size_t count, ProbedPages& probed) {
  bool anyLarge = false;
  for (size_t i = 0; i < count; ++i) {
    if (Malformed(ranges[i]) || IntoOwnImage(ranges[i])) return true;
    anyLarge = anyLarge || Large(ranges[i]);
  }
  Verdict large = anyLarge ? ProbeLarge(ranges, count) : Verdict::kGood;
  const bool largeJudged = large == Verdict::kGood;
  if (large == Verdict::kUnknown) large = ProbeLargeByPage(ranges, count);
  if (large == Verdict::kBad) return true;
  const Verdict small = ProbeByPage(ranges, count, probed);
  if (small == Verdict::kBad) return true;
  if (small == Verdict::kGood && large == Verdict::kGood) return false;
  // What is still unknown, read by the fallbacks; large ranges the mappings
  // found good are left out.
  ProbeRange unknown[8];
  size_t kept = 0;
  for (size_t i = 0; i < count && kept < std::size(unknown); ++i) {
    if (!ranges[i].ahead && !(largeJudged && Large(ranges[i]))) unknown[kept++] = ranges[i];
  }
  if (count > std::size(unknown)) return BadByFallback(ranges, count);
  return BadByFallback(unknown, kept);
}

bool IsBadAny(const ProbeRange* ranges, size_t count) {
  ProbedPages probed;
  return IsBadAny(ranges, count, probed);
}

bool IsBadRead(const void* address, size_t length) {
  const ProbeRange range{address, length, Access::kRead};
  return IsBadAny(&range, 1);
}

bool IsBadWrite(const void* address, size_t length) {
  const ProbeRange range{address, length, Access::kWrite};
  return IsBadAny(&range, 1);
}

const void* ExportFrame::SwapExportFrame(const void* frame) noexcept {
  const void* outer = exportFrame;
  exportFrame = frame;
  return outer;
}

void RecheckProbes() {
  checked.store(false, std::memory_order_release);
}

}  // namespace mirva::platform

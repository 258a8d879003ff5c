// The probe of caller memory: what it calls readable and writable, on the
// caller's stack and elsewhere, alone and in groups, and what it still
// accepts in a process that may not make its system calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "harness.h"
#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <linux/filter.h>
#include <linux/futex.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>
#endif

namespace mirva::platform {
namespace {

TEST(ProbeTest, RangesAloneAndInGroups) {
  const int local = 1;
  static const char kStatic[] = "static";
  const void* unreadable = test::UnreadableAddress();
  struct Case {
    const char* what;
    ProbeRange first;
    ProbeRange second;
    bool bad;
  };
  const Case cases[] = {
      {"local and static data", {&local, sizeof local}, {kStatic, sizeof kStatic}, false},
      {"a no-access page", {unreadable, 1}, {&local, sizeof local}, true},
      {"a no-access page beside a local", {&local, sizeof local}, {unreadable, 4096}, true},
      {"null", {nullptr, 1}, {&local, 0}, true},
      {"null with length 0", {nullptr, 0}, {&local, sizeof local}, false},
      {"a range wrapping around", {&local, SIZE_MAX}, {&local, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProbeRange ranges[] = {c.first, c.second};
    EXPECT_EQ(IsBadAny(ranges, 2), c.bad);
    EXPECT_EQ(
        IsBadRead(c.first.address, c.first.length) || IsBadRead(c.second.address, c.second.length),
        c.bad);
  }
}

// Three pages: read-write, read-only, no access.
class ThreePages {
 public:
  static constexpr size_t kPage = 4096;
  ThreePages() {
#ifdef _WIN32
    base_ = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, 3 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    std::memset(base_, 0x5A, 2 * kPage);
    VirtualProtect(base_ + kPage, kPage, PAGE_READONLY, &old);
    VirtualProtect(base_ + 2 * kPage, kPage, PAGE_NOACCESS, &old);
#else
    void* pages =
        mmap(nullptr, 3 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = pages == MAP_FAILED ? nullptr : static_cast<unsigned char*>(pages);
    std::memset(base_, 0x5A, 2 * kPage);
    mprotect(base_ + kPage, kPage, PROT_READ);
    mprotect(base_ + 2 * kPage, kPage, PROT_NONE);
#endif
  }
  ~ThreePages() {
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, 3 * kPage);
#endif
  }
  ThreePages(const ThreePages&) = delete;
  ThreePages& operator=(const ThreePages&) = delete;
  unsigned char* writable() const {
    return base_;
  }
  unsigned char* readOnly() const {
    return base_ + kPage;
  }
  unsigned char* noAccess() const {
    return base_ + 2 * kPage;
  }

 private:
  unsigned char* base_ = nullptr;
};

ProbeRange Read(const void* at, size_t length) {
  return {at, length, Access::kRead};
}
ProbeRange Write(const void* at, size_t length) {
  return {at, length, Access::kWrite};
}

TEST(ProbeTest, WrittenRangesMustBeWritable) {
  ThreePages pages;
  const unsigned char* rw = pages.writable();
  const unsigned char* ro = pages.readOnly();
  const unsigned char* none = pages.noAccess();
  constexpr size_t kPage = ThreePages::kPage;
  struct Case {
    const char* what;
    std::vector<ProbeRange> ranges;
    bool bad;
  };
  const Case cases[] = {
      {"read-write page, read", {Read(rw, kPage)}, false},
      {"read-write page, written", {Write(rw, kPage)}, false},
      {"read-only page, read", {Read(ro + 100, 8)}, false},
      {"read-only page, written", {Write(ro + 100, 8)}, true},
      {"last byte of the read-only page, written", {Write(ro + kPage - 1, 1)}, true},
      {"no-access page, read", {Read(none, 1)}, true},
      {"no-access page, written", {Write(none + kPage - 2, 2)}, true},
      {"written across into the read-only page", {Write(rw + kPage - 2, 4)}, true},
      {"written up to the read-only page", {Write(rw + kPage - 4, 4)}, false},
      {"read before written, one page", {Read(ro, 4), Write(ro + 8, 4)}, true},
      {"written before read, one page", {Write(rw, 4), Read(rw + 8, 4)}, false},
      {"written, then read on the read-only page", {Write(rw, 4), Read(ro, 4)}, false},
      {"two values, the second read-only", {Write(rw, 2), Write(ro + 2, 2)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsBadAny(c.ranges.data(), c.ranges.size()), c.bad);
    bool anyBad = false;
    for (const ProbeRange& r : c.ranges) {
      anyBad |= r.access == Access::kWrite ? IsBadWrite(r.address, r.length)
                                           : IsBadRead(r.address, r.length);
    }
    EXPECT_EQ(anyBad, c.bad);
  }
  // Probing for writing left every byte as it was.
  for (size_t i = 0; i < 2 * kPage; ++i) {
    if (rw[i] != 0x5A) FAIL() << "byte " << i << " changed";
  }
}

// Pages of the caller's own stack that are not read-write: the stack is
// probed like any other memory. Run on a frame below the pages, with and
// without an export's mark there.
struct StackCase {
  const unsigned char* readOnly;
  const unsigned char* noAccess;
};

__attribute__((noinline)) void ExpectStackPagesProbed(const StackCase& pages, bool marked) {
  SCOPED_TRACE(marked ? "inside an export" : "outside any export");
  const ExportFrame entered(marked ? __builtin_frame_address(0) : nullptr);
  EXPECT_TRUE(IsBadWrite(pages.readOnly, 2));
  EXPECT_TRUE(IsBadWrite(pages.readOnly + 4094, 2));
  EXPECT_FALSE(IsBadRead(pages.readOnly, 4096));
  EXPECT_TRUE(IsBadRead(pages.noAccess, 1));
  EXPECT_TRUE(IsBadWrite(pages.noAccess + 100, 4));
  const int local = 0;
  EXPECT_FALSE(IsBadWrite(&local, sizeof local));
}

bool Protect(unsigned char* page, size_t length, int protection) {
#ifdef _WIN32
  const DWORD flags[] = {PAGE_NOACCESS, PAGE_READONLY, PAGE_READWRITE};
  DWORD old = 0;
  return VirtualProtect(page, length, flags[protection], &old) != 0;
#else
  const int flags[] = {PROT_NONE, PROT_READ, PROT_READ | PROT_WRITE};
  return mprotect(page, length, flags[protection]) == 0;
#endif
}
constexpr int kNone = 0;
constexpr int kReadOnly = 1;
constexpr int kReadWrite = 2;

TEST(ProbeTest, TheCallersOwnStackIsProbed) {
  alignas(4096) unsigned char pages[3 * 4096];
  std::memset(pages, 0x5A, sizeof pages);
  ASSERT_TRUE(Protect(pages + 4096, 4096, kReadOnly));
  ASSERT_TRUE(Protect(pages + 2 * 4096, 4096, kNone));
  ExpectStackPagesProbed({pages + 4096, pages + 2 * 4096}, false);
  ExpectStackPagesProbed({pages + 4096, pages + 2 * 4096}, true);
  EXPECT_TRUE(IsBadWrite(pages, sizeof pages));
  EXPECT_FALSE(IsBadWrite(pages, 4096));
  ASSERT_TRUE(Protect(pages + 4096, 2 * 4096, kReadWrite));
  EXPECT_EQ(pages[4096], 0x5A);
}

// A range of many pages: judged without touching them (none becomes
// resident, natively), with a page in the middle that is read-only, has no
// access, or is not there.
class ManyPages {
 public:
  static constexpr size_t kSize = 256u << 20;
  ManyPages() {
#ifdef _WIN32
    base_ = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, kSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
    void* at = mmap(nullptr, kSize, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    base_ = at == MAP_FAILED ? nullptr : static_cast<unsigned char*>(at);
#endif
  }
  ~ManyPages() {
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, kSize);
#endif
  }
  ManyPages(const ManyPages&) = delete;
  ManyPages& operator=(const ManyPages&) = delete;
  unsigned char* base() const {
    return base_;
  }
  unsigned char* middle() const {
    return base_ + kSize / 2;
  }
#ifndef _WIN32
  // Pages that have been given memory.
  size_t Resident() const {
    std::vector<unsigned char> pages(kSize / 4096);
    if (mincore(base_, kSize, pages.data()) != 0) return SIZE_MAX;
    size_t resident = 0;
    for (unsigned char page : pages) resident += page & 1;
    return resident;
  }
#endif

 private:
  unsigned char* base_ = nullptr;
};

TEST(ProbeTest, LargeRangesAreJudgedByTheirMappings) {
  ManyPages many;
  ASSERT_NE(many.base(), nullptr);
  const size_t size = ManyPages::kSize;
  EXPECT_FALSE(IsBadWrite(many.base(), size));
  EXPECT_FALSE(IsBadRead(many.base(), size));
  EXPECT_FALSE(IsBadWrite(many.base() + 100, 64 * 1024));
#ifndef _WIN32
  EXPECT_EQ(many.Resident(), 0u) << "probing committed pages the caller never touched";
#endif
  struct Case {
    const char* what;
    int protection;
    bool writeBad;
    bool readBad;
  };
  const Case cases[] = {
      {"a read-only page in the middle", kReadOnly, true, false},
      {"a no-access page in the middle", kNone, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Protect(many.middle(), 4096, c.protection));
    EXPECT_EQ(IsBadWrite(many.base(), size), c.writeBad);
    EXPECT_EQ(IsBadRead(many.base(), size), c.readBad);
    const ProbeRange both[] = {{many.base(), 16, Access::kWrite},
                               {many.middle() - 40000, 80000, Access::kWrite}};
    EXPECT_EQ(IsBadAny(both, 2), c.writeBad);
    EXPECT_FALSE(IsBadWrite(many.middle() + 4096, size / 2 - 4096));
    ASSERT_TRUE(Protect(many.middle(), 4096, kReadWrite));
  }
#ifdef _WIN32
  // A guard page in the middle: refused, and still a guard page afterwards.
  // Touching it, as the system's checks do, raises a guard-page exception
  // that they do not catch under Wine: the process died.
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(many.middle(), 4096, PAGE_READWRITE | PAGE_GUARD, &old));
  EXPECT_TRUE(IsBadWrite(many.base(), size));
  EXPECT_TRUE(IsBadRead(many.base(), size));
  MEMORY_BASIC_INFORMATION region;
  ASSERT_NE(VirtualQuery(many.middle(), &region, sizeof region), 0u);
  EXPECT_NE(region.Protect & PAGE_GUARD, 0u);
  ASSERT_TRUE(VirtualProtect(many.middle(), 4096, PAGE_READWRITE, &old));
#endif
  // A page given back in the middle.
#ifdef _WIN32
  ASSERT_TRUE(VirtualFree(many.middle(), 4096, MEM_DECOMMIT));
#else
  ASSERT_EQ(munmap(many.middle(), 4096), 0);
#endif
  EXPECT_TRUE(IsBadWrite(many.base(), size));
  EXPECT_TRUE(IsBadRead(many.base(), size));
}

#ifndef _WIN32
// Code running on a stack of its own (a coroutine's) must not have its
// frame taken for the thread's stack: everything between such a frame and
// the thread's stack top would then pass unprobed.
struct FiberProbe {
  const void* address = nullptr;
  bool bad = false;
};
FiberProbe fiberProbe;
ucontext_t mainContext;
ucontext_t fiberContext;

void ProbeOnFiber() {
  fiberProbe.bad = IsBadRead(fiberProbe.address, 1);
}

#endif

TEST(ProbeTest, AFrameOnAnotherStackGetsNoShortcut) {
#ifdef _WIN32
  GTEST_SKIP() << "the shortcut and ucontext exist on the native port only";
#else
  // The fiber's stack, then a no-access page just above it: above the
  // fiber's frames and below the thread's own stack top.
  constexpr size_t kStack = 64 * 1024;
  auto* region = static_cast<unsigned char*>(
      mmap(nullptr, kStack + 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(region, MAP_FAILED);
  ASSERT_EQ(mprotect(region + kStack, 4096, PROT_NONE), 0);
  int onThreadStack = 0;
  ASSERT_LT(reinterpret_cast<uintptr_t>(region), reinterpret_cast<uintptr_t>(&onThreadStack));

  fiberProbe = FiberProbe{region + kStack, false};
  ASSERT_EQ(getcontext(&fiberContext), 0);
  fiberContext.uc_stack.ss_sp = region;
  fiberContext.uc_stack.ss_size = kStack;
  fiberContext.uc_link = &mainContext;
  makecontext(&fiberContext, ProbeOnFiber, 0);
  ASSERT_EQ(swapcontext(&mainContext, &fiberContext), 0);
  EXPECT_TRUE(fiberProbe.bad);
  munmap(region, kStack + 4096);
#endif
}

#ifndef _WIN32
// A filter that answers errno to one system call, or only to the calls whose
// first argument (or, with argument 2, third) is value.
struct Refusal {
  int call;
  int error;
  int argument = -1;  // -1: every call
  uint32_t value = 0;
};

bool Refuse(const std::vector<Refusal>& refusals) {
  std::vector<sock_filter> code = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (const Refusal& r : refusals) {
    const auto errno_ret = static_cast<uint32_t>(SECCOMP_RET_ERRNO | r.error);
    if (r.argument < 0) {
      code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(r.call), 0, 1));
      code.push_back(BPF_STMT(BPF_RET | BPF_K, errno_ret));
    } else {
      code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(r.call), 0, 4));
      code.push_back(
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                   static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * r.argument)));
      code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, r.value, 0, 1));
      code.push_back(BPF_STMT(BPF_RET | BPF_K, errno_ret));
      code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    }
  }
  code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// What a probe answers in a child process under the refusals, as bits:
// 1 heap read bad, 2 heap written bad, 4 read-only page read bad, 8 static
// read bad, 16 read-only page written bad, 32 no-access page read bad;
// 128 the filter could not be set.
int ProbeUnder(const std::vector<Refusal>& refusals, bool noDescriptors) {
  ThreePages pages;
  static const char kStatic[] = "static";
  const pid_t child = fork();
  if (child == 0) {
    if (!Refuse(refusals)) _exit(128);
    if (noDescriptors) {
      const rlimit none{0, 0};
      setrlimit(RLIMIT_NOFILE, &none);
    }
    RecheckProbes();
    int bits = 0;
    bits |= IsBadRead(pages.writable(), 64) ? 1 : 0;
    bits |= IsBadWrite(pages.writable(), 64) ? 2 : 0;
    bits |= IsBadRead(pages.readOnly(), 64) ? 4 : 0;
    bits |= IsBadRead(kStatic, sizeof kStatic) ? 8 : 0;
    bits |= IsBadWrite(pages.readOnly(), 64) ? 16 : 0;
    bits |= IsBadRead(pages.noAccess(), 1) ? 32 : 0;
    _exit(bits);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The probe's own calls, refused as a sandbox would; every other call passes.
constexpr uint32_t kNoSuchHow = 0xFFFFFFFF;
constexpr uint32_t kWakeOp = FUTEX_WAKE_OP | FUTEX_PRIVATE_FLAG;
constexpr uint32_t kPopulateWrite = 23;
const Refusal kNoSignalMask{SYS_rt_sigprocmask, EPERM, 0, kNoSuchHow};
const Refusal kNoFutex{SYS_futex, ENOSYS, 1, kWakeOp};
const Refusal kNoPopulate{SYS_madvise, EPERM, 2, kPopulateWrite};
const Refusal kNoVmRead{SYS_process_vm_readv, EPERM};
// The kernel's look-up of a mapping by address (PROCMAP_QUERY), as if the
// kernel were older: the list of mappings is then read as text.
constexpr uint32_t kMappingQuery = 0xC0686611;
const Refusal kNoMappingQuery{SYS_ioctl, ENOTTY, 1, kMappingQuery};
#endif

TEST(ProbeTest, SandboxedProcessesKeepGoodMemory) {
#ifdef _WIN32
  GTEST_SKIP() << "the system's checks make no system call to refuse";
#else
  struct Case {
    const char* what;
    std::vector<Refusal> refusals;
    bool noDescriptors;
    int bits;
  };
  // Bad memory is still found while some way of probing it is left; good
  // memory is accepted whatever is refused.
  const Case cases[] = {
      {"nothing refused", {}, false, 16 | 32},
      {"no signal mask", {kNoSignalMask}, false, 16 | 32},
      {"no signal mask, no process_vm_readv", {kNoSignalMask, kNoVmRead}, false, 16 | 32},
      {"a futex that answers ENOSYS", {kNoFutex}, false, 16 | 32},
      // No write probe: the mappings' protection decides.
      {"no write probe", {kNoFutex, kNoPopulate}, false, 16 | 32},
      {"no write probe, no mapping query",
       {kNoFutex, kNoPopulate, kNoMappingQuery},
       false,
       16 | 32},
      {"no write probe, no signal mask", {kNoSignalMask, kNoFutex, kNoPopulate}, false, 16 | 32},
      {"none of the calls, no descriptor",
       {kNoSignalMask, kNoFutex, kNoPopulate, kNoVmRead},
       true,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int bits = ProbeUnder(c.refusals, c.noDescriptors);
    if (bits == 128) GTEST_SKIP() << "this system lets no process set a seccomp filter";
    EXPECT_EQ(bits, c.bits);
  }
#endif
}

}  // namespace
}  // namespace mirva::platform

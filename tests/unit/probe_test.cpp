// The readability probe: what it calls readable, on the caller's stack and
// elsewhere, alone and in groups.
#include <gtest/gtest.h>

#include <cstdint>

#include "harness.h"
#include "platform/platform.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <ucontext.h>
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

}  // namespace
}  // namespace mirva::platform

// The batch of exit registrations dropped together: it must settle where the
// drop is dominated by our own no-ops, and one slow drop must not blow it up
// (the C library keeps the blocks a large batch needed for good).
#include "api/entry/stale_limit.h"

#include <gtest/gtest.h>

namespace mirva::api {
namespace {

// A drop calls each of our no-ops (about 30 ns each under the C library's
// lock) and looks at each of the application's entries (about 1 ns).
int64_t DropNs(uint32_t stale, int64_t applicationEntries) {
  return int64_t{30} * stale + applicationEntries;
}

uint32_t Settle(int64_t applicationEntries) {
  uint32_t limit = kMinStale;
  for (int drop = 0; drop < 200; ++drop)
    limit = NextStaleLimit(limit, DropNs(limit, applicationEntries));
  return limit;
}

TEST(StaleLimitTest, SettlesWhereItsOwnNoOpsDominate) {
  const uint32_t settled = Settle(0);
  EXPECT_LT(settled, kMaxStale / 2);
  EXPECT_EQ(NextStaleLimit(settled, DropNs(settled, 0)), settled);
}

TEST(StaleLimitTest, GrowsWithTheApplicationsExitListButStaysBounded) {
  const uint32_t none = Settle(0);
  const uint32_t many = Settle(100000);
  EXPECT_GT(many, none);
  EXPECT_LE(many, kMaxStale);
  // Per call: the drop shared out plus the walk of the blocks left free.
  const double perCall = static_cast<double>(DropNs(many, 100000)) / many + many / kStalePerBlock;
  EXPECT_LT(perCall, 250.0);
}

TEST(StaleLimitTest, OneSlowDropAtMostDoublesTheBatch) {
  const uint32_t settled = Settle(0);
  const uint32_t afterHiccup = NextStaleLimit(settled, int64_t{1000000000});
  EXPECT_LE(afterHiccup, 2 * settled);
  // The next drops, at their usual cost, bring it back.
  uint32_t limit = afterHiccup;
  for (int drop = 0; drop < 50; ++drop) limit = NextStaleLimit(limit, DropNs(limit, 0));
  EXPECT_NEAR(limit, settled, settled / 100);
}

TEST(StaleLimitTest, Bounds) {
  EXPECT_EQ(NextStaleLimit(kMinStale, 0), kMinStale);
  EXPECT_EQ(NextStaleLimit(kMinStale, -5), kMinStale);
  EXPECT_EQ(NextStaleLimit(kMaxStale, int64_t{1} << 50), kMaxStale);
}

}  // namespace
}  // namespace mirva::api

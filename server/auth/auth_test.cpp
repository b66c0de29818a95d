// Sign-in windows read the tenant's wall clock: zone offsets, daylight saving and the weekday.
#include <gtest/gtest.h>

#include "auth/auth.h"

namespace {

TEST(LocalClock, FollowsTheZoneDatabase) {
  struct Case {
    const char* zone;
    int64_t utc;  // epoch seconds
    int weekday;  // 0 = Sunday
    int minutes;
  };
  const Case cases[] = {
      {"Asia/Kolkata", 1768478400, 4, 17 * 60 + 30},    // 2026-01-15 12:00Z, +05:30
      {"Asia/Kathmandu", 1768478400, 4, 17 * 60 + 45},  // +05:45
      {"America/New_York", 1768478400, 4, 7 * 60},      // -05:00 in winter
      {"Europe/London", 1768478400, 4, 12 * 60},        // GMT in winter
      {"Europe/London", 1782907200, 3, 13 * 60},        // 2026-07-01 12:00Z, BST
      {"Europe/London", 1774745940, 0, 59},             // 2026-03-29 00:59Z, just before the change
      {"Europe/London", 1774746000, 0, 2 * 60},         // 01:00Z: clocks have gone forward
      {"Pacific/Auckland", 1797451200, 4, 9 * 60},      // 2026-12-16 20:00Z is Thursday morning there
      {"Not/AZone", 1768478400, 4, 17 * 60 + 30},       // unknown names fall back to Asia/Kolkata
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.utc));
    auto clock = tulvar::auth::localClock(c.zone, c.utc);
    EXPECT_EQ(clock.weekday, c.weekday);
    EXPECT_EQ(clock.minutes, c.minutes);
  }
}

}  // namespace

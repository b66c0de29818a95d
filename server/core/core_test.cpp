// The request-level helpers on their own: body parsing, date checks, attempt limits, the list memo.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/app.h"

namespace {

using tulvar::BodyParse;
using tulvar::json;

// Wraps `inner` in `depth` pairs of brackets: nested(2) gives "[[1]]".
std::string nested(int depth, const std::string& inner = "1") {
  return std::string(static_cast<size_t>(depth), '[') + inner + std::string(static_cast<size_t>(depth), ']');
}

// The limit is 64 levels. Only brackets outside texts count, and a closer never lowers the count
// below zero. Depth is judged before validity: "]]]]" plus 65 levels is not JSON yet must come
// back TooDeep.
TEST(ParseBody, RefusesDeepNestingBeforeBuildingAnything) {
  struct Case {
    const char* name;
    std::string text;
    BodyParse expected;
  };
  // Sixty-five objects, each the value of "a", so objects count toward depth just as arrays do.
  std::string deepObject;
  for (int i = 0; i < 65; ++i) deepObject += "{\"a\":";
  deepObject += "1" + std::string(65, '}');
  // In "escaped backslash closes it", the text holds one escaped backslash, so its closing quote
  // really ends it and the 63 closers after it are seen.
  const Case cases[] = {
      {"64 levels", nested(64), BodyParse::Ok},
      {"65 levels", nested(65), BodyParse::TooDeep},
      {"200,000 levels", nested(200000), BodyParse::TooDeep},
      {"65 levels of objects", deepObject, BodyParse::TooDeep},
      {"brackets inside a text", "{\"a\":\"" + std::string(500, '[') + "\"}", BodyParse::Ok},
      {"escaped quote keeps the text open", R"({"a":"\"[[[[","b":[1]})", BodyParse::Ok},
      {"escaped backslash closes it", nested(63, R"("\\")"), BodyParse::Ok},
      {"closers first do not buy depth", "]]]]" + nested(65), BodyParse::TooDeep},
      {"not JSON", "{\"a\":", BodyParse::Invalid},
      {"empty", "", BodyParse::Invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json out;
    EXPECT_EQ(tulvar::parseBody(c.text, out), c.expected);
  }
}

// Leap years follow the full rule: 2024 is one (divisible by 4), 1900 is not (by 100 but not 400),
// 2000 is (by 400). Month 00 or 13, day 00, year 0000, a one-digit month and other layouts are all
// refused.
TEST(Dates, OnlyRealCalendarDays) {
  struct Case {
    const char* text;
    bool date;
  };
  for (const Case& c : {Case{"2024-02-29", true}, Case{"2025-02-28", true}, Case{"2025-12-31", true}, Case{"2025-02-29", false},
                        Case{"2025-02-31", false}, Case{"2026-04-31", false}, Case{"1900-02-29", false}, Case{"2000-02-29", true},
                        Case{"2026-13-01", false}, Case{"2026-00-10", false}, Case{"2026-01-00", false},
                        Case{"0000-01-01", false}, Case{"2026-1-01", false}, Case{"15/01/2026", false}}) {
    EXPECT_EQ(tulvar::util::isIsoDate(c.text), c.date) << c.text;
  }
  struct Stamp {
    const char* text;
    const char* normalised;  // nullptr: refused
  };
  // A "T…Z" stamp comes back with a space and six fractional digits, a bare date gets midnight,
  // and hour 24 or minute 60 is refused.
  for (const Stamp& s :
       {Stamp{"2025-02-28T23:59:59Z", "2025-02-28 23:59:59.000000"}, Stamp{"2024-02-29", "2024-02-29 00:00:00.000000"},
        Stamp{"2025-02-31 00:00:00", nullptr}, Stamp{"2025-01-01 24:00:00", nullptr}, Stamp{"2025-01-01 10:60:00", nullptr}}) {
    auto got = tulvar::util::normaliseStamp(s.text);
    EXPECT_EQ(got.has_value(), s.normalised != nullptr) << s.text;
    if (got && s.normalised) {
      EXPECT_EQ(*got, s.normalised);
    }
  }
}

// Three attempts per 60 seconds. At 130 the window starts after 70, so all three count, and the
// oldest (100) frees a slot at 160, 30 seconds on. At 161 the counted times are 110, 120 and 160,
// so the wait is 110 + 60 − 161 = 9.
TEST(Throttle, SlidingWindowPerKey) {
  tulvar::Throttle t;
  const tulvar::RateLimit limit{3, 60};
  for (int64_t at : {100, 110, 120}) {
    EXPECT_EQ(t.wait("a", limit, at), 0);
    t.hit("a", limit, at);
  }
  EXPECT_EQ(t.wait("a", limit, 130), 30);  // free when the attempt at 100 leaves the window
  EXPECT_EQ(t.wait("b", limit, 130), 0);   // other keys are not affected
  EXPECT_EQ(t.wait("a", limit, 160), 0);
  t.hit("a", limit, 160);
  EXPECT_EQ(t.wait("a", limit, 161), 9);

  // A zero count, a missing slash and a sign in the seconds part are all refused.
  EXPECT_FALSE(tulvar::parseRateLimit("0/60"));
  EXPECT_FALSE(tulvar::parseRateLimit("5"));
  EXPECT_FALSE(tulvar::parseRateLimit("5/-1"));
  ASSERT_TRUE(tulvar::parseRateLimit("5/900"));
  EXPECT_EQ(tulvar::parseRateLimit("5/900")->seconds, 900);
}

TEST(ListTotalsMemo, StaysBounded) {
  // The process id keeps concurrent runs out of each other's directories.
  auto dir = std::filesystem::temp_directory_path() / ("tulvar-core-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    tulvar::Config cfg;
    cfg.dataDir = dir.string();
    tulvar::App app(cfg);
    // A stream of different searches, as a crawler or a fuzzer would send.
    for (int i = 0; i < 20000; ++i) {
      app.store("tenant_id=?|1|search LIKE ?|%" + std::to_string(i) + std::string(900, 'x'), 1, "12|{}");
      ASSERT_LE(app.cachedBytes(), tulvar::App::kMaxCachedBytes);
    }
    // A value one byte over the per-entry bound is not kept at all.
    app.store("huge", 1, std::string(tulvar::App::kMaxCachedEntryBytes + 1, 'x'));
    EXPECT_FALSE(app.cached("huge", 1));
    app.store("recent", 7, "3|");
    EXPECT_EQ(app.cached("recent", 7), "3|");
    // An entry is answered only under the generation it was stored with.
    EXPECT_FALSE(app.cached("recent", 8));  // a later generation of the family
  }
  // The inner block has already destroyed the App, so its database is closed before the directory
  // goes.
  std::filesystem::remove_all(dir);
}

}  // namespace

// Attempt limits for the sign-in, one-time-code and password-reset calls, kept in memory per key
// (an identifier or a caller's address) over a sliding window.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tulvar {

struct RateLimit {
  int64_t count = 0;    // attempts allowed within the window
  int64_t seconds = 0;  // window length
};

// The named limits and their defaults; `--limit NAME=COUNT/SECONDS` changes one.
std::map<std::string, RateLimit> defaultRateLimits();
// "COUNT/SECONDS" with both above zero.
std::optional<RateLimit> parseRateLimit(const std::string& text);

class Throttle {
 public:
  // Seconds until `key` may try again under `limit`, or 0 when it may now. Counts nothing.
  int64_t wait(const std::string& key, const RateLimit& limit, int64_t now);
  // Counts one attempt of `key` at `now`.
  void hit(const std::string& key, const RateLimit& limit, int64_t now);

 private:
  void prune(int64_t now);
  // Bounded: a flood of distinct keys (addresses) cannot grow it without end.
  static constexpr size_t kMaxKeys = 100000;
  std::mutex mutex_;
  struct Entry {
    std::deque<int64_t> times;  // newest last, at most the limit's count
    int64_t window = 0;
  };
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace tulvar

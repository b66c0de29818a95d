#include "core/throttle.h"

#include <algorithm>

namespace tulvar {

std::map<std::string, RateLimit> defaultRateLimits() {
  // High enough that a person mistyping, or a shop's counters sharing one address, never meets
  // them; low enough to make guessing passwords or codes, or mailing someone codes, impractical.
  return {
      {"signin-identifier", {10, 900}},  // failed sign-ins (password or code) per identifier
      {"signin-address", {50, 900}},     // failed sign-ins per caller address
      {"otp-identifier", {5, 900}},      // one-time codes sent per identifier
      {"otp-address", {30, 900}},        // one-time codes sent per caller address
      {"reset-identifier", {3, 3600}},   // reset links asked for per identifier (an e-mail address)
      {"reset-address", {20, 3600}},     // reset links asked for per caller address
      {"lookup-address", {30, 900}},     // identity look-ups that matched nobody, per caller address
  };
}

std::optional<RateLimit> parseRateLimit(const std::string& text) {
  auto slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string count = text.substr(0, slash);
  std::string seconds = text.substr(slash + 1);
  for (const auto& part : {count, seconds}) {
    if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  }
  RateLimit r{std::stoll(count), std::stoll(seconds)};
  if (r.count < 1 || r.seconds < 1) return std::nullopt;
  return r;
}

int64_t Throttle::wait(const std::string& key, const RateLimit& limit, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return 0;
  auto& times = it->second.times;
  while (!times.empty() && times.front() <= now - limit.seconds) times.pop_front();
  if (static_cast<int64_t>(times.size()) < limit.count) return 0;
  // Free again when the oldest attempt still counted leaves the window.
  return std::max<int64_t>(1, times[times.size() - static_cast<size_t>(limit.count)] + limit.seconds - now);
}

void Throttle::hit(const std::string& key, const RateLimit& limit, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (entries_.size() >= kMaxKeys && !entries_.count(key)) prune(now);
  auto& e = entries_[key];
  e.window = limit.seconds;
  e.times.push_back(now);
  while (static_cast<int64_t>(e.times.size()) > limit.count) e.times.pop_front();
}

void Throttle::prune(int64_t now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.times.empty() || it->second.times.back() <= now - it->second.window) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  // Still full of live keys: forget them all rather than grow without bound.
  if (entries_.size() >= kMaxKeys) entries_.clear();
}

}  // namespace tulvar

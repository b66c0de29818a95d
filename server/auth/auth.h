// Accounts: password hashing, the user record the client stores, sessions and sign-in rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/app.h"

namespace tulvar::auth {

std::string hashPassword(const std::string& password);
bool verifyPassword(const std::string& encoded, const std::string& password);

// Every permission name the client knows; the owner holds them all.
const std::vector<std::string>& allPermissions();

struct UserRow {
  int64_t id = 0;
  int64_t tenantId = 0;
  std::string name, email, phone;
  std::optional<std::string> passwordHash;
  bool isOwner = false;
  json permissions = json::array();
  json roles = json::array();
  std::optional<int64_t> backDateLimit, futureDateLimit;
  std::optional<std::string> loginFrom, loginTo, loginDays;
  bool suspended = false;
  bool twoFactor = false;
  std::string otpChannel = "email";
  json preferences = json::object();
  std::string createdAt;
  std::string businessName;
  std::string timezone = "Asia/Kolkata";
};

std::optional<UserRow> findUser(db::Connection& c, int64_t id);
json userRecord(const UserRow& u);
// Raises 401 with "account_suspended", "login_day_restricted" or "login_hours_restricted".
void checkSignInWindow(const App& app, const UserRow& u);
constexpr const char* kDefaultTimezone = "Asia/Kolkata";
// The wall clock of an IANA time zone at a moment: weekday (0 = Sunday) and minutes after midnight.
struct LocalClock {
  int weekday = 0;
  int minutes = 0;
};
LocalClock localClock(const std::string& timezone, int64_t epochSeconds);

}  // namespace tulvar::auth

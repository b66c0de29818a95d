/*
 * Hashes and checks passwords, lists every permission name, reads user rows, and decides whether a
 * user may be signed in at the current local time. Requests are authenticated by hashing the
 * bearer token and looking up a live, unexpired session joined to its user and tenant. Both
 * authentication paths read with `kUserColumns` and `readUser` at a column offset, then run
 * `checkSignInWindow` on every call, so suspension and day or hour limits apply mid-session as
 * well as at sign-in. `principalOf` turns the user row into the request's `Principal`.
 * `authenticate` also refreshes the session's last-use time and IP, at most once per minute.
 */
#include <argon2.h>
#include <date/tz.h>

#include <cctype>
#include <cstring>

#include "auth/auth.h"
#include "http/server.h"

namespace tulvar::auth {

// Argon2id, 19 MiB, 2 passes: the common interactive setting.
std::string hashPassword(const std::string& password) {
  // Argon2's memory cost is given in KiB, so 19 * 1024 is the 19 MiB of the comment above; the
  // salt is 16 bytes and the hash 32.
  constexpr uint32_t kTime = 2, kMemory = 19 * 1024, kLanes = 1, kHashLen = 32, kSaltLen = 16;
  // The salt is cut to exactly kSaltLen characters, so it is 16 characters of hex text whatever
  // length randomHex returns.
  std::string salt = util::randomHex(kSaltLen).substr(0, kSaltLen);
  // argon2_encodedlen gives an upper bound for the encoded string with these parameters, so the
  // buffer is allocated before hashing.
  size_t len = argon2_encodedlen(kTime, kMemory, kLanes, kSaltLen, kHashLen, Argon2_id);
  std::string encoded(len, '\0');
  int rc = argon2id_hash_encoded(kTime, kMemory, kLanes, password.data(), password.size(), salt.data(), salt.size(), kHashLen,
                                 encoded.data(), encoded.size());
  if (rc != ARGON2_OK) throw std::runtime_error(std::string("password hashing failed: ") + argon2_error_message(rc));
  // The encoded string can be shorter than the bound, so it is trimmed at the first NUL to drop
  // the unused tail.
  encoded.resize(std::strlen(encoded.c_str()));
  return encoded;
}

// The encoded string carries its own parameters and salt, so hashes made under other cost settings
// still verify.
bool verifyPassword(const std::string& encoded, const std::string& password) {
  return argon2id_verify(encoded.c_str(), password.data(), password.size()) == ARGON2_OK;
}

// Built once on first call and returned by reference; userRecord grants an owner every name on
// this list, so a permission missing here is never shown as granted to an owner.
const std::vector<std::string>& allPermissions() {
  static const std::vector<std::string> names = {"accounts_ledger.view",
                                                 "activity_logs.view",
                                                 "admin.access",
                                                 "admin.settings",
                                                 "bank_reconciliation.view",
                                                 "bill_payments.create",
                                                 "bill_payments.delete",
                                                 "bill_payments.edit",
                                                 "bill_payments.view",
                                                 "broadcasts.create",
                                                 "broadcasts.delete",
                                                 "broadcasts.send",
                                                 "broadcasts.view",
                                                 "bypass_fy_lock",
                                                 "cheques.view",
                                                 "contra_entries.view",
                                                 "credit_notes.create",
                                                 "credit_notes.delete",
                                                 "credit_notes.view",
                                                 "customers.view",
                                                 "dashboard.view",
                                                 "debit_notes.create",
                                                 "debit_notes.delete",
                                                 "debit_notes.view",
                                                 "deliveries.assign",
                                                 "deliveries.create",
                                                 "deliveries.manage",
                                                 "deliveries.view",
                                                 "delivery_challans.create",
                                                 "expense_categories.create",
                                                 "expense_categories.delete",
                                                 "expense_categories.edit",
                                                 "expenses.create",
                                                 "expenses.delete",
                                                 "expenses.edit",
                                                 "expenses.view",
                                                 "gst_reports.view",
                                                 "item_categories.create",
                                                 "item_categories.delete",
                                                 "item_categories.edit",
                                                 "item_categories.view",
                                                 "item_companies.create",
                                                 "item_companies.delete",
                                                 "item_companies.edit",
                                                 "item_companies.view",
                                                 "items.create",
                                                 "items.edit",
                                                 "items.view",
                                                 "journal_entries.create",
                                                 "journal_entries.delete",
                                                 "journal_entries.edit",
                                                 "lock_financial_year",
                                                 "parties.create",
                                                 "parties.delete",
                                                 "parties.edit",
                                                 "parties.view",
                                                 "party_ledger.view",
                                                 "payment_methods.create",
                                                 "payment_methods.delete",
                                                 "payment_methods.edit",
                                                 "payment_methods.view",
                                                 "payment_receipts.approve",
                                                 "payment_receipts.create",
                                                 "payment_receipts.delete",
                                                 "payment_receipts.edit",
                                                 "payment_receipts.view",
                                                 "platform.manage_settings",
                                                 "pos.convert",
                                                 "pos.create",
                                                 "pos.delete",
                                                 "pos.discount",
                                                 "pos.edit",
                                                 "pos.schedule_manage",
                                                 "pos.shift_manage",
                                                 "pos.view",
                                                 "price_categories.create",
                                                 "price_categories.delete",
                                                 "price_categories.edit",
                                                 "price_categories.view",
                                                 "profit_loss.view",
                                                 "purchase_invoices.create",
                                                 "purchase_invoices.delete",
                                                 "purchase_invoices.edit",
                                                 "purchase_invoices.print",
                                                 "purchase_invoices.view",
                                                 "purchase_orders.create",
                                                 "purchase_orders.delete",
                                                 "purchase_orders.edit",
                                                 "purchase_orders.view",
                                                 "purchase_register.view",
                                                 "purchase_returns.create",
                                                 "purchase_returns.delete",
                                                 "purchase_returns.view",
                                                 "quotations.create",
                                                 "quotations.delete",
                                                 "quotations.edit",
                                                 "quotations.view",
                                                 "reminders.view",
                                                 "reminders.create",
                                                 "reminders.edit",
                                                 "reminders.delete",
                                                 "routes.create",
                                                 "routes.delete",
                                                 "routes.edit",
                                                 "routes.view",
                                                 "sales_invoices.create",
                                                 "sales_invoices.delete",
                                                 "sales_invoices.discount",
                                                 "sales_invoices.edit",
                                                 "sales_invoices.print",
                                                 "sales_invoices.view",
                                                 "sales_orders.create",
                                                 "sales_orders.delete",
                                                 "sales_orders.edit",
                                                 "sales_orders.view",
                                                 "sales_register.view",
                                                 "sales_returns.approve",
                                                 "sales_returns.create",
                                                 "sales_returns.delete",
                                                 "sales_returns.view",
                                                 "segments.create",
                                                 "segments.delete",
                                                 "segments.edit",
                                                 "segments.view",
                                                 "stock.view",
                                                 "stock_adjustments.create",
                                                 "stock_ledger.view",
                                                 "stock_transfers.create",
                                                 "store.settings",
                                                 "store.view",
                                                 "taxes.create",
                                                 "taxes.delete",
                                                 "taxes.edit",
                                                 "taxes.view",
                                                 "tcs_tds.view",
                                                 "transporters.create",
                                                 "transporters.delete",
                                                 "transporters.edit",
                                                 "transporters.view",
                                                 "units.create",
                                                 "units.delete",
                                                 "units.edit",
                                                 "units.view",
                                                 "users.edit",
                                                 "warehouses.create",
                                                 "warehouses.delete",
                                                 "warehouses.edit",
                                                 "warehouses.view"};
  return names;
}

namespace {
// The order of these 21 columns is the contract with readUser, which reads them by offset; callers
// that prepend their own columns pass that count as base, and the query must alias users as u and
// tenants as t.
constexpr const char* kUserColumns =
    "u.id, u.tenant_id, u.name, u.email, u.phone, u.password_hash, u.is_owner, u.permissions, u.roles, "
    "u.back_date_limit, u.future_date_limit, u.login_from, u.login_to, u.login_days, u.is_suspended, "
    "u.two_factor_enabled, u.preferred_otp_channel, u.preferences, u.created_at, t.name, t.timezone";

// Reads the kUserColumns block starting at column `base`. The JSON columns are parsed without
// exceptions, and a bad or wrongly shaped value falls back to an empty array or object, so later
// code can iterate them without checks.
UserRow readUser(db::Statement& st, int base) {
  UserRow u;
  u.id = st.getInt(base + 0);
  u.tenantId = st.getInt(base + 1);
  u.name = st.getText(base + 2);
  u.email = st.getText(base + 3);
  u.phone = st.getText(base + 4);
  u.passwordHash = st.getOptText(base + 5);
  u.isOwner = st.getInt(base + 6) != 0;
  u.permissions = json::parse(st.getView(base + 7), nullptr, false);
  u.roles = json::parse(st.getView(base + 8), nullptr, false);
  u.backDateLimit = st.getOptInt(base + 9);
  u.futureDateLimit = st.getOptInt(base + 10);
  u.loginFrom = st.getOptText(base + 11);
  u.loginTo = st.getOptText(base + 12);
  u.loginDays = st.getOptText(base + 13);
  u.suspended = st.getInt(base + 14) != 0;
  u.twoFactor = st.getInt(base + 15) != 0;
  u.otpChannel = st.getText(base + 16);
  u.preferences = json::parse(st.getView(base + 17), nullptr, false);
  u.createdAt = st.getText(base + 18);
  u.businessName = st.getText(base + 19);
  u.timezone = st.getText(base + 20);
  if (!u.permissions.is_array()) u.permissions = json::array();
  if (!u.roles.is_array()) u.roles = json::array();
  if (!u.preferences.is_object()) u.preferences = json::object();
  return u;
}

// "HH:MM[:SS]" as minutes after midnight; anything else is no bound (-1).
int minutesOf(const std::string& hhmm) {
  // Only the first five characters are checked, so "08:30:15" reads as 510 while "8:30" (too
  // short) or "ab:cd" gives -1.
  if (hhmm.size() < 5 || hhmm[2] != ':' || !std::isdigit(static_cast<unsigned char>(hhmm[0])) ||
      !std::isdigit(static_cast<unsigned char>(hhmm[1])) || !std::isdigit(static_cast<unsigned char>(hhmm[3])) ||
      !std::isdigit(static_cast<unsigned char>(hhmm[4]))) {
    return -1;
  }
  int h = std::stoi(hhmm.substr(0, 2));
  int m = std::stoi(hhmm.substr(3, 2));
  // Out-of-range parts also mean no bound: "24:00" gives -1 rather than 1440.
  return h < 24 && m < 60 ? h * 60 + m : -1;
}
}  // namespace

// Returns nullopt when no user has this id or the user's tenant row is missing, because of the
// inner join.
std::optional<UserRow> findUser(db::Connection& c, int64_t id) {
  auto st = c.prepare(std::string("SELECT ") + kUserColumns + " FROM users u JOIN tenants t ON t.id=u.tenant_id WHERE u.id=?");
  st.binds(id);
  if (!st.step()) return std::nullopt;
  return readUser(st, 0);
}

// Permissions become an object of name → true: an owner gets every name from allPermissions
// whatever is stored, and any other user gets only the stored list.
json userRecord(const UserRow& u) {
  json perms = json::object();
  if (u.isOwner) {
    for (const auto& p : allPermissions()) perms[p] = true;
  } else {
    for (const auto& p : u.permissions) perms[p.get<std::string>()] = true;
  }
  auto optText = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
  auto optInt = [](const std::optional<int64_t>& v) { return v ? json(*v) : json(nullptr); };
  // An empty phone is sent as null, and login_days goes out parsed back into JSON rather than as
  // its stored text.
  return {{"id", u.id},
          {"name", u.name},
          {"email", u.email},
          {"phone", u.phone.empty() ? json(nullptr) : json(u.phone)},
          {"is_owner", u.isOwner},
          {"permissions", perms},
          {"tenant_id", u.tenantId},
          {"roles", u.roles},
          {"back_date_limit", optInt(u.backDateLimit)},
          {"future_date_limit", optInt(u.futureDateLimit)},
          {"login_from", optText(u.loginFrom)},
          {"login_to", optText(u.loginTo)},
          {"login_days", u.loginDays ? json::parse(*u.loginDays, nullptr, false) : json(nullptr)},
          {"business_name", u.businessName},
          {"two_factor_enabled", u.twoFactor},
          {"preferred_otp_channel", u.otpChannel}};
}

// Returns the weekday as c_encoding (0 for Sunday through 6 for Saturday) and the minutes since
// local midnight, with seconds dropped; for example, a local time of 14:37:50 gives 14 * 60 + 37 =
// 877.
LocalClock localClock(const std::string& timezone, int64_t epochSeconds) {
  // The system's zone database (tzdata), daylight saving included. An unknown name is a fault in
  // the tenant's data: the product's default zone stands in rather than UTC.
  const date::time_zone* zone = nullptr;
  // locate_zone throws for an unknown name, so the loop tries the tenant's zone and then the
  // default; zone stays null only if both fail.
  for (const std::string& name : {timezone, std::string(kDefaultTimezone)}) {
    try {
      zone = date::locate_zone(name);
      break;
    } catch (const std::exception&) {
      continue;
    }
  }
  date::sys_seconds at{std::chrono::seconds{epochSeconds}};
  // India's fixed offset if the database itself is missing.
  auto local = zone ? zone->to_local(at) : date::local_seconds{std::chrono::seconds{epochSeconds + int64_t{330} * 60}};
  // Flooring to days splits the local time into the date and the time of day; hh_mm_ss then gives
  // the hours and minutes since midnight.
  auto day = date::floor<date::days>(local);
  date::hh_mm_ss<std::chrono::seconds> time{local - day};
  return {static_cast<int>(date::weekday{day}.c_encoding()),
          static_cast<int>(time.hours().count() * 60 + time.minutes().count())};
}

// Raises a 401 through fail() when sign-in is not allowed now; returning normally means the user
// may proceed.
void checkSignInWindow(const App& app, const UserRow& u) {
  // Suspension is tested before the owner exemption, so a suspended owner is refused too.
  if (u.suspended) fail(401, "Your account has been suspended. Please contact your administrator.", "account_suspended");
  if (u.isOwner) return;  // the owner is never locked out of the company
  LocalClock now = localClock(u.timezone, app.nowEpoch());
  // An empty, unparsable or non-array login_days sets no day limit at all.
  if (u.loginDays) {
    static const char* names[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    auto days = json::parse(*u.loginDays, nullptr, false);
    if (days.is_array() && !days.empty()) {
      bool allowed = false;
      for (const auto& d : days) {
        // Entries may be weekday numbers in c_encoding (0 is Sunday) or names whose first three
        // lowercased letters match, so "Monday" and "MON" both allow Monday.
        if (d.is_number_integer() && d.get<int64_t>() == now.weekday) allowed = true;
        if (d.is_string() && util::lower(d.get<std::string>()).substr(0, 3) == names[now.weekday]) allowed = true;
      }
      if (!allowed) fail(401, "Sign-in is not allowed for your account today.", "login_day_restricted");
    }
  }
  // A missing or malformed bound counts as -1, and the hour check runs only when at least one
  // bound is valid.
  int from = u.loginFrom ? minutesOf(*u.loginFrom) : -1;
  int to = u.loginTo ? minutesOf(*u.loginTo) : -1;
  if (from >= 0 || to >= 0) {
    int minute = now.minutes;
    // For a window such as 09:00–18:00 (540 to 1080), minute 1080 is already outside because the
    // end is exclusive. For 22:00–06:00, from (1320) is past to (360), so 23:30 (1410) and 05:00
    // (300) are inside while noon (720) is not.
    bool inside = from <= to || from < 0 || to < 0 ? (from < 0 || minute >= from) && (to < 0 || minute < to)
                                                   : (minute >= from || minute < to);  // window across midnight
    if (!inside) {
      // The message shows the first five characters of each bound, with 00:00 or 24:00 in place of
      // a missing one.
      fail(401,
           "You can sign in only between " + (u.loginFrom ? u.loginFrom->substr(0, 5) : std::string("00:00")) + " and " +
               (u.loginTo ? u.loginTo->substr(0, 5) : std::string("24:00")) + ".",
           "login_hours_restricted");
    }
  }
}

}  // namespace tulvar::auth

namespace tulvar {

namespace {
// Only the stored permission list is copied; an owner's full set is not expanded here, and isOwner
// is carried separately.
Principal principalOf(const auth::UserRow& user, int64_t sessionId) {
  Principal p;
  p.tenantId = user.tenantId;
  p.userId = user.id;
  p.sessionId = sessionId;
  p.isOwner = user.isOwner;
  p.name = user.name;
  for (const auto& perm : user.permissions) p.permissions.insert(perm.get<std::string>());
  return p;
}
}  // namespace

// Throws a 401 for a missing token, an unknown or revoked session, an expired access time, or a
// sign-in window that is closed now; otherwise it returns the principal.
Principal authenticate(App& app, const Request& req) {
  auto it = req.headers.find("authorization");
  std::string token;
  // The scheme is matched case-insensitively, and the length test requires at least one character
  // after "Bearer ".
  if (it != req.headers.end() && it->second.size() > 7 && util::lower(it->second.substr(0, 7)) == "bearer ") {
    token = it->second.substr(7);
  }
  if (token.empty()) fail(401, "Unauthenticated.", "unauthenticated");
  // Sessions store only the SHA-256 hex of the access token, so the lookup compares hashes.
  std::string hash = util::sha256Hex(token);
  auth::UserRow user;
  int64_t sessionId = 0;
  std::string lastUsed;
  {
    // The reader lease lives only in this block, so it is released before the write below.
    auto lease = app.db.reader();
    auto st = lease->prepare(std::string("SELECT s.id, s.access_expires_at, s.last_used_at, ") + auth::kUserColumns +
                             " FROM sessions s JOIN users u ON u.id=s.user_id JOIN tenants t ON t.id=u.tenant_id "
                             "WHERE s.access_hash=? AND s.revoked_at IS NULL");
    st.binds(hash);
    if (!st.step()) fail(401, "Unauthenticated.", "unauthenticated");
    // An expiry equal to the current second already counts as expired.
    if (st.getInt(1) <= app.nowEpoch()) fail(401, "Your session has expired.", "token_expired");
    sessionId = st.getInt(0);
    lastUsed = st.getText(2);
    // The three session columns come first, so the user columns start at offset 3.
    user = auth::readUser(st, 3);
  }
  auth::checkSignInWindow(app, user);
  std::string now = app.stamp();
  // last_used_at is kept to the minute, so ordinary reads do not queue behind the writer.
  if (lastUsed.substr(0, 16) != now.substr(0, 16)) {
    // The IP address is updated in the same write, so a change of IP within the same minute is not
    // recorded.
    app.db.write([&](db::Connection& c) {
      c.prepare("UPDATE sessions SET last_used_at=?, ip_address=? WHERE id=?").binds(now, req.ip, sessionId).run();
    });
  }
  return principalOf(user, sessionId);
}

// Resolves a session by id rather than by token, checking the refresh expiry instead of the access
// expiry, and leaves last_used_at untouched.
Principal sessionPrincipal(App& app, int64_t sessionId) {
  auth::UserRow user;
  {
    auto lease = app.db.reader();
    auto st = lease->prepare(std::string("SELECT s.refresh_expires_at, ") + auth::kUserColumns +
                             " FROM sessions s JOIN users u ON u.id=s.user_id JOIN tenants t ON t.id=u.tenant_id "
                             "WHERE s.id=? AND s.revoked_at IS NULL");
    st.binds(sessionId);
    if (!st.step() || st.getInt(0) <= app.nowEpoch()) fail(401, "Unauthenticated.", "unauthenticated");
    // Only the refresh expiry precedes the user columns, so they start at offset 1.
    user = auth::readUser(st, 1);
  }
  auth::checkSignInWindow(app, user);
  return principalOf(user, sessionId);
}

}  // namespace tulvar

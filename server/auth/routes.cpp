// Sign-in, tokens and the account pages.
#include <algorithm>

#include "auth/auth.h"

namespace tulvar {

namespace {

using auth::UserRow;

// Seconds a one-time code stays valid: 300 s is the "5 minutes" in the delivered message, and it
// is sent back as `expires_in`.
constexpr int64_t kCodeLifetime = 300;
// A code row passes its check only while its `attempts` column is below this. consumeCode adds one
// on every check, so after five checks even the right code is refused.
constexpr int kCodeAttempts = 5;

// The form an identifier is looked up (and counted) in: an address in lower case, or the last ten
// digits of a phone number ("+91 98765 43210"); empty when it is neither.
std::string identifierKey(const std::string& identifier) {
  // Only spaces and tabs are trimmed. Anything else stays and is dealt with by the branch below.
  std::string id = identifier;
  // An all-blank identifier empties here. find_first_not_of gives npos, which erases everything,
  // and the next line then erases from npos+1 = 0, which leaves it empty.
  id.erase(0, id.find_first_not_of(" \t"));
  id.erase(id.find_last_not_of(" \t") + 1);
  // Any '@' makes it an address. It is lower-cased and not checked further.
  if (id.find('@') != std::string::npos) return util::lower(id);
  // A phone number keeps its digits only: "+91 98765 43210" becomes "919876543210".
  std::string digits = util::digitsOnly(id);
  // Twelve digits keep the last ten, so "919876543210" becomes "9876543210". A country code
  // therefore does not split one number into two keys.
  if (digits.size() > 10) digits = digits.substr(digits.size() - 10);
  // Fewer than seven digits (for example "12345") gives the empty key. Callers take that as "no
  // account" and skip the identifier limit for it.
  return digits.size() < 7 ? std::string() : digits;
}

// Answers every account whose email or phone matches the identifier's key, ordered by tenant and
// then id. When `tenant` is given, only that tenant's rows are kept.
std::vector<UserRow> usersByIdentifier(db::Connection& c, const std::string& identifier, std::optional<int64_t> tenant) {
  std::vector<UserRow> out;
  std::string key = identifierKey(identifier);
  // An identifier with no usable key matches nobody, and no query is run.
  if (key.empty()) return out;
  // Ids are gathered first; each full row is then loaded through findUser.
  std::vector<int64_t> ids;
  // The key's form picks the column. Addresses compare against the lower-cased email. Digits must
  // equal the stored phone exactly, so a phone stored as "9876543210" matches while one stored
  // with a prefix or spaces does not.
  auto st = c.prepare(key.find('@') != std::string::npos ? "SELECT id FROM users WHERE lower(email)=? ORDER BY tenant_id, id"
                                                         : "SELECT id FROM users WHERE phone=? ORDER BY tenant_id, id");
  st.binds(key);
  while (st.step()) ids.push_back(st.getInt(0));
  for (auto uid : ids) {
    auto u = auth::findUser(c, uid);
    // Ids that findUser no longer resolves are dropped. The tenant filter is applied here, after
    // the query.
    if (u && (!tenant || u->tenantId == *tenant)) out.push_back(std::move(*u));
  }
  return out;
}

// The ways a code can reach this user. A phone enables both "sms" and "whatsapp", an email enables
// "email", and a user with neither gets an empty list.
json channelsOf(const UserRow& u) {
  json ch = json::array();
  if (!u.phone.empty()) {
    ch.push_back("sms");
    ch.push_back("whatsapp");
  }
  if (!u.email.empty()) ch.push_back("email");
  return ch;
}

// A name as a look-up shows it: the first word whole, the others by their initial ("Ravi K.").
std::string shortName(const std::string& name) {
  // "Ravi Kumar Sharma" becomes "Ravi K. S.". Runs of spaces are skipped, so "  Ravi  Kumar" gives
  // "Ravi K.".
  std::string out;
  size_t i = 0;
  while (i < name.size()) {
    // Nothing but spaces left means the name is done.
    size_t start = name.find_first_not_of(' ', i);
    if (start == std::string::npos) break;
    // On the last word find() gives npos; min clamps it to the name's length.
    size_t end = std::min(name.find(' ', start), name.size());
    if (out.empty()) {
      out = name.substr(start, end - start);
    } else {
      // Whole UTF-8 characters: the initial may take more than one byte.
      size_t len = 1;
      while (start + len < end && (static_cast<unsigned char>(name[start + len]) & 0xC0) == 0x80) ++len;
      // Each later word adds a space, its initial and a dot.
      out += " " + name.substr(start, len) + ".";
    }
    // The next search starts at the space after this word.
    i = end;
  }
  return out;
}

// What anyone who types an address or phone number learns: enough to choose the company and the
// way to sign in, no more. No user number, and the name shortened, so that a look-up does not
// hand a stranger a person's full name.
json identityMatch(const UserRow& u) {
  // `has_password` is false when no hash is stored. For such a user, login always answers
  // invalid_credentials and only the code routes can sign in.
  return {{"tenant_id", u.tenantId},
          {"business_name", u.businessName},
          {"user_name", shortName(u.name)},
          {"has_password", u.passwordHash.has_value()},
          {"preferred_otp_channel", u.otpChannel},
          {"otp_channels", channelsOf(u)}};
}

// ---- attempt limits (cfg.limits) ----

// Raises 429 while `key` has used up the named limit; counts nothing.
void refuseWhileLimited(Ctx& ctx, const std::string& limit, const std::string& key, const std::string& what) {
  // An empty key (see identifierKey) is never limited. Only the address limit then applies.
  if (key.empty()) return;
  // The throttle key joins the limit's name and the key, e.g. "signin-identifier|9876543210". Each
  // limit therefore counts each identifier or address separately.
  int64_t wait = ctx.app.throttle.wait(limit + "|" + key, ctx.app.cfg.limits.at(limit), ctx.app.nowEpoch());
  // Zero seconds to wait means the caller may go ahead.
  if (wait == 0) return;
  // Rounded up to whole minutes: 1 s or 60 s read "1 minute", 61 s reads "2 minutes".
  int64_t minutes = (wait + 59) / 60;
  // The exact seconds travel with the error as well as the rounded text.
  throw HttpError{429,
                  what + " Please wait " + std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes") + " and try again.",
                  nullptr, "too_many_attempts", wait};
}

// Records one hit under the same composite key refuseWhileLimited reads. Refusing and counting are
// separate so each route decides what counts: failures only for sign-in, every request for codes
// and resets.
void countAttempt(Ctx& ctx, const std::string& limit, const std::string& key) {
  if (!key.empty()) ctx.app.throttle.hit(limit + "|" + key, ctx.app.cfg.limits.at(limit), ctx.app.nowEpoch());
}

// Password sign-in and both code sign-ins share the "signin-identifier" and "signin-address"
// limits. Failures on any of them add to the same counters.
constexpr const char* kTooManySignIns = "Too many failed sign-in attempts.";

// `channel` is checked against "email" only. Both "sms" and "whatsapp" take the phone branch.
std::string maskContact(const UserRow& u, const std::string& channel) {
  if (channel == "email") {
    auto at = u.email.find('@');
    // An address with no '@', or one starting with '@', comes back unmasked.
    if (at == std::string::npos || at < 1) return u.email;
    return u.email.substr(0, 1) + std::string(std::max<size_t>(1, at - 1), '*') + u.email.substr(at);
  }
  // Phones under four characters are shown whole.
  if (u.phone.size() < 4) return u.phone;
  // Only the last four characters stay: "+919876543210" (13 characters) gives nine stars and
  // "3210".
  return std::string(u.phone.size() - 4, '*') + u.phone.substr(u.phone.size() - 4);
}

// A new device session: answers the sign-in payload {token, refresh_token, user}.
json startSession(App& app, db::Connection& c, const UserRow& u, const std::string& device, const std::string& ip) {
  // Only the SHA-256 of each token is stored. The plain tokens exist only in this answer, so they
  // cannot be read back from the sessions table.
  std::string access = util::randomHex(32);
  std::string refresh = util::randomHex(32);
  // `created_at` and `last_used_at` share one stamp, so a new session starts as just used.
  std::string now = app.stamp();
  c.prepare(
       "INSERT INTO sessions (tenant_id, user_id, device_name, ip_address, access_hash, access_expires_at, refresh_hash, "
       "refresh_expires_at, created_at, last_used_at) VALUES (?,?,?,?,?,?,?,?,?,?)")
      .binds(u.tenantId, u.id, device.empty() ? std::string("Web Browser") : device, ip, util::sha256Hex(access),
             app.nowEpoch() + app.accessTtlSeconds.load(), util::sha256Hex(refresh), app.nowEpoch() + app.cfg.refreshTtlSeconds,
             now, now)
      .run();
  // `token` and `access_token` carry the same value. `expires_in` is the access lifetime in
  // seconds, as stored in `access_expires_at`.
  return {{"token", access},          {"access_token", access},
          {"token_type", "Bearer"},   {"expires_in", app.accessTtlSeconds.load()},
          {"refresh_token", refresh}, {"user", auth::userRecord(u)}};
}

// Wraps a session payload from startSession or refresh as the `data` of the answer.
Response sessionAnswer(const json& session) {
  // refresh_token also at the top level: clients differ on where they look for it.
  return Response::json({{"data", session}, {"refresh_token", session["refresh_token"]}});
}

// Six-digit codes, zero-padded.
std::string newCode() {
  // Four random bytes arrive as eight hex characters, as with randomHex(32) giving the
  // 64-character tokens checked in the invite routes.
  auto hex = util::randomHex(4);
  // Eight hex digits fit in 32 bits, so the cast loses nothing.
  uint32_t v = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
  char buf[8];
  // Reduced to the last six decimal digits and padded: 0x0001E240 = 123456 gives "123456", and 42
  // gives "000042". Six digits plus the terminator fit in the 8-byte buffer.
  std::snprintf(buf, sizeof buf, "%06u", v % 1000000U);
  return buf;
}

// Issues a one-time code and drops it in the developer outbox; answers the code's challenge token.
std::string issueCode(App& app, db::Connection& c, const UserRow& u, const std::string& purpose, const std::string& channel) {
  // The code itself is only delivered and hashed. The caller gets the challenge token instead.
  std::string code = newCode();
  std::string challenge = util::randomHex(24);
  // Closes this user's earlier open codes for the same purpose. Only the newest code works, which
  // is also the row consumeCode picks.
  c.prepare("UPDATE one_time_codes SET used=1 WHERE user_id=? AND purpose=? AND used=0").binds(u.id, purpose).run();
  // Both the code and the challenge are stored hashed, so a stored row alone never shows either.
  c.prepare(
       "INSERT INTO one_time_codes (purpose, tenant_id, user_id, channel, code_hash, challenge_hash, expires_at) "
       "VALUES (?,?,?,?,?,?,?)")
      .binds(purpose, u.tenantId, u.id, channel, util::sha256Hex(code), util::sha256Hex(challenge),
             app.nowEpoch() + kCodeLifetime)
      .run();
  // "sms" and "whatsapp" both deliver to the phone; "email" delivers to the address.
  std::string to = channel == "email" ? u.email : u.phone;
  app.deliver(c, channel, to, "Your Tulvar ERP code", "Your verification code is " + code + ". It expires in 5 minutes.");
  // Only the "2fa" path in login hands the challenge to the client. The other callers drop it and
  // find the code by user id.
  return challenge;
}

// Checks a code against the newest open one; counts the attempt either way.
bool consumeCode(App& app, db::Connection& c, const std::string& where, int64_t whereValue, const std::string& whereText,
                 const std::string& purpose, const std::string& code, int64_t& userId) {
  // `where` is a fixed fragment from the callers ("user_id=?" or "challenge_hash=?"). Its one
  // placeholder becomes parameter 2.
  std::string sql = "SELECT id, code_hash, attempts, expires_at, user_id FROM one_time_codes WHERE purpose=? AND used=0 AND " +
                    where + " ORDER BY id DESC LIMIT 1";
  auto st = c.prepare(sql);
  st.bind(1, purpose);
  // An empty `whereText` binds the number instead. verifyTwoFactor passes 0 with a hash text, so
  // the number is unused there.
  if (whereText.empty()) {
    st.bind(2, whereValue);
  } else {
    st.bind(2, whereText);
  }
  // No open code means false, and nothing is counted or changed.
  if (!st.step()) return false;
  int64_t id = st.getInt(0);
  // All three must hold: fewer than five checks so far, not yet expired, and the hash of the typed
  // code equal to the stored one.
  bool ok = st.getInt(2) < kCodeAttempts && st.getInt(3) > app.nowEpoch() && st.getText(1) == util::sha256Hex(code);
  // `userId` is filled from the row even on a refusal. Callers read it only on success.
  userId = st.getInt(4);
  // Every check adds an attempt. A success also closes the row, so one code signs in once. A
  // failed row stays open for retries until the limit or its expiry.
  c.prepare("UPDATE one_time_codes SET attempts=attempts+1, used=? WHERE id=?").binds(ok ? 1 : 0, id).run();
  return ok;
}

// Adds errors to `errs` without raising, so callers can report these together with their own
// checks.
void requirePasswordRules(FieldErrors& errs, const std::string& field, const std::string& pw, const std::string& confirm,
                          const std::string& confirmField) {
  // The length is counted in bytes, so a multi-byte character counts more than once.
  if (pw.size() < 8) errs.add(field, "The password must be at least 8 characters.");
  // The mismatch goes on `confirmField`, or on `field` when no confirmation field is named.
  if (pw != confirm) errs.add(confirmField.empty() ? field : confirmField, "The password confirmation does not match.");
}

std::string deviceOf(Ctx& ctx) {
  // `device_name` wins, then `device_type`, then "Web Browser".
  std::string d = util::textOr(ctx.body().value("device_name", json()), "");
  if (d.empty()) d = util::textOr(ctx.body().value("device_type", json()), "");
  if (d.empty()) d = "Web Browser";
  // Stored names are at most 100 bytes.
  return d.substr(0, 100);
}

// A missing `tenant_id` means no tenant filter. Otherwise util::intOrNull decides the value.
std::optional<int64_t> tenantField(const json& b) {
  return b.contains("tenant_id") ? util::intOrNull(b["tenant_id"]) : std::nullopt;
}

// Answers one of three things: a company choice, a code challenge when two-factor is on, or a new
// session.
Response login(Ctx& ctx) {
  const json& b = ctx.body();
  std::string identifier = util::textOr(b.value("email", json()), "");
  std::string password = util::textOr(b.value("password", json()), "");
  FieldErrors errs;
  if (identifier.empty()) errs.add("email", "The email field is required.");
  if (password.empty()) errs.add("password", "The password field is required.");
  // Missing fields answer 422 before any limit is checked or counted.
  errs.raiseIfAny();
  // Checked before the password hash is worked out: a refused caller costs no Argon2 run.
  std::string idKey = identifierKey(identifier);
  refuseWhileLimited(ctx, "signin-identifier", idKey, kTooManySignIns);
  refuseWhileLimited(ctx, "signin-address", ctx.req.ip, kTooManySignIns);
  // With `tenant_id` the search keeps only that company's accounts, which is how a choice from
  // `matches` is sent back.
  auto tenant = tenantField(b);
  auto lease = ctx.app.db.reader();
  auto users = usersByIdentifier(*lease, identifier, tenant);
  // Several accounts share the identifier. The list is answered before the password is checked,
  // and nothing is counted.
  if (users.size() > 1) {
    json matches = json::array();
    for (const auto& u : users) matches.push_back(identityMatch(u));
    return Response::data({{"requires_tenant", true}, {"matches", matches}});
  }
  // Unknown account, no stored password and wrong password all give the same 401. Each of them
  // counts against both sign-in limits.
  if (users.empty() || !users[0].passwordHash || !auth::verifyPassword(*users[0].passwordHash, password)) {
    countAttempt(ctx, "signin-identifier", idKey);
    countAttempt(ctx, "signin-address", ctx.req.ip);
    fail(401, "These credentials do not match our records.", "invalid_credentials");
  }
  const UserRow& u = users[0];
  // The suspension and hour rules are applied only after the password matched.
  auth::checkSignInWindow(ctx.app, u);
  return ctx.app.db.write([&](db::Connection& c) {
    if (u.twoFactor) {
      // A two-factor user gets no session here. The code goes to the preferred channel, and
      // verifyTwoFactor finishes with the returned token.
      std::string challenge = issueCode(ctx.app, c, u, "2fa", u.otpChannel);
      return Response::data(
          {{"requires_otp", true}, {"otp_session_token", challenge}, {"channel", u.otpChannel}, {"expires_in", kCodeLifetime}});
    }
    return sessionAnswer(startSession(ctx.app, c, u, deviceOf(ctx), ctx.req.ip));
  });
}

// Needs no password. Suspended accounts are left out of `matches`.
Response lookupIdentity(Ctx& ctx) {
  std::string identifier = util::textOr(ctx.body().value("identifier", json()), "");
  if (identifier.empty()) failFields({{"identifier", {"The identifier field is required."}}});
  // Look-ups that find nobody are what trying addresses one after another looks like.
  refuseWhileLimited(ctx, "lookup-address", ctx.req.ip, "Too many look-ups of unknown accounts.");
  auto lease = ctx.app.db.reader();
  json matches = json::array();
  // No tenant filter: every company the identifier belongs to is listed.
  for (const auto& u : usersByIdentifier(*lease, identifier, std::nullopt)) {
    if (!u.suspended) matches.push_back(identityMatch(u));
  }
  // Only a look-up that finds nobody counts against the address.
  if (matches.empty()) countAttempt(ctx, "lookup-address", ctx.req.ip);
  return Response::data({{"matches", matches}});
}

// Exactly one account or an error: 422 "no_account" when none matches, a `tenant_id` field error
// when several do.
UserRow singleUser(Ctx& ctx, db::Connection& c, const std::string& identifier, std::optional<int64_t> tenant) {
  auto users = usersByIdentifier(c, identifier, tenant);
  if (users.empty()) fail(422, "We couldn't find an account with those details.", "no_account");
  if (users.size() > 1) failFields({{"tenant_id", {"Choose the company to sign in to."}}});
  (void)ctx;
  return users[0];
}

// Sends a "login" code for the code sign-in that verifyOtp completes.
Response sendOtp(Ctx& ctx) {
  const json& b = ctx.body();
  std::string identifier = util::textOr(b.value("identifier", json()), "");
  std::string channel = util::textOr(b.value("channel", json()), "");
  // An unknown channel answers 422 before any limit is read or counted.
  if (channel != "sms" && channel != "whatsapp" && channel != "email") {
    failFields({{"channel", {"The channel must be sms, whatsapp or email."}}});
  }
  // Every request counts, found or not: codes cost the person who receives them.
  std::string idKey = identifierKey(identifier);
  refuseWhileLimited(ctx, "otp-identifier", idKey, "Too many codes requested.");
  refuseWhileLimited(ctx, "otp-address", ctx.req.ip, "Too many codes requested.");
  // Counted before the account is looked up, so unknown identifiers also use up the limit.
  countAttempt(ctx, "otp-identifier", idKey);
  countAttempt(ctx, "otp-address", ctx.req.ip);
  return ctx.app.db.write([&](db::Connection& c) {
    UserRow u = singleUser(ctx, c, identifier, tenantField(b));
    auto channels = channelsOf(u);
    // The account must be able to receive by the chosen channel: "sms" for a user with no phone is
    // refused.
    if (std::find(channels.begin(), channels.end(), channel) == channels.end()) {
      failFields({{"channel", {"This account cannot receive codes by " + channel + "."}}});
    }
    // The challenge is dropped. verifyOtp finds this code through the user id instead.
    issueCode(ctx.app, c, u, "login", channel);
    return Response::data({{"expires_in", kCodeLifetime}, {"masked_contact", maskContact(u, channel)}, {"channel", channel}});
  });
}

// Completes sendOtp: the identifier picks the account and the code must match its newest open
// "login" code.
Response verifyOtp(Ctx& ctx) {
  const json& b = ctx.body();
  std::string identifier = util::textOr(b.value("identifier", json()), "");
  std::string code = util::textOr(b.value("code", json()), "");
  std::string idKey = identifierKey(identifier);
  refuseWhileLimited(ctx, "signin-identifier", idKey, kTooManySignIns);
  refuseWhileLimited(ctx, "signin-address", ctx.req.ip, kTooManySignIns);
  return ctx.app.db.write([&](db::Connection& c) {
    // The same account rules as sendOtp, so a shared identifier also needs `tenant_id` here.
    UserRow u = singleUser(ctx, c, identifier, tenantField(b));
    int64_t userId = 0;
    // A wrong code counts against both sign-in limits as a failed password does. An empty code
    // simply fails the hash comparison.
    if (!consumeCode(ctx.app, c, "user_id=?", u.id, "", "login", code, userId)) {
      countAttempt(ctx, "signin-identifier", idKey);
      countAttempt(ctx, "signin-address", ctx.req.ip);
      return Response::json({{"message", "Invalid or expired code."}, {"errors", {{"code", {"Invalid or expired code."}}}}}, 422);
    }
    // The window is checked after the code has been consumed.
    auth::checkSignInWindow(ctx.app, u);
    return sessionAnswer(startSession(ctx.app, c, u, deviceOf(ctx), ctx.req.ip));
  });
}

// Only the address limit applies: the request carries a challenge, not an identifier.
Response verifyTwoFactor(Ctx& ctx) {
  const json& b = ctx.body();
  std::string challenge = util::textOr(b.value("otp_session_token", json()), "");
  std::string code = util::textOr(b.value("code", json()), "");
  refuseWhileLimited(ctx, "signin-address", ctx.req.ip, kTooManySignIns);
  return ctx.app.db.write([&](db::Connection& c) {
    int64_t userId = 0;
    // The challenge is hashed to find its row, which ties the code to the login that issued it. An
    // empty challenge fails before any query.
    if (challenge.empty() || !consumeCode(ctx.app, c, "challenge_hash=?", 0, util::sha256Hex(challenge), "2fa", code, userId)) {
      countAttempt(ctx, "signin-address", ctx.req.ip);
      return Response::json({{"message", "Invalid or expired code."}, {"errors", {{"code", {"Invalid or expired code."}}}}}, 422);
    }
    // The account comes from the code row's `user_id`.
    auto u = auth::findUser(c, userId);
    if (!u) fail(401, "Invalid or expired code.");
    auth::checkSignInWindow(ctx.app, *u);
    return sessionAnswer(startSession(ctx.app, c, *u, deviceOf(ctx), ctx.req.ip));
  });
}

// Trades a refresh token for a new pair on the same session row.
Response refresh(Ctx& ctx) {
  std::string token = util::textOr(ctx.body().value("refresh_token", json()), "");
  if (token.empty()) fail(401, "Invalid refresh token.", "invalid_refresh_token");
  return ctx.app.db.write([&](db::Connection& c) {
    auto st = c.prepare("SELECT id, user_id, refresh_expires_at FROM sessions WHERE refresh_hash=? AND revoked_at IS NULL");
    st.binds(util::sha256Hex(token));
    // An unknown, revoked or expired token gives the same 401.
    if (!st.step() || st.getInt(2) <= ctx.app.nowEpoch()) fail(401, "Invalid refresh token.", "invalid_refresh_token");
    int64_t sessionId = st.getInt(0);
    auto u = auth::findUser(c, st.getInt(1));
    if (!u) fail(401, "Invalid refresh token.", "invalid_refresh_token");
    // Applied on every refresh, so a suspension or a closed sign-in window also stops sessions
    // already open.
    auth::checkSignInWindow(ctx.app, *u);
    // Rotation: the presented refresh token stops working the moment the new pair exists.
    std::string access = util::randomHex(32);
    std::string next = util::randomHex(32);
    // The new hashes overwrite the old ones in place. The session keeps its id, device and
    // `created_at`.
    c.prepare(
         "UPDATE sessions SET access_hash=?, access_expires_at=?, refresh_hash=?, refresh_expires_at=?, last_used_at=? "
         "WHERE id=?")
        .binds(util::sha256Hex(access), ctx.app.nowEpoch() + ctx.app.accessTtlSeconds.load(), util::sha256Hex(next),
               ctx.app.nowEpoch() + ctx.app.cfg.refreshTtlSeconds, ctx.app.stamp(), sessionId)
        .run();
    // The same payload shape startSession answers.
    return sessionAnswer({{"token", access},
                          {"access_token", access},
                          {"token_type", "Bearer"},
                          {"expires_in", ctx.app.accessTtlSeconds.load()},
                          {"refresh_token", next},
                          {"user", auth::userRecord(*u)}});
  });
}

// Revokes only the session making the request. Its tokens stop working once `revoked_at` is set.
Response logout(Ctx& ctx) {
  return ctx.app.db.write([&](db::Connection& c) {
    c.prepare("UPDATE sessions SET revoked_at=? WHERE id=?").binds(ctx.app.stamp(), ctx.principal().sessionId).run();
    return Response::data({{"message", "Signed out."}});
  });
}

// Re-reads the signed-in user. A row gone since sign-in answers 401.
UserRow me(Ctx& ctx) {
  auto lease = ctx.app.db.reader();
  auto u = auth::findUser(*lease, ctx.principal().userId);
  if (!u) fail(401, "Unauthenticated.");
  return *u;
}

// An empty phone is sent as null.
json profileOf(const UserRow& u) {
  return {{"id", u.id},
          {"name", u.name},
          {"email", u.email},
          {"phone", u.phone.empty() ? json(nullptr) : json(u.phone)},
          {"created_at", u.createdAt},
          {"roles", u.roles},
          {"is_owner", u.isOwner}};
}

// The tenant's time zone is the one stored on the user row.
Response authMe(Ctx& ctx) {
  UserRow u = me(ctx);
  return Response::data({{"user", auth::userRecord(u)},
                         {"app_timezone", u.timezone},
                         {"tenant", {{"id", u.tenantId}, {"name", u.businessName}, {"timezone", u.timezone}}}});
}

// Only spaces are trimmed. Tabs and other blanks stay.
Response updateProfile(Ctx& ctx) {
  std::string name = util::textOr(ctx.body().value("name", json()), "");
  name.erase(0, name.find_first_not_of(' '));
  name.erase(name.find_last_not_of(' ') + 1);
  if (name.empty()) failFields({{"name", {"The name field is required."}}});
  // 255 counts bytes.
  if (name.size() > 255) failFields({{"name", {"The name may not be greater than 255 characters."}}});
  return ctx.write([&](db::Connection& c) {
    c.prepare("UPDATE users SET name=?, updated_at=? WHERE id=?").binds(name, ctx.app.stamp(), ctx.principal().userId).run();
    // Answers the profile as re-read after the update, in the same write.
    return Response::data(profileOf(*auth::findUser(c, ctx.principal().userId)));
  });
}

// The user is read outside the write. All errors are collected before anything is hashed.
Response changePassword(Ctx& ctx) {
  const json& b = ctx.body();
  std::string current = util::textOr(b.value("current_password", json()), "");
  std::string next = util::textOr(b.value("new_password", json()), "");
  std::string confirm = util::textOr(b.value("new_password_confirmation", json()), "");
  UserRow u = me(ctx);
  FieldErrors errs;
  // A wrong current password and a too-short new one are reported together.
  if (!u.passwordHash || !auth::verifyPassword(*u.passwordHash, current)) {
    errs.add("current_password", "The current password is incorrect.");
  }
  requirePasswordRules(errs, "new_password", next, confirm, "new_password_confirmation");
  errs.raiseIfAny();
  // The hash is worked out before the write starts.
  std::string hash = auth::hashPassword(next);
  return ctx.write([&](db::Connection& c) {
    c.prepare("UPDATE users SET password_hash=?, updated_at=? WHERE id=?").binds(hash, ctx.app.stamp(), u.id).run();
    // Other devices must sign in again with the new password.
    c.prepare("UPDATE sessions SET revoked_at=? WHERE user_id=? AND id<>? AND revoked_at IS NULL")
        .binds(ctx.app.stamp(), u.id, ctx.principal().sessionId)
        .run();
    // The session that made the change stays signed in.
    return Response::data({{"message", "Password changed successfully."}});
  });
}

// Lists the user's sessions that are not revoked and whose refresh token is still valid, most
// recently used first.
Response listSessions(Ctx& ctx) {
  auto lease = ctx.app.db.reader();
  auto st = lease->prepare(
      "SELECT id, device_name, ip_address, last_used_at, created_at FROM sessions "
      "WHERE user_id=? AND revoked_at IS NULL AND refresh_expires_at>? ORDER BY last_used_at DESC");
  // Expiry is judged by the refresh token, so a session whose access token has lapsed is still
  // listed.
  st.binds(ctx.principal().userId, ctx.app.nowEpoch());
  json rows = json::array();
  while (st.step()) {
    rows.push_back({{"id", st.getInt(0)},
                    {"device_name", st.getText(1)},
                    {"ip_address", st.getText(2)},
                    {"last_used_at", st.getText(3)},
                    {"created_at", st.getText(4)},
                    {"is_current", st.getInt(0) == ctx.principal().sessionId}});
  }
  // `active_count` is the number of rows answered.
  return Response::json({{"data", rows}, {"meta", {{"active_count", rows.size()}}}});
}

// The user's own session ids only. Another user's id, or one already revoked, answers 404.
Response revokeSession(Ctx& ctx) {
  int64_t id = ctx.idParam();
  return ctx.write([&](db::Connection& c) {
    // The current session may be revoked too.
    c.prepare("UPDATE sessions SET revoked_at=? WHERE id=? AND user_id=? AND revoked_at IS NULL")
        .binds(ctx.app.stamp(), id, ctx.principal().userId)
        .run();
    if (c.changes() == 0) fail(404, "Session not found.");
    return Response::data({{"message", "Session signed out."}});
  });
}

// Signs out every other session of the user and keeps the current one.
Response revokeOtherSessions(Ctx& ctx) {
  return ctx.write([&](db::Connection& c) {
    c.prepare("UPDATE sessions SET revoked_at=? WHERE user_id=? AND id<>? AND revoked_at IS NULL")
        .binds(ctx.app.stamp(), ctx.principal().userId, ctx.principal().sessionId)
        .run();
    // `revoked` counts the rows just changed.
    return Response::data({{"revoked", c.changes()}});
  });
}

// Invitation and reset tokens are stored hashed; answers the token's row or raises `message`.
std::pair<int64_t, int64_t> findToken(App& app, db::Connection& c, const std::string& kind, const std::string& token,
                                      const std::string& message) {
  // `kind` keeps invitation, reset and sign-on tokens apart, so one kind cannot be spent as
  // another.
  auto st = c.prepare("SELECT id, user_id, expires_at FROM tokens WHERE kind=? AND token_hash=? AND used=0");
  st.binds(kind, util::sha256Hex(token));
  // An unknown, used or expired token all raise the same 422 with `message`.
  if (!st.step() || st.getInt(2) <= app.nowEpoch()) fail(422, message, "invalid_token");
  return {st.getInt(0), st.getInt(1)};
}

// Shows who an invitation is for. Only reads: the token stays usable for inviteSetPassword.
Response inviteVerify(Ctx& ctx) {
  std::string token = util::textOr(ctx.body().value("token", json()), "");
  // Invitation tokens are 64 hex characters (randomHex(32)). Other lengths are refused without a
  // query.
  if (token.size() != 64) fail(422, "This invitation link is invalid or has expired.", "invalid_token");
  auto lease = ctx.app.db.reader();
  auto [tokenId, userId] = findToken(ctx.app, *lease, "invite", token, "This invitation link is invalid or has expired.");
  (void)tokenId;
  auto u = auth::findUser(*lease, userId);
  if (!u) fail(422, "This invitation link is invalid or has expired.", "invalid_token");
  return Response::data({{"user", {{"name", u->name}, {"email", u->email}, {"tenant_name", u->businessName}}}});
}

// Sets the first password from an invitation and signs the user straight in.
Response inviteSetPassword(Ctx& ctx) {
  const json& b = ctx.body();
  std::string token = util::textOr(b.value("token", json()), "");
  std::string pw = util::textOr(b.value("password", json()), "");
  std::string confirm = util::textOr(b.value("password_confirmation", json()), "");
  if (token.size() != 64) fail(422, "This invitation link is invalid or has expired.", "invalid_token");
  FieldErrors errs;
  requirePasswordRules(errs, "password", pw, confirm, "password_confirmation");
  // Stricter than the shared rules: "password1" fails for lack of an uppercase letter, "Passw0rd"
  // passes.
  bool upper = std::any_of(pw.begin(), pw.end(), [](char ch) { return std::isupper(static_cast<unsigned char>(ch)); });
  bool lowerCase = std::any_of(pw.begin(), pw.end(), [](char ch) { return std::islower(static_cast<unsigned char>(ch)); });
  bool digit = std::any_of(pw.begin(), pw.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); });
  if (!upper || !lowerCase || !digit) {
    errs.add("password", "The password must contain an uppercase letter, a lowercase letter and a number.");
  }
  errs.raiseIfAny();
  // Hashed before the write, so the slow work happens outside it.
  std::string hash = auth::hashPassword(pw);
  return ctx.app.db.write([&](db::Connection& c) {
    auto [tokenId, userId] = findToken(ctx.app, c, "invite", token, "This invitation link is invalid or has expired.");
    // The token is spent in the same write that sets the password, so a second use finds no open
    // token.
    c.prepare("UPDATE tokens SET used=1 WHERE id=?").binds(tokenId).run();
    c.prepare("UPDATE users SET password_hash=?, updated_at=? WHERE id=?").binds(hash, ctx.app.stamp(), userId).run();
    auto u = auth::findUser(c, userId);
    // The device name is always "Web Browser" here; the body's device fields are not read.
    json session = startSession(ctx.app, c, *u, "Web Browser", ctx.req.ip);
    return sessionAnswer(session);
  });
}

// Only an '@' is required of the address.
Response forgotPassword(Ctx& ctx) {
  const json& b = ctx.body();
  std::string email = util::textOr(b.value("email", json()), "");
  if (email.find('@') == std::string::npos) failFields({{"email", {"Please enter a valid email address."}}});
  // Counted whether or not the account exists, so the limit tells nothing either.
  std::string idKey = identifierKey(email);
  refuseWhileLimited(ctx, "reset-identifier", idKey, "Too many password reset requests.");
  refuseWhileLimited(ctx, "reset-address", ctx.req.ip, "Too many password reset requests.");
  countAttempt(ctx, "reset-identifier", idKey);
  countAttempt(ctx, "reset-address", ctx.req.ip);
  // One reset token per matching account. An address used in several companies gets one link per
  // company unless `tenant_id` narrows it.
  ctx.app.db.write([&](db::Connection& c) {
    // The answer is the same whether or not the account exists, so addresses cannot be probed.
    for (const auto& u : usersByIdentifier(c, email, tenantField(b))) {
      std::string token = util::randomHex(32);
      // A reset link stays valid for 3600 s, one hour.
      c.prepare("INSERT INTO tokens (kind, token_hash, tenant_id, user_id, expires_at) VALUES ('reset',?,?,?,?)")
          .binds(util::sha256Hex(token), u.tenantId, u.id, ctx.app.nowEpoch() + 3600)
          .run();
      // The link carries the plain token, the address and the tenant id. Only the hash is stored.
      ctx.app.deliver(
          c, "email", u.email, "Reset your Tulvar ERP password",
          "/password/reset?token=" + token + "&email=" + util::queryEncode(u.email) + "&tenant_id=" + std::to_string(u.tenantId));
    }
  });
  return Response::data({{"message", "If an account with that email exists, a password reset link has been sent."}});
}

// Needs the token and the address it was sent to.
Response resetPassword(Ctx& ctx) {
  const json& b = ctx.body();
  std::string email = util::textOr(b.value("email", json()), "");
  std::string token = util::textOr(b.value("token", json()), "");
  std::string pw = util::textOr(b.value("password", json()), "");
  std::string confirm = util::textOr(b.value("password_confirmation", json()), "");
  FieldErrors errs;
  requirePasswordRules(errs, "password", pw, confirm, "password_confirmation");
  errs.raiseIfAny();
  // Hashed before the write, as in changePassword.
  std::string hash = auth::hashPassword(pw);
  return ctx.app.db.write([&](db::Connection& c) {
    const std::string bad = "This password reset link is invalid or has expired.";
    auto [tokenId, userId] = findToken(ctx.app, c, "reset", token, bad);
    auto u = auth::findUser(c, userId);
    // The address must belong to the token's user, compared without case. A mismatch looks like a
    // bad token.
    if (!u || util::lower(u->email) != util::lower(email)) fail(422, bad, "invalid_token");
    c.prepare("UPDATE tokens SET used=1 WHERE id=?").binds(tokenId).run();
    c.prepare("UPDATE users SET password_hash=?, updated_at=? WHERE id=?").binds(hash, ctx.app.stamp(), userId).run();
    // Every session of the user is revoked, so all devices must sign in with the new password.
    c.prepare("UPDATE sessions SET revoked_at=? WHERE user_id=? AND revoked_at IS NULL").binds(ctx.app.stamp(), userId).run();
    return Response::data({{"message", "Your password has been reset."}});
  });
}

// Single use: the token is closed before the account is checked.
Response ssoExchange(Ctx& ctx) {
  std::string token = util::textOr(ctx.body().value("sso_token", json()), "");
  return ctx.app.db.write([&](db::Connection& c) {
    auto [tokenId, userId] = findToken(ctx.app, c, "sso", token, "SSO token exchange failed.");
    c.prepare("UPDATE tokens SET used=1 WHERE id=?").binds(tokenId).run();
    auto u = auth::findUser(c, userId);
    if (!u) fail(422, "SSO token exchange failed.", "invalid_token");
    auth::checkSignInWindow(ctx.app, *u);
    return sessionAnswer(startSession(ctx.app, c, *u, deviceOf(ctx), ctx.req.ip));
  });
}

// The current password is needed to turn two-factor on or off.
Response twoFactorToggle(Ctx& ctx) {
  const json& b = ctx.body();
  bool enable = b.value("enabled", false);
  std::string current = util::textOr(b.value("current_password", json()), "");
  // The channel defaults to "email" and is checked even when disabling, so a user with no email
  // must name a channel they have.
  std::string channel = util::textOr(b.value("channel", json()), "email");
  std::string code = util::textOr(b.value("code", json()), "");
  UserRow u = me(ctx);
  if (!u.passwordHash || !auth::verifyPassword(*u.passwordHash, current)) {
    failFields({{"current_password", {"The current password is incorrect."}}});
  }
  auto channels = channelsOf(u);
  if (std::find(channels.begin(), channels.end(), channel) == channels.end()) {
    failFields({{"channel", {"Codes cannot be sent to this account by " + channel + "."}}});
  }
  return ctx.write([&](db::Connection& c) {
    // Disabling takes effect at once, with no code.
    if (!enable) {
      c.prepare("UPDATE users SET two_factor_enabled=0, updated_at=? WHERE id=?").binds(ctx.app.stamp(), u.id).run();
      return Response::data({{"two_factor_enabled", false}});
    }
    // Enabling takes two calls. The first, without a code, sends a "2fa-setup" code to the chosen
    // channel.
    if (code.empty()) {
      issueCode(ctx.app, c, u, "2fa-setup", channel);
      return Response::data({{"code_sent", true}, {"channel", channel}, {"masked_contact", maskContact(u, channel)}});
    }
    int64_t userId = 0;
    // The second call must carry that code. Only then is two-factor enabled and the channel kept
    // as preferred.
    if (!consumeCode(ctx.app, c, "user_id=?", u.id, "", "2fa-setup", code, userId)) {
      return Response::json({{"message", "Invalid or expired code."}, {"errors", {{"code", {"Invalid or expired code."}}}}}, 422);
    }
    c.prepare("UPDATE users SET two_factor_enabled=1, preferred_otp_channel=?, updated_at=? WHERE id=?")
        .binds(channel, ctx.app.stamp(), u.id)
        .run();
    return Response::data({{"two_factor_enabled", true}});
  });
}

// Accepts any of the three channel names.
Response otpChannel(Ctx& ctx) {
  std::string channel = util::textOr(ctx.body().value("preferred_otp_channel", json()), "");
  if (channel != "sms" && channel != "whatsapp" && channel != "email") {
    failFields({{"preferred_otp_channel", {"The channel must be sms, whatsapp or email."}}});
  }
  return ctx.write([&](db::Connection& c) {
    c.prepare("UPDATE users SET preferred_otp_channel=?, updated_at=? WHERE id=?")
        .binds(channel, ctx.app.stamp(), ctx.principal().userId)
        .run();
    return Response::data({{"preferred_otp_channel", channel}});
  });
}

// No stored shortcuts answers an empty object.
Response getPreferences(Ctx& ctx) {
  UserRow u = me(ctx);
  json shortcuts = u.preferences.value("shortcuts", json::object());
  return Response::data({{"shortcuts", shortcuts}});
}

// Leaving `shortcuts` out of the body stores an empty object, which clears the saved shortcuts.
Response putPreferences(Ctx& ctx) {
  const json& b = ctx.body();
  json shortcuts = b.value("shortcuts", json::object());
  if (!shortcuts.is_object()) failFields({{"shortcuts", {"The shortcuts must be an object."}}});
  for (const auto& [k, v] : shortcuts.items()) {
    // The first value that is not a string is reported under its key, e.g. "shortcuts.save".
    if (!v.is_string()) failFields({{"shortcuts." + k, {"A shortcut must be a key combination text."}}});
  }
  return ctx.write([&](db::Connection& c) {
    // Re-read inside the write, so only `shortcuts` is replaced and the other preference keys are
    // kept.
    UserRow u = *auth::findUser(c, ctx.principal().userId);
    u.preferences["shortcuts"] = shortcuts;
    c.prepare("UPDATE users SET preferences=?, updated_at=? WHERE id=?").binds(u.preferences.dump(), ctx.app.stamp(), u.id).run();
    return Response::data({{"shortcuts", shortcuts}});
  });
}

// Developer outbox: what the stand-in would have sent by SMS, WhatsApp or email.
Response devOutbox(Ctx& ctx) {
  // Answers rows with ids above the `after` query value (0 when absent). A caller can pass the
  // last id it saw to get only newer messages.
  auto lease = ctx.app.db.reader();
  auto st = lease->prepare("SELECT id, created_at, channel, recipient, subject, body FROM dev_outbox WHERE id>? ORDER BY id");
  st.binds(util::intOrNull(json(ctx.q("after").value_or("0"))).value_or(0));
  json rows = json::array();
  while (st.step()) {
    rows.push_back({{"id", st.getInt(0)},
                    {"created_at", st.getText(1)},
                    {"channel", st.getText(2)},
                    {"recipient", st.getText(3)},
                    {"subject", st.getText(4)},
                    {"body", st.getText(5)}});
  }
  return Response::data(rows);
}

// Mints a single sign-on token for a user (what the vendor's portal would hand over).
Response devSsoToken(Ctx& ctx) {
  std::string email = util::textOr(ctx.body().value("email", json()), "");
  return ctx.app.db.write([&](db::Connection& c) {
    UserRow u = singleUser(ctx, c, email, tenantField(ctx.body()));
    std::string token = util::randomHex(32);
    c.prepare("INSERT INTO tokens (kind, token_hash, tenant_id, user_id, expires_at) VALUES ('sso',?,?,?,?)")
        .binds(util::sha256Hex(token), u.tenantId, u.id, ctx.app.nowEpoch() + 300)
        .run();
    return Response::data({{"sso_token", token}});
  });
}

}  // namespace

void registerAuthRoutes(App& app) {
  auto& r = app.router;
  // Routes given `open` are the sign-in, token and reset steps that run before any session exists.
  // The others read ctx.principal().
  RouteOptions open{false};
  // The same handler serves both "login" and "auth/login".
  r.post("login", login, open);
  r.post("auth/login", login, open);
  r.post("auth/lookup-identity", lookupIdentity, open);
  r.post("auth/send-otp", sendOtp, open);
  r.post("auth/verify-otp", verifyOtp, open);
  r.post("auth/verify-2fa", verifyTwoFactor, open);
  r.post("auth/refresh", refresh, open);
  r.post("auth/invite/verify-token", inviteVerify, open);
  r.post("auth/invite/set-password", inviteSetPassword, open);
  r.post("marketing/users/password/forgot", forgotPassword, open);
  r.post("marketing/users/password/reset", resetPassword, open);
  r.post("marketing/sso/exchange-token", ssoExchange, open);
  r.post("auth/logout", logout);
  r.get("auth/me", authMe);
  r.get("auth/profile", [](Ctx& ctx) { return Response::data(profileOf(me(ctx))); });
  r.put("auth/profile", updateProfile);
  r.post("auth/profile/change-password", changePassword);
  r.get("auth/sessions", listSessions);
  r.del("auth/sessions", revokeOtherSessions);
  r.del("auth/sessions/:id", revokeSession);
  r.get("auth/preferences", getPreferences);
  r.put("auth/preferences", putPreferences);
  r.post("me/two-factor/toggle", twoFactorToggle);
  r.patch("me/otp-channel", otpChannel);
  // The developer routes exist only when the outbox or faults setting is on.
  if (app.cfg.devOutbox || app.cfg.faults) {
    r.get("__dev/outbox", devOutbox, open);
    r.post("__dev/sso-token", devSsoToken, open);
  }
}

}  // namespace tulvar

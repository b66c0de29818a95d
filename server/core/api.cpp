/*
 * Implements the request plumbing that handlers share: raising HTTP errors, parsing the JSON body
 * behind a nesting guard, reading path and query values, checking permissions, running keyed
 * writes, routing by method and path, and the App's in-flight set and response cache, plus small
 * util helpers. Ctx::body parses at most once per request and keeps the result. Ctx::write records
 * a keyed request's successful answer inside the handler's own transaction. Cached texts stay
 * valid only while their tenant's resource generation is unchanged, so bump() is what invalidates
 * them. A request id is 64 random bits from the OpenSSL source.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "books/money.h"
#include "core/app.h"

namespace tulvar {

// Never returns. The errors field stays null, so only the message and the code reach the client.
void fail(int status, std::string message, std::string code) {
  throw HttpError{status, std::move(message), nullptr, std::move(code)};
}

// Without a message, takes the first message of the first field whose list is non-empty.
// nlohmann's default object keeps its keys sorted, so this is the alphabetically first path.
// Example: {"items.0.quantity":["Must be positive."]} gives the message "Must be positive."
void failFields(json errors, std::string message) {
  if (message.empty()) {
    for (const auto& [field, msgs] : errors.items()) {
      (void)field;
      if (msgs.is_array() && !msgs.empty()) {
        message = msgs.front().get<std::string>();
        break;
      }
    }
  }
  throw HttpError{422, message.empty() ? "The given data was invalid." : message, std::move(errors), "validation_failed"};
}

void FieldErrors::add(const std::string& path, const std::string& message) {
  // Creates the list on the first message for a path, so later messages for that path append to
  // it.
  if (!errors_.contains(path)) errors_[path] = json::array();
  errors_[path].push_back(message);
}

void FieldErrors::raiseIfAny() const {
  if (!errors_.empty()) failFields(errors_);
}

Response Response::json(const tulvar::json& value, int status) {
  Response r;
  r.status = status;
  // Compact output. With the replace handler, invalid UTF-8 inside strings becomes U+FFFD instead
  // of making dump throw.
  r.body = value.dump(-1, ' ', false, tulvar::json::error_handler_t::replace);
  return r;
}

Response Response::data(const tulvar::json& value, int status) { return json(tulvar::json{{"data", value}}, status); }

BodyParse parseBody(std::string_view text, json& out, int maxDepth) {
  // Brackets outside strings give the nesting of valid JSON exactly; text that is not valid JSON
  // is refused by the parser whatever this count says.
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char ch : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (ch == '\\') {
        escaped = true;
      } else if (ch == '"') {
        inString = false;
      }
      continue;
    }
    if (ch == '"') {
      inString = true;
    } else if (ch == '[' || ch == '{') {
      // The count runs over the raw bytes before any value is built. With maxDepth 64, the 65th
      // unclosed bracket returns TooDeep, even when the text would fail to parse anyway.
      if (++depth > maxDepth) return BodyParse::TooDeep;
    } else if ((ch == ']' || ch == '}') && depth > 0) {
      --depth;
    }
  }
  // With exceptions turned off, the parser returns a discarded value for bad text instead of
  // throwing.
  out = json::parse(text, nullptr, false);
  return out.is_discarded() ? BodyParse::Invalid : BodyParse::Ok;
}

const json& Ctx::body() {
  // The parsed body is kept in body_, so repeated calls neither parse again nor fail twice. fail()
  // throws, so the switch cases cannot fall through.
  if (!body_) {
    if (req.body.empty()) {
      body_ = json::object();
    } else {
      json parsed;
      switch (parseBody(req.body, parsed)) {
        case BodyParse::Ok: break;
        case BodyParse::Invalid: fail(400, "The request body is not valid JSON.", "invalid_json");
        case BodyParse::TooDeep:
          fail(400, "The request body is nested too deeply (at most " + std::to_string(kMaxBodyDepth) + " levels).",
               "body_too_deep");
      }
      body_ = std::move(parsed);
    }
  }
  return *body_;
}

std::optional<std::string> Ctx::q(const std::string& name) const {
  auto it = req.query.find(name);
  // An empty query value counts as absent, so "?q=" reads the same as no q at all.
  if (it == req.query.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

int64_t Ctx::idParam(size_t index) const {
  if (index >= req.params.size()) fail(404, "Not found");
  const std::string& s = req.params[index];
  // At most 18 digits keeps stoll inside int64 range. Signs, spaces and other non-digits answer
  // 404, just like an id that does not exist.
  if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) fail(404, "Not found");
  return std::stoll(s);
}

const Principal& Ctx::principal() const {
  if (!user) fail(401, "Unauthenticated.");
  return *user;
}

bool Ctx::can(const std::string& permission) const {
  const auto& p = principal();
  // principal() raises 401 first when nobody is signed in. Owners pass every permission check.
  return p.isOwner || p.permissions.count(permission) > 0;
}

void Ctx::require(const std::string& permission) const {
  if (!can(permission)) fail(403, "You do not have permission to perform this action.", "forbidden");
}

std::string keyedRequest(const std::string& method, const std::string& path, const std::string& bodyHash) {
  return method + " " + path + " " + bodyHash;
}

Response Ctx::write(const std::function<Response(db::Connection&)>& fn) {
  return app.db.write([&](db::Connection& c) {
    Response r = fn(c);
    // Only a 2xx answer to a signed-in request carrying a key is recorded. A failed answer, or a
    // thrown error, leaves nothing, so a resend runs again.
    if (!idempotencyKey.empty() && user && r.status >= 200 && r.status < 300) {
      // In SQLite, INSERT OR REPLACE replaces any row that conflicts on a unique constraint
      // instead of failing.
      c.prepare(
           "INSERT OR REPLACE INTO idempotency (tenant_id, method, path, key, body_hash, status, response, created_at) "
           "VALUES (?,?,?,?,?,?,?,?)")
          .binds(user->tenantId, req.method, req.path, idempotencyKey, bodyHash, static_cast<int64_t>(r.status), r.body,
                 app.nowEpoch())
          .run();
      // createdId_ is set only when fn called created(). The record itself then carries the key,
      // the method, the path, the body hash and the status.
      if (createdId_) {
        c.prepare("UPDATE records SET idem_key=?, idem_request=?, idem_status=? WHERE id=? AND tenant_id=?")
            .binds(idempotencyKey, keyedRequest(req.method, req.path, bodyHash), static_cast<int64_t>(r.status), *createdId_,
                   user->tenantId)
            .run();
      }
    }
    return r;
  });
}

namespace {
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  // The <= test lets the text after the last slash become a segment. Empty pieces are dropped, so
  // "a//b/" gives ["a","b"].
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}
}  // namespace

void Router::add(const std::string& method, const std::string& pattern, Handler h, RouteOptions opts) {
  // A pattern is split once, at registration, and never again per request.
  routes_.push_back({method, splitPath(pattern), std::move(h), opts});
}

Router::Match Router::find(const std::string& method, const std::string& path) const {
  Match m;
  auto segs = splitPath(path);
  // Literal segments win over captures: "sales/pos-invoices/options" before "sales/pos-invoices/:id".
  int bestScore = -1;
  for (const auto& r : routes_) {
    if (r.segments.size() != segs.size()) continue;
    std::vector<std::string> params;
    int score = 0;
    bool ok = true;
    for (size_t i = 0; i < segs.size() && ok; ++i) {
      if (!r.segments[i].empty() && r.segments[i][0] == ':') {
        params.push_back(segs[i]);
      } else if (r.segments[i] == segs[i]) {
        // A literal at index i weighs 2^(16-i), floored at 2 from index 15 on. An earlier literal
        // therefore outweighs all the later ones together. Example: "sales/pos-invoices/options"
        // scores 65536+32768+16384 against 65536+32768 for ":id".
        score += 1 << (16 - std::min<int>(static_cast<int>(i), 15));
      } else {
        ok = false;
      }
    }
    if (!ok) continue;
    // A route whose shape fits under another method marks the path as known, so the caller can
    // tell an unknown path from a wrong method.
    if (r.method != method) {
      m.pathKnown = true;
      continue;
    }
    // The comparison is strict, so on a tie the route registered first wins.
    if (score > bestScore) {
      bestScore = score;
      m.handler = &r.handler;
      m.opts = r.opts;
      m.params = std::move(params);
    }
  }
  return m;
}

App::App(Config c) : cfg(std::move(c)), db(cfg.dataDir + "/tulvar.db"), accessTtlSeconds(cfg.accessTtlSeconds) {
  // The schema is migrated in the constructor, on the writer connection without its lock, before
  // any request can arrive.
  db::migrate(db.writerUnlocked());
}

// clockOffsetSeconds shifts both epoch time and stamps. stamp() converts it to microseconds.
int64_t App::nowEpoch() const { return util::epochSeconds() + clockOffsetSeconds.load(); }

std::string App::stamp() const { return util::nowStamp(clockOffsetSeconds.load() * 1000000); }

bool App::claimInflight(const std::string& key) {
  std::lock_guard<std::mutex> lock(inflightMutex_);
  // Returns false when the key is already held. The caller must release a key it claimed.
  return inflight_.insert(key).second;
}

void App::releaseInflight(const std::string& key) {
  std::lock_guard<std::mutex> lock(inflightMutex_);
  inflight_.erase(key);
}

uint64_t App::generation(int64_t tenant, const std::string& resource) {
  std::lock_guard<std::mutex> lock(cacheMutex_);
  // operator[] creates a missing entry at 0, so an untouched resource has generation 0.
  return generations_[std::to_string(tenant) + "|" + resource];
}

void App::bump(int64_t tenant, const std::string& resource) {
  std::lock_guard<std::mutex> lock(cacheMutex_);
  ++generations_[std::to_string(tenant) + "|" + resource];
}

std::optional<std::string> App::cached(const std::string& key, uint64_t gen) {
  std::lock_guard<std::mutex> lock(cacheMutex_);
  auto it = cache_.find(key);
  // An entry stored under an older generation misses, even though it stays in the map until the
  // next reset.
  if (it == cache_.end() || it->second.first != gen) return std::nullopt;
  return it->second.second;
}

void App::store(const std::string& key, uint64_t gen, std::string value) {
  size_t bytes = key.size() + value.size();
  // Checked before taking the lock, since the decision needs no shared state.
  if (bytes > kMaxCachedEntryBytes) return;  // a huge filter text is not worth remembering
  std::lock_guard<std::mutex> lock(cacheMutex_);
  if (auto it = cache_.find(key); it != cache_.end()) {
    // Subtracts the old entry's size first, so cacheBytes_ stays equal to the sum over the live
    // entries.
    cacheBytes_ -= it->first.size() + it->second.second.size();
    cache_.erase(it);
  }
  // Full: start again. Totals are cheap to recount, and entries of older generations are dead anyway.
  if (cache_.size() >= kMaxCachedEntries || cacheBytes_ + bytes > kMaxCachedBytes) {
    cache_.clear();
    cacheBytes_ = 0;
  }
  cacheBytes_ += bytes;
  cache_.emplace(key, std::make_pair(gen, std::move(value)));
}

size_t App::cachedBytes() {
  std::lock_guard<std::mutex> lock(cacheMutex_);
  return cacheBytes_;
}

void App::deliver(db::Connection& c, const std::string& channel, const std::string& recipient, const std::string& subject,
                  const std::string& body) {
  // Uses the caller's connection, so the message commits or rolls back with the caller's
  // transaction.
  c.prepare("INSERT INTO dev_outbox (created_at, channel, recipient, subject, body) VALUES (?,?,?,?,?)")
      .binds(stamp(), channel, recipient, subject, body)
      .run();
}

namespace util {

std::string nowStamp(int64_t offsetMicros) {
  using namespace std::chrono;
  // The offset is added before seconds and microseconds are split, so the carry into the seconds
  // is handled.
  auto now = time_point_cast<microseconds>(system_clock::now()) + microseconds(offsetMicros);
  auto secs = time_point_cast<seconds>(now);
  auto micros = (now - secs).count();
  std::time_t t = system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%06lld", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec, static_cast<long long>(micros));
  return buf;
}

// Accepts "YYYY-MM-DD HH:MM:SS[.f…]" or the ISO "T…[Z]" form and answers the canonical stamp, so
// that cursors compare as text with the stored values.
std::optional<std::string> normaliseStamp(const std::string& text) {
  std::string s = text;
  // A bare date becomes midnight.
  if (s.size() == 10) s += " 00:00:00";
  if (s.size() < 19) return std::nullopt;
  // The size check above guarantees that s[10] exists.
  if (s[10] == 'T') s[10] = ' ';
  // Only a trailing Z is dropped. An offset such as "+05:30" fails the fraction check below.
  if (!s.empty() && s.back() == 'Z') s.pop_back();
  static const char* shape = "dddd-dd-dd dd:dd:dd";
  for (size_t i = 0; i < 19; ++i) {
    bool digit = std::isdigit(static_cast<unsigned char>(s[i])) != 0;
    if ((shape[i] == 'd') != digit) return std::nullopt;
    if (shape[i] != 'd' && s[i] != shape[i]) return std::nullopt;
  }
  // Seconds above 59 are refused, so leap seconds are too.
  if (!isIsoDate(s.substr(0, 10)) || std::stoi(s.substr(11, 2)) > 23 || std::stoi(s.substr(14, 2)) > 59 ||
      std::stoi(s.substr(17, 2)) > 59) {
    return std::nullopt;
  }
  std::string frac;
  if (s.size() > 19) {
    if (s[19] != '.') return std::nullopt;
    frac = s.substr(20);
    if (frac.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  }
  // The fraction is padded or cut to six digits, not rounded: ".5" becomes ".500000" and
  // ".1234567" becomes ".123456".
  frac = (frac + "000000").substr(0, 6);
  return s.substr(0, 19) + "." + frac;
}

int64_t epochSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string randomHex(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  // Raises on failure instead of returning weaker randomness. The output has twice as many
  // characters as bytes.
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) throw std::runtime_error("random source failed");
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : buf) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

std::string sha256Hex(const std::string& data) {
  // Fetched once: OpenSSL 3 otherwise looks the algorithm up, under its own locks, on every call,
  // and every authenticated request hashes its token.
  static EVP_MD* const sha256 = [] {
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!md) throw std::runtime_error("SHA-256 is not available");
    return md;
  }();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), md, &len, sha256, nullptr) != 1) throw std::runtime_error("SHA-256 failed");
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(size_t{len} * 2);
  // SHA-256 sets len to 32, giving 64 lower-case hex characters.
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(hex[md[i] >> 4]);
    out.push_back(hex[md[i] & 15]);
  }
  return out;
}

std::string queryEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : s) {
    // The RFC 3986 unreserved characters pass through. Everything else is %XX in upper case: "a b"
    // becomes "a%20b".
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out.push_back(static_cast<char>(ch));
    } else {
      out.push_back('%');
      out.push_back(hex[ch >> 4]);
      out.push_back(hex[ch & 15]);
    }
  }
  return out;
}

std::string digitsOnly(const std::string& s) {
  std::string out;
  for (char ch : s)
    if (std::isdigit(static_cast<unsigned char>(ch))) out.push_back(ch);
  return out;
}

std::string lower(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// Paise rounding, halves away from zero; the small nudge absorbs binary fractions such as 1.005.
double round2(double x) { return money::round2(x); }

double numberOr(const json& v, double fallback) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    // The whole string must be consumed and the result finite. "1e3" gives 1000, while "12 " and
    // "inf" fall back. strtod skips leading whitespace, so " 12" is accepted.
    if (!s.empty() && end && *end == '\0' && std::isfinite(d)) return d;
  }
  return fallback;
}

std::optional<int64_t> intOrNull(const json& v) {
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Floats are accepted only when whole and below 9e15 in magnitude, where every integer is
    // still exact in a double.
    if (std::floor(d) == d && std::fabs(d) < 9e15) return static_cast<int64_t>(d);
    return std::nullopt;
  }
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    // Strings must be unsigned digits, so "-5" as text is refused while the number -5 is accepted.
    // At most 18 digits keeps stoll from overflowing.
    if (!s.empty() && s.size() <= 18 && s.find_first_not_of("0123456789") == std::string::npos) return std::stoll(s);
  }
  return std::nullopt;
}

std::string textOr(const json& v, const std::string& fallback) {
  if (v.is_string()) return v.get<std::string>();
  return fallback;
}

std::vector<int64_t> idList(const std::string& text) {
  std::vector<int64_t> out;
  std::stringstream ss(text);
  std::string part;
  while (std::getline(ss, part, ',')) {
    // Pieces that do not read as ids are skipped silently: "1,x,3" gives [1,3], and " 2" is
    // dropped because of its space.
    auto v = intOrNull(json(part));
    if (v) out.push_back(*v);
  }
  return out;
}

// A real calendar day: 2025-02-29 and 2025-04-31 are refused, 2024-02-29 is a date.
bool isIsoDate(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  std::chrono::year_month_day ymd{std::chrono::year{std::stoi(s.substr(0, 4))},
                                  std::chrono::month{static_cast<unsigned>(std::stoi(s.substr(5, 2)))},
                                  std::chrono::day{static_cast<unsigned>(std::stoi(s.substr(8, 2)))}};
  // ok() checks the month and the day against that month, including leap years. The year test
  // refuses year 0000.
  return ymd.ok() && static_cast<int>(ymd.year()) >= 1;
}

}  // namespace util

}  // namespace tulvar

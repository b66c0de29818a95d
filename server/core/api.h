// What every handler sees: the parsed request, the signed-in user, the answer it builds, and the
// failure it raises. Kept free of the HTTP library so that handlers compile fast.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tulvar {

using json = nlohmann::json;

class App;

namespace db {
class Connection;
}

// A failure answered as {message, errors, code}; raised by handlers, turned into the answer by the router.
struct HttpError {
  int status = 500;
  std::string message;
  json errors = nullptr;  // field path -> [messages]
  std::string code;
  int64_t retryAfter = 0;  // seconds, sent as Retry-After when above 0 (429)
};

[[noreturn]] void fail(int status, std::string message, std::string code = {});
[[noreturn]] void failFields(json errors, std::string message = {});

// Collects field errors by path ("items.0.quantity") and raises one 422 carrying them all.
class FieldErrors {
 public:
  void add(const std::string& path, const std::string& message);
  bool empty() const { return errors_.empty(); }
  void raiseIfAny() const;

 private:
  json errors_ = json::object();
};

// One part of a multipart form: a field, or a file with its name and declared type.
struct FormPart {
  std::string name;
  std::string content;
  std::string filename;
  std::string contentType;
  bool isFile = false;
};

struct Request {
  std::string method;  // upper case
  std::string path;    // under the API root, without leading or trailing "/"
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::vector<FormPart> form;  // multipart requests only; by name, parts of one name in the order sent
  std::string ip;
  std::vector<std::string> params;  // ":name" captures of the route, in order
};

struct Response {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;

  static Response json(const tulvar::json& value, int status = 200);
  static Response data(const tulvar::json& value, int status = 200);  // {"data": value}
};

struct Principal {
  int64_t tenantId = 0;
  int64_t userId = 0;
  int64_t sessionId = 0;
  bool isOwner = false;
  std::set<std::string> permissions;
  std::string name;
};

class Ctx {
 public:
  Ctx(App& app, Request& req) : app(app), req(req) {}
  App& app;
  Request& req;
  std::optional<Principal> user;
  std::string idempotencyKey;  // set on keyed writes
  std::string bodyHash;

  const json& body();                                           // parsed JSON body; {} when empty; 400 when unreadable
  std::optional<std::string> q(const std::string& name) const;  // query value, absent when empty
  int64_t idParam(size_t index = 0) const;                      // numeric path capture, else 404
  const Principal& principal() const;
  int64_t tenant() const { return principal().tenantId; }
  bool can(const std::string& permission) const;
  void require(const std::string& permission) const;

  // Runs fn in one write transaction. On a keyed request, a successful answer is stored with the key
  // in that same transaction, so the effect and its recorded answer commit together.
  Response write(const std::function<Response(db::Connection&)>& fn);
  // Names the record this request creates (inside write): on a keyed request the record keeps the
  // key, and a resend of the same request is answered from it however late it comes.
  void created(int64_t recordId) { createdId_ = recordId; }

 private:
  std::optional<json> body_;
  std::optional<int64_t> createdId_;
};

// Request bodies: at most this many levels of arrays and objects. Copying, hashing or printing a
// value recurses once per level, so a deep enough body (a few hundred KB of "[") would overflow
// the stack of whichever thread touched it.
constexpr int kMaxBodyDepth = 64;
enum class BodyParse { Ok, Invalid, TooDeep };
// Parses JSON text, refusing deep nesting from the raw bytes before any value is built. Needs no
// request or socket, so it can be driven directly.
BodyParse parseBody(std::string_view text, json& out, int maxDepth = kMaxBodyDepth);

// What a document remembers of the keyed request that created it: method, path and body hash.
std::string keyedRequest(const std::string& method, const std::string& path, const std::string& bodyHash);

using Handler = std::function<Response(Ctx&)>;

struct RouteOptions {
  bool requireAuth = true;
};

// Path patterns are relative to the API root, with ":name" segments.
class Router {
 public:
  void add(const std::string& method, const std::string& pattern, Handler h, RouteOptions opts = {});
  void get(const std::string& p, Handler h, RouteOptions o = {}) { add("GET", p, std::move(h), o); }
  void post(const std::string& p, Handler h, RouteOptions o = {}) { add("POST", p, std::move(h), o); }
  void put(const std::string& p, Handler h, RouteOptions o = {}) { add("PUT", p, std::move(h), o); }
  void patch(const std::string& p, Handler h, RouteOptions o = {}) { add("PATCH", p, std::move(h), o); }
  void del(const std::string& p, Handler h, RouteOptions o = {}) { add("DELETE", p, std::move(h), o); }

  struct Match {
    const Handler* handler = nullptr;
    RouteOptions opts;
    std::vector<std::string> params;
    bool pathKnown = false;  // some route has this path under another method
  };
  Match find(const std::string& method, const std::string& path) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    Handler handler;
    RouteOptions opts;
  };
  std::vector<Route> routes_;
};

// Helpers shared by the handlers.
namespace util {
std::string nowStamp(int64_t offsetMicros = 0);  // "YYYY-MM-DD HH:MM:SS.ffffff", UTC
std::optional<std::string> normaliseStamp(const std::string& text);
int64_t epochSeconds();
std::string randomHex(size_t bytes);
std::string sha256Hex(const std::string& data);
std::string digitsOnly(const std::string& s);
std::string queryEncode(const std::string& s);  // percent-encoding for a query value
std::string lower(std::string s);
double round2(double x);
double numberOr(const json& v, double fallback);
std::optional<int64_t> intOrNull(const json& v);
std::string textOr(const json& v, const std::string& fallback);
std::vector<int64_t> idList(const std::string& text);
bool isIsoDate(const std::string& s);
}  // namespace util

}  // namespace tulvar

#include "http/server.h"

#include "resources/engine.h"
#include "sales/shifts.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tulvar {

namespace fs = std::filesystem;

namespace {

// Answers stored under an idempotency key are kept two days; the document a keyed create made
// carries its key for good (see Ctx::created).
constexpr int64_t kKeyLifetime = int64_t{2} * 86400;

constexpr const char* kAllowHeaders = "Authorization, X-Tenant-ID, Idempotency-Key, X-CSRF-TOKEN, Content-Type, Accept";

void addCors(const httplib::Request& req, httplib::Response& res) {
  // The desktop page comes from its private scheme ("tulvar://app") and a browser page from any
  // origin; no cookies are used, so echoing the origin is safe.
  std::string origin = req.get_header_value("Origin");
  res.set_header("Access-Control-Allow-Origin", origin.empty() ? "*" : origin);
  res.set_header("Vary", "Origin");
  res.set_header("Access-Control-Expose-Headers", "Content-Disposition, Retry-After");
}

std::string normalisePath(const std::string& raw) {
  std::string p = raw;
  if (p.rfind("/api", 0) == 0) p = p.substr(4);
  std::string out;
  for (char ch : p) {
    if (ch == '/' && (out.empty() || out.back() == '/')) continue;
    out.push_back(ch);
  }
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

std::string errorBody(const HttpError& e) {
  json body = {{"message", e.message}};
  if (!e.errors.is_null()) body["errors"] = e.errors;
  if (!e.code.empty()) {
    body["code"] = e.code;
    body["data"] = {{"code", e.code}};
  }
  return body.dump();
}

// The body moves into the library's answer (set_content would copy it: a page is tens of KB).
void send(httplib::Response& res, Response&& r) {
  res.status = r.status;
  for (const auto& [k, v] : r.headers) res.set_header(k, v);
  res.body = std::move(r.body);
  res.set_header("Content-Type", r.contentType);
}

std::string contentTypeFor(const fs::path& p) {
  static const std::map<std::string, std::string> types = {{".html", "text/html; charset=utf-8"},
                                                           {".js", "text/javascript"},
                                                           {".mjs", "text/javascript"},
                                                           {".css", "text/css"},
                                                           {".json", "application/json"},
                                                           {".svg", "image/svg+xml"},
                                                           {".png", "image/png"},
                                                           {".jpg", "image/jpeg"},
                                                           {".jpeg", "image/jpeg"},
                                                           {".webp", "image/webp"},
                                                           {".ico", "image/x-icon"},
                                                           {".woff2", "font/woff2"},
                                                           {".woff", "font/woff"},
                                                           {".ttf", "font/ttf"},
                                                           {".webmanifest", "application/manifest+json"},
                                                           {".txt", "text/plain"},
                                                           {".map", "application/json"},
                                                           {".wasm", "application/wasm"}};
  auto it = types.find(util::lower(p.extension().string()));
  return it == types.end() ? "application/octet-stream" : it->second;
}

bool readFile(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// Resolves a request path inside root; refuses anything that climbs out of it.
std::optional<fs::path> safeJoin(const fs::path& root, const std::string& rel) {
  std::error_code ec;
  fs::path base = fs::weakly_canonical(root, ec);
  if (ec) return std::nullopt;
  fs::path full = fs::weakly_canonical(base / fs::path(rel).relative_path(), ec);
  if (ec) return std::nullopt;
  auto b = base.string();
  auto f = full.string();
  if (f.compare(0, b.size(), b) != 0 || (f.size() > b.size() && f[b.size()] != '/')) return std::nullopt;
  return full;
}

}  // namespace

struct HttpServer::Impl {
  App& app;
  std::unique_ptr<httplib::Server> server;
  std::atomic<uint64_t> keyedCount{0};
  int listenSocket = -1;

  explicit Impl(App& a) : app(a) {}

  Response faultControls(Ctx& ctx) {
    // Opens a shift through the database, so it runs before the fault state is locked.
    json shift = nullptr;
    if (ctx.req.method == "POST" && ctx.body().contains("pos_shift")) shift = shifts::openForTest(app, ctx.body()["pos_shift"]);
    std::lock_guard<std::mutex> lock(app.faultMutex);
    auto& f = app.faultState;
    if (ctx.req.method == "POST") {
      const json& b = ctx.body();
      if (b.value("reset", false)) {
        f = FaultState{};
        app.clockOffsetSeconds = 0;
        app.accessTtlSeconds = app.cfg.accessTtlSeconds;
      }
      if (b.contains("maintenance")) f.maintenance = b["maintenance"].get<bool>();
      if (b.contains("outage")) {
        int s = b["outage"].is_number() ? b["outage"].get<int>() : 0;
        if (s != 0 && s != 502 && s != 504) fail(422, "outage must be 0, 502 or 504");
        f.outage = s;
      }
      if (b.contains("latency_ms")) f.latencyMs = std::clamp(b["latency_ms"].get<int>(), 0, 60000);
      if (b.contains("drop_next")) f.dropNext = std::max(0, b["drop_next"].get<int>());
      if (b.contains("fail")) {
        const auto& fl = b["fail"];
        std::string path = normalisePath("/" + fl.value("path", std::string()));
        f.failNext[path] = {fl.value("count", 1), fl.value("status", 500)};
      }
      if (b.contains("drop_answer")) {
        const auto& d = b["drop_answer"];
        f.dropAnswer[normalisePath("/" + d.value("path", std::string()))] = {std::max(0, d.value("count", 1)),
                                                                             std::clamp(d.value("after_ms", 0), 0, 60000)};
      }
      if (b.contains("clock_offset_seconds")) app.clockOffsetSeconds = b["clock_offset_seconds"].get<int64_t>();
      if (b.contains("access_ttl_seconds")) app.accessTtlSeconds = std::max<int64_t>(1, b["access_ttl_seconds"].get<int64_t>());
    }
    json fails = json::object();
    for (const auto& [p, v] : f.failNext) fails[p] = {{"remaining", v.remaining}, {"status", v.status}};
    json drops = json::object();
    for (const auto& [p, d] : f.dropAnswer) drops[p] = {{"remaining", d.remaining}, {"after_ms", d.afterMs}};
    return Response::data({{"maintenance", f.maintenance},
                           {"outage", f.outage},
                           {"latency_ms", f.latencyMs},
                           {"drop_next", f.dropNext},
                           {"fail", fails},
                           {"drop_answer", drops},
                           {"clock_offset_seconds", app.clockOffsetSeconds.load()},
                           {"access_ttl_seconds", app.accessTtlSeconds.load()},
                           {"pos_shift", shift}});
  }

  // Applies the fault controls to one API call; answers a status to send instead, or 0. `drop`:
  // close the connection instead of running the call; `dropAnswer`: run it, then lose its answer.
  int applyFaults(const std::string& path, bool& drop, bool& dropAnswer, int& dropAfterMs) {
    int latency = 0;
    int status = 0;
    {
      std::lock_guard<std::mutex> lock(app.faultMutex);
      auto& f = app.faultState;
      latency = f.latencyMs;
      if (f.dropNext > 0) {
        --f.dropNext;
        drop = true;
      } else if (f.maintenance) {
        status = 503;
      } else if (f.outage) {
        status = f.outage;
      } else if (auto it = f.failNext.find(path); it != f.failNext.end() && it->second.remaining > 0) {
        --it->second.remaining;
        status = it->second.status;
      }
      if (!drop && status == 0) {
        if (auto it = f.dropAnswer.find(path); it != f.dropAnswer.end() && it->second.remaining > 0) {
          --it->second.remaining;
          dropAnswer = true;
          dropAfterMs = it->second.afterMs;
        }
      }
    }
    if (latency > 0) std::this_thread::sleep_for(std::chrono::milliseconds(latency));
    return status;
  }

  void purgeIdempotency() {
    try {
      app.db.write([&](db::Connection& c) {
        // Keys are honoured for at least 24 hours; older ones go after two days.
        c.prepare("DELETE FROM idempotency WHERE created_at < ?").binds(app.nowEpoch() - kKeyLifetime).run();
      });
    } catch (const std::exception& e) {
      std::fprintf(stderr, "idempotency purge failed: %s\n", e.what());
    }
  }

  // A keyed create whose stored answer has expired: the document it made still carries the key.
  std::optional<Response> replayFromRecord(db::Connection& c, const Ctx& ctx) {
    auto st = c.prepare("SELECT resource, body, idem_request, idem_status FROM records WHERE tenant_id=? AND idem_key=?");
    st.binds(ctx.user->tenantId, ctx.idempotencyKey);
    if (!st.step()) return std::nullopt;
    if (st.getText(2) != keyedRequest(ctx.req.method, ctx.req.path, ctx.bodyHash)) {
      fail(409, "This Idempotency-Key was already used with a different request.", "idempotency_key_reused");
    }
    std::string resource = st.getText(0);
    json record = json::parse(st.getView(1));
    const resources::Family* family = resources::family(resource);
    Response replay =
        Response::data(family && family->createdAnswer ? family->createdAnswer(record) : record, static_cast<int>(st.getInt(3)));
    replay.headers.emplace_back("Idempotent-Replayed", "true");
    return replay;
  }

  void handleApi(const httplib::Request& hreq, httplib::Response& hres) {
    Request req;
    req.method = hreq.method;
    req.path = normalisePath(hreq.path);
    for (const auto& [k, v] : hreq.params) req.query.emplace(k, v);
    for (const auto& [k, v] : hreq.headers) req.headers.emplace(util::lower(k), v);
    req.body = hreq.body;
    for (const auto& [name, f] : hreq.files)
      req.form.push_back({name, f.content, f.filename, f.content_type, !f.filename.empty()});
    req.ip = hreq.remote_addr;
    Ctx ctx(app, req);

    // The call runs and commits whatever it does; only its answer is lost on the way back.
    struct LoseAnswer {
      httplib::Response& res;
      bool on = false;
      int afterMs = 0;
      explicit LoseAnswer(httplib::Response& r) : res(r) {}
      LoseAnswer(const LoseAnswer&) = delete;
      LoseAnswer& operator=(const LoseAnswer&) = delete;
      ~LoseAnswer() {
        if (!on) return;
        if (afterMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        res.body.clear();
        res.headers.erase("Content-Type");
        res.set_content_provider(1024, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
      }
    } loseAnswer{hres};

    try {
      if (app.cfg.faults && req.path == "__faults") return send(hres, faultControls(ctx));
      if (app.cfg.faults) {
        bool drop = false;
        int status = applyFaults(req.path, drop, loseAnswer.on, loseAnswer.afterMs);
        if (drop) {
          // Headers go out, then the connection closes mid-body: the caller gets no usable answer.
          hres.set_content_provider(1024, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
          return;
        }
        if (status) {
          static const std::map<int, std::string> texts = {
              {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
          auto it = texts.find(status);
          throw HttpError{status, it == texts.end() ? "Simulated failure" : it->second, nullptr, {}};
        }
      }

      auto match = app.router.find(req.method, req.path);
      if (!match.handler) {
        if (match.pathKnown) fail(405, "The " + req.method + " method is not supported for this route.");
        fail(404, "Not found");
      }
      req.params = std::move(match.params);
      if (match.opts.requireAuth) {
        ctx.user = authenticate(app, req);
        auto tid = req.headers.find("x-tenant-id");
        if (tid != req.headers.end() && !tid->second.empty() && tid->second != std::to_string(ctx.user->tenantId)) {
          fail(403, "You do not have access to this company.", "tenant_mismatch");
        }
      }

      std::string inflightKey;
      auto keyIt = req.headers.find("idempotency-key");
      bool keyed = keyIt != req.headers.end() && !keyIt->second.empty() && ctx.user && req.method != "GET";
      if (keyed) {
        if (keyIt->second.size() > 255) fail(422, "The Idempotency-Key header is too long.");
        // Claimed per tenant and key, not per path: a document carries one key whatever made it.
        inflightKey = std::to_string(ctx.user->tenantId) + "|" + keyIt->second;
        if (!app.claimInflight(inflightKey)) {
          fail(409, "A request with this Idempotency-Key is still being processed.", "idempotency_in_progress");
        }
      }
      struct Release {
        App& app;
        std::string key;
        Release(App& a, std::string k) : app(a), key(std::move(k)) {}
        Release(const Release&) = delete;
        Release& operator=(const Release&) = delete;
        ~Release() {
          if (!key.empty()) app.releaseInflight(key);
        }
      } release{app, inflightKey};

      if (keyed) {
        // The hash of the parsed body, so that spacing does not matter; a body that is not JSON
        // (a multipart upload) is hashed as sent.
        json parsed;
        BodyParse outcome = req.body.empty() ? BodyParse::Invalid : parseBody(req.body, parsed);
        if (outcome == BodyParse::TooDeep) ctx.body();  // raises the 400
        ctx.bodyHash = util::sha256Hex(outcome == BodyParse::Ok ? parsed.dump() : req.body);
        ctx.idempotencyKey = keyIt->second;
        if (++keyedCount % 1000 == 0) purgeIdempotency();
        auto lease = app.db.reader();
        // Rows past their two days count as gone whether or not the purge has run yet.
        auto st = lease->prepare(
            "SELECT body_hash, status, response FROM idempotency WHERE tenant_id=? AND method=? AND path=? AND key=? "
            "AND created_at >= ?");
        st.binds(ctx.user->tenantId, req.method, req.path, ctx.idempotencyKey, app.nowEpoch() - kKeyLifetime);
        if (st.step()) {
          if (st.getText(0) != ctx.bodyHash) {
            fail(409, "This Idempotency-Key was already used with a different request.", "idempotency_key_reused");
          }
          Response replay;
          replay.status = static_cast<int>(st.getInt(1));
          replay.body = st.getText(2);
          replay.headers.emplace_back("Idempotent-Replayed", "true");
          return send(hres, std::move(replay));
        }
        if (auto replay = replayFromRecord(*lease, ctx)) return send(hres, std::move(*replay));
      }
      send(hres, (*match.handler)(ctx));
    } catch (const HttpError& e) {
      hres.status = e.status;
      if (e.retryAfter > 0) hres.set_header("Retry-After", std::to_string(e.retryAfter));
      hres.set_content(errorBody(e), "application/json");
    } catch (const json::exception& e) {
      // A field of the wrong JSON type, for example a text where a number belongs.
      hres.status = 422;
      hres.set_content(errorBody({422, std::string("A field has the wrong type: ") + e.what(), nullptr, "invalid_field"}),
                       "application/json");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s /api/%s failed: %s\n", req.method.c_str(), req.path.c_str(), e.what());
      hres.status = 500;
      hres.set_content(errorBody({500, "Server error. Please try again later.", nullptr, "server_error"}), "application/json");
    }
  }

  void handleStatic(const httplib::Request& req, httplib::Response& res) {
    if (req.method != "GET" && req.method != "HEAD") {
      res.status = 404;
      return;
    }
    if (req.path.rfind("/storage/", 0) == 0) {
      auto p = safeJoin(fs::path(app.cfg.dataDir) / "storage", req.path.substr(9));
      std::string content;
      if (p && fs::is_regular_file(*p) && readFile(*p, content)) {
        res.set_content(content, contentTypeFor(*p));
      } else {
        res.status = 404;
      }
      return;
    }
    if (app.cfg.staticDir.empty()) {
      res.status = 404;
      res.set_content("Not found", "text/plain");
      return;
    }
    auto p = safeJoin(app.cfg.staticDir, req.path);
    std::string content;
    if (p && fs::is_regular_file(*p) && readFile(*p, content)) {
      res.set_content(content, contentTypeFor(*p));
      // Hashed bundle files never change; the page itself must always be fresh.
      res.set_header("Cache-Control", p->filename() == "index.html" ? "no-cache" : "public, max-age=31536000, immutable");
      return;
    }
    // Single-page fallback: unknown paths without a file extension get the app shell.
    if (fs::path(req.path).has_extension() || !readFile(fs::path(app.cfg.staticDir) / "index.html", content)) {
      res.status = 404;
      res.set_content("Not found", "text/plain");
      return;
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_content(content, "text/html; charset=utf-8");
  }
};

HttpServer::HttpServer(App& app) : impl_(std::make_unique<Impl>(app)) {
  auto& cfg = app.cfg;
  if (!cfg.tlsCert.empty()) {
    impl_->server = std::make_unique<httplib::SSLServer>(cfg.tlsCert.c_str(), cfg.tlsKey.c_str());
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  auto& s = *impl_->server;
  // More workers than cores: keep-alive connections each hold one while idle.
  s.new_task_queue = [] { return new httplib::ThreadPool(32); };  // NOLINT: the library takes ownership
  s.set_tcp_nodelay(true);  // answers go out in two writes; Nagle would hold the second for the peer's delayed ACK
  s.set_keep_alive_max_count(1000);
  s.set_keep_alive_timeout(5);
  s.set_payload_max_length(size_t{20} * 1024 * 1024);
  Impl* impl = impl_.get();
  // Only SO_REUSEADDR (quick restarts), not the library's SO_REUSEPORT, which would let a second
  // server bind the same port and quietly take half of its connections. The socket is kept so that
  // bind() can widen its accept queue.
  s.set_socket_options([impl](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    impl->listenSocket = sock;
  });
  // Preflight needs no body; everything else goes through the method handlers, which read it first.
  s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    // No response compression: the library's brotli runs at its slowest setting (seconds for a
    // 1 MB sync page) and its answers gain nothing on loopback or a LAN.
    // The request object is the server's own and not const underneath.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");  // NOLINT
    addCors(req, res);
    if (req.method != "OPTIONS") return httplib::Server::HandlerResponse::Unhandled;
    res.status = 204;
    res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", kAllowHeaders);
    res.set_header("Access-Control-Max-Age", "86400");
    return httplib::Server::HandlerResponse::Handled;
  });
  auto handler = [impl](const httplib::Request& req, httplib::Response& res) {
    // The live print preview is a page for a frame, outside /api, answered by the API routes.
    if (req.path == "/api" || req.path.rfind("/api/", 0) == 0 || req.path.rfind("/print-preview/", 0) == 0) {
      impl->handleApi(req, res);
    } else {
      impl->handleStatic(req, res);
    }
  };
  s.Get(".*", handler);
  s.Post(".*", handler);
  s.Put(".*", handler);
  s.Patch(".*", handler);
  s.Delete(".*", handler);
}

HttpServer::~HttpServer() = default;

int HttpServer::bind(std::string& error) {
  if (!impl_->server->is_valid()) {
    error = "Cannot start the HTTPS listener: check --tls-cert and --tls-key.";
    return -1;
  }
  int port = impl_->app.cfg.port;
  if (port == 0) {
    port = impl_->server->bind_to_any_port(impl_->app.cfg.host);
  } else if (!impl_->server->bind_to_port(impl_->app.cfg.host, port)) {
    port = -1;
  }
  if (port < 0) {
    error = "Cannot listen on " + impl_->app.cfg.host + ":" + std::to_string(impl_->app.cfg.port);
    return -1;
  }
  // The library listens with an accept queue of 5. A burst of connections (pages loading, outboxes
  // flushing) overflows it; the kernel then answers with SYN cookies, and a request sent in more
  // than one segment fails the cookie check and is reset: the caller sees its call dropped.
  // Listening again on the bound socket widens the queue in place.
  if (::listen(impl_->listenSocket, SOMAXCONN) != 0) {
    error = "Cannot widen the accept queue of the listener.";
    return -1;
  }
  return port;
}

void HttpServer::run() { impl_->server->listen_after_bind(); }

void HttpServer::stop() { impl_->server->stop(); }

}  // namespace tulvar

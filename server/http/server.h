// The HTTP front: TLS or plain listener, CORS, fault controls, authentication, idempotency and
// the static client. The only place (with the tests and the benchmark) that sees the HTTP library.
#pragma once

#include <functional>
#include <memory>

#include "core/app.h"

namespace tulvar {

class HttpServer {
 public:
  explicit HttpServer(App& app);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds (port 0 picks a free one); answers the bound port, or -1 with a message on failure.
  int bind(std::string& error);
  void run();  // serves until stop()
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Principal of a bearer token; raises 401 (with the sign-in restriction codes) when refused.
Principal authenticate(App& app, const Request& req);
// Principal of a session that is still signed in, for credentials issued to it (preview tickets).
Principal sessionPrincipal(App& app, int64_t sessionId);

}  // namespace tulvar

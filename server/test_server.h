// Test harness: the real tulvar-server on a loopback port with a fresh data folder, and a small
// API client that signs in and keeps the token.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Declared for posix_spawn, which passes the test's own environment on to the server.
extern char** environ;

namespace tulvar::testing {

using json = nlohmann::json;
constexpr const char* kPassword = "demo-secret-1";

// Starts tulvar-server with a fresh data folder and waits for its "Listening on" line.
class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> extra) {
    // The process id and a per-process counter keep apart the folders of concurrent test binaries
    // and of several servers in one binary. Any leftover folder of the same name is removed first.
    dir_ = std::filesystem::temp_directory_path() /
           ("tulvar-server-test-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::remove_all(dir_);
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // Port 0 lets the server choose a free port, which is then learned from its stdout.
    std::vector<std::string> args = {TULVAR_SERVER_BIN, "--port", "0", "--data-dir", dir_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout goes into the pipe. The parent keeps only the read end and closes its
    // copy of the write end, so fgets sees end of file if the server exits.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn failed");
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
    char line[512];
    while (out_ && std::fgets(line, sizeof line, out_)) {
      std::string s = line;
      auto at = s.find("Listening on http://127.0.0.1:");
      if (at != std::string::npos) {
        // The searched prefix is 30 characters long, so the port number starts right after it;
        // stoi stops at the newline.
        port = std::stoi(s.substr(at + 30));
        break;
      }
    }
    // If the output ends before the line appears, port stays 0 and the constructor throws.
    if (port == 0) throw std::runtime_error("server did not start");
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  // Stops the server with SIGTERM and waits for it before deleting its data folder. Copying is
  // deleted so that only one object kills the server and cleans up.
  ~ServerProcess() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    if (out_) std::fclose(out_);
    std::filesystem::remove_all(dir_);
  }
  int port = 0;
  const std::filesystem::path& dataDir() const { return dir_; }

 private:
  static inline int counter_ = 0;
  pid_t pid_ = 0;
  FILE* out_ = nullptr;
  std::filesystem::path dir_;
};

struct Answer {
  int status = 0;
  json body;
  std::string raw;
};

// Runs `tulvar-server --check-books` on a (live) data folder; answers its exit status and output.
inline std::pair<int, std::string> checkBooks(const std::filesystem::path& dataDir) {
  // Stderr is merged into the captured output.
  std::string cmd = std::string(TULVAR_SERVER_BIN) + " --check-books --data-dir " + dataDir.string() + " 2>&1";
  FILE* f = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (f && std::fgets(buf, sizeof buf, f)) out += buf;
  int status = f ? pclose(f) : -1;
  // Answers -1 when popen failed or the process did not exit normally.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class Api {
 public:
  explicit Api(int port) : port_(port) {}
  Answer call(const std::string& method, const std::string& path, const json& body = nullptr,
              httplib::Headers headers = {}) const {
    // Each call makes a fresh client. The token and tenant headers are added only when they are
    // set.
    httplib::Client cli("127.0.0.1", port_);
    cli.set_read_timeout(60, 0);
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    if (!tenant.empty()) headers.emplace("X-Tenant-ID", tenant);
    std::string p = "/api/" + path;
    // A null body sends an empty one; any method not listed falls through to OPTIONS.
    std::string b = body.is_null() ? "" : body.dump();
    httplib::Result r = method == "GET"      ? cli.Get(p.c_str(), headers)
                        : method == "POST"   ? cli.Post(p.c_str(), headers, b, "application/json")
                        : method == "PUT"    ? cli.Put(p.c_str(), headers, b, "application/json")
                        : method == "PATCH"  ? cli.Patch(p.c_str(), headers, b, "application/json")
                        : method == "DELETE" ? cli.Delete(p.c_str(), headers, b, "application/json")
                                             : cli.Options(p.c_str(), headers);
    Answer a;
    // On a transport failure, status stays 0 and raw holds the library's error text.
    if (!r) {
      a.raw = httplib::to_string(r.error());
      return a;
    }
    a.status = r->status;
    a.raw = r->body;
    // Parsing is done without exceptions. A body that is not JSON leaves body as a discarded
    // value, while raw keeps the text.
    a.body = json::parse(r->body, nullptr, false);
    return a;
  }
  Answer get(const std::string& p) const { return call("GET", p); }
  Answer post(const std::string& p, const json& b, httplib::Headers h = {}) const { return call("POST", p, b, std::move(h)); }
  // A multipart POST of one file under `field`.
  Answer upload(const std::string& p, const std::string& field, const std::string& fileName, const std::string& content,
                const std::string& type = "text/csv") const {
    httplib::Client cli("127.0.0.1", port_);
    // Unlike call, both headers are always sent, even when empty, and a transport failure answers
    // status 0 with no text.
    httplib::Headers headers = {{"X-Tenant-ID", tenant}, {"Authorization", "Bearer " + token}};
    auto r = cli.Post(("/api/" + p).c_str(), headers, httplib::MultipartFormDataItems{{field, content, fileName, type}});
    Answer a;
    if (!r) return a;
    a.status = r->status;
    a.raw = r->body;
    a.body = json::parse(r->body, nullptr, false);
    return a;
  }

  // Signs in and keeps the token and tenant for later calls.
  json signIn(const std::string& email, int64_t tenantId = 0) {
    json body = {{"email", email}, {"password", kPassword}, {"device_name", "Web Browser"}};
    // A tenant id of 0 leaves tenant_id out of the request.
    if (tenantId) body["tenant_id"] = tenantId;
    auto a = post("login", body);
    EXPECT_EQ(a.status, 200) << a.raw;
    token = a.body["data"]["token"].get<std::string>();
    tenant = std::to_string(a.body["data"]["user"]["tenant_id"].get<int64_t>());
    return a.body["data"];
  }

  std::string token;
  std::string tenant;

 private:
  int port_;
};

// A suite with a demo server of its own, started once for the suite, and the demo owner's API.
class DemoServerTest : public ::testing::Test {
 protected:
  // There is one server for the whole suite, so tests share its data and see each other's writes.
  static void SetUpTestSuite() { server_ = new ServerProcess({"--demo-password", kPassword}); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Signs in anew on each call and returns a separate client with its own token.
  static Api owner() {
    Api a(server_->port);
    a.signIn("owner@demo.test");
    return a;
  }
  static inline ServerProcess* server_ = nullptr;
};

// Starts an import batch (at "master/imports/batch/<id>") with the decisions and polls it until it settles.
inline json commitImport(const Api& a, const std::string& at, const json& decisions = json::object()) {
  // The commit must answer 202. The batch is then read up to 20 times, with no pause, until its
  // status is completed or failed. The last data read is returned, and it can still be in progress
  // when the attempts run out.
  auto started = a.post(at + "/commit", {{"decisions", decisions}});
  EXPECT_EQ(started.status, 202) << started.raw;
  json done = json::object();
  for (int i = 0; i < 20 && done.value("status", "") != "completed" && done.value("status", "") != "failed"; ++i)
    done = a.get(at).body["data"];
  return done;
}

}  // namespace tulvar::testing

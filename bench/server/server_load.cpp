// Load figures for the stand-in server: requests per second and latency percentiles at a fixed
// number of keep-alive connections, over loopback, each scenario bounded in time and count.
//   tulvar-server-bench [--invoices 100000] [--parties 0] [--items 0] [--seconds 5] [--connections 8]
//                       [--data-dir DIR] [--server BIN]
// --server runs another build of the server (for before/after figures on one seeded folder).
// --parties N adds N seeded parties with five bank receipts each and the party scenarios: a
// filtered parties page, the phone check, the longest ledger and the bank's transactions.
// --items N adds N seeded items (two adjustments each, a transfer for every second one) and the
// item scenarios: filtered item pages of 100 and 200, the item options, and the stock screen's
// adjustment and transfer lists.
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Handed to posix_spawn in main so the server starts with this process's environment.
extern char** environ;

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
// Passed to the server as --demo-password and sent again at sign-in, so the seeded owner account
// and the login in run always agree.
constexpr const char* kPassword = "bench-password";
// Caps each thread's loop and also spaces out call numbers: thread t numbers its calls from t ×
// 200,000, so thread 0 uses 0 to 199,999 and thread 1 starts at 200,000, which keeps the
// idempotency keys built from them distinct across threads.
constexpr int64_t kMaxRequestsPerConnection = 200000;

// rps is timed calls per second over the whole run; p50 and p99 are in milliseconds; requests
// counts every timed call, including failed and dropped ones.
struct Figures {
  double rps = 0, p50 = 0, p99 = 0;
  int64_t requests = 0, failures = 0, dropped = 0;
};

// What one call came to: answered as expected, answered otherwise, or left without an answer.
enum class Outcome { Ok, Failed, Dropped };

// Works with any result that tests false when no answer came back and otherwise exposes ->status,
// as httplib::Result does.
template <typename R>
Outcome outcome(const R& r, int expected) {
  if (!r) return Outcome::Dropped;
  return r->status == expected ? Outcome::Ok : Outcome::Failed;
}

// Runs `call` on `connections` threads for `seconds`; each thread has its own keep-alive client.
Figures load(int port, int connections, double seconds, const std::function<Outcome(httplib::Client&, int64_t)>& call) {
  // One latency list per thread, so threads append without locking; the lists are merged only
  // after every thread has joined.
  std::vector<std::vector<double>> lat(static_cast<size_t>(connections));
  std::atomic<int64_t> failures{0};
  std::atomic<int64_t> dropped{0};
  // The deadline is fixed before any thread starts, and each thread checks it only before a call,
  // so the last calls can finish after it.
  auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < connections; ++t) {
    threads.emplace_back([&, t] {
      httplib::Client cli("127.0.0.1", port);
      cli.set_keep_alive(true);
      cli.set_tcp_nodelay(true);
      cli.set_read_timeout(30, 0);
      auto& mine = lat[static_cast<size_t>(t)];
      for (int64_t i = 0; i < kMaxRequestsPerConnection && Clock::now() < end; ++i) {
        auto t0 = Clock::now();
        // A call number unique across all threads (see kMaxRequestsPerConnection); scenarios that
        // write use it in their idempotency key.
        Outcome o = call(cli, static_cast<int64_t>(t) * kMaxRequestsPerConnection + i);
        // Latency is recorded whatever the outcome, so a dropped call that waited out the
        // 30-second read timeout also weighs on p99.
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (o == Outcome::Failed) ++failures;
        if (o == Outcome::Dropped) ++dropped;
      }
    });
  }
  for (auto& th : threads) th.join();
  // Measured after the join, so elapsed includes thread start-up and the calls that ran past the
  // deadline; rps is divided by this figure, not by `seconds`.
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& v : lat) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  Figures f;
  f.requests = static_cast<int64_t>(all.size());
  f.failures = failures;
  f.dropped = dropped;
  f.rps = static_cast<double>(all.size()) / elapsed;
  if (!all.empty()) {
    f.p50 = all[all.size() / 2];
    // Nearest-rank percentiles on the sorted list: with 1,000 samples p50 is element 500 and p99
    // element 990.
    f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  }
  return f;
}

// CPU seconds (user + system) the server process has used so far: the server's own cost per
// call, which the other work on a shared machine disturbs far less than requests per second.
double cpuSeconds(pid_t pid) {
  // Linux only: the process's counters come from /proc.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in field 2 sits in parentheses and may itself hold spaces or ')', so parsing
  // starts after the last ')'; an unreadable file gives empty text and a result of 0.
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  // After skipping these eleven fields, the next two are utime and stime (fields 14 and 15),
  // counted in clock ticks.
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  // Ticks become seconds: 250 ticks at 100 ticks per second is 2.5 s.
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Parses a set-up answer; a missing or refused one stops the run with what went wrong.
json answer(const httplib::Result& r, const char* what) {
  // Any exception thrown here reaches main's catch, which stops the server and exits with 1.
  if (!r) throw std::runtime_error(std::string(what) + ": no answer (" + httplib::to_string(r.error()) + ")");
  if (r->status != 200) throw std::runtime_error(std::string(what) + ": status " + std::to_string(r->status) + " " + r->body);
  // json::parse also throws on a body that is not JSON, which stops the run the same way.
  return json::parse(r->body);
}

// Signs in, looks up the ids that request bodies and paths need, builds the scenario list, then
// measures each scenario in turn.
void run(pid_t pid, int port, int64_t invoices, int64_t parties, int64_t items, double seconds, int connections) {
  httplib::Client cli("127.0.0.1", port);
  cli.set_read_timeout(300, 0);  // the first deep page of a cold database can take a while on a busy machine
  auto login = cli.Post("/api/login", json{{"email", "owner@demo.test"}, {"password", kPassword}}.dump(), "application/json");
  // If the answer has no token, converting the null to a string throws, and main's catch stops the
  // run.
  std::string token = answer(login, "sign-in")["data"]["token"];
  // Every scenario sends these headers; all figures are for tenant 1.
  httplib::Headers auth = {{"Authorization", "Bearer " + token}, {"X-Tenant-ID", "1"}};

  // A cursor in the middle of the invoices, for a realistic sync page.
  auto mid = answer(cli.Get("/api/sales/invoices?per_page=1&page=" + std::to_string(std::max<int64_t>(1, invoices / 2)), auth),
                    "cursor look-up");
  // at(0) throws if the page comes back with no rows, which stops the run.
  std::string since = mid["data"]["data"].at(0)["updated_at"];
  // Kept as JSON text; dump() of a numeric id gives just its digits, ready to go into the query
  // string.
  std::string sinceId = mid["data"]["data"].at(0)["id"].dump();
  // An item available on the point-of-sale screen and a customer, both used in the sale bodies
  // below.
  auto item = answer(cli.Get("/api/master/items?per_page=1&is_available_on_pos=1", auth), "item")["data"]["data"].at(0);
  auto customer = answer(cli.Get("/api/master/parties?per_page=1&is_customer=1", auth), "customer")["data"]["data"].at(0);

  struct Scenario {
    const char* name;
    std::function<Outcome(httplib::Client&, int64_t)> call;
  };
  // A sync page of 500 that includes deleted rows and starts after the middle invoice's
  // (updated_at, id) cursor; the timestamp is encoded for use as a query value.
  std::string syncPath =
      "/api/sales/invoices?per_page=500&show_deleted=1&updated_since=" + httplib::detail::encode_query_param(since) +
      "&updated_since_id=" + sinceId;
  // Built once; every call sends this same body, and only the Idempotency-Key header differs
  // between calls.
  std::string sale = json{{"customer_id", customer["id"]},
                          {"warehouse_id", 1},
                          {"invoice_date", "2026-01-15"},
                          {"payment_methods", json::array()},
                          {"items", json::array({{{"item_id", item["id"]}, {"quantity", 1}, {"unit_price", 50}}})}}
                         .dump();
  // A desk invoice of 200 lines, paid in cash; stock may go below zero over the run.
  answer(cli.Put("/api/admin/settings/inventory", auth, json{{"allow_negative_stock", true}}.dump(), "application/json"),
         "negative stock");
  // Stays null when no account has type "cash", and is then sent as a null payment_method_id.
  json cash = nullptr;
  const json deskAccounts = answer(cli.Get("/api/master/payment-methods?per_page=50", auth), "accounts")["data"]["data"];
  // The first cash account in the listing is used.
  for (const auto& a : deskAccounts)
    if (a["type"] == "cash" && cash.is_null()) cash = a["id"];
  json lines = json::array();
  const json deskItems = answer(cli.Get("/api/master/items?per_page=200", auth), "items")["data"]["data"];
  // One line per item returned (at most 200), each at quantity 1 and price 50; tax_id is null for
  // items that have none.
  for (const auto& it : deskItems)
    lines.push_back({{"item_id", it["id"]}, {"quantity", 1}, {"unit_price", 50}, {"tax_id", it.value("tax_id", json())}});
  std::string deskInvoice = json{{"customer_id", customer["id"]}, {"warehouse_id", 1}, {"invoice_date", "2026-01-15"},
                                 {"payment_method_id", cash},     {"round_off", 0},    {"items", lines}}
                                .dump();
  // Scenarios run in this order, so invoices written by the two POST scenarios are already in the
  // database when every scenario after them runs.
  std::vector<Scenario> scenarios = {
      {"GET sales/invoices (first page of 50)",
       [&](httplib::Client& c, int64_t) { return outcome(c.Get("/api/sales/invoices?page=1&per_page=50", auth), 200); }},
      {"GET sales/invoices sync page of 500 after a cursor",
       [&](httplib::Client& c, int64_t) { return outcome(c.Get(syncPath, auth), 200); }},
      {"POST sales/pos-invoices (keyed, new key each)",
       [&](httplib::Client& c, int64_t n) {
         httplib::Headers h = auth;
         // pid plus call number keeps keys distinct across threads, calls and separate bench runs;
         // the warm-up call in the loop below uses -1.
         h.emplace("Idempotency-Key", "bench-" + std::to_string(getpid()) + "-" + std::to_string(n));
         // Only status 201 counts as success; any other status is a failure.
         return outcome(c.Post("/api/sales/pos-invoices", h, sale, "application/json"), 201);
       }},
      {"POST sales/invoices, 200 lines (keyed, new key each)",
       [&](httplib::Client& c, int64_t n) {
         httplib::Headers h = auth;
         h.emplace("Idempotency-Key", "bench-desk-" + std::to_string(getpid()) + "-" + std::to_string(n));
         return outcome(c.Post("/api/sales/invoices", h, deskInvoice, "application/json"), 201);
       }},
  };
  // Party scenarios are added only when parties were seeded, after the four base scenarios.
  if (parties > 0) {
    // The seeded party with every tenth receipt (the first customer of the bulk parties).
    auto heavy =
        answer(cli.Get("/api/master/parties?per_page=1&search=Om%20Kirana%201001", auth), "heavy party")["data"]["data"].at(0);
    // The ledger path is fixed to the single party found by the search above.
    std::string ledgerPath = "/api/reports/party-ledger/" + heavy["id"].dump();
    auto accounts = answer(cli.Get("/api/master/payment-methods?per_page=50", auth), "accounts")["data"]["data"];
    std::string bank;
    // The first account of type "bank" supplies the id for the transaction listing.
    for (const auto& a : accounts) {
      if (a["type"] == "bank" && bank.empty()) bank = a["id"].dump();
    }
    std::string tx = "/api/master/payment-methods/" + bank + "/transactions?per_page=30";
    std::string phone = heavy["phone"];
    // These lambdas take copies of auth and the paths they build.
    scenarios.push_back(
        {"GET master/parties page of 100, state + city filter", [=](httplib::Client& c, int64_t) {
           return outcome(c.Get("/api/master/parties?page=1&per_page=100&state=Karnataka,Gujarat&city=Bengaluru", auth), 200);
         }});
    scenarios.push_back({"GET master/parties/phone-info (phone check)", [=](httplib::Client& c, int64_t) {
                           return outcome(c.Get("/api/master/parties/phone-info?phone=" + phone, auth), 200);
                         }});
    scenarios.push_back({"GET reports/party-ledger (longest party ledger)",
                         [=](httplib::Client& c, int64_t) { return outcome(c.Get(ledgerPath, auth), 200); }});
    scenarios.push_back({"GET payment-methods/:bank/transactions page of 30",
                         [=](httplib::Client& c, int64_t) { return outcome(c.Get(tx + "&page=1", auth), 200); }});
    // The same listing, a deep page, narrowed to the heavy party's transactions.
    scenarios.push_back({"same, page 100 of one party (party filter)", [=](httplib::Client& c, int64_t) {
                           return outcome(c.Get(tx + "&page=100&party_id=" + heavy["id"].dump(), auth), 200);
                         }});
  }
  // Item scenarios are added only when items were seeded, after any party scenarios.
  if (items > 0) {
    auto options = answer(cli.Get("/api/master/items/options", auth), "item options")["data"];
    // at(0) throws when the options list no item categories, stopping the run.
    std::string category = options["item_categories"].at(0)["id"].dump();
    std::string filtered = "/api/master/items?status=active&item_category_ids=" + category + "&warehouse_ids=1&name=lot";
    scenarios.push_back({"GET master/items page of 100, category + warehouse + name", [=](httplib::Client& c, int64_t) {
                           return outcome(c.Get(filtered + "&page=1&per_page=100", auth), 200);
                         }});
    scenarios.push_back({"GET master/items page of 200, no filter", [=](httplib::Client& c, int64_t) {
                           return outcome(c.Get("/api/master/items?status=active&page=1&per_page=200", auth), 200);
                         }});
    scenarios.push_back({"GET master/items/options",
                         [=](httplib::Client& c, int64_t) { return outcome(c.Get("/api/master/items/options", auth), 200); }});
    scenarios.push_back({"GET master/inventory/adjustments (all)", [=](httplib::Client& c, int64_t) {
                           return outcome(c.Get("/api/master/inventory/adjustments", auth), 200);
                         }});
    scenarios.push_back({"GET master/inventory/transfers (all)", [=](httplib::Client& c, int64_t) {
                           return outcome(c.Get("/api/master/inventory/transfers", auth), 200);
                         }});
  }
  std::printf("%d connections, %.0f s per scenario; cpu us = server CPU time per call\n", connections, seconds);
  std::printf("%-52s %10s %9s %9s %9s %9s %9s\n", "scenario", "req/s", "p50 ms", "p99 ms", "cpu us", "failed", "dropped");
  // For each scenario: one untimed call, a server CPU reading, the timed load, then a second
  // reading.
  for (const auto& s : scenarios) {
    httplib::Client warm("127.0.0.1", port);
    warm.set_read_timeout(300, 0);
    // The warm-up's outcome is ignored and not counted in any figure.
    s.call(warm, -1);  // first call fills the server's list caches; steady state is what is measured
    double cpuBefore = cpuSeconds(pid);
    Figures f = load(port, connections, seconds, s.call);
    // Server CPU per call in microseconds: 3 CPU seconds over 60,000 calls gives 50 µs; when no
    // call completed, 0 is printed.
    double cpuPerCall = f.requests ? (cpuSeconds(pid) - cpuBefore) * 1e6 / static_cast<double>(f.requests) : 0;
    std::printf("%-52s %10.0f %9.2f %9.2f %9.0f %9lld %9lld\n", s.name, f.rps, f.p50, f.p99, cpuPerCall,
                static_cast<long long>(f.failures), static_cast<long long>(f.dropped));
  }

  // Flushes the table before main stops the server and returns.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int64_t invoices = 100000;
  int64_t parties = 0;
  int64_t items = 0;
  double seconds = 5;
  int connections = 8;
  std::string dataDir;
  std::string serverBin = TULVAR_SERVER_BIN;
  // Options are read as name/value pairs; an unknown name is ignored together with its value, and
  // a trailing name with no value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--invoices") invoices = std::stoll(argv[i + 1]);
    if (a == "--parties") parties = std::stoll(argv[i + 1]);
    if (a == "--items") items = std::stoll(argv[i + 1]);
    // The time per scenario is capped at 60 s and the number of connections is clamped to 1 to 64.
    if (a == "--seconds") seconds = std::min(60.0, std::stod(argv[i + 1]));
    if (a == "--connections") connections = std::clamp(std::stoi(argv[i + 1]), 1, 64);
    if (a == "--data-dir") dataDir = argv[i + 1];
    if (a == "--server") serverBin = argv[i + 1];
  }
  // Only a folder this program made itself is deleted at the end; a folder given with --data-dir
  // is kept.
  bool ownDir = dataDir.empty();
  if (ownDir) dataDir = (std::filesystem::temp_directory_path() / ("tulvar-server-bench-" + std::to_string(getpid()))).string();

  // The server's standard output goes into this pipe; reading it is how the chosen port is found.
  int fds[2];
  if (pipe(fds) != 0) return 1;
  std::vector<std::string> args = {
      serverBin, "--port", "0", "--data-dir", dataDir, "--demo-password", kPassword, "--seed-large", std::to_string(invoices)};
  if (parties > 0) {
    args.push_back("--seed-large-parties");
    args.push_back(std::to_string(parties));
  }
  if (items > 0) {
    args.push_back("--seed-large-items");
    args.push_back(std::to_string(items));
  }
  std::vector<char*> cargv;
  for (auto& s : args) cargv.push_back(s.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, the pipe's write end becomes fd 1 (stdout) and the read end is closed.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ) != 0) return 1;
  // The parent closes its write end so fgets sees end of file if the server exits without printing
  // its port.
  close(fds[1]);
  FILE* out = fdopen(fds[0], "r");
  int port = 0;
  char line[512];
  auto seedStart = Clock::now();
  // Seeding happens before the listening line is printed, so the time measured from here covers
  // start-up with seeding.
  while (std::fgets(line, sizeof line, out)) {
    std::string s = line;
    if (auto at = s.find("Listening on http://127.0.0.1:"); at != std::string::npos) {
      port = std::stoi(s.substr(at + 30));
      break;
    }
  }
  // The port stays 0 when the output ended without the listening line.
  if (!port) {
    std::cerr << "server did not start\n";
    return 1;
  }
  std::printf("start-up with %lld seeded invoices: %.1f s\n", static_cast<long long>(invoices),
              std::chrono::duration<double>(Clock::now() - seedStart).count());

  // Stops the server with SIGTERM and waits for it to exit before closing the pipe and removing a
  // folder this program created.
  auto stopServer = [&] {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::fclose(out);
    if (ownDir) std::filesystem::remove_all(dataDir);
  };
  try {
    run(pid, port, invoices, parties, items, seconds, connections);
  } catch (const std::exception& e) {
    std::cerr << "benchmark stopped: " << e.what() << "\n";
    stopServer();
    return 1;
  }
  stopServer();
  return 0;
}

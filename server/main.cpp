// tulvar-server: the stand-in ERP server.
#include <pthread.h>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "books/books.h"
#include "core/app.h"
#include "http/server.h"
#include "media/media.h"
#include "print/routes.h"
#include "sales/counter.h"
#include "sales/creditnotes.h"
#include "sales/invoices.h"
#include "sales/list_options.h"
#include "sales/returns.h"
#include "sales/shifts.h"
#include "seed/seed.h"
#include "support/support.h"

namespace {

// Starts the server process from command-line options. parseArgs fills the server's Config and the
// extra RunOptions, and answers an error text, "help" or an empty string. With --check-books the
// process only verifies an existing data folder and exits. Otherwise main creates the data folder,
// blocks the stop signals, builds the App and registers the route groups, rebuilds the books if
// needed, seeds demo data on request, and binds and runs the HTTP server until a signal or the
// server itself ends it. Exit codes are 0 on success, 1 for runtime failures and 2 for bad
// arguments; the books check uses 1 for discrepancies and 2 for a missing or unreadable folder.
constexpr const char* kUsage =
    "Usage: tulvar-server --port N --data-dir DIR [--seed demo|none] [--seed-large N] [--demo-password P]\n"
    "                     [--seed-large-parties N] [--seed-large-items N] [--faults] [--dev-outbox] [--access-ttl SECONDS] "
    "[--host 127.0.0.1]\n"
    "                     [--tls-cert FILE --tls-key FILE] [--static DIR] [--limit NAME=COUNT/SECONDS]...\n"
    "       tulvar-server --check-books --data-dir DIR\n";

bool parseInt(const std::string& s, int64_t& out) {
  // Only unsigned digits pass, so negative numbers are rejected. The limit of 15 digits keeps
  // std::stoll from overflowing, and an empty string fails too.
  if (s.empty() || s.size() > 15 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoll(s);
  return true;
}

// Answers an error text, empty when the arguments are good.
// Options beyond the server's Config: the books check and the benchmark's bulk items.
struct RunOptions {
  bool checkBooks = false;
  // Counts up to one million; 0 means no bulk items.
  int64_t seedLargeItems = 0;
};

std::string parseArgs(int argc, char** argv, tulvar::Config& cfg, RunOptions& run) {
  bool havePort = false;
  // Flag options are matched first. Every other option, known or not, consumes the next argument
  // as its value before it is matched.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    int64_t n = 0;
    if (a == "--faults") {
      cfg.faults = true;
    } else if (a == "--check-books") {
      run.checkBooks = true;
    } else if (a == "--dev-outbox") {
      cfg.devOutbox = true;
    } else if (a == "--help" || a == "-h") {
      // "help" is a sentinel that main checks for before treating the answer as an error.
      return "help";
    } else if (!value(v)) {
      // Reached when any non-flag option is last on the line with nothing after it. An unknown
      // option that is followed by a value is reported as "Unknown option" further down.
      return "Unknown option or missing value: " + a;
    } else if (a == "--port") {
      // Port 0 is accepted. The port that bind answers is the one printed.
      if (!parseInt(v, n) || n > 65535) return "--port needs a number from 0 to 65535.";
      cfg.port = static_cast<int>(n);
      havePort = true;
    } else if (a == "--data-dir") {
      cfg.dataDir = v;
    } else if (a == "--seed") {
      if (v != "demo" && v != "none") return "--seed must be demo or none.";
      cfg.seed = v;
    } else if (a == "--seed-large") {
      if (!parseInt(v, n) || n > 10000000) return "--seed-large needs a number of invoices.";
      cfg.seedLarge = n;
    } else if (a == "--seed-large-parties") {
      if (!parseInt(v, n) || n > 1000000) return "--seed-large-parties needs a number of parties.";
      cfg.seedLargeParties = n;
    } else if (a == "--seed-large-items") {
      if (!parseInt(v, n) || n > 1000000) return "--seed-large-items needs a number of items.";
      run.seedLargeItems = n;
    } else if (a == "--demo-password") {
      if (v.size() < 6) return "--demo-password must have at least 6 characters.";
      cfg.demoPassword = v;
    } else if (a == "--access-ttl") {
      if (!parseInt(v, n) || n < 1) return "--access-ttl needs a number of seconds.";
      cfg.accessTtlSeconds = n;
    } else if (a == "--host") {
      cfg.host = v;
    } else if (a == "--tls-cert") {
      cfg.tlsCert = v;
    } else if (a == "--tls-key") {
      cfg.tlsKey = v;
    } else if (a == "--static") {
      cfg.staticDir = v;
    } else if (a == "--limit") {
      // Without '=', the whole value becomes the name and the limit is empty. The error below then
      // lists the accepted names, which are the keys Config already holds.
      auto eq = v.find('=');
      std::string name = v.substr(0, eq);
      auto limit = eq == std::string::npos ? std::nullopt : tulvar::parseRateLimit(v.substr(eq + 1));
      if (!cfg.limits.count(name) || !limit) {
        std::string names;
        for (const auto& [known, l] : cfg.limits) names += (names.empty() ? "" : ", ") + known;
        return "--limit needs NAME=COUNT/SECONDS with NAME one of " + names + ".";
      }
      cfg.limits[name] = *limit;
    } else {
      return "Unknown option: " + a;
    }
  }
  if (cfg.dataDir.empty()) return "--data-dir is required.";
  // The books check needs only the data folder, so the server-only checks below are skipped for
  // it.
  if (run.checkBooks) return {};
  if (!havePort) return "--port is required.";
  if (cfg.tlsCert.empty() != cfg.tlsKey.empty()) return "--tls-cert and --tls-key go together.";
  // The large seeds run only inside main's demo seeding branch, so each needs --seed demo.
  if (cfg.seedLarge > 0 && cfg.seed != "demo") return "--seed-large needs --seed demo.";
  if (cfg.seedLargeParties > 0 && cfg.seed != "demo") return "--seed-large-parties needs --seed demo.";
  if (run.seedLargeItems > 0 && cfg.seed != "demo") return "--seed-large-items needs --seed demo.";
  return {};
}

// Verifies the books of a data folder without serving it: one line per discrepancy, exit 1 if any.
int runCheck(tulvar::Config cfg) {
  // Checked first, so a folder without tulvar.db gives exit 2 and a message without constructing
  // the App.
  if (!std::filesystem::exists(std::filesystem::path(cfg.dataDir) / "tulvar.db")) {
    std::cerr << "No data in " << cfg.dataDir << " (tulvar.db is missing).\n";
    return 2;
  }
  try {
    tulvar::App app(cfg);
    // The books are rebuilt if needed before the check, the same step main takes before serving.
    tulvar::books::rebuildIfNeeded(app);
    auto lease = app.db.reader();
    auto problems = tulvar::books::check(*lease);
    for (const auto& p : problems) std::cout << p << "\n";
    if (problems.empty()) {
      std::cout << "The books agree." << std::endl;
      return 0;
    }
    // One problem prints "1 discrepancy found." and two print "2 discrepancies found."
    std::cout << problems.size() << " discrepanc" << (problems.size() == 1 ? "y" : "ies") << " found." << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "tulvar-server: " << e.what() << "\n";
    return 2;
  }
}

}  // namespace

int main(int argc, char** argv) {
  tulvar::Config cfg;
  RunOptions run;
  std::string err = parseArgs(argc, argv, cfg, run);
  // --help prints the usage to stdout and exits 0. Other errors go to stderr with the usage and
  // exit 2.
  if (err == "help") {
    std::cout << kUsage;
    return 0;
  }
  if (!err.empty()) {
    std::cerr << err << "\n" << kUsage;
    return 2;
  }
  if (run.checkBooks) return runCheck(cfg);
  std::error_code ec;
  // The error_code overload reports failure instead of throwing. A folder that already exists is
  // not an error.
  std::filesystem::create_directories(cfg.dataDir, ec);
  if (ec) {
    std::cerr << "Cannot create the data folder " << cfg.dataDir << ": " << ec.message() << "\n";
    return 1;
  }
  if (!cfg.staticDir.empty() && !std::filesystem::is_directory(cfg.staticDir)) {
    std::cerr << "Note: the client folder " << cfg.staticDir << " does not exist; only the API is served.\n";
  }

  // SIGINT and SIGTERM are taken by one waiting thread, never by an asynchronous handler.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);  // internal: wakes the waiter at the end
  // Blocked before the App or the server can start threads, since new threads inherit the mask.
  // This leaves sigwait in the waiter thread as the one place these signals are taken.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writes to a closed socket then fail with an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    tulvar::App app(cfg);
    tulvar::registerSettingsRoutes(app);
    tulvar::registerAuthRoutes(app);
    tulvar::registerListOptionRoutes(app);
    tulvar::invoices::registerRoutes(app);
    tulvar::returns::registerRoutes(app);
    tulvar::registerResourceRoutes(app);
    tulvar::registerPosRoutes(app);
    tulvar::registerCounterRoutes(app);
    tulvar::shifts::registerRoutes(app);
    tulvar::creditnotes::registerRoutes(app);
    tulvar::registerSupportRoutes(app);
    tulvar::registerMediaRoutes(app);
    tulvar::registerPrintRoutes(app);

    // Runs after the routes are registered and before any seeding or serving.
    tulvar::books::rebuildIfNeeded(app);
    if (cfg.seed == "demo") {
      auto seeded = tulvar::seedDemo(app, cfg.demoPassword);
      // Parties first, so that the large invoices spread over them too.
      if (cfg.seedLargeParties > 0) tulvar::seedLargeParties(app, cfg.seedLargeParties);
      if (run.seedLargeItems > 0) tulvar::seedLargeItems(app, run.seedLargeItems);
      if (cfg.seedLarge > 0) tulvar::seedLarge(app, cfg.seedLarge);
      std::cout << (seeded.seededNow ? "Demo data created. " : "Demo data present. ")
                << "Sign in as owner@demo.test (or cashier@demo.test, evening@demo.test) with password: " << seeded.demoPassword
                << "\n";
      // Reported only when an existing demo set has a different password from the one given.
      if (!seeded.seededNow && !cfg.demoPassword.empty() && cfg.demoPassword != seeded.demoPassword) {
        std::cout << "Note: --demo-password applies only when the demo data is first created.\n";
      }
    }

    tulvar::HttpServer server(app);
    // A negative port means the bind failed, with the reason written into err.
    int port = server.bind(err);
    if (port < 0) {
      std::cerr << err << "\n";
      return 1;
    }
    // signals is captured by value. Whichever of the three signals arrives first ends sigwait and
    // stops the server, which makes run return.
    std::thread waiter([&server, signals] {
      int sig = 0;
      sigwait(&signals, &sig);
      server.stop();
    });
    std::cout << "Listening on " << (cfg.tlsCert.empty() ? "http" : "https") << "://" << cfg.host << ":" << port << std::endl;
    server.run();
    // Wake the waiter when the server ended for another reason.
    pthread_kill(waiter.native_handle(), SIGUSR1);
    waiter.join();
    std::cout << "Stopped." << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "tulvar-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

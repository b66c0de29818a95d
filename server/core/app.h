// The server's shared state: configuration, database, routes, fault controls and small caches.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/api.h"
#include "core/throttle.h"
#include "db/sqlite.h"

namespace tulvar {

struct Config {
  std::string host = "127.0.0.1";
  int port = 8080;
  std::string dataDir;
  std::string seed = "demo";
  int64_t seedLarge = 0;
  int64_t seedLargeParties = 0;
  std::string demoPassword;
  bool faults = false;
  bool devOutbox = false;
  std::string tlsCert;
  std::string tlsKey;
  std::string staticDir;
  int64_t accessTtlSeconds = 3600;
  int64_t refreshTtlSeconds = 30LL * 86400;
  std::map<std::string, RateLimit> limits = defaultRateLimits();
};

// Test controls, reachable only when the server runs with --faults.
struct FaultState {
  bool maintenance = false;
  int outage = 0;  // 0, 502 or 504
  int latencyMs = 0;
  int dropNext = 0;
  struct PathFailure {
    int remaining = 0;
    int status = 500;
  };
  std::map<std::string, PathFailure> failNext;  // API path (no leading "/") -> failures left
  struct AnswerDrop {
    int remaining = 0;
    int afterMs = 0;  // how long the lost answer keeps the caller waiting first
  };
  std::map<std::string, AnswerDrop> dropAnswer;  // API path -> calls that run but lose their answer
};

class App {
 public:
  explicit App(Config cfg);

  Config cfg;
  db::Database db;
  Router router;

  // Server clock, shiftable by the fault controls so that sign-in windows can be tested.
  int64_t nowEpoch() const;
  std::string stamp() const;  // updated_at form, UTC with microseconds
  std::atomic<int64_t> clockOffsetSeconds{0};
  std::atomic<int64_t> accessTtlSeconds;

  std::mutex faultMutex;
  FaultState faultState;

  // Attempts at sign-in, codes and resets, against cfg.limits.
  Throttle throttle;

  // Keyed writes that are running now: a repeat that arrives meanwhile answers 409.
  bool claimInflight(const std::string& key);
  void releaseInflight(const std::string& key);

  // Totals and aggregates of list queries, dropped whenever their resource is written.
  uint64_t generation(int64_t tenant, const std::string& resource);
  void bump(int64_t tenant, const std::string& resource);
  std::optional<std::string> cached(const std::string& key, uint64_t gen);
  void store(const std::string& key, uint64_t gen, std::string value);
  size_t cachedBytes();  // keys and values held now

  // Bounds of that memo: every distinct filter (a search text, say) makes an entry, so without a
  // bound a stream of different queries would grow it until the process runs out of memory.
  static constexpr size_t kMaxCachedEntries = 4096;
  static constexpr size_t kMaxCachedBytes = size_t{16} << 20;
  static constexpr size_t kMaxCachedEntryBytes = size_t{64} << 10;

  // Messages the stand-in would send (codes, invitations, reset links); kept locally, never sent.
  void deliver(db::Connection& c, const std::string& channel, const std::string& recipient, const std::string& subject,
               const std::string& body);

 private:
  std::mutex inflightMutex_;
  std::set<std::string> inflight_;
  std::mutex cacheMutex_;
  std::map<std::string, uint64_t> generations_;
  std::map<std::string, std::pair<uint64_t, std::string>> cache_;
  size_t cacheBytes_ = 0;
};

// Route registration of each family.
void registerCoreRoutes(App& app);
void registerAuthRoutes(App& app);
void registerSettingsRoutes(App& app);
void registerResourceRoutes(App& app);
void registerPosRoutes(App& app);

// Demo data.
struct SeedResult {
  std::string demoPassword;
  bool seededNow = false;
};
SeedResult seedDemo(App& app, const std::string& requestedPassword);
void seedLarge(App& app, int64_t invoices);
// Benchmark parties (tenant 1) with five bank receipts each, every tenth from one party.
void seedLargeParties(App& app, int64_t parties);

}  // namespace tulvar

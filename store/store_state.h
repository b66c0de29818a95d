#pragma once

#include "result.h"
#include "sqlite.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tulvar::store {

inline constexpr const char* kLockedMessage = "Local store is locked.";
inline constexpr const char* kKeyCheckMessage = "Could not open the local data store (wrong key or corrupt file).";
inline constexpr const char* kPoisonedMessage = "poisoned lock: another task failed inside";

struct UnlockRequest {
  std::int64_t tenantId = 0;
  std::optional<std::string> passphrase;  // present and not empty: passphrase mode
  std::optional<std::string> dataDir;     // blank or absent: `defaultDir`
  std::filesystem::path defaultDir;       // the host's per-user application-data folder
};

// Where keychain mode keeps each tenant's key text; the host backs it with the OS keychain.
// Failures carry the keychain's own message.
class KeyVault {
 public:
  virtual ~KeyVault() = default;
  // The stored key text, or nullopt when the keychain has no item for the tenant.
  virtual Result<std::optional<std::string>> read(std::int64_t tenantId) = 0;
  virtual Status write(std::int64_t tenantId, const std::string& keyText) = 0;
};

// Keychain mode: the tenant's key text as stored; when there is none, a new random key is made
// and stored first. An existing item is never changed.
Result<std::string> keychainKeyText(KeyVault& vault, std::int64_t tenantId);

// The store directory an unlock uses: `dataDir` unless absent or whitespace only, used unchanged.
std::filesystem::path storeDirectory(const UnlockRequest& request);
std::filesystem::path databaseFile(const std::filesystem::path& dir, std::int64_t tenantId);
std::filesystem::path saltFile(const std::filesystem::path& dir, std::int64_t tenantId);

// Journal settings and the schema batch, run on every connection after its key check.
Status configureConnection(sql::Database& db);

// Opens a tenant's file with a raw key: open, key statement, key check, journal settings, schema.
Result<std::unique_ptr<sql::Database>> openTenantDatabase(const std::filesystem::path& file, std::string keyText);

// The process-wide store: one mutex, the open connection and its tenant. Every store and outbox
// command holds the mutex for its whole work. A holder that throws poisons it: from then on the
// connection is never handed out again (its state is unknown), and commands answer the poisoned
// message; `lock` and `isUnlocked` still answer.
class StoreState {
 public:
  // Builds the new connection without the mutex and swaps it in under it; on any failure the
  // state stays exactly as it was, an open database included.
  Status unlock(const UnlockRequest& request, KeyVault& vault);
  void lock();
  bool isUnlocked();
  std::optional<std::int64_t> tenant();

  // Runs `work` on the open connection under the mutex.
  template <class T>
  Result<T> withConnection(const std::function<Result<T>(sql::Database&)>& work) {
    std::lock_guard guard(mutex_);
    if (poisoned_) return Error{kPoisonedMessage};
    if (!connection_) return Error{kLockedMessage};
    try {
      return work(*connection_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<std::int64_t> tenant_;
  std::unique_ptr<sql::Database> connection_;
};

}  // namespace tulvar::store

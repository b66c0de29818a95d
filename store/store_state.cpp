#include "store_state.h"

#include "keys.h"
#include "schema.h"

#include <algorithm>
#include <system_error>

namespace tulvar::store {
namespace {

bool blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// Journal and cache settings, none of them a cipher setting, so the file stays a stock SQLCipher 4
// file. WAL with synchronous NORMAL keeps every committed transaction across a crash of the
// process: COMMIT returns only once the transaction's frames are written to the WAL file, which
// the kernel keeps whatever happens to the process (a power cut may lose the newest ones).
// The page cache is the only place decrypted pages live (SQLCipher cannot memory-map the file),
// so it may grow to 128 MiB: enough for the lists, counts and a search over about 100,000 records
// to run without decrypting again. It is filled on demand, so a small store costs little.
// A checkpoint every 8,192 WAL pages (32 MiB) instead of 1,000 keeps big syncs from
// checkpointing (and syncing) every few batches; the WAL is cut back to 64 MiB afterwards.
constexpr const char* kConnectionSettings =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA cache_size = -131072;"
    "PRAGMA temp_store = MEMORY;"
    "PRAGMA wal_autocheckpoint = 8192;"
    "PRAGMA journal_size_limit = 67108864;";

// The schema steps the file has not had yet, in one transaction with the new step count. The
// count is read inside the transaction, so two connections opening one file cannot both apply a
// step.
Status applySchemaSteps(sql::Database& db) {
  auto begun = db.exec("BEGIN IMMEDIATE;");
  if (!begun.ok()) return begun;
  std::int64_t done = 0;
  {
    auto stmt = db.prepare("PRAGMA user_version");
    if (!stmt.ok()) return std::move(stmt).takeError();
    auto row = stmt.value().step();
    if (!row.ok()) return std::move(row).takeError();
    if (row.value()) done = stmt.value().integer(0);
  }  // the statement closes before any step alters a table
  const auto total = static_cast<std::int64_t>(kSchemaSteps.size());
  for (std::int64_t i = done; i < total; ++i) {
    auto applied = db.exec(kSchemaSteps[static_cast<std::size_t>(i)]);
    if (!applied.ok()) return applied;  // closing the connection rolls the transaction back
  }
  if (done < total) {
    auto counted = db.exec("PRAGMA user_version = " + std::to_string(total) + ";");
    if (!counted.ok()) return counted;
  }
  return db.exec("COMMIT;");
}

}  // namespace

std::filesystem::path storeDirectory(const UnlockRequest& request) {
  if (request.dataDir && !blank(*request.dataDir)) return std::filesystem::path(*request.dataDir);
  return request.defaultDir;
}

std::filesystem::path databaseFile(const std::filesystem::path& dir, std::int64_t tenantId) {
  return dir / ("tenant_" + std::to_string(tenantId) + ".db");
}

std::filesystem::path saltFile(const std::filesystem::path& dir, std::int64_t tenantId) {
  return dir / ("tenant_" + std::to_string(tenantId) + ".salt");
}

Result<std::unique_ptr<sql::Database>> openTenantDatabase(const std::filesystem::path& file, std::string keyText) {
  // Only 64 hex digits ever enter the key statement; anything else cannot be this store's key.
  if (!isRawKeyText(keyText)) {
    wipe(keyText);
    return Error{kKeyCheckMessage};
  }
  auto opened = sql::Database::open(file.string());
  if (!opened.ok()) {
    wipe(keyText);
    return std::move(opened).takeError();
  }
  std::unique_ptr<sql::Database> db = std::move(opened).value();

  std::string keyStatement = "PRAGMA key = \"x'" + keyText + "'\";";
  wipe(keyText);
  auto keyed = db->exec(keyStatement);
  wipe(keyStatement);
  if (!keyed.ok()) return std::move(keyed).takeError();

  {
    auto check = db->prepare("SELECT count(*) FROM sqlite_master");
    if (!check.ok()) return Error{kKeyCheckMessage};
    auto row = check.value().step();
    if (!row.ok() || !row.value()) return Error{kKeyCheckMessage};
  }

  auto configured = configureConnection(*db);
  if (!configured.ok()) return std::move(configured).takeError();
  return db;
}

Status configureConnection(sql::Database& db) {
  auto settings = db.exec(kConnectionSettings);
  if (!settings.ok()) return settings;
  auto schema = db.exec(kSchema);  // on failure, closing the connection rolls the batch back
  if (!schema.ok()) return schema;
  return applySchemaSteps(db);
}

Result<std::string> keychainKeyText(KeyVault& vault, std::int64_t tenantId) {
  auto stored = vault.read(tenantId);
  if (!stored.ok()) return std::move(stored).takeError();
  if (stored.value()) return std::move(*stored.value());
  auto fresh = newRawKeyText();
  if (!fresh.ok()) return fresh;
  auto written = vault.write(tenantId, fresh.value());
  if (!written.ok()) return std::move(written).takeError();
  return fresh;
}

Status StoreState::unlock(const UnlockRequest& request, KeyVault& vault) {
  const std::filesystem::path dir = storeDirectory(request);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error{ec.message()};

  Result<std::string> key = (request.passphrase && !request.passphrase->empty())
                                ? passphraseKeyText(saltFile(dir, request.tenantId), *request.passphrase)
                                : keychainKeyText(vault, request.tenantId);
  if (!key.ok()) return std::move(key).takeError();

  auto opened = openTenantDatabase(databaseFile(dir, request.tenantId), std::move(key).value());
  if (!opened.ok()) return std::move(opened).takeError();

  std::unique_ptr<sql::Database> previous;
  {
    std::lock_guard guard(mutex_);
    if (poisoned_) return Error{kPoisonedMessage};
    previous = std::move(connection_);
    connection_ = std::move(opened).value();
    tenant_ = request.tenantId;
    previous.reset();  // the old connection closes only once the new one is in place
  }
  return success();
}

void StoreState::lock() {
  std::lock_guard guard(mutex_);
  if (poisoned_) return;
  connection_.reset();
  tenant_.reset();
}

bool StoreState::isUnlocked() {
  std::lock_guard guard(mutex_);
  return !poisoned_ && connection_ != nullptr;
}

std::optional<std::int64_t> StoreState::tenant() {
  std::lock_guard guard(mutex_);
  return tenant_;
}

}  // namespace tulvar::store

/*
 * Wraps the SQLite C API in owning objects whose errors come back as Result or Status carrying
 * SQLite's message text. Statement owns one prepared statement and finalises it when destroyed or
 * overwritten. Database owns the connection, keeps up to 64 persistent prepared statements in
 * least-recently-used order, and memoises integers until a change stamp moves. Transaction opens a
 * deferred transaction and rolls it back on destruction unless commit succeeded. The connection
 * must outlive every Statement and Transaction made from it, since each holds its raw handle.
 */
#include "sqlite.h"

#include "sqlite_api.h"

#include <utility>

namespace tulvar::store::sql {

// The moved-from object keeps a null statement, and finalising a null statement does nothing, so
// its destructor is harmless.
Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The self-move guard matters here: without it the statement about to be kept would be
    // finalised first.
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
void Statement::bind(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
void Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may die right after
  // bind returns.
  sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
void Statement::bindStatic(int index, std::string_view value) {
  sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
}
void Statement::bindNull(int index) { sqlite3_bind_null(stmt_, index); }
void Statement::bind(int index, const std::optional<std::int64_t>& value) {
  if (value)
    bind(index, *value);
  else
    bindNull(index);
}
void Statement::bind(int index, const std::optional<double>& value) {
  if (value)
    bind(index, *value);
  else
    bindNull(index);
}
void Statement::bind(int index, const std::optional<std::string>& value) {
  if (value)
    bind(index, std::string_view(*value));
  else
    bindNull(index);
}

// Any code other than ROW or DONE, including BUSY after the 5000 ms timeout, becomes an error.
Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Error{sqlite3_errmsg(db_)};
}

// Rows a statement does yield are skipped until DONE, so run also finishes statements that return
// results.
Status Statement::run() {
  for (;;) {
    auto more = step();
    if (!more.ok()) return std::move(more).takeError();
    if (!more.value()) return success();
  }
}

void Statement::reset() {
  // Rewinding keeps the compiled statement; clearing then sets every parameter back to NULL, so no
  // value leaks into the next use.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::optional<std::string_view> Statement::textView(int column) const {
  if (isNull(column)) return std::nullopt;
  // Text is fetched before the byte count so the count describes the UTF-8 form SQLite just
  // produced.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  if (data == nullptr) return std::string_view();
  return std::string_view(data, static_cast<std::size_t>(size));
}

std::optional<std::string> Statement::text(int column) const {
  if (isNull(column)) return std::nullopt;
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  if (data == nullptr) return std::string();
  return std::string(data, static_cast<std::size_t>(size));
}

Result<std::unique_ptr<Database>> Database::open(const std::string& path) {
  sqlite3* db = nullptr;
  // No SQLITE_OPEN_URI: the path is always a plain file name, so a folder that happens to
  // start with "file:" cannot turn into a URI carrying its own open parameters.
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // A failed open can still hand back a handle that needs closing; the message is copied out
    // before it is closed.
    sqlite3_close_v2(db);
    return Error{std::move(message)};
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  return std::unique_ptr<Database>(new Database(db));
}

Database::~Database() {
  // Map keys are views into the list's strings, so the map is emptied first; clearing the list
  // finalises each statement before the connection closes.
  cache_.clear();
  cacheOrder_.clear();  // finalise every cached statement before closing
  sqlite3_close_v2(db_);
}

Status Database::exec(const std::string& sql) {
  char* raw = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &raw) == SQLITE_OK) return success();
  std::string message = raw != nullptr ? raw : sqlite3_errmsg(db_);
  sqlite3_free(raw);
  return Error{std::move(message)};
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Error{sqlite3_errmsg(db_)};
  }
  return Statement(db_, stmt);
}

Result<Statement*> Database::cached(const std::string& sql) {
  // A hit moves its node to the back with splice, which keeps every iterator and key view valid.
  if (auto it = cache_.find(sql); it != cache_.end()) {
    cacheOrder_.splice(cacheOrder_.end(), cacheOrder_, it->second);
    return &it->second->second;
  }
  // Preparing before evicting means a failed prepare leaves the cache untouched.
  auto prepared = prepare(sql);
  if (!prepared.ok()) return std::move(prepared).takeError();
  // With 64 entries, a 65th new text evicts the front, least recently used, removing its map entry
  // while its key string still exists.
  if (cache_.size() >= kCacheCapacity) {
    cache_.erase(cacheOrder_.front().first);
    cacheOrder_.pop_front();
  }
  cacheOrder_.emplace_back(sql, std::move(prepared).value());
  auto last = std::prev(cacheOrder_.end());
  // The key views the string stored in the list node, not the caller's string.
  cache_.emplace(last->first, last);
  return &last->second;
}

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

Database::Stamp Database::stamp() const {
  Stamp now;
  // Total changes moves on this connection's own writes; the data version moves when another
  // connection commits to the file.
  now.totalChanges = sqlite3_total_changes64(db_);
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &now.dataVersion) != SQLITE_OK) now.totalChanges = -1;
  return now;
}

std::optional<std::int64_t> Database::memoized(const std::string& key) {
  const Stamp now = stamp();
  // A stamp of -1 never counts as valid: the memo is cleared and nothing is returned.
  if (now.totalChanges < 0 || !(now == memoStamp_)) {
    memo_.clear();
    memoStamp_ = now;
    return std::nullopt;
  }
  if (auto it = memo_.find(key); it != memo_.end()) return it->second;
  return std::nullopt;
}

void Database::memoize(const std::string& key, std::int64_t value) {
  const Stamp now = stamp();
  if (now.totalChanges < 0) return;
  if (!(now == memoStamp_)) {
    memo_.clear();
    memoStamp_ = now;
  }
  // At 256 keys the whole memo is dropped rather than one entry.
  if (memo_.size() >= kMemoCapacity) memo_.clear();
  memo_[key] = value;
}
std::string Database::message() const { return sqlite3_errmsg(db_); }

Result<Transaction> Transaction::begin(Database& db) {
  auto status = db.exec("BEGIN DEFERRED");
  if (!status.ok()) return std::move(status).takeError();
  return Transaction(db);
}

Transaction::~Transaction() {
  // A failed rollback is ignored because a destructor cannot report it.
  if (db_ != nullptr) (void)db_->exec("ROLLBACK");
}

Status Transaction::commit() {
  auto status = db_->exec("COMMIT");
  // If COMMIT fails, the pointer stays set so the destructor still rolls back.
  if (status.ok()) db_ = nullptr;
  return status;
}

std::string engineVersion() { return sqlite3_libversion(); }

}  // namespace tulvar::store::sql

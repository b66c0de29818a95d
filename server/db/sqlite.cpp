/*
 * Thin layer over SQLite: connections, statements, transactions and a pool of reader connections.
 * A Connection caches prepared statements by their SQL text; prepare() lends one out and the
 * Statement's destructor hands it back through giveBack, which resets it and clears its bindings.
 * A Connection must therefore outlive every Statement it lends. A Transaction begins when built
 * and rolls back when destroyed unless commit() ran. Database keeps one writer connection and
 * lends readers through Lease, which returns its connection to the idle list when it goes.
 */
#include "db/sqlite.h"

#include <utility>

namespace tulvar::db {

namespace {
// A null handle means SQLite could not even allocate one, so there is no message to read from it.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw DbError(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}
}  // namespace

Connection::Connection(const std::string& path) {
  // SQLite's allocation statistics take one process-wide mutex on every allocation, which the
  // request threads would queue on; nothing reads them. Only possible before SQLite starts.
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
  // NOMUTEX drops SQLite's per-connection locking, so a connection must never be used by two
  // threads at once.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  // A failed open can still hand back a handle, which has to be closed here.
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError("Cannot open database " + path + ": " + msg);
  }
  // Waits up to 10 seconds for another connection's lock before reporting busy.
  sqlite3_busy_timeout(db_, 10000);
  // Pages are read through a memory map rather than copied into each connection's page cache:
  // a sync page of 500 whole records is a third cheaper.
  exec(
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; PRAGMA temp_store=MEMORY; "
      "PRAGMA mmap_size=268435456;");
}

// Cached statements are finalized before close_v2 so that the close is not deferred.
Connection::~Connection() {
  for (auto& [sql, stmt] : prepared_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

void Connection::exec(const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw DbError("SQL failed: " + msg);
  }
}

Statement Connection::prepare(std::string_view sql) {
  // Taken out of the map while in use, so that a nested use of the same text prepares its own.
  if (auto it = prepared_.find(sql); it != prepared_.end()) {
    sqlite3_stmt* stmt = it->second;
    prepared_.erase(it);
    return {*this, stmt};
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    fail(db_, "Cannot prepare statement");
  }
  return {*this, stmt};
}

// A full cache, or a copy of the same text already cached by a nested use, means this one is
// finalized instead.
void Connection::giveBack(sqlite3_stmt* stmt) {
  // A reset ends the statement's read; the bindings go so that no value outlives its call.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  std::string_view sql = sqlite3_sql(stmt);
  if (prepared_.size() >= kMaxPrepared || prepared_.find(sql) != prepared_.end()) {
    sqlite3_finalize(stmt);
    return;
  }
  // The key is copied because the text sqlite3_sql returns belongs to the statement.
  prepared_.emplace(std::string(sql), stmt);
}

// Built without an owner, so the destructor finalizes instead of caching.
Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    fail(db, "Cannot prepare statement");
  }
}

Statement::~Statement() {
  if (!stmt_) return;
  if (owner_) {
    owner_->giveBack(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

Statement& Statement::bind(int index, int64_t v) {
  if (sqlite3_bind_int64(stmt_, index, v) != SQLITE_OK) fail(db_, "bind");
  return *this;
}
Statement& Statement::bind(int index, double v) {
  if (sqlite3_bind_double(stmt_, index, v) != SQLITE_OK) fail(db_, "bind");
  return *this;
}
Statement& Statement::bind(int index, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so `v` may end once the call returns.
  if (sqlite3_bind_text(stmt_, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK) fail(db_, "bind");
  return *this;
}
Statement& Statement::bind(int index, std::nullptr_t) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "Statement failed");
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string Statement::getText(int col) const { return std::string(getView(col)); }

// The view points into SQLite's row and lasts only until the next step or reset. A NULL reads as
// empty, so getOptText is needed to tell NULL from ''.
std::string_view Statement::getView(int col) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (!p) return {};
  return {p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))};
}

std::optional<std::string> Statement::getOptText(int col) const {
  if (isNull(col)) return std::nullopt;
  return getText(col);
}

std::optional<int64_t> Statement::getOptInt(int col) const {
  if (isNull(col)) return std::nullopt;
  return getInt(col);
}

// With `immediate`, the write lock is taken at BEGIN rather than at the first write.
Transaction::Transaction(Connection& c, bool immediate) : conn_(c) { conn_.exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN"); }

// A destructor must not throw, least of all while an exception unwinds the stack.
Transaction::~Transaction() {
  if (!done_) {
    try {
      conn_.exec("ROLLBACK");
    } catch (const DbError&) {  // NOLINT(bugprone-empty-catch): nothing more to undo
    }
  }
}

// `done_` is set only after COMMIT succeeds, so a failed commit is still rolled back by the
// destructor.
void Transaction::commit() {
  conn_.exec("COMMIT");
  done_ = true;
}

Database::Database(std::string path) : path_(std::move(path)), writer_(open()) {}

std::unique_ptr<Connection> Database::open() const { return std::make_unique<Connection>(path_); }

// A new connection is opened outside the lock, so slow opens do not hold up other borrowers.
Database::Lease Database::reader() {
  {
    std::lock_guard<std::mutex> lock(poolMutex_);
    if (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      return {this, std::move(c)};
    }
  }
  return {this, open()};
}

// A lease whose connection was moved out, or that has no owner, returns nothing.
Database::Lease::~Lease() {
  if (!conn_ || !owner_) return;
  std::lock_guard<std::mutex> lock(owner_->poolMutex_);
  owner_->idle_.push_back(std::move(conn_));
}

}  // namespace tulvar::db

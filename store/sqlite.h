#pragma once

#include "result.h"

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

// Thin RAII layer over our SQLCipher copy: a database, prepared statements with typed binds,
// a per-connection statement cache and a transaction that rolls back unless committed.
namespace tulvar::store::sql {

class Database;

class Statement {
 public:
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  // Binds are 1-based like SQLite's. Text is copied by SQLite (transient).
  void bind(int index, std::int64_t value);
  void bind(int index, double value);
  void bind(int index, std::string_view value);
  void bindNull(int index);
  void bind(int index, const std::optional<std::int64_t>& value);
  void bind(int index, const std::optional<double>& value);
  void bind(int index, const std::optional<std::string>& value);
  // Text that stays alive and unchanged until the statement is reset: SQLite reads it in place.
  void bindStatic(int index, std::string_view value);

  // true: a row is ready; false: done. Failures carry SQLite's message.
  Result<bool> step();
  // Steps a statement that returns no rows to its end.
  Status run();
  // Clears the bindings and rewinds, ready for the next use.
  void reset();

  [[nodiscard]] bool isNull(int column) const;
  [[nodiscard]] std::int64_t integer(int column) const;
  [[nodiscard]] double real(int column) const;
  // Empty optional for SQL NULL.
  [[nodiscard]] std::optional<std::string> text(int column) const;
  // The same without a copy; valid until the next step or reset.
  [[nodiscard]] std::optional<std::string_view> textView(int column) const;

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// Resets a cached statement when the work with it ends, whichever way it ends.
class StatementUse {
 public:
  explicit StatementUse(Statement& statement) : statement_(statement) {}
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;
  ~StatementUse() { statement_.reset(); }
  Statement* operator->() { return &statement_; }
  Statement& operator*() { return statement_; }

 private:
  Statement& statement_;
};

class Database {
 public:
  // Opens read-write, created when missing, without SQLite's own mutex (callers serialise),
  // extended result codes on, busy timeout 5000 ms.
  static Result<std::unique_ptr<Database>> open(const std::string& path);

  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs one or more statements without results.
  Status exec(const std::string& sql);
  // A fresh statement, finalised by its destructor.
  Result<Statement> prepare(std::string_view sql);
  // A statement prepared once per connection and kept for reuse; valid until the cache evicts
  // it, so use it right away (wrap in StatementUse) and do not keep the pointer.
  Result<Statement*> cached(const std::string& sql);

  [[nodiscard]] std::int64_t changes() const;
  [[nodiscard]] std::string message() const;
  [[nodiscard]] sqlite3* handle() const { return db_; }

  // Figures worked out from the data (list totals), kept until any row of the file changes:
  // a write of this connection or a commit seen from another one forgets them all.
  std::optional<std::int64_t> memoized(const std::string& key);
  void memoize(const std::string& key, std::int64_t value);

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  static constexpr std::size_t kCacheCapacity = 64;
  static constexpr std::size_t kMemoCapacity = 256;

  struct Stamp {
    std::int64_t totalChanges = -1;
    unsigned dataVersion = 0;
    bool operator==(const Stamp&) const = default;
  };
  Stamp stamp() const;

  sqlite3* db_;
  // Least recently used first; the map points into the list.
  std::list<std::pair<std::string, Statement>> cacheOrder_;
  std::unordered_map<std::string_view, std::list<std::pair<std::string, Statement>>::iterator> cache_;
  Stamp memoStamp_;
  std::unordered_map<std::string, std::int64_t> memo_;
};

// A deferred transaction that rolls back in its destructor unless committed.
class Transaction {
 public:
  static Result<Transaction> begin(Database& db);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Status commit();

 private:
  explicit Transaction(Database& db) : db_(&db) {}
  Database* db_;
};

// Version text of our SQLCipher copy's SQLite core and of its cipher layer.
std::string engineVersion();

}  // namespace tulvar::store::sql

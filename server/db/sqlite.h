// Thin RAII layer over SQLite: connections, prepared statements with typed binds, transactions.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tulvar::db {

// Raised for any SQLite failure; the message carries SQLite's own text.
class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Statement;

class Connection {
 public:
  explicit Connection(const std::string& path);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  void exec(const std::string& sql);
  // Statements stay prepared per SQL text between uses: parsing a query costs more than running
  // most of them. A Statement borrows the prepared form and hands it back, reset, when destroyed.
  Statement prepare(std::string_view sql);
  int64_t lastInsertId() const { return sqlite3_last_insert_rowid(db_); }
  int changes() const { return sqlite3_changes(db_); }
  sqlite3* raw() const { return db_; }

 private:
  friend class Statement;
  void giveBack(sqlite3_stmt* stmt);

  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Bounded: filters with id lists make SQL texts that differ in the number of placeholders.
  static constexpr size_t kMaxPrepared = 64;
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> prepared_;
};

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  Statement(Statement&& other) noexcept : stmt_(other.stmt_), db_(other.db_), owner_(other.owner_) { other.stmt_ = nullptr; }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  Statement& bind(int index, int64_t v);
  Statement& bind(int index, int v) { return bind(index, static_cast<int64_t>(v)); }
  Statement& bind(int index, double v);
  Statement& bind(int index, std::string_view v);
  Statement& bind(int index, const char* v) { return bind(index, std::string_view(v)); }
  Statement& bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, const std::optional<int64_t>& v) { return v ? bind(index, *v) : bind(index, nullptr); }
  Statement& bind(int index, const std::optional<std::string>& v) { return v ? bind(index, *v) : bind(index, nullptr); }

  // Binds every argument in order, starting at 1.
  template <typename... Args>
  Statement& binds(const Args&... args) {
    int i = 0;
    (bind(++i, args), ...);
    return *this;
  }

  bool step();  // true while a row is available
  void run() { step(); }
  void reset();

  bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  int64_t getInt(int col) const { return sqlite3_column_int64(stmt_, col); }
  double getDouble(int col) const { return sqlite3_column_double(stmt_, col); }
  std::string getText(int col) const;
  std::string_view getView(int col) const;
  std::optional<std::string> getOptText(int col) const;
  std::optional<int64_t> getOptInt(int col) const;

 private:
  friend class Connection;
  Statement(Connection& owner, sqlite3_stmt* stmt) : stmt_(stmt), db_(owner.db_), owner_(&owner) {}

  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
  Connection* owner_ = nullptr;  // set when the prepared form goes back to the connection
};

// Rolls back in its destructor unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& c, bool immediate = true);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();

 private:
  Connection& conn_;
  bool done_ = false;
};

// One writer connection behind a mutex (SQLite allows one writer at a time anyway) and a pool of
// reader connections; WAL mode lets readers run beside the writer.
class Database {
 public:
  explicit Database(std::string path);

  class Lease {
   public:
    Lease(Database* owner, std::unique_ptr<Connection> c) : owner_(owner), conn_(std::move(c)) {}
    Lease(Lease&&) = default;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    Connection& operator*() { return *conn_; }
    Connection* operator->() { return conn_.get(); }

   private:
    Database* owner_;
    std::unique_ptr<Connection> conn_;
  };

  Lease reader();
  // Runs fn inside one immediate transaction on the writer; commits when fn returns normally.
  template <typename Fn>
  auto write(Fn&& fn) -> decltype(fn(std::declval<Connection&>())) {
    std::lock_guard<std::mutex> lock(writeMutex_);
    Transaction tx(*writer_);
    if constexpr (std::is_void_v<decltype(fn(*writer_))>) {
      fn(*writer_);
      tx.commit();
    } else {
      auto result = fn(*writer_);
      tx.commit();
      return result;
    }
  }
  Connection& writerUnlocked() { return *writer_; }
  const std::string& path() const { return path_; }

 private:
  std::unique_ptr<Connection> open() const;
  std::string path_;
  std::mutex writeMutex_;
  std::unique_ptr<Connection> writer_;
  std::mutex poolMutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

// Applies the numbered migrations that the database has not seen yet; answers the new version.
int migrate(Connection& c);

}  // namespace tulvar::db

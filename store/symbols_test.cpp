// WebKit brings the system SQLite into the host process. This test binary links it too, the way
// the host does, and shows that our SQLCipher copy and the system library never meet: each
// answers with its own version, and no binary exports an sqlite3 symbol of ours.
#include "store/sqlite.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

// The system SQLite's functions, declared here rather than through a header: the include path
// of this target finds our copy's header, whose declarations are hidden.
extern "C" {
struct sqlite3;
const char* sqlite3_libversion();
int sqlite3_open(const char* filename, sqlite3** db);
int sqlite3_exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**), void* arg, char** errmsg);
int sqlite3_close(sqlite3* db);
}

namespace tulvar::store {
namespace {

constexpr int kSqliteOk = 0;

// Defined C symbols of SQLite or SQLCipher in the dynamic symbol table of a binary, one per line:
// what another library in the process could bind to. Our own C++ wrappers (mangled names that
// merely mention an sqlite3 type, exported by a debug build's weak inline copies) are not.
std::string exportedSqliteSymbols(const std::string& binary) {
  const std::string command = "nm -D --defined-only '" + binary + "' | grep -iE 'sqlite|sqlcipher' | grep -v ' _Z'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  std::array<char, 512> line{};
  while (pipe && std::fgets(line.data(), line.size(), pipe.get()) != nullptr) out += line.data();
  return out;
}

std::string selfPath() {
  std::array<char, 4096> buf{};
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : std::string();
}

TEST(Symbols, OurCopyAndTheSystemSqliteStayApart) {
  // Ours is SQLCipher 4.5.5 on SQLite 3.42.0; Debian 12's system library is another release.
  EXPECT_EQ(sql::engineVersion(), "3.42.0");
  EXPECT_NE(std::string(sqlite3_libversion()), sql::engineVersion());

  // The system library keeps working beside ours: it has no cipher, so a key pragma is a no-op.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), kSqliteOk);
  EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr), kSqliteOk);
  sqlite3_close(db);

  EXPECT_EQ(exportedSqliteSymbols(selfPath()), "");
}

TEST(Symbols, HostBinaryExportsNoSqlite) {
#ifdef TULVAR_DESKTOP_BINARY
  const std::string out = exportedSqliteSymbols(TULVAR_DESKTOP_BINARY);
  EXPECT_EQ(out, "");
  // Our copy is inside, under its private names, all local.
  const std::string command = std::string("nm '") + TULVAR_DESKTOP_BINARY + "' | grep -c ' t tulvar_sqlite3_open_v2$'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::array<char, 32> line{};
  ASSERT_NE(std::fgets(line.data(), line.size(), pipe.get()), nullptr);
  EXPECT_EQ(std::string(line.data()), "1\n");
#else
  GTEST_SKIP() << "the host is not part of this build";
#endif
}

}  // namespace
}  // namespace tulvar::store

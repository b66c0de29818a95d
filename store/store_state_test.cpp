#include "store/store_state.h"

#include "store/keys.h"
#include "store/records.h"
#include "store/test_support.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// Switches our SQLCipher copy's page crypto between SQLCipher's stock OpenSSL functions (1) and
// our once-fetched ones (0); answers 0 when ours are not installed.
extern "C" int tulvar_sqlcipher_use_stock_crypto(int stock);

namespace tulvar::store {
namespace {

using testing::MemoryVault;
using testing::must;
using testing::readAll;
using testing::TempDir;

constexpr const char* kSecretText = "Secret-Party-Name-7f3a";

std::vector<std::uint8_t> fromHex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::int64_t countRows(StoreState& state, std::int64_t tenant) {
  return must(state.withConnection<Json>([&](sql::Database& db) { return queryRecords(db, tenant, "r", {}); }))["total"]
      .get<std::int64_t>();
}

void putSecret(StoreState& state, std::int64_t tenant) {
  must(state.withConnection<std::int64_t>([&](sql::Database& db) {
    return bulkUpsert(db, tenant, "r", {{.id = 1, .updatedAt = "", .record = Json{{"name", kSecretText}}}});
  }));
}

// Decrypts page 1 the way any stock SQLCipher 4 reader does with a raw key: AES-256-CBC over the
// bytes after the 16-byte salt, IV and HMAC-SHA512 in the 80 reserved bytes at the page's end,
// HMAC key from PBKDF2-HMAC-SHA512 (2 rounds) over the salt XOR 0x3a, page number little-endian.
struct PageOne {
  bool hmacMatches = false;
  std::vector<std::uint8_t> plain;  // page bytes 16..4015 decrypted
};

PageOne decryptPageOne(const std::vector<char>& file, const std::vector<std::uint8_t>& key) {
  constexpr int kPage = 4096;
  constexpr int kReserve = 80;
  PageOne out;
  if (file.size() < kPage) return out;
  const auto* page = reinterpret_cast<const std::uint8_t*>(file.data());
  std::vector<std::uint8_t> hmacSalt(page, page + 16);
  for (auto& b : hmacSalt) b ^= 0x3a;
  std::vector<std::uint8_t> hmacKey(32);
  PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(key.data()), static_cast<int>(key.size()), hmacSalt.data(),
                    static_cast<int>(hmacSalt.size()), 2, EVP_sha512(), static_cast<int>(hmacKey.size()), hmacKey.data());
  std::vector<std::uint8_t> signedBytes(page + 16, page + kPage - 64);
  for (std::uint32_t pgno = 1, i = 0; i < 4; ++i) signedBytes.push_back(static_cast<std::uint8_t>(pgno >> (8 * i)));
  unsigned int macLen = 0;
  std::uint8_t mac[64];
  HMAC(EVP_sha512(), hmacKey.data(), static_cast<int>(hmacKey.size()), signedBytes.data(), signedBytes.size(), mac, &macLen);
  out.hmacMatches = macLen == 64 && std::memcmp(mac, page + kPage - 64, 64) == 0;

  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  out.plain.resize(kPage - 16 - kReserve);
  int len = 0;
  EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), page + kPage - kReserve);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_DecryptUpdate(ctx, out.plain.data(), &len, page + 16, kPage - 16 - kReserve);
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

class StoreStateTest : public ::testing::Test {
 protected:
  UnlockRequest request(std::int64_t tenant, std::optional<std::string> passphrase = std::nullopt) {
    return {.tenantId = tenant, .passphrase = std::move(passphrase), .defaultDir = dir_.path()};
  }
  TempDir dir_;
  MemoryVault vault_;
  StoreState state_;
};

TEST_F(StoreStateTest, KeychainModeMakesAnEncryptedStockFile) {
  EXPECT_FALSE(state_.isUnlocked());
  ASSERT_TRUE(state_.unlock(request(42), vault_).ok());
  EXPECT_TRUE(state_.isUnlocked());
  ASSERT_EQ(vault_.items.count(42), 1U);
  const std::string key = vault_.items[42];
  EXPECT_EQ(key.size(), 64U);
  EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
  putSecret(state_, 42);
  state_.lock();  // closing checkpoints the WAL into the main file

  const auto bytes = readAll(databaseFile(dir_.path(), 42));
  ASSERT_GE(bytes.size(), 4096U);
  EXPECT_NE(std::string(bytes.data(), 16), std::string("SQLite format 3\0", 16));
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), kSecretText, kSecretText + std::strlen(kSecretText)), bytes.end());

  const PageOne page = decryptPageOne(bytes, fromHex(key));
  EXPECT_TRUE(page.hmacMatches);
  ASSERT_FALSE(page.plain.empty());
  EXPECT_EQ(page.plain[0] * 256 + page.plain[1], 4096);  // page size
  EXPECT_EQ(page.plain[4], 80);                          // reserved bytes: IV + HMAC

  // The same key opens it again and the item is not changed.
  ASSERT_TRUE(state_.unlock(request(42), vault_).ok());
  EXPECT_EQ(vault_.items[42], key);
  EXPECT_EQ(countRows(state_, 42), 1);
}

TEST_F(StoreStateTest, LostKeychainItemNeverOpensNorTouchesTheFile) {
  ASSERT_TRUE(state_.unlock(request(9), vault_).ok());
  putSecret(state_, 9);
  state_.lock();
  const auto before = readAll(databaseFile(dir_.path(), 9));
  vault_.items.clear();
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto status = state_.unlock(request(9), vault_);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), kKeyCheckMessage);
  }
  EXPECT_EQ(vault_.items.count(9), 1U);  // a new key was stored once and then kept
  EXPECT_EQ(readAll(databaseFile(dir_.path(), 9)), before);
  EXPECT_FALSE(state_.isUnlocked());

  vault_.failure = "The keychain is locked";
  auto status = state_.unlock(request(10), vault_);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "The keychain is locked");
  EXPECT_FALSE(std::filesystem::exists(databaseFile(dir_.path(), 10)));
}

TEST_F(StoreStateTest, PassphraseMode) {
  const auto salt = saltFile(dir_.path(), 7);
  ASSERT_TRUE(state_.unlock(request(7, "correct horse"), vault_).ok());
  EXPECT_TRUE(vault_.items.empty());
  const auto saltBytes = readAll(salt);
  EXPECT_EQ(saltBytes.size(), 16U);
  putSecret(state_, 7);
  state_.lock();

  ASSERT_TRUE(state_.unlock(request(7, "correct horse"), vault_).ok());
  EXPECT_EQ(countRows(state_, 7), 1);
  state_.lock();

  const auto dbBytes = readAll(databaseFile(dir_.path(), 7));
  auto wrong = state_.unlock(request(7, "Correct horse"), vault_);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), kKeyCheckMessage);
  EXPECT_EQ(readAll(salt), saltBytes);
  EXPECT_EQ(readAll(databaseFile(dir_.path(), 7)), dbBytes);

  // "" is keychain mode; blanks are a real passphrase.
  ASSERT_TRUE(state_.unlock(request(8, ""), vault_).ok());
  EXPECT_EQ(vault_.items.count(8), 1U);
  ASSERT_TRUE(state_.unlock(request(11, "   "), vault_).ok());
  EXPECT_TRUE(std::filesystem::exists(saltFile(dir_.path(), 11)));

  // A salt of any length is used whole; too short is the derivation's own message.
  std::ofstream(saltFile(dir_.path(), 12), std::ios::binary) << "12345";
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto status = state_.unlock(request(12, "pw"), vault_);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "salt is too short");
  }
  EXPECT_FALSE(std::filesystem::exists(databaseFile(dir_.path(), 12)));
  EXPECT_EQ(state_.tenant(), 11);  // failures left the open store alone
}

TEST_F(StoreStateTest, DirectoryRules) {
  const auto nested = dir_.path() / "a" / "b";
  UnlockRequest r = request(1);
  r.dataDir = nested.string();
  ASSERT_TRUE(state_.unlock(r, vault_).ok());
  EXPECT_TRUE(std::filesystem::exists(databaseFile(nested, 1)));

  r.dataDir = " \t ";
  EXPECT_EQ(storeDirectory(r), dir_.path());
  r.dataDir = (dir_.path() / " lead").string();
  EXPECT_EQ(storeDirectory(r), dir_.path() / " lead");
  // A relative folder named like a URI is a plain folder.
  r.dataDir = (dir_.path() / "file:x?mode=memory").string();
  ASSERT_TRUE(state_.unlock(r, vault_).ok());
  EXPECT_TRUE(std::filesystem::exists(databaseFile(dir_.path() / "file:x?mode=memory", 1)));

  std::ofstream(dir_.path() / "plain-file") << "x";
  r.dataDir = (dir_.path() / "plain-file" / "sub").string();
  auto status = state_.unlock(r, vault_);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Not a directory");
  EXPECT_TRUE(state_.isUnlocked());
}

TEST_F(StoreStateTest, SwitchingTenantsAndLocking) {
  ASSERT_TRUE(state_.unlock(request(3), vault_).ok());
  putSecret(state_, 3);
  ASSERT_TRUE(state_.unlock(request(7), vault_).ok());
  EXPECT_TRUE(state_.isUnlocked());
  EXPECT_EQ(state_.tenant(), 7);
  EXPECT_EQ(countRows(state_, 3), 0);  // tenant 7's file now, where tenant 3 wrote nothing
  state_.lock();
  state_.lock();
  EXPECT_FALSE(state_.isUnlocked());
  auto locked = state_.withConnection<Unit>([](sql::Database&) { return success(); });
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error(), "Local store is locked.");
}

TEST_F(StoreStateTest, FailureInsideTheLockPoisonsIt) {
  ASSERT_TRUE(state_.unlock(request(1), vault_).ok());
  EXPECT_THROW((void)state_.withConnection<Unit>([](sql::Database&) -> Status { throw std::runtime_error("boom"); }),
               std::runtime_error);
  auto after = state_.withConnection<Unit>([](sql::Database&) { return success(); });
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), "poisoned lock: another task failed inside");
  EXPECT_FALSE(state_.isUnlocked());
  state_.lock();  // answers, does not fail
  auto unlock = state_.unlock(request(2), vault_);
  ASSERT_FALSE(unlock.ok());
  EXPECT_EQ(unlock.error(), "poisoned lock: another task failed inside");
}

// A child writes batches of 200 rows in a loop and reports each commit; it is killed with SIGKILL
// mid-run. The file must open with its key and hold exactly whole batches, every reported one.
TEST_F(StoreStateTest, KilledWriterLeavesOnlyWholeBatches) {
  constexpr std::int64_t kBatch = 200;
  const std::string key = must(newRawKeyText());
  vault_.items[5] = key;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    StoreState writer;
    MemoryVault vault;
    vault.items[5] = key;
    if (!writer.unlock(request(5), vault).ok()) ::_exit(2);
    const std::string filler(900, 'x');
    for (std::int64_t batch = 0;; ++batch) {
      std::vector<UpsertRow> rows;
      for (std::int64_t i = 0; i < kBatch; ++i) {
        const std::int64_t id = batch * kBatch + i;
        rows.push_back({.id = id, .updatedAt = "", .docDate = "2024-01-01", .record = Json{{"id", id}, {"fill", filler}}});
      }
      auto done = writer.withConnection<std::int64_t>([&](sql::Database& db) { return bulkUpsert(db, 5, "r", rows); });
      if (!done.ok()) ::_exit(3);
      const char tick = 1;
      if (::write(fds[1], &tick, 1) != 1) ::_exit(4);
    }
  }
  ::close(fds[1]);
  std::int64_t reported = 0;
  char tick = 0;
  while (reported < 12 && ::read(fds[0], &tick, 1) == 1) ++reported;
  ::usleep(3000);  // let it get into the next batch
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped early with " << WEXITSTATUS(status);
  while (::read(fds[0], &tick, 1) == 1) ++reported;
  ::close(fds[0]);
  ASSERT_GE(reported, 12);

  ASSERT_TRUE(state_.unlock(request(5), vault_).ok());
  const std::int64_t rows = countRows(state_, 5);
  EXPECT_EQ(rows % kBatch, 0) << rows;
  EXPECT_GE(rows, reported * kBatch);
  EXPECT_LE(rows, (reported + 1) * kBatch);
  const Json last = must(
      state_.withConnection<Json>([&](sql::Database& db) { return queryRecords(db, 5, "r", {.sortBy = "id", .perPage = 1}); }));
  EXPECT_EQ(last["data"][0]["id"], rows - 1);  // no gaps: ids 0..rows-1
}

// Our page crypto changes only how OpenSSL is called: a file written through it reads back, every
// page's HMAC included, through SQLCipher's stock functions, and the other way round.
TEST(PageCrypto, OursAndStockReadEachOthersFiles) {
  if (tulvar_sqlcipher_use_stock_crypto(0) == 0) GTEST_SKIP() << "the stock OpenSSL path is in use";
  const std::string key = must(newRawKeyText());
  const std::string filler(1500, 'q');  // records over several pages, overflow pages included
  for (const int writerStock : {0, 1}) {
    SCOPED_TRACE(writerStock != 0 ? "stock writes, ours reads" : "ours writes, stock reads");
    TempDir dir;
    const auto file = dir.path() / "t.db";
    tulvar_sqlcipher_use_stock_crypto(writerStock);
    {
      auto db = must(openTenantDatabase(file, key));
      std::vector<UpsertRow> rows;
      for (std::int64_t id = 0; id < 300; ++id)
        rows.push_back({.id = id, .updatedAt = "", .record = Json{{"id", id}, {"f", filler}}});
      EXPECT_EQ(must(bulkUpsert(*db, 1, "r", rows)), 300);
    }
    tulvar_sqlcipher_use_stock_crypto(writerStock != 0 ? 0 : 1);
    {
      auto db = must(openTenantDatabase(file, key));
      auto check = must(db->prepare("PRAGMA cipher_integrity_check"));
      EXPECT_FALSE(must(check.step())) << check.text(0).value_or("");  // no row: every page verifies
      EXPECT_EQ(must(queryRecords(*db, 1, "r", {.perPage = 1}))["total"], 300);
      EXPECT_EQ(must(getRecord(*db, 1, "r", 299))["f"], filler);
    }
    EXPECT_FALSE(openTenantDatabase(file, std::string(64, '0')).ok());  // a wrong key still fails
  }
  tulvar_sqlcipher_use_stock_crypto(0);
}

}  // namespace
}  // namespace tulvar::store

// Runs under scripts/with-keyring.sh: a private gnome-keyring-daemon on a private session bus.
#include "secret_keychain.h"

#include "../../app/store_commands.h"
#include "../../credentials/token_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace tulvar::host {
namespace {

using bridge::Json;

// Folders under a fresh temporary directory for each fixture, removed with all their contents when
// the fixture ends.
class TempFolders : public platform::Folders {
 public:
  TempFolders() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tulvar-host-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, which is why it gets the string's own buffer.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  TempFolders(const TempFolders&) = delete;
  TempFolders& operator=(const TempFolders&) = delete;
  ~TempFolders() override {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  [[nodiscard]] std::filesystem::path appData() const override { return root_ / "data" / "com.tulvar.desktop"; }
  [[nodiscard]] std::filesystem::path appCache() const override { return root_ / "cache"; }
  [[nodiscard]] std::filesystem::path downloads() const override { return root_ / "downloads"; }
  [[nodiscard]] std::filesystem::path temp() const override { return root_ / "tmp"; }
  [[nodiscard]] std::filesystem::path runtime() const override { return root_ / "run"; }
  [[nodiscard]] const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// keychain_ and folders_ are declared before registry_, so both exist before commands are
// registered with them and are destroyed after the registry.
class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerCredentialCommands(registry_, &keychain_);
    registerStoreCommands(registry_, folders_, &keychain_);
  }

  // Calls a command and returns its value; fails the test on a rejection.
  Json ok(const std::string& name, const Json& args) {
    const bridge::Outcome out = registry_.call(name, args);
    EXPECT_TRUE(out.isOk()) << name << ": " << out.error();
    return out.isOk() ? out.value() : Json();
  }
  std::string fails(const std::string& name, const Json& args) {
    const bridge::Outcome out = registry_.call(name, args);
    EXPECT_FALSE(out.isOk()) << name << " answered " << out.value().dump();
    // Returns an empty string when the command succeeds, after the EXPECT has already failed.
    return out.isOk() ? std::string() : out.error();
  }

  platform::gtk::SecretKeychain keychain_;
  TempFolders folders_;
  bridge::Registry registry_;
};

TEST_F(KeyringTest, TokensLiveInTheKeychain) {
  // An unknown kind reads as null, and clearing it is not an error.
  EXPECT_EQ(ok("token_get", {{"kind", "never-set"}}), nullptr);
  EXPECT_EQ(ok("token_clear", {{"kind", "never-set"}}), nullptr);

  ok("token_set", {{"kind", "refresh"}, {"value", "first"}});
  // The second set replaces the first, and kinds are case-sensitive, so "Refresh" is a separate
  // item.
  ok("token_set", {{"kind", "refresh"}, {"value", "second ✓"}});
  ok("token_set", {{"kind", "Refresh"}, {"value", "other"}});
  // An empty value is stored and read back as an empty string, not as missing.
  ok("token_set", {{"kind", "empty"}, {"value", ""}});
  EXPECT_EQ(ok("token_get", {{"kind", "refresh"}}), "second ✓");
  EXPECT_EQ(ok("token_get", {{"kind", "Refresh"}}), "other");
  EXPECT_EQ(ok("token_get", {{"kind", "empty"}}), "");
  EXPECT_EQ(ok("token_get", {{"kind", " refresh"}}), nullptr);  // not trimmed

  ok("token_clear", {{"kind", "refresh"}});
  // Clearing twice succeeds, since removing nothing is not an error.
  ok("token_clear", {{"kind", "refresh"}});
  EXPECT_EQ(ok("token_get", {{"kind", "refresh"}}), nullptr);
  // Clearing one kind leaves the differently cased item intact.
  EXPECT_EQ(ok("token_get", {{"kind", "Refresh"}}), "other");

  // Token items and database keys never share items, even with the same account name.
  ok("token_set", {{"kind", "db-key-tenant-1"}, {"value", "token"}});
  EXPECT_TRUE(keychain_.read("com.tulvar.desktop", "db-key-tenant-1").isMissing());

  // A name the keychain cannot address is refused with a message, and bad arguments never reach it.
  EXPECT_NE(fails("token_set", {{"kind", std::string("a\0b", 3)}, {"value", "x"}}).find("NUL"), std::string::npos);
  EXPECT_EQ(fails("token_set", {{"kind", "k"}}), "command token_set missing required key value");
  EXPECT_EQ(fails("token_get", {{"kind", 5}}), "invalid type: integer 5, expected a string at kind");
}

TEST_F(KeyringTest, StoreKeysComeFromTheKeychain) {
  // The store starts locked. A missing argument is reported before the lock, and a complete
  // store_get is refused for the lock.
  EXPECT_EQ(ok("store_is_unlocked", nullptr), false);
  EXPECT_EQ(fails("store_get", Json::object()), "command store_get missing required key tenantId");
  EXPECT_EQ(fails("store_get", {{"tenantId", 42}, {"resource", "r"}, {"id", 1}}), "Local store is locked.");

  // A blank dataDir and a null passphrase use the default folder and make a key in the keychain,
  // read back and checked below.
  ok("store_unlock", {{"tenantId", 42}, {"dataDir", "  "}, {"passphrase", nullptr}});
  const platform::KeychainRead key = keychain_.read("com.tulvar.desktop", "db-key-tenant-42");
  ASSERT_TRUE(key.isFound());
  EXPECT_EQ(key.secret().size(), 64U);
  EXPECT_EQ(key.secret().find_first_not_of("0123456789abcdef"), std::string::npos);
  const auto file = folders_.appData() / "tenant_42.db";
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(ok("store_data_dir", nullptr), folders_.appData().string());

  // The record and outbox commands through the bridge, arguments decoded from JSON.
  const Json rows = Json::array({
      {{"id", 1}, {"updatedAt", "u1"}, {"docDate", "2024-04-01"}, {"amount", 10}, {"record", {{"z", 1}, {"a", "Acme"}}}},
      {{"id", 2}, {"updatedAt", "u2"}, {"docDate", nullptr}, {"partyId", 3}, {"record", {{"n", "Bharat"}}}},
  });
  EXPECT_EQ(ok("store_bulk_upsert", {{"tenantId", 42}, {"resource", "sales/invoices"}, {"rows", rows}}), 2);
  // The record comes back with its keys in their stored order, z before a.
  EXPECT_EQ(ok("store_get", {{"tenantId", 42}, {"resource", "sales/invoices"}, {"id", 1}}).dump(), R"({"z":1,"a":"Acme"})");
  const Json page = ok("store_query", {{"tenantId", 42}, {"resource", "sales/invoices"}, {"spec", {{"search", "acme"}}}});
  // The search "acme" finds "Acme", so matching here ignores case.
  EXPECT_EQ(page.dump(), R"({"data":[{"z":1,"a":"Acme"}],"total":1})");
  EXPECT_EQ(fails("store_query", {{"tenantId", 42}, {"resource", "sales/invoices"}}),
            "command store_query missing required key spec");

  // A malformed row refuses the whole call before anything is written.
  const Json bad = Json::array(
      {{{"id", 3}, {"updatedAt", "u"}, {"record", 1}}, {{"id", 4}, {"updatedAt", "u"}, {"amount", "12"}, {"record", 1}}});
  // The error names the second row's field, and the first row is not written either, as the
  // store_get for id 3 shows.
  EXPECT_EQ(fails("store_bulk_upsert", {{"tenantId", 42}, {"resource", "sales/invoices"}, {"rows", bad}}),
            "invalid type: string \"12\", expected a number at rows[1].amount");
  EXPECT_EQ(ok("store_get", {{"tenantId", 42}, {"resource", "sales/invoices"}, {"id", 3}}), nullptr);

  ok("sale_enqueue", {{"tenantId", 42}, {"localId", "L1"}, {"idempotencyKey", "K1"}, {"payload", {{"invoice", 1}}}});
  const Json pending = ok("sale_pending", {{"tenantId", 42}});
  ASSERT_EQ(pending.size(), 1U);
  // The pending entry's first key is localId, so field order survives the bridge.
  EXPECT_EQ(pending[0].begin().key(), "localId");
  EXPECT_EQ(ok("sale_counts", {{"tenantId", 42}}).dump(), R"({"pending":1,"failed":0})");
  const Json claimed = ok("sale_claim", {{"tenantId", 42}, {"localId", "L1"}});
  // Claiming marks the sale in flight and yields the version that sale_mark_synced must repeat.
  EXPECT_EQ(claimed["inFlight"], true);
  EXPECT_EQ(fails("sale_update", {{"tenantId", 42}, {"localId", "L1"}, {"payload", 2}}),
            "Sale was sent to the server and waits for its answer; it cannot be changed or removed until then.");
  ok("sale_mark_synced", {{"tenantId", 42}, {"localId", "L1"}, {"version", 7}});  // not the version sent: ignored
  EXPECT_EQ(ok("sale_counts", {{"tenantId", 42}}).dump(), R"({"pending":1,"failed":0})");
  ok("sale_mark_synced", {{"tenantId", 42}, {"localId", "L1"}, {"version", claimed["version"]}});
  // After the matching sync the sale can no longer be deleted.
  EXPECT_EQ(fails("sale_delete", {{"tenantId", 42}, {"localId", "L1"}}), "Sale not found or already invoiced.");

  // Lost keychain item: a new key is made, the file is kept and never opens again.
  ok("store_lock", nullptr);
  // An empty optional means success, hence ASSERT_FALSE.
  ASSERT_FALSE(keychain_.remove("com.tulvar.desktop", "db-key-tenant-42"));
  const auto size = std::filesystem::file_size(file);
  // The second attempt fails as well, so the key made by the first attempt does not open the file
  // either.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(fails("store_unlock", {{"tenantId", 42}}), "Could not open the local data store (wrong key or corrupt file).");
  }
  // The unchanged size shows the failed unlocks neither rewrote nor truncated the file.
  EXPECT_EQ(std::filesystem::file_size(file), size);
  EXPECT_EQ(ok("store_is_unlocked", Json::object()), false);
}

}  // namespace
}  // namespace tulvar::host

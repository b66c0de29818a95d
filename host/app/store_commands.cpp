/*
 * Registers the page-callable commands for the local record store and the sale outbox. Each
 * handler reads its named arguments from bridge::Args, decodes nested records into store structs
 * and runs one store function on the StoreState's connection, turning the store::Result into a
 * bridge Outcome. A single StoreState and a single KeychainVault are created per registration and
 * shared by every handler. store_unlock passes that vault to StoreState::unlock. store_get and
 * store_query return the store's JSON text as it is, while the other handlers go through `answer`.
 */
#include "store_commands.h"

#include "store/outbox.h"
#include "store/records.h"
#include "store/store_state.h"

#include <memory>
#include <string>

namespace tulvar::host {
namespace {

using bridge::Outcome;
using store::Json;
using store::sql::Database;

// This has the same text as HostConfig::bundleId but is a separate constant: changing the bundle
// id does not change the service name under which keys are read and written.
constexpr const char* kKeyService = "com.tulvar.desktop";

// Keychain mode's keys: item service "com.tulvar.desktop", account "db-key-tenant-<n>".
class KeychainVault : public store::KeyVault {
 public:
  explicit KeychainVault(platform::Keychain* keychain) : keychain_(keychain) {}

  // Three outcomes: an error when there is no keychain or the read fails, an empty optional when
  // the item is missing, otherwise the stored secret.
  store::Result<std::optional<std::string>> read(std::int64_t tenantId) override {
    if (keychain_ == nullptr) return store::Error{"No keychain is available on this system."};
    platform::KeychainRead item = keychain_->read(kKeyService, account(tenantId));
    if (item.isFailed()) return store::Error{item.message()};
    if (item.isMissing()) return std::optional<std::string>();
    return std::optional<std::string>(item.secret());
  }

  store::Status write(std::int64_t tenantId, const std::string& keyText) override {
    if (keychain_ == nullptr) return store::Error{"No keychain is available on this system."};
    // A message from the keychain's write means failure and becomes the error; no message means
    // the key was stored.
    if (auto failure = keychain_->write(kKeyService, account(tenantId), keyText)) return store::Error{*failure};
    return store::success();
  }

 private:
  static std::string account(std::int64_t tenantId) { return "db-key-tenant-" + std::to_string(tenantId); }
  platform::Keychain* keychain_;
};

// An answer the store wrote as JSON text.
Outcome answerText(store::Result<std::string> result) {
  // Used by store_get and store_query, whose results are passed on with okText rather than
  // Outcome::ok.
  if (!result.ok()) return Outcome::fail(result.error());
  return Outcome::okText(std::move(result).value());
}

template <class T>
Outcome answer(store::Result<T> result) {
  if (!result.ok()) return Outcome::fail(result.error());
  // A Unit result carries no value, so success is answered with JSON null.
  if constexpr (std::is_same_v<T, store::Unit>) {
    return Outcome::ok(nullptr);
  } else {
    return Outcome::ok(std::move(result).value());
  }
}

// `scratch` holds the record's text when it had to be written again; it must outlive the row.
store::UpsertRow decodeUpsertRow(const bridge::Fields& f, std::string& scratch) {
  store::UpsertRow row;
  // id and updatedAt use the non-optional getters; every other field is optional, and record is
  // taken as raw JSON text.
  row.id = f.integer("id");
  row.updatedAt = f.text("updatedAt");
  row.docDate = f.optText("docDate");
  row.partyId = f.optInteger("partyId");
  row.warehouseId = f.optInteger("warehouseId");
  row.status = f.optText("status");
  row.amount = f.optNumber("amount");
  row.deletedAt = f.optText("deletedAt");
  row.recordText = f.raw("record", scratch);
  return row;
}

store::QuerySpec decodeQuerySpec(const bridge::Fields& f) {
  store::QuerySpec spec;
  // Every field uses an optional getter, so a spec object with no known fields decodes to the same
  // QuerySpec as the default.
  spec.ids = f.optIntegerArray("ids");
  spec.search = f.optText("search");
  spec.includeDeleted = f.optBoolean("includeDeleted");
  spec.sortBy = f.optText("sortBy");
  spec.sortOrder = f.optText("sortOrder");
  spec.page = f.optInteger("page");
  spec.perPage = f.optInteger("perPage");
  spec.docDateFrom = f.optText("docDateFrom");
  spec.docDateTo = f.optText("docDateTo");
  spec.warehouseIds = f.optIntegerArray("warehouseIds");
  spec.partyIds = f.optIntegerArray("partyIds");
  spec.statuses = f.optTextArray("statuses");
  return spec;
}

store::Deletion decodeDeletion(const bridge::Fields& f) {
  // A deletion is soft unless hard is given as true; a missing hard reads as false.
  return {.id = f.integer("id"), .deletedAt = f.optText("deletedAt"), .hard = f.optBoolean("hard").value_or(false)};
}

}  // namespace

void registerStoreCommands(bridge::Registry& registry, HostServices& services) {
  // Only the folders and the keychain pointer are passed on; a null keychain gives a vault whose
  // reads and writes fail with a message.
  registerStoreCommands(registry, services.folders, services.keychain);
}

void registerStoreCommands(bridge::Registry& registry, platform::Folders& folders, platform::Keychain* keychain) {
  // The handlers capture state and vault by shared_ptr, so both live as long as the registry keeps
  // the handlers; folders is captured by reference and must outlive them.
  auto state = std::make_shared<store::StoreState>();
  auto vault = std::make_shared<KeychainVault>(keychain);

  // Runs one command's work on the open connection, holding the store mutex throughout.
  auto with = [state](auto work) {
    using R = decltype(work(std::declval<Database&>()));
    using T = std::decay_t<decltype(std::declval<R>().value())>;
    // T is deduced from what work returns: for store::Result<X>, T is X, so withConnection<X> runs
    // the work and answer converts the result; when X is store::Unit, the answer is null.
    return answer(state->withConnection<T>(work));
  };

  // Lifecycle.
  registry.add("store_is_unlocked", [state](const bridge::Args&) { return Outcome::ok(state->isUnlocked()); });
  registry.add("store_lock", [state](const bridge::Args&) {
    state->lock();
    return Outcome::ok(nullptr);
  });
  registry.add("store_data_dir", [&folders](const bridge::Args&) { return Outcome::ok(folders.appData().string()); });
  registry.add("store_unlock", [state, vault, &folders](const bridge::Args& args) {
    // defaultDir is the host's app-data folder; tenantId is required, while passphrase and dataDir
    // may be absent and are passed to StoreState::unlock as optionals.
    const store::UnlockRequest request{.tenantId = args.integer("tenantId"),
                                       .passphrase = args.optText("passphrase"),
                                       .dataDir = args.optText("dataDir"),
                                       .defaultDir = folders.appData()};
    return answer(state->unlock(request, *vault));
  });

  // Record cache.
  registry.add("store_get", [state](const bridge::Args& args) {
    const auto tenant = args.integer("tenantId");
    const auto resource = args.text("resource");
    const auto id = args.integer("id");
    // Calls withConnection directly instead of `with`, because the record comes back as JSON text
    // for answerText.
    return answerText(
        state->withConnection<std::string>([&](Database& db) { return store::getRecordText(db, tenant, resource, id); }));
  });
  registry.add("store_bulk_upsert", [with](const bridge::Args& args) {
    const auto tenant = args.integer("tenantId");
    const auto resource = args.text("resource");
    const std::vector<bridge::Fields> fields = args.records("rows");
    // scratch is sized once, before any row is decoded, so its strings never move while rows refer
    // to them, and it stays in scope until `with` has run bulkUpsert.
    std::vector<std::string> scratch(fields.size());
    std::vector<store::UpsertRow> rows;
    rows.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) rows.push_back(decodeUpsertRow(fields[i], scratch[i]));
    return with([&](Database& db) { return store::bulkUpsert(db, tenant, resource, rows); });
  });
  registry.add("store_query", [state](const bridge::Args& args) {
    const auto tenant = args.integer("tenantId");
    const auto resource = args.text("resource");
    std::string unused;
    (void)args.raw("spec", unused);  // required; null reads as an empty spec
    const auto fields = args.optRecord("spec");
    // An object spec is decoded field by field; otherwise the default QuerySpec is used.
    const store::QuerySpec spec = fields ? decodeQuerySpec(*fields) : store::QuerySpec{};
    return answerText(
        state->withConnection<std::string>([&](Database& db) { return store::queryRecordsText(db, tenant, resource, spec); }));
  });
  registry.add("store_apply_deletions", [with](const bridge::Args& args) {
    const auto tenant = args.integer("tenantId");
    const auto resource = args.text("resource");
    std::vector<store::Deletion> deletions;
    // The deletions keep the order of the array they came from.
    for (const bridge::Fields& f : args.records("deletions")) deletions.push_back(decodeDeletion(f));
    return with([&](Database& db) { return store::applyDeletions(db, tenant, resource, deletions); });
  });
  registry.add("store_meta_get", [with](const bridge::Args& args) {
    const auto tenant = args.integer("tenantId");
    const auto resource = args.text("resource");
    return with([&](Database& db) { return store::metaGet(db, tenant, resource); });
  });
  registry.add("store_meta_set", [with](const bridge::Args& args) {
    const auto tenant = args.integer("tenantId");
    const auto resource = args.text("resource");
    // Every cursor field is optional, so an absent argument reaches metaSet as an empty optional.
    const store::SyncCursor cursor{.lastUpdatedAt = args.optText("lastUpdatedAt"),
                                   .lastId = args.optInteger("lastId"),
                                   .seededFyFloor = args.optText("seededFyFloor"),
                                   .lastSyncedAt = args.optText("lastSyncedAt")};
    return with([&](Database& db) { return store::metaSet(db, tenant, resource, cursor); });
  });

  // Outbox.
  registry.add("sale_enqueue", [with](const bridge::Args& args) {
    const auto tenant = args.integer("tenantId");
    const auto localId = args.text("localId");
    const auto key = args.text("idempotencyKey");
    // payload is a reference into args, which stays alive because `with` runs the work before the
    // handler returns.
    const Json& payload = args.any("payload");
    return with([&](Database& db) { return store::saleEnqueue(db, tenant, localId, key, payload); });
  });
  registry.add("sale_pending", [with](const bridge::Args& args) {
    const auto tenant = args.integer("tenantId");
    // The same as sale_list with the status list fixed to "pending".
    return with([&](Database& db) { return store::saleList(db, tenant, std::vector<std::string>{"pending"}); });
  });
  registry.add("sale_list", [with](const bridge::Args& args) {
    const auto tenant = args.integer("tenantId");
    // The statuses argument is passed on as an optional list.
    const auto statuses = args.optTextArray("statuses");
    return with([&](Database& db) { return store::saleList(db, tenant, statuses); });
  });
  registry.add("sale_update", [with](const bridge::Args& args) {
    const auto tenant = args.integer("tenantId");
    const auto localId = args.text("localId");
    const Json& payload = args.any("payload");
    return with([&](Database& db) { return store::saleUpdate(db, tenant, localId, payload); });
  });
  registry.add("sale_delete", [with](const bridge::Args& args) {
    const auto tenant = args.integer("tenantId");
    const auto localId = args.text("localId");
    return with([&](Database& db) { return store::saleDelete(db, tenant, localId); });
  });
  registry.add("sale_counts", [with](const bridge::Args& args) {
    const auto tenant = args.integer("tenantId");
    return with([&](Database& db) { return store::saleCounts(db, tenant); });
  });
  registry.add("sale_claim", [with](const bridge::Args& args) {
    const auto tenant = args.integer("tenantId");
    const auto localId = args.text("localId");
    return with([&](Database& db) { return store::saleClaim(db, tenant, localId); });
  });
  // `version`, when given, is the version of the sale that was sent (from `sale_claim`).
  registry.add("sale_mark_synced", [with](const bridge::Args& args) {
    const auto tenant = args.integer("tenantId");
    const auto localId = args.text("localId");
    // serverInvoiceId is optional and is passed to saleMarkSynced as given.
    const auto invoice = args.optText("serverInvoiceId");
    const auto version = args.optInteger("version");
    return with([&](Database& db) { return store::saleMarkSynced(db, tenant, localId, invoice, version); });
  });
  registry.add("sale_mark_failed", [with](const bridge::Args& args) {
    const auto tenant = args.integer("tenantId");
    const auto localId = args.text("localId");
    // The error text is required, unlike the optional version.
    const auto error = args.text("error");
    const auto version = args.optInteger("version");
    return with([&](Database& db) { return store::saleMarkFailed(db, tenant, localId, error, version); });
  });
}

}  // namespace tulvar::host

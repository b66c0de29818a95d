// The local store on 100,000 invoice-like records (about 1 KB of JSON each, 50 parties,
// 2 warehouses, dates over two years), every figure beside the same workload on an unencrypted
// database of the same SQLCipher build. Run: build/bench/store_bench --benchmark_repetitions=3
// TULVAR_BENCH_STOCK_CRYPTO=1 sends page crypto through SQLCipher's stock OpenSSL functions
// instead of ours, for comparison.
#include "store/keys.h"
#include "store/records.h"
#include "store/store_state.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Called once in main before any database is opened; main treats a nonzero return as meaning the
// choice was applied.
extern "C" int tulvar_sqlcipher_use_stock_crypto(int stock);

namespace {

using namespace tulvar::store;

// kRows / kPage gives 200 bulkUpsert calls of 500 rows for each fill.
constexpr std::int64_t kRows = 100000;
constexpr std::int64_t kPage = 500;
constexpr std::int64_t kTenant = 1;
const std::string kResource = "sales/invoices";
// The same key for every encrypted database, so the files made by one benchmark can be reopened by
// another.
const std::string kKey(64, 'c');

// Left-pads with zeros up to width and leaves longer numbers as they are: pad(7, 2) is "07" and
// pad(123, 2) is "123".
std::string pad(std::int64_t n, int width) {
  std::string s = std::to_string(n);
  return std::string(static_cast<std::size_t>(width) > s.size() ? static_cast<std::size_t>(width) - s.size() : 0, '0') + s;
}

std::string dateOf(std::int64_t day) {  // day 0..729 from 2023-04-01, months of 30 days for simplicity
  // Day 400: 400 / 30 = 13, so month index 1 and year 2023 + 16 / 12 = 2024, giving month (1 + 3)
  // % 12 + 1 = 5 and day 400 % 28 + 1 = 9, so "2024-05-09".
  const std::int64_t month = day / 30 % 12, year = 2023 + (day / 30 + 3) / 12;
  return std::to_string(year) + "-" + pad((month + 3) % 12 + 1, 2) + "-" + pad(day % 28 + 1, 2);
}

// Builds the row from id alone, so the same id always yields the same row and content.
UpsertRow invoice(std::int64_t id) {
  UpsertRow row;
  const std::int64_t party = id % 50 + 1;
  row.id = id;
  // Minutes and seconds come from id, so timestamps repeat every 3,600 ids: id 3,661 gives
  // 10:01:01.
  row.updatedAt = "2025-03-01T10:" + pad(id / 60 % 60, 2) + ":" + pad(id % 60, 2) + ".000000Z";
  // Multiplying by 7919 before taking the remainder mod 730 scatters consecutive ids over the two
  // years of dates.
  row.docDate = dateOf(id * 7919 % 730);
  row.partyId = party;
  row.warehouseId = id % 2 + 1;
  row.status = id % 5 == 0 ? "unpaid" : "paid";
  row.amount = static_cast<double>(id % 9973) * 12.5;
  Json items = Json::array();
  for (int line = 0; line < 4; ++line) {
    items.push_back({{"item_id", (id + line) % 400},
                     {"name", "Item number " + std::to_string((id + line) % 400)},
                     {"hsn", "8471" + pad(line, 2)},
                     {"qty", line + 1},
                     {"rate", 199.5 + line},
                     {"tax_rate", 18},
                     {"amount", (line + 1) * (199.5 + line)}});
  }
  // The record repeats the row's indexed columns (date, party, warehouse, status, amount) inside
  // its JSON.
  row.record = {
      {"id", id},
      {"invoice_no", "INV/24-25/" + pad(id, 6)},
      {"invoice_date", *row.docDate},
      {"party_id", party},
      {"party", {{"name", "Party " + std::to_string(party) + " Traders"}, {"gstin", "27ABCDE" + pad(party, 4) + "F1Z5"}}},
      {"warehouse_id", *row.warehouseId},
      {"status", *row.status},
      {"items", items},
      {"bill_amount", *row.amount},
      {"narration", id % 10000 == 7 ? "delivered by zebracorn courier" : "regular counter sale"},
      {"updated_at", row.updatedAt}};
  return row;
}

struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<sql::Database> db;
};

std::filesystem::path benchDir() {
  const char* env = std::getenv("TULVAR_BENCH_DIR");
  // TULVAR_BENCH_DIR, when set, replaces the default folder under the system temp directory.
  auto dir = env != nullptr ? std::filesystem::path(env) : std::filesystem::temp_directory_path() / "tulvar-store-bench";
  std::filesystem::create_directories(dir);
  return dir;
}

// Encrypted files open through openTenantDatabase with kKey; plain files get the same
// configureConnection setup, so the two modes differ only by encryption; any failure throws.
std::unique_ptr<sql::Database> openDb(const std::filesystem::path& file, bool encrypted) {
  if (encrypted) {
    auto db = openTenantDatabase(file, kKey);
    if (!db.ok()) throw std::runtime_error(db.error());
    return std::move(db).value();
  }
  auto db = sql::Database::open(file.string());
  if (!db.ok()) throw std::runtime_error(db.error());
  if (auto s = configureConnection(*db.value()); !s.ok()) throw std::runtime_error(s.error());
  return std::move(db).value();
}

void fill(sql::Database& db) {
  for (std::int64_t start = 0; start < kRows; start += kPage) {
    std::vector<UpsertRow> rows;
    for (std::int64_t id = start; id < start + kPage; ++id) rows.push_back(invoice(id));
    auto n = bulkUpsert(db, kTenant, kResource, rows);
    if (!n.ok()) throw std::runtime_error(n.error());
  }
}

const char* modeName(bool encrypted) { return encrypted ? "encrypted" : "plain"; }

// One filled database per mode, kept for the query benchmarks.
sql::Database& filled(bool encrypted) {
  // Function-local cache: each mode's database is deleted, created and filled once per process, on
  // first use, and its connection stays open for all later query benchmarks.
  static std::map<bool, std::unique_ptr<sql::Database>> dbs;
  auto& slot = dbs[encrypted];
  if (!slot) {
    const auto file = benchDir() / (std::string("query-") + modeName(encrypted) + ".db");
    std::filesystem::remove(file);
    slot = openDb(file, encrypted);
    fill(*slot);
  }
  return *slot;
}

// One iteration (see the registration below) writes all 100,000 rows into a freshly deleted file.
void BM_BulkUpsert(benchmark::State& state) {
  const bool encrypted = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto file = benchDir() / (std::string("upsert-") + modeName(encrypted) + ".db");
    // The -wal and -shm files are removed too, so nothing from an earlier run carries over into
    // the new database.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
    auto db = openDb(file, encrypted);
    // Records arrive as text, the way the bridge hands them over.
    std::vector<std::vector<UpsertRow>> pages;
    std::vector<std::string> texts;
    // Reserving room for every row means the strings are not moved while the 100,000 texts are
    // appended.
    texts.reserve(kRows);
    for (std::int64_t start = 0; start < kRows; start += kPage) {
      auto& page = pages.emplace_back();
      for (std::int64_t id = start; id < start + kPage; ++id) {
        UpsertRow row = invoice(id);
        texts.push_back(row.record.dump());
        // The parsed record is dropped and only its text is kept, so bulkUpsert works from text,
        // as the comment above describes.
        row.record = nullptr;
        row.recordText = texts.back();
        page.push_back(std::move(row));
      }
    }
    state.ResumeTiming();
    for (const auto& page : pages) {
      auto n = bulkUpsert(*db, kTenant, kResource, page);
      if (!n.ok()) state.SkipWithError(n.error().c_str());
    }
    state.PauseTiming();  // freeing the prepared JSON is the benchmark's own cost
    pages.clear();
    texts.clear();
    state.ResumeTiming();
  }
  // 100,000 rows per iteration, reported by the framework as items per second.
  state.SetItemsProcessed(state.iterations() * kRows);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is in KiB on Linux, so dividing by 1024 gives MiB; it is the process peak so far,
  // not this benchmark's alone.
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_BulkUpsert)->ArgName("encrypted")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every iteration queries the shared filled database; answer_bytes is the size of the last
// answer's text.
void runQuery(benchmark::State& state, const QuerySpec& spec) {
  const bool encrypted = state.range(0) != 0;
  sql::Database& db = filled(encrypted);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The answer text as the bridge sends it to the page.
    auto page = queryRecordsText(db, kTenant, kResource, spec);
    if (!page.ok()) state.SkipWithError(page.error().c_str());
    bytes = page.value().size();
    benchmark::DoNotOptimize(page);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_QueryFirstPage(benchmark::State& state) { runQuery(state, {}); }
void BM_QueryPage150(benchmark::State& state) { runQuery(state, {.page = 150}); }
// Party 17 is every id with id % 50 == 16, which is 2,000 of the 100,000 records.
void BM_QueryParty(benchmark::State& state) { runQuery(state, {.partyIds = std::vector<std::int64_t>{17}}); }
void BM_QueryDateRange(benchmark::State& state) { runQuery(state, {.docDateFrom = "2024-06-01", .docDateTo = "2024-06-30"}); }
// Warm because the query runs on the long-lived connection from filled, whose page cache is
// already populated.
void BM_QuerySearchWarm(benchmark::State& state) { runQuery(state, {.search = "zebracorn"}); }
// A word in every record: the page is found among the first rows in list order.
void BM_QuerySearchCommon(benchmark::State& state) { runQuery(state, {.search = "traders", .page = 20}); }
BENCHMARK(BM_QueryFirstPage)->ArgName("encrypted")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryPage150)->ArgName("encrypted")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryParty)->ArgName("encrypted")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryDateRange)->ArgName("encrypted")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuerySearchWarm)->ArgName("encrypted")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuerySearchCommon)->ArgName("encrypted")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Cold: a fresh connection (empty page cache) for every search; the OS file cache stays warm.
void BM_QuerySearchCold(benchmark::State& state) {
  // Makes sure the query file exists and is filled; that connection stays open while fresh ones
  // are opened beside it.
  const bool encrypted = state.range(0) != 0;
  (void)filled(encrypted);
  const auto file = benchDir() / (std::string("query-") + modeName(encrypted) + ".db");
  for (auto _ : state) {
    state.PauseTiming();
    auto db = openDb(file, encrypted);
    state.ResumeTiming();
    // Calls queryRecords rather than queryRecordsText, unlike the warm search.
    auto page = queryRecords(*db, kTenant, kResource, {.search = "zebracorn"});
    if (!page.ok()) state.SkipWithError(page.error().c_str());
  }
}
BENCHMARK(BM_QuerySearchCold)->ArgName("encrypted")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Unlock of an existing tenant: keychain mode costs the open, key check and schema batch;
// passphrase mode adds one Argon2id run.
void BM_UnlockKeychain(benchmark::State& state) {
  const auto dir = benchDir() / "unlock";
  std::filesystem::create_directories(dir);
  class Vault : public KeyVault {
   public:
    // Always supplies kKey, so the unlock takes the keychain route described above.
    Result<std::optional<std::string>> read(std::int64_t) override { return std::optional<std::string>(kKey); }
    Status write(std::int64_t, const std::string&) override { return success(); }
  } vault;
  StoreState store;
  for (auto _ : state) {
    auto s = store.unlock({.tenantId = 1, .defaultDir = dir}, vault);
    if (!s.ok()) state.SkipWithError(s.error().c_str());
  }
}
BENCHMARK(BM_UnlockKeychain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnlockPassphrase(benchmark::State& state) {
  const auto dir = benchDir() / "unlock";
  std::filesystem::create_directories(dir);
  class Vault : public KeyVault {
   public:
    // read fails, so an unlock that succeeds here got no key from the vault.
    Result<std::optional<std::string>> read(std::int64_t) override { return Error{"unused"}; }
    Status write(std::int64_t, const std::string&) override { return success(); }
  } vault;
  StoreState store;
  for (auto _ : state) {
    // Tenant 2 keeps the passphrase tenant's database apart from the keychain tenant's in the same
    // folder.
    auto s = store.unlock({.tenantId = 2, .passphrase = "bench passphrase", .defaultDir = dir}, vault);
    if (!s.ok()) state.SkipWithError(s.error().c_str());
  }
}
BENCHMARK(BM_UnlockPassphrase)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const char* stock = std::getenv("TULVAR_BENCH_STOCK_CRYPTO");
  // Only the exact value "1" selects the stock functions.
  const bool useStock = stock != nullptr && std::string(stock) == "1";
  const bool switched = tulvar_sqlcipher_use_stock_crypto(useStock ? 1 : 0) != 0;
  // Reported as stock whenever stock was asked for or the switch returned 0.
  benchmark::AddCustomContext("page_crypto", useStock || !switched ? "sqlcipher stock openssl" : "once-fetched openssl");
  {
    auto db = openDb(benchDir() / "context.db", true);
    for (const char* pragma : {"cipher_version", "cipher_provider", "cipher_provider_version", "cache_size", "journal_mode",
                               "synchronous", "temp_store", "cipher_page_size"}) {
      auto stmt = db->prepare(std::string("PRAGMA ") + pragma);
      if (!stmt.ok()) continue;
      auto row = stmt.value().step();
      if (row.ok() && row.value()) benchmark::AddCustomContext(pragma, stmt.value().text(0).value_or(""));
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

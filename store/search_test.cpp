/*
 * Checks that the store's search finds the same rows and total as a LIKE statement written out
 * here, over 300 rows of random phrases after rewrites and soft and hard deletions. A fixed-seed
 * generator builds each row's phrases and each search text. `plain` runs the reference count and
 * ordered id list, `queried` asks `queryRecords` for one page, and the test slices the reference
 * list to that page before comparing.
 */
#include "store/records.h"
#include "store/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tulvar::store {
namespace {

using testing::must;

constexpr std::int64_t kTenant = 2;
const std::string kResource = "sales/invoices";

// Words a search may hit or miss in interesting ways: short ones, LIKE's wildcards, quotes,
// letters in both cases, non-ASCII text with and without case, and JSON's own escapes.
const std::vector<std::string> kWords = {
    "tea", "Tea", "TEAPOT", "ab",    "x",     "100%",   "a_b",    "50_%",   "O'Brien", "\"q\"", "back\\slash",
    "Śrī", "śrī", "Gaṇeśa", "ÉCOLE", "école", "₹1,200", "日本語", "status", "id",      "  ",    "tab\there",
};

class SearchTest : public ::testing::Test {
 protected:
  // Each test unlocks its own store in a fresh directory before any write.
  void SetUp() override { ASSERT_TRUE(state_.unlock({.tenantId = kTenant, .defaultDir = dir_.path()}, vault_).ok()); }

  // Joins one to four words drawn uniformly from `kWords`, separated by single spaces.
  std::string phrase() {
    std::string text;
    const int n = std::uniform_int_distribution<int>(1, 4)(rng_);
    for (int i = 0; i < n; ++i) text += (i ? " " : "") + kWords[pick(kWords.size())];
    return text;
  }
  // Uniform over 0..n-1. `n` must be at least 1.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  // doc_date falls on days 10 to 29 and the party is 0, 1 or 2. Each call draws new phrases, so a
  // rewrite changes the stored text.
  UpsertRow row(std::int64_t id) {
    return {.id = id,
            .updatedAt = "",
            .docDate = "2024-01-" + std::to_string(10 + id % 20),
            .partyId = id % 3,
            .record = Json{{"id", id}, {"name", phrase()}, {"note", phrase()}}};
  }

  void write(const std::vector<UpsertRow>& rows) {
    must(state_.withConnection<std::int64_t>([&](sql::Database& db) { return bulkUpsert(db, kTenant, kResource, rows); }));
  }

  // The prescribed statements, run as they are: the rows and total a search must give.
  std::pair<std::vector<std::int64_t>, std::int64_t> plain(const std::string& search, bool includeDeleted,
                                                           std::optional<std::int64_t> party) {
    // Runs the count first and the id list second, on one connection. The list is ordered by
    // doc_date, then id, both descending.
    return must(state_.withConnection<std::pair<std::vector<std::int64_t>, std::int64_t>>(
        [&](sql::Database& db) -> Result<std::pair<std::vector<std::int64_t>, std::int64_t>> {
          // Only fixed fragments enter the text. The party filter takes one placeholder, and the
          // search is always the last.
          const std::string where = std::string(" WHERE tenant_id = ? AND resource = ?") +
                                    (includeDeleted ? "" : " AND deleted_at IS NULL") + (party ? " AND party_id IN (?)" : "") +
                                    " AND record LIKE ?";
          std::pair<std::vector<std::int64_t>, std::int64_t> out;
          for (const bool counting : {true, false}) {
            auto stmt = db.prepare(counting ? "SELECT COUNT(*) FROM records" + where
                                            : "SELECT id FROM records" + where + " ORDER BY doc_date DESC, id DESC");
            if (!stmt.ok()) return std::move(stmt).takeError();
            stmt.value().bind(1, kTenant);
            stmt.value().bind(2, std::string_view(kResource));
            // The search goes in unescaped between two %, so its own % and _ act as wildcards, as
            // they do in the store's answers.
            const std::string pattern = "%" + search + "%";
            // Placeholders 1 and 2 hold tenant and resource. A party filter pushes the pattern
            // from 3 to 4.
            int next = 3;
            if (party) stmt.value().bind(next++, *party);
            stmt.value().bind(next, std::string_view(pattern));
            for (;;) {
              auto step = stmt.value().step();
              if (!step.ok()) return std::move(step).takeError();
              // A step without a row ends the loop.
              if (!step.value()) break;
              if (counting) {
                out.second = stmt.value().integer(0);
              } else {
                out.first.push_back(stmt.value().integer(0));
              }
            }
          }
          return out;
        }));
  }

  // One page of the store's own query.
  std::pair<std::vector<std::int64_t>, std::int64_t> queried(const std::string& search, bool includeDeleted,
                                                             std::optional<std::int64_t> party, std::int64_t page,
                                                             std::int64_t perPage) {
    // A single party becomes a one-element list, and no party leaves the filter absent.
    std::optional<std::vector<std::int64_t>> parties;
    if (party) parties = std::vector<std::int64_t>{*party};
    const Json answer = must(state_.withConnection<Json>([&](sql::Database& db) {
      return queryRecords(
          db, kTenant, kResource,
          {.search = search, .includeDeleted = includeDeleted, .page = page, .perPage = perPage, .partyIds = parties});
    }));
    std::pair<std::vector<std::int64_t>, std::int64_t> out;
    for (const Json& r : answer["data"]) out.first.push_back(r["id"].get<std::int64_t>());
    out.second = answer["total"].get<std::int64_t>();
    return out;
  }

  // A search text: part of a stored phrase (so it often hits), a word, or a word with wildcards.
  std::string search(const std::vector<std::string>& stored) {
    // Picks one of four kinds with equal chance: a cut from stored text, a plain word, two words
    // joined by a wildcard, or a word with random ASCII letters upper-cased.
    switch (pick(4)) {
      case 0: {
        const std::string& from = stored[pick(stored.size())];
        // Stored texts are JSON dumps and never empty, so `pick` gets a positive size.
        const std::size_t at = pick(from.size());
        return from.substr(at, 1 + pick(8));  // may cut a character in two: not UTF-8 then
      }
      case 1: return kWords[pick(kWords.size())];
      // E.g. "tea" and "ab" give "tea%ab" or "tea_ab".
      case 2: return kWords[pick(kWords.size())] + (pick(2) ? "%" : "_") + kWords[pick(kWords.size())];
      default: {
        std::string word = kWords[pick(kWords.size())];
        for (char& c : word) {
          // Subtracting 32 turns 'a'..'z' into 'A'..'Z' and leaves the bytes of non-ASCII letters
          // alone.
          if (c >= 'a' && c <= 'z' && pick(2)) c = static_cast<char>(c - 32);
        }
        return word;
      }
    }
  }

  testing::TempDir dir_;
  testing::MemoryVault vault_;
  StoreState state_;
  // The fixed seed makes every run draw the same phrases, searches and page choices.
  std::mt19937 rng_{20261216};
};

TEST_F(SearchTest, FindsExactlyWhatTheLikeStatementFinds) {
  std::vector<UpsertRow> rows;
  for (std::int64_t id = 1; id <= 300; ++id) rows.push_back(row(id));
  write(rows);
  // Rewrites (the index must drop the old text), soft and hard deletions.
  std::vector<UpsertRow> again;
  // Rewrites ids 1, 8, 15 and so on with fresh phrases.
  for (std::int64_t id = 1; id <= 300; id += 7) again.push_back(row(id));
  write(again);
  std::vector<Deletion> deletions;
  // Ids 3, 14, 25 and so on: even ids are hard-deleted and odd ids soft-deleted, e.g. 14 goes and
  // 3 stays hidden.
  for (std::int64_t id = 3; id <= 300; id += 11) deletions.push_back({.id = id, .hard = id % 2 == 0});
  must(state_.withConnection<Unit>([&](sql::Database& db) { return applyDeletions(db, kTenant, kResource, deletions); }));

  std::vector<std::string> stored;
  // A page of 1000 holds every remaining row, soft-deleted ones included, to give the search texts
  // something to cut from.
  const Json all = must(state_.withConnection<Json>(
      [&](sql::Database& db) { return queryRecords(db, kTenant, kResource, {.includeDeleted = true, .perPage = 1000}); }));
  for (const Json& r : all["data"]) stored.push_back(r.dump());

  // Pages of several sizes, near and far, with and without a party filter: the store reads the
  // table in order or through an index depending on how many rows match and where the page lies.
  for (int i = 0; i < 400; ++i) {
    const std::string text = search(stored);
    const bool includeDeleted = i % 3 == 0;
    const std::optional<std::int64_t> party = i % 4 == 0 ? std::optional<std::int64_t>(i % 3) : std::nullopt;
    const std::int64_t perPage = std::vector<std::int64_t>{1, 5, 50, 1000}[pick(4)];
    const std::int64_t page = 1 + static_cast<std::int64_t>(pick(3));
    // The replace handler lets a cut that split a character still print in the trace.
    SCOPED_TRACE("search " + Json(text).dump(-1, ' ', false, Json::error_handler_t::replace) + " page " + std::to_string(page) +
                 " of " + std::to_string(perPage));
    const auto [ids, total] = plain(text, includeDeleted, party);
    // Page p of size s starts at (p - 1) * s, clamped to the list. E.g. page 3 of 50 over 120 ids
    // gives 100 to 120.
    const auto from = std::min<std::size_t>(ids.size(), static_cast<std::size_t>((page - 1) * perPage));
    const auto to = std::min<std::size_t>(ids.size(), from + static_cast<std::size_t>(perPage));
    // Both the page's ids in order and the total must match.
    EXPECT_EQ(queried(text, includeDeleted, party, page, perPage),
              std::make_pair(std::vector<std::int64_t>(ids.begin() + static_cast<std::ptrdiff_t>(from),
                                                       ids.begin() + static_cast<std::ptrdiff_t>(to)),
                             total));
  }
}

}  // namespace
}  // namespace tulvar::store

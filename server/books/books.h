// The posting journal: every document that moves money or stock posts balanced entries, in
// integer paise, in the same transaction as the document. Balances shown on records (a party's
// `balance`, a money account's `balance`, the credit account's `receivable`/`payable`) and item
// stock are derived from the journal and the stock ledger only. See docs/books.md.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/app.h"
#include "stock/stock.h"

namespace tulvar::books {

// Account heads. Parties, money accounts, stock (per item) and expenses (per category) carry an
// id; the other heads are one account each (id 0).
namespace acct {
inline constexpr const char* kParty = "party";  // receivable when positive, payable when negative
inline constexpr const char* kMoney = "money";  // cash, bank, UPI and wallet accounts
inline constexpr const char* kSales = "sales";
inline constexpr const char* kPurchases = "purchases";  // goods and services not kept in stock
inline constexpr const char* kDiscount = "discount";    // discount allowed on sales
inline constexpr const char* kRoundOff = "round_off";
inline constexpr const char* kStock = "stock";
inline constexpr const char* kCogs = "cogs";  // cost of goods sold
inline constexpr const char* kExpense = "expense";
inline constexpr const char* kOpeningEquity = "opening_equity";
inline constexpr const char* kStockAdjustment = "stock_adjustment";  // stock gained (credit) or lost (debit) by hand
inline constexpr const char* kCashOverShort = "cash_over_short";     // a closed shift's counted cash against expected
inline constexpr const char* kOutputCgst = "output_cgst";
inline constexpr const char* kOutputSgst = "output_sgst";
inline constexpr const char* kOutputIgst = "output_igst";
inline constexpr const char* kOutputCess = "output_cess";
inline constexpr const char* kInputCgst = "input_cgst";
inline constexpr const char* kInputSgst = "input_sgst";
inline constexpr const char* kInputIgst = "input_igst";
inline constexpr const char* kInputCess = "input_cess";
}  // namespace acct

// One line of the journal: a debit is positive, a credit negative.
struct Entry {
  std::string account;
  int64_t accountId = 0;
  int64_t amount = 0;
};

using Ref = stock::Ref;

// One posting session inside a write transaction. Documents post and unpost through it; flush()
// writes the derived figures onto the records they show on (and bumps their families so devices
// re-sync). Callers flush before the transaction commits.
class Posting {
 public:
  Posting(App& app, db::Connection& c, int64_t tenant) : app_(app), c_(c), tenant_(tenant), stock_(app, c, tenant) {}

  // Posts a stored document of a kind the books know (see postable()).
  void postDocument(const std::string& family, const json& doc);
  // Takes a document's entries and stock movements out of every balance (kept for the audit trail).
  void unpostDocument(const std::string& family, int64_t id);

  // Opening balances, dated the first day of the financial year of `date`.
  void postPartyOpening(const json& party, const std::string& date);
  void postAccountOpening(const json& account, const std::string& date);
  void postItemOpening(const json& item, const std::string& date);

  // The raw journal: entries must balance (debits equal credits) or nothing is written.
  void post(const Ref& ref, const std::vector<Entry>& entries);

  // Sets a party's or money account's kept balance back to the sum of its live journal entries
  // (a stored figure gone stale) and marks its record for flush(); answers the balance in paise.
  int64_t rederive(const std::string& account, int64_t id);

  void flush();
  stock::Ledger& stock() { return stock_; }

  // For a bulk load (the large seed): journal rows, kept balances and stock movements are held in
  // memory and written in a few large statements at flush() (or before anything reads them back).
  void holdWrites() {
    holding_ = true;
    stock_.holdWrites();
  }

 private:
  struct HeldRow {
    Ref ref;
    std::string stamp;
    Entry entry;
  };
  std::string accountType(int64_t methodId);
  void writeRows(const Ref& ref, const std::string& stamp, const std::vector<Entry>& entries);
  void keepBalance(const Entry& e);
  void writeHeld();

  App& app_;
  db::Connection& c_;
  int64_t tenant_;
  stock::Ledger stock_;
  std::set<int64_t> parties_, accounts_;
  std::map<int64_t, std::string> accountTypes_;
  bool holding_ = false;
  std::vector<HeldRow> heldRows_;
  std::map<std::pair<std::string, int64_t>, int64_t> heldBalances_;
};

bool postable(const std::string& family);
// "YYYY-04-01" of the financial year (1 April to 31 March) holding the date.
std::string financialYearStart(const std::string& date);

// Rebuilds a tenant's books from its masters and documents (a data folder written before the
// books existed). Runs once per data folder, at start.
void rebuildIfNeeded(App& app);

// ---- Queries (figures in paise) ----

struct TrialRow {
  std::string account;
  int64_t accountId = 0;
  int64_t balance = 0;  // debit positive
};
std::vector<TrialRow> trialBalance(db::Connection& c, int64_t tenant, const std::string& to = "9999-12-31");

struct LedgerRow {
  std::string date, family, number;
  int64_t docId = 0;
  int64_t amount = 0;   // debit positive
  int64_t running = 0;  // balance after the row
};
struct Ledger {
  int64_t opening = 0, closing = 0;
  std::vector<LedgerRow> rows;
};
// An account's ledger for a period: the balance before `from`, the rows, the balance after `to`.
Ledger ledger(db::Connection& c, int64_t tenant, const std::string& account, int64_t accountId, const std::string& from,
              const std::string& to);

struct StockRow {
  std::string date, type, family, number;
  int64_t docId = 0, warehouseId = 0;
  int64_t qty = 0, value = 0;  // thousandths of a base unit, paise
  int64_t runningQty = 0, runningValue = 0;
  int64_t moveId = 0;
  std::string createdAt;
  bool reversed = false;  // a later move took this one back
  bool reversal = false;  // this move takes an earlier one back
};
struct StockLedger {
  int64_t openingQty = 0, openingValue = 0, closingQty = 0, closingValue = 0;
  std::vector<StockRow> rows;
};
// An item's moves for a period; with a warehouse, only that warehouse's moves and balance.
StockLedger stockLedger(db::Connection& c, int64_t tenant, int64_t itemId, const std::string& from, const std::string& to,
                        int64_t warehouseId = 0);

struct ProfitAndLoss {
  int64_t sales = 0, discount = 0, costOfGoods = 0, grossProfit = 0;
  int64_t roundOff = 0, purchases = 0, expenses = 0, netProfit = 0;
  int64_t stockAdjustments = 0;  // net loss of goods adjusted out (and written off) less goods found
  int64_t cashOverShort = 0;     // counted cash over (positive) or short of what the shifts expected
};
ProfitAndLoss profitAndLoss(db::Connection& c, int64_t tenant, const std::string& from, const std::string& to);

struct BalanceSheet {
  int64_t money = 0, receivables = 0, stock = 0, inputTax = 0, assets = 0;
  int64_t payables = 0, outputTax = 0, liabilities = 0;
  int64_t openingEquity = 0, retainedProfit = 0, equity = 0;
};
BalanceSheet balanceSheet(db::Connection& c, int64_t tenant, const std::string& at);

// Every invariant of the books on one data folder; answers one line per discrepancy.
std::vector<std::string> check(db::Connection& c);

}  // namespace tulvar::books

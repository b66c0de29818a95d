/*
 * Posts sales, purchase, sales-return, credit-note and stock-adjustment documents, and the opening
 * balances of parties, payment methods and items, as double-entry rows in the journal table that
 * sum to zero. It also keeps a running balance per account and id in the balances table and sends
 * stock movements through stock_. A Posting either writes each document's rows at once or, while
 * holding_, gathers rows and balance changes in memory until writeHeld sends them in batches;
 * unpostDocument and rederive write held rows first because they read the journal. Every touched
 * party and money account is remembered so that flush can copy its balance onto the stored record
 * and refresh the credit accounts' totals. rebuildIfNeeded replays the stored records once per
 * database, and the query functions and check read the journal back, check comparing it with the
 * kept balances and the record figures.
 */
#include "books/books.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>

#include "books/money.h"
#include "resources/engine.h"

namespace tulvar::books {

namespace {

// Families for opening balances: a party's, payment method's or item's opening rows go under these
// with the record's own id, so posting an opening again unposts the earlier rows by family and id.
constexpr const char* kOpeningParties = "opening/parties";
constexpr const char* kOpeningAccounts = "opening/payment-methods";
constexpr const char* kOpeningItems = "opening/items";
constexpr const char* kAdjustments = "master/inventory/adjustments";
constexpr const char* kCreditNotes = "sales/credit-notes";
constexpr const char* kSalesReturns = "sales/returns";

// Reads a money field as paise; a missing key posts as 0, as does any value numberOr turns into 0.
int64_t paiseOf(const json& doc, const char* key) {
  auto it = doc.find(key);
  return it == doc.end() ? 0 : money::toPaise(util::numberOr(*it, 0));
}

// A document's lines or payments, read in place (`value()` would copy the whole array).
const json& arrayOf(const json& doc, const char* key) {
  // Static so the returned reference stays valid after return; a missing or non-array key gives an
  // empty array, and the callers' loops then do nothing.
  static const json empty = json::array();
  auto it = doc.find(key);
  return it != doc.end() && it->is_array() ? *it : empty;
}

// Lines and items with no inventory_type count as stock; only service and non_inventory are kept
// out of stock moves.
bool keptInStock(const json& line) {
  std::string kind = line.value("inventory_type", "inventory");
  return kind != "service" && kind != "non_inventory";
}

// Non-string values, null included, read as the empty string.
std::string text(const json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// The date is invoice_date, or bill_date when that is missing or empty, so sales and purchase
// invoices both get one; the number is invoice_id.
Ref refOf(const std::string& family, const json& doc) {
  std::string date = text(doc.value("invoice_date", json()));
  if (date.empty()) date = text(doc.value("bill_date", json()));
  return {family, doc["id"].get<int64_t>(), text(doc.value("invoice_id", json())), date};
}

// Formats signed paise as rupees with two decimals: -12345 gives -123.45 and 5 gives 0.05. Sign
// and absolute value are split so the remainder printed is never negative.
std::string rupeesText(int64_t paise) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", paise < 0 ? "-" : "", static_cast<long long>(std::llabs(paise) / 100),
                static_cast<long long>(std::llabs(paise) % 100));
  return buf;
}

}  // namespace

// Only these six families reach the journal; postDocument returns at once for any other.
bool postable(const std::string& family) {
  return family == "sales/invoices" || family == "sales/pos-invoices" || family == "purchase/invoices" ||
         family == kAdjustments || family == kCreditNotes || family == kSalesReturns;
}

// Financial years start on 1 April: 2024-02-10 gives 2023-04-01 and 2024-05-01 gives 2024-04-01.
// The date is read as YYYY-MM-DD; anything shorter than 7 characters comes back unchanged.
std::string financialYearStart(const std::string& date) {
  if (date.size() < 7) return date;
  int year = std::stoi(date.substr(0, 4));
  int month = std::stoi(date.substr(5, 2));
  return std::to_string(month >= 4 ? year : year - 1) + "-04-01";
}

// Looks up a payment method's type once per Posting and caches it, including an empty string when
// the method is not found, so the payment loop does not reload the record for each payment.
std::string Posting::accountType(int64_t methodId) {
  auto it = accountTypes_.find(methodId);
  if (it != accountTypes_.end()) return it->second;
  auto m = resources::load(c_, tenant_, "master/payment-methods", methodId);
  std::string type = m ? text(m->value("type", json())) : "";
  accountTypes_[methodId] = type;
  return type;
}

// A set of entries that does not sum to zero is refused, naming the document and the difference in
// rupees, before anything is written.
void Posting::post(const Ref& ref, const std::vector<Entry>& entries) {
  int64_t sum = 0;
  for (const auto& e : entries) sum += e.amount;
  if (sum != 0) {
    throw std::logic_error("unbalanced entries for " + ref.family + " " + std::to_string(ref.id) + ": " + rupeesText(sum));
  }
  // One row per account and document: a document's lines to one account (its cost of goods, say)
  // add up, which keeps the rows, and the pages they take, few.
  std::vector<Entry> merged;
  // Entries match on account and id together, so two items' stock rows stay apart while all
  // cost-of-goods lines (id 0) fold into one.
  for (const auto& e : entries) {
    auto same = std::find_if(merged.begin(), merged.end(),
                             [&](const Entry& m) { return m.accountId == e.accountId && m.account == e.account; });
    if (same == merged.end()) {
      merged.push_back(e);
    } else {
      same->amount += e.amount;
    }
  }
  // Entries that cancel out, and zero figures such as a tax the document does not carry, leave no
  // row; with nothing left, nothing is written or remembered.
  merged.erase(std::remove_if(merged.begin(), merged.end(), [](const Entry& e) { return e.amount == 0; }), merged.end());
  if (merged.empty()) return;
  // All rows of one post share one created_at stamp.
  std::string stamp = app_.stamp();
  // While holding, rows wait in heldRows_ for writeHeld; keepBalance follows the same switch, so
  // rows and balance changes are either both in memory or both in the database.
  if (holding_) {
    for (const auto& e : merged) heldRows_.push_back({ref, stamp, e});
  } else {
    writeRows(ref, stamp, merged);
  }
  // parties_ and accounts_ collect the ids whose record figures flush must refresh.
  for (const auto& e : merged) {
    keepBalance(e);
    if (e.account == acct::kParty) parties_.insert(e.accountId);
    if (e.account == acct::kMoney) accounts_.insert(e.accountId);
  }
}

// Journal rows in one statement per document; the shared values are bound once.
void Posting::writeRows(const Ref& ref, const std::string& stamp, const std::vector<Entry>& entries) {
  // Placeholders ?1 to ?6 hold the document's shared values and are reused by each tuple; entry i
  // takes ?(7+3i) to ?(9+3i), so two entries give (?1,…,?6,?7,?8,?9),(?1,…,?6,?10,?11,?12).
  std::string sql =
      "INSERT INTO journal (tenant_id, doc_family, doc_id, doc_number, doc_date, created_at, account, account_id, amount) "
      "VALUES ";
  for (size_t i = 0; i < entries.size(); ++i) {
    sql += std::string(i ? "," : "") + "(?1,?2,?3,?4,?5,?6,?" + std::to_string(7 + 3 * i) + ",?" + std::to_string(8 + 3 * i) +
           ",?" + std::to_string(9 + 3 * i) + ")";
  }
  auto rows = c_.prepare(sql);
  // binds fills ?1 to ?6 in order; the loop then binds each entry at its own numbered slots.
  rows.binds(tenant_, ref.family, ref.id, ref.number, ref.date, stamp);
  for (size_t i = 0; i < entries.size(); ++i) {
    int at = static_cast<int>(7 + 3 * i);
    rows.bind(at, entries[i].account).bind(at + 1, entries[i].accountId).bind(at + 2, entries[i].amount);
  }
  rows.run();
}

// Balances are kept for accounts with an id only (parties, money accounts, items' stock): the
// one-of-a-kind heads are only ever read as period totals, from the journal.
void Posting::keepBalance(const Entry& e) {
  // Id 0 means a one-of-a-kind head such as sales, tax or round-off, or an entry with no party;
  // none of these has a balances row.
  if (e.accountId == 0) return;
  if (holding_) {
    // Held changes to the same account and id add up into one figure, which writeHeld writes once.
    heldBalances_[{e.account, e.accountId}] += e.amount;
    return;
  }
  // An upsert: the first posting to an account creates its row, and later ones add to it.
  c_.prepare(
        "INSERT INTO balances (tenant_id, account, account_id, amount) VALUES (?,?,?,?) "
        "ON CONFLICT(tenant_id, account, account_id) DO UPDATE SET amount = amount + excluded.amount")
      .binds(tenant_, e.account, e.accountId, e.amount)
      .run();
}

// Writes everything held, in this order: stock first, then journal rows, then the summed balance
// changes. It leaves the held lists empty.
void Posting::writeHeld() {
  stock_.writeHeld();
  // Rows in statements of up to 100.
  constexpr size_t kChunk = 100;
  for (size_t at = 0; at < heldRows_.size(); at += kChunk) {
    size_t n = std::min(kChunk, heldRows_.size() - at);
    std::string sql =
        "INSERT INTO journal (tenant_id, doc_family, doc_id, doc_number, doc_date, created_at, account, account_id, amount) "
        "VALUES ";
    for (size_t i = 0; i < n; ++i) sql += i ? ",(?,?,?,?,?,?,?,?,?)" : "(?,?,?,?,?,?,?,?,?)";
    auto st = c_.prepare(sql);
    for (size_t i = 0; i < n; ++i) {
      const HeldRow& r = heldRows_[at + i];
      // Row i's nine values sit at parameters 9i+1 to 9i+9.
      int p = static_cast<int>(i * 9);
      st.bind(p + 1, tenant_).bind(p + 2, r.ref.family).bind(p + 3, r.ref.id).bind(p + 4, r.ref.number);
      st.bind(p + 5, r.ref.date).bind(p + 6, r.stamp).bind(p + 7, r.entry.account).bind(p + 8, r.entry.accountId);
      st.bind(p + 9, r.entry.amount);
    }
    st.run();
  }
  heldRows_.clear();
  // holding_ is turned off only around the replay, so keepBalance runs the upsert instead of
  // holding the change again. It is then set back so later posts keep holding.
  bool held = holding_;
  holding_ = false;
  for (const auto& [key, amount] : heldBalances_) keepBalance({key.first, key.second, amount});
  holding_ = held;
  heldBalances_.clear();
}

// Takes a document off the books: its live rows are subtracted from the kept balances, marked
// reversed with the current stamp, and its stock moves are reversed. The rows stay in the journal,
// and the queries skip them through reversed_at.
void Posting::unpostDocument(const std::string& family, int64_t id) {
  if (holding_) writeHeld();  // the entries to take out may still be held
  std::vector<Entry> live;
  auto st = c_.prepare(
      "SELECT account, account_id, amount FROM journal WHERE tenant_id=? AND doc_family=? AND doc_id=? AND reversed_at IS NULL");
  st.binds(tenant_, family, id);
  while (st.step()) live.push_back({st.getText(0), st.getInt(1), st.getInt(2)});
  for (const auto& e : live) {
    if (e.accountId == 0) continue;  // no kept balance (see post)
    c_.prepare("UPDATE balances SET amount = amount - ? WHERE tenant_id=? AND account=? AND account_id=?")
        .binds(e.amount, tenant_, e.account, e.accountId)
        .run();
    // Touched parties and accounts are remembered so flush shows their lowered balances.
    if (e.account == acct::kParty) parties_.insert(e.accountId);
    if (e.account == acct::kMoney) accounts_.insert(e.accountId);
  }
  c_.prepare("UPDATE journal SET reversed_at=? WHERE tenant_id=? AND doc_family=? AND doc_id=? AND reversed_at IS NULL")
      .binds(app_.stamp(), tenant_, family, id)
      .run();
  stock_.reverse(family, id);
}

// Turns one stored document into entries. Money received and amounts owed to the business are
// positive, sales and tax owed are negative; sign flips all of them for purchases and sales
// returns.
void Posting::postDocument(const std::string& family, const json& doc) {
  if (!postable(family)) return;
  // A draft invoice is on no books until it is finalized, a return waiting for approval (or
  // rejected) until it is approved.
  if (doc.value("status", json()) == "draft") return;
  // Any other approval status, or none, posts.
  if (family == kSalesReturns &&
      (doc.value("approval_status", json()) == "pending" || doc.value("approval_status", json()) == "rejected"))
    return;
  if (family == kAdjustments) {
    // Goods found come in at the item's cost, goods lost leave at the moving average; the value
    // goes to the stock-adjustment head either way.
    Ref ref{family, doc["id"].get<int64_t>(), text(doc.value("reference_number", json())),
            text(doc.value("transaction_date", json()))};
    // A missing item or warehouse id reads as 0. The quantity is taken in thousandths, and move
    // returns the value posted to the item's stock account.
    int64_t item = doc.value("item_id", int64_t{0});
    int64_t qty = money::toMilli(util::numberOr(doc.value("base_quantity", json()), 0));
    int64_t value = stock_.move(item, doc.value("warehouse_id", int64_t{0}), qty, "adjustment", ref);
    // The stock head takes the moved value and the adjustment head its opposite, so the pair
    // balances whatever move returns.
    post(ref, {{acct::kStock, item, value}, {acct::kStockAdjustment, 0, -value}});
    return;
  }
  if (family == kCreditNotes) {
    // An allowance after the sale: the customer owes less, booked with the discounts allowed.
    // Spending the note later leaves that part of a bill on the customer (see the sale below).
    Ref ref{family, doc["id"].get<int64_t>(), text(doc.value("invoice_id", json())), text(doc.value("date", json()))};
    // Example: a note for 50.00 posts party -5000 and discount +5000 paise.
    int64_t amount = paiseOf(doc, "amount");
    // A note with no customer posts its party entry under id 0, which keeps no balance.
    auto party = util::intOrNull(doc.value("customer_id", json())).value_or(0);
    post(ref, {{acct::kParty, party, -amount}, {acct::kDiscount, 0, amount}});
    return;
  }
  Ref ref = refOf(family, doc);
  bool purchase = family == "purchase/invoices";
  bool salesReturn = family == kSalesReturns;
  // Buying is selling seen from the other side: the same figures with every sign turned. A sales
  // return is the sale undone: money paid back (or the customer owes less), tax and sales taken
  // back, the goods in again at their cost.
  int64_t sign = purchase || salesReturn ? -1 : 1;
  auto partyId = util::intOrNull(doc.value(purchase ? "vendor_id" : "customer_id", json()));
  int64_t bill = paiseOf(doc, "bill_amount");
  int64_t cgst = paiseOf(doc, "cgst_amount"), sgst = paiseOf(doc, "sgst_amount"), igst = paiseOf(doc, "igst_amount");
  int64_t cess = paiseOf(doc, "cess_amount");
  int64_t roundOff = paiseOf(doc, "round_off");
  std::vector<Entry> entries;

  // Settlement: money received into (paid out of) accounts; the rest is the party's.
  int64_t settled = 0;
  // Payments with no method id, or whose method is of type credit, settle nothing here; their
  // share stays in the party entry below.
  for (const auto& p : arrayOf(doc, "payment_transactions")) {
    int64_t amount = paiseOf(p, "amount");
    auto method = util::intOrNull(p.value("payment_method_id", json()));
    if (!method || accountType(*method) == "credit") continue;  // on credit or by credit note
    entries.push_back({acct::kMoney, *method, sign * amount});
    settled += amount;
  }
  // Only the unpaid part is the party's. A fully paid bill leaves no party entry, and a missing
  // party posts under id 0.
  if (bill != settled) entries.push_back({acct::kParty, partyId.value_or(0), sign * (bill - settled)});

  // Purchases book tax to the input heads, sales and returns to the output heads; zero amounts are
  // dropped in post.
  entries.push_back({purchase ? acct::kInputCgst : acct::kOutputCgst, 0, -sign * cgst});
  entries.push_back({purchase ? acct::kInputSgst : acct::kOutputSgst, 0, -sign * sgst});
  entries.push_back({purchase ? acct::kInputIgst : acct::kOutputIgst, 0, -sign * igst});
  entries.push_back({purchase ? acct::kInputCess : acct::kOutputCess, 0, -sign * cess});
  entries.push_back({acct::kRoundOff, 0, -sign * roundOff});
  int64_t warehouse = util::intOrNull(doc.value("warehouse_id", json())).value_or(0);

  if (!purchase) {
    int64_t discount = paiseOf(doc, "discount_amount");
    entries.push_back({acct::kDiscount, 0, sign * discount});
    // Sales take what is left of the bill once tax and round-off are out, before the discount.
    entries.push_back({acct::kSales, 0, -sign * (bill - cgst - sgst - igst - cess - roundOff + discount)});
    // Each stocked line moves its quantity out of the document's warehouse, or in for a return.
    // The value move returns goes to the item's stock account and its negation to cost of goods,
    // so each line balances by itself.
    for (const auto& l : arrayOf(doc, "items")) {
      if (!keptInStock(l)) continue;
      auto item = util::intOrNull(l.value("item_id", json()));
      // Lines without an item id still count in sales but move no stock.
      if (!item) continue;
      // baseQty combines the line quantity with its conversion rate (1 when missing) into the
      // quantity move takes.
      int64_t qty =
          stock::baseQty(util::numberOr(l.value("quantity", json()), 0), util::numberOr(l.value("conversion_rate", json()), 1));
      int64_t value = stock_.move(*item, warehouse, -sign * qty, salesReturn ? "sales_return" : "sale", ref);
      entries.push_back({acct::kStock, *item, value});
      entries.push_back({acct::kCogs, 0, -value});
    }
  } else {
    // Goods kept in stock come in at their taxable value; anything else is a purchase expense,
    // which also takes the paise the bill's own rounding leaves over.
    int64_t left = bill - cgst - sgst - igst - cess - roundOff;
    for (const auto& l : arrayOf(doc, "items")) {
      auto item = util::intOrNull(l.value("item_id", json()));
      if (!item || !keptInStock(l)) continue;
      // A line's value is quantity times unit price in paise, less its discount, less its tax when
      // the price includes tax: 2 at 59.00 tax-inclusive with 18.00 tax gives 11800 - 1800 =
      // 10000.
      int64_t value =
          money::toPaise(util::numberOr(l.value("quantity", json()), 0) * util::numberOr(l.value("unit_price", json()), 0)) -
          paiseOf(l, "discount_amount") - (l.value("is_tax_inclusive", false) ? paiseOf(l, "tax_amount") : 0);
      int64_t qty =
          stock::baseQty(util::numberOr(l.value("quantity", json()), 0), util::numberOr(l.value("conversion_rate", json()), 1));
      // The purchase passes its own value to move, so stock comes in at what was paid; move's
      // return value is not used here.
      stock_.move(*item, warehouse, qty, "purchase", ref, value);
      entries.push_back({acct::kStock, *item, value});
      left -= value;
    }
    // Whatever the stock lines did not take goes to purchases, which brings the entries to zero.
    entries.push_back({acct::kPurchases, 0, left});
  }
  post(ref, entries);
}

// Replaces a party's opening. The earlier opening rows are unposted first, so posting again after
// the figure changes does not double it. The rows are dated to the start of the financial year
// holding date, and a positive amount is owed to the business.
void Posting::postPartyOpening(const json& party, const std::string& date) {
  int64_t id = party["id"].get<int64_t>();
  unpostDocument(kOpeningParties, id);
  parties_.insert(id);  // the record shows its balance, 0 included
  int64_t amount = paiseOf(party, "opening_balance");
  // A zero opening leaves no rows, but flush still writes the party's balance on its record.
  if (amount == 0) return;
  Ref ref{kOpeningParties, id, "", financialYearStart(date)};
  post(ref, {{acct::kParty, id, amount}, {acct::kOpeningEquity, 0, -amount}});
}

// Like the party opening, but for a payment method: unpost, then put the amount on the money
// account against opening equity.
void Posting::postAccountOpening(const json& account, const std::string& date) {
  int64_t id = account["id"].get<int64_t>();
  unpostDocument(kOpeningAccounts, id);
  // The credit account's receivable and payable are its parties' balances, opened party by party.
  if (text(account.value("type", json())) == "credit") return;
  // Primes the type cache, so documents posted later by the same Posting need not load this
  // method.
  accountTypes_[id] = text(account.value("type", json()));
  int64_t amount = paiseOf(account, "opening_balance");
  // Added before the zero check so that flush writes a 0 balance on the record too.
  accounts_.insert(id);
  if (amount == 0) return;
  Ref ref{kOpeningAccounts, id, "", financialYearStart(date)};
  post(ref, {{acct::kMoney, id, amount}, {acct::kOpeningEquity, 0, -amount}});
}

// Opens an item's stock warehouse by warehouse at its purchase price; stock_.touch runs before the
// non-stock return, so every item gets it.
void Posting::postItemOpening(const json& item, const std::string& date) {
  int64_t id = item["id"].get<int64_t>();
  unpostDocument(kOpeningItems, id);
  stock_.touch(id);
  if (!keptInStock(item)) return;
  int64_t price = paiseOf(item, "purchase_price");
  Ref ref{kOpeningItems, id, "", financialYearStart(date)};
  int64_t total = 0;
  for (const auto& w : arrayOf(item, "warehouse_items")) {
    auto wid = util::intOrNull(w.value("warehouse_id", json()));
    int64_t qty = money::toMilli(util::numberOr(w.value("opening_qty", json()), 0));
    if (!wid || qty == 0) continue;
    // Quantities are in thousandths: 2.5 units (2500) at 40.00 (4000 paise) gives 2500 × 4000 /
    // 1000 = 10000 paise, the product taken in money::Wide and rounded by divRound.
    int64_t value = money::divRound(money::Wide{qty} * price, 1000);
    stock_.move(id, *wid, qty, "opening", ref, value);
    total += value;
  }
  // With no warehouse quantities the total stays 0, and post writes nothing.
  post(ref, {{acct::kStock, id, total}, {acct::kOpeningEquity, 0, -total}});
}

// Recomputes one account's kept balance from its live journal rows, first writing any held rows so
// they count. It overwrites the balances row with that figure (excluded.amount, not a sum) and
// returns it.
int64_t Posting::rederive(const std::string& account, int64_t id) {
  if (holding_) writeHeld();
  auto st = c_.prepare(
      "SELECT COALESCE(SUM(amount), 0) FROM journal WHERE tenant_id=? AND account=? AND account_id=? AND reversed_at IS NULL");
  st.binds(tenant_, account, id);
  st.step();
  int64_t amount = st.getInt(0);
  c_.prepare(
        "INSERT INTO balances (tenant_id, account, account_id, amount) VALUES (?,?,?,?) "
        "ON CONFLICT(tenant_id, account, account_id) DO UPDATE SET amount = excluded.amount")
      .binds(tenant_, account, id, amount)
      .run();
  if (account == acct::kParty) parties_.insert(id);
  if (account == acct::kMoney) accounts_.insert(id);
  return amount;
}

// Ends a run of postings: writes anything held and flushes stock. It then copies each touched
// party's and money account's kept balance onto its record under one shared stamp, and clears the
// touched sets.
void Posting::flush() {
  if (holding_) writeHeld();
  stock_.flush();
  std::string stamp = app_.stamp();
  auto balanceOf = [&](const char* account, int64_t id) {
    auto st = c_.prepare("SELECT amount FROM balances WHERE tenant_id=? AND account=? AND account_id=?");
    st.binds(tenant_, std::string(account), id);
    // An account with no balances row reads as 0.
    return st.step() ? st.getInt(0) : 0;
  };
  auto update = [&](const char* family, int64_t id, const std::vector<std::pair<std::string, int64_t>>& figures) {
    std::vector<std::pair<std::string, double>> rupees;
    // Figures go to the record in rupees, each key given a leading slash, so balance becomes
    // /balance.
    for (const auto& [key, paise] : figures) rupees.emplace_back("/" + key, money::rupees(paise));
    return resources::setFigures(app_, c_, tenant_, family, id, rupees, stamp);
  };
  bool anyParty = false;
  for (int64_t id : parties_) {
    // Party id 0, from entries with no party, is skipped.
    if (id > 0 && update("master/parties", id, {{"balance", balanceOf(acct::kParty, id)}})) anyParty = true;
  }
  bool anyAccount = false;
  for (int64_t id : accounts_) {
    if (update("master/payment-methods", id, {{"balance", balanceOf(acct::kMoney, id)}})) anyAccount = true;
  }
  // When any party's figure changed, receivable and payable are recomputed over every party's kept
  // balance: positive balances count as receivable, negative ones (made positive) as payable. Both
  // are written on every live credit-type payment method.
  if (anyParty) {
    auto st = c_.prepare(
        "SELECT COALESCE(SUM(CASE WHEN amount > 0 THEN amount END), 0), COALESCE(SUM(CASE WHEN amount < 0 THEN -amount END), 0) "
        "FROM balances WHERE tenant_id=? AND account='party' AND account_id > 0");
    st.binds(tenant_);
    st.step();
    int64_t receivable = st.getInt(0), payable = st.getInt(1);
    std::vector<int64_t> credit;
    auto cs = c_.prepare(
        "SELECT id FROM records WHERE tenant_id=? AND resource='master/payment-methods' AND deleted_at IS NULL AND "
        "json_extract(body, '$.type') = 'credit'");
    cs.binds(tenant_);
    while (cs.step()) credit.push_back(cs.getInt(0));
    for (int64_t id : credit) {
      if (update("master/payment-methods", id, {{"receivable", receivable}, {"payable", payable}})) anyAccount = true;
    }
    // bump runs for a resource only when some record there changed.
    app_.bump(tenant_, "master/parties");
  }
  if (anyAccount) app_.bump(tenant_, "master/payment-methods");
  parties_.clear();
  accounts_.clear();
}

// Builds the books from the stored records once per database. The meta key books marks the work as
// done and is written only after every tenant has run, inside the same write callback.
void rebuildIfNeeded(App& app) {
  app.db.write([&](db::Connection& c) {
    auto done = c.prepare("SELECT 1 FROM meta WHERE key='books'");
    if (done.step()) return;
    std::vector<int64_t> tenants;
    auto ts = c.prepare("SELECT id FROM tenants ORDER BY id");
    while (ts.step()) tenants.push_back(ts.getInt(0));
    if (!tenants.empty()) std::cout << "Building the books from the stored documents..." << std::endl;
    for (int64_t tenant : tenants) {
      Posting p(app, c, tenant);
      auto first = c.prepare(
          "SELECT MIN(doc_date) FROM records WHERE tenant_id=? AND resource IN ('sales/invoices','sales/pos-invoices',"
          "'purchase/invoices','sales/credit-notes')");
      first.binds(tenant);
      // Openings are dated by the earliest invoice or credit-note date, so they fall at the start
      // of that financial year; with no such documents today's date is used.
      std::string opening = first.step() && !first.isNull(0) ? first.getText(0) : util::nowStamp().substr(0, 10);
      auto all = [&](const std::string& sql) {
        std::vector<std::pair<std::string, json>> out;
        auto st = c.prepare(sql);
        st.binds(tenant);
        while (st.step()) out.emplace_back(st.getText(0), json::parse(st.getView(1)));
        return out;
      };
      // Parties, payment methods and items are opened before any document is replayed, so
      // balances, the type cache and opening stock are in place first.
      for (auto& [r, party] : all("SELECT resource, body FROM records WHERE tenant_id=? AND resource='master/parties'")) {
        p.postPartyOpening(party, opening);
      }
      for (auto& [r, account] :
           all("SELECT resource, body FROM records WHERE tenant_id=? AND resource='master/payment-methods'")) {
        p.postAccountOpening(account, opening);
      }
      for (auto& [r, item] : all("SELECT resource, body FROM records WHERE tenant_id=? AND resource='master/items'")) {
        p.postItemOpening(item, opening);
      }
      // Documents replay in id order. A deleted one is posted and then unposted, which leaves its
      // rows reversed in the journal rather than absent.
      for (auto& [resource, doc] :
           all("SELECT resource, body FROM records WHERE tenant_id=? AND resource IN "
               "('sales/invoices','sales/pos-invoices','purchase/invoices','sales/credit-notes') ORDER BY id")) {
        p.postDocument(resource, doc);
        if (doc.value("deleted_at", json()).is_string()) p.unpostDocument(resource, doc["id"].get<int64_t>());
      }
      // One flush per tenant writes all the record figures that tenant touched.
      p.flush();
    }
    c.exec("INSERT INTO meta (key, value) VALUES ('books', '1')");
  });
}

// ---- Queries ----

std::vector<TrialRow> trialBalance(db::Connection& c, int64_t tenant, const std::string& to) {
  std::vector<TrialRow> rows;
  // Gives each account and id's live total up to and including to, leaving out those that net to
  // 0; across all rows the sum is 0 when every document balanced.
  auto st = c.prepare(
      "SELECT account, account_id, SUM(amount) FROM journal WHERE tenant_id=? AND reversed_at IS NULL AND doc_date <= ? "
      "GROUP BY account, account_id HAVING SUM(amount) != 0 ORDER BY account, account_id");
  st.binds(tenant, to);
  while (st.step()) rows.push_back({st.getText(0), st.getInt(1), st.getInt(2)});
  return rows;
}

Ledger ledger(db::Connection& c, int64_t tenant, const std::string& account, int64_t accountId, const std::string& from,
              const std::string& to) {
  Ledger l;
  // An account's opening is the sum of its live rows dated before from. Rows in the period are
  // grouped one per document and ordered by date, then by first journal id, each with the running
  // balance; the last balance is the closing.
  auto before = c.prepare(
      "SELECT COALESCE(SUM(amount), 0) FROM journal WHERE tenant_id=? AND account=? AND account_id=? AND "
      "reversed_at IS NULL AND doc_date < ?");
  before.binds(tenant, account, accountId, from);
  before.step();
  l.opening = before.getInt(0);
  int64_t running = l.opening;
  auto st = c.prepare(
      "SELECT doc_date, doc_family, COALESCE(doc_number, ''), doc_id, SUM(amount) FROM journal WHERE tenant_id=? AND "
      "account=? AND account_id=? AND reversed_at IS NULL AND doc_date >= ? AND doc_date <= ? "
      "GROUP BY doc_family, doc_id ORDER BY doc_date, MIN(id)");
  st.binds(tenant, account, accountId, from, to);
  while (st.step()) {
    running += st.getInt(4);
    l.rows.push_back({st.getText(0), st.getText(1), st.getText(2), st.getInt(3), st.getInt(4), running});
  }
  l.closing = running;
  return l;
}

StockLedger stockLedger(db::Connection& c, int64_t tenant, int64_t itemId, const std::string& from, const std::string& to,
                        int64_t warehouseId) {
  StockLedger l;
  // warehouse 0 matches every warehouse
  const std::string where = " WHERE tenant_id=? AND item_id=? AND (?5 = 0 OR warehouse_id = ?5)";
  auto before =
      c.prepare("SELECT COALESCE(SUM(qty), 0), COALESCE(SUM(value), 0) FROM stock_moves" + where + " AND ref_date < ?3");
  before.binds(tenant, itemId, from);
  before.bind(5, warehouseId);
  before.step();
  l.openingQty = before.getInt(0);
  l.openingValue = before.getInt(1);
  int64_t qty = l.openingQty, value = l.openingValue;
  auto st = c.prepare(
      "SELECT ref_date, type, ref_family, COALESCE(ref_number, ''), ref_id, warehouse_id, qty, value, id, created_at, "
      "reversed_at IS NOT NULL, reversal_of IS NOT NULL FROM stock_moves" +
      where + " AND ref_date >= ?3 AND ref_date <= ?4 ORDER BY ref_date, id");
  st.binds(tenant, itemId, from, to, warehouseId);
  while (st.step()) {
    qty += st.getInt(6);
    value += st.getInt(7);
    StockRow r{st.getText(0), st.getText(1), st.getText(2), st.getText(3), st.getInt(4),
               st.getInt(5),  st.getInt(6),  st.getInt(7),  qty,           value};
    r.moveId = st.getInt(8);
    r.createdAt = st.getText(9);
    // A reversal row carries reversal_of; reversed is set only on the original move, never on a
    // reversal row.
    r.reversal = st.getInt(11) != 0;
    r.reversed = st.getInt(10) != 0 && !r.reversal;
    l.rows.push_back(std::move(r));
  }
  l.closingQty = qty;
  l.closingValue = value;
  return l;
}

namespace {

// Sums every live journal row per account within the period, across all ids. Heads with no rows
// are absent, and the callers' operator[] reads them as 0.
std::map<std::string, int64_t> headTotals(db::Connection& c, int64_t tenant, const std::string& from, const std::string& to) {
  std::map<std::string, int64_t> out;
  auto st = c.prepare(
      "SELECT account, SUM(amount) FROM journal WHERE tenant_id=? AND reversed_at IS NULL AND doc_date >= ? AND doc_date <= ? "
      "GROUP BY account");
  st.binds(tenant, from, to);
  while (st.step()) out[st.getText(0)] = st.getInt(1);
  return out;
}

}  // namespace

// Credits are negative in the journal, so sales, round-off and cash over or short are negated to
// read positive as income. Discount, cost of goods, purchases, expenses and stock adjustments are
// debits and read as they are.
ProfitAndLoss profitAndLoss(db::Connection& c, int64_t tenant, const std::string& from, const std::string& to) {
  auto h = headTotals(c, tenant, from, to);
  ProfitAndLoss p;
  p.sales = -h[acct::kSales];
  p.discount = h[acct::kDiscount];
  p.costOfGoods = h[acct::kCogs];
  p.grossProfit = p.sales - p.discount - p.costOfGoods;
  p.roundOff = -h[acct::kRoundOff];
  p.purchases = h[acct::kPurchases];
  p.expenses = h[acct::kExpense];
  p.stockAdjustments = h[acct::kStockAdjustment];
  p.cashOverShort = -h[acct::kCashOverShort];
  p.netProfit = p.grossProfit + p.roundOff + p.cashOverShort - p.purchases - p.expenses - p.stockAdjustments;
  return p;
}

// Balances as at a date, with 0000-00-00 as the lower bound so every row up to at counts. Each
// party's net total decides its side, receivable when positive and payable when negative, so no
// party appears on both.
BalanceSheet balanceSheet(db::Connection& c, int64_t tenant, const std::string& at) {
  BalanceSheet b;
  auto h = headTotals(c, tenant, "0000-00-00", at);
  auto st = c.prepare(
      "SELECT account_id, SUM(amount) FROM journal WHERE tenant_id=? AND reversed_at IS NULL AND doc_date <= ? AND "
      "account='party' GROUP BY account_id");
  st.binds(tenant, at);
  while (st.step()) {
    int64_t v = st.getInt(1);
    (v > 0 ? b.receivables : b.payables) += v > 0 ? v : -v;
  }
  b.money = h[acct::kMoney];
  b.stock = h[acct::kStock];
  b.inputTax = h[acct::kInputCgst] + h[acct::kInputSgst] + h[acct::kInputIgst] + h[acct::kInputCess];
  b.assets = b.money + b.receivables + b.stock + b.inputTax;
  b.outputTax = -(h[acct::kOutputCgst] + h[acct::kOutputSgst] + h[acct::kOutputIgst] + h[acct::kOutputCess]);
  b.liabilities = b.payables + b.outputTax;
  b.openingEquity = -h[acct::kOpeningEquity];
  // Equity is opening equity plus all profit to date. When every journal row falls on one of the
  // heads used here and every document balances, assets equal liabilities plus equity.
  b.retainedProfit = profitAndLoss(c, tenant, "0000-00-00", at).netProfit;
  b.equity = b.openingEquity + b.retainedProfit;
  return b;
}

// Audits every tenant and returns one message per problem, or an empty list. It checks for
// unbalanced documents, a nonzero trial balance, kept balances that differ from the journal, and
// record figures that differ from their ledgers. It also checks for documents posted short,
// deleted documents still on the books, and an unbalanced balance sheet.
std::vector<std::string> check(db::Connection& c) {
  std::vector<std::string> out;
  auto say = [&](const std::string& s) { out.push_back(s); };
  auto st = c.prepare(
      "SELECT tenant_id, doc_family, doc_id, SUM(amount) FROM journal WHERE reversed_at IS NULL GROUP BY tenant_id, doc_family, "
      "doc_id HAVING SUM(amount) != 0");
  while (st.step()) {
    say("Tenant " + std::to_string(st.getInt(0)) + ": the entries of " + st.getText(1) + " " + std::to_string(st.getInt(2)) +
        " do not balance (" + rupeesText(st.getInt(3)) + ").");
  }
  std::vector<int64_t> tenants;
  auto ts = c.prepare("SELECT id FROM tenants ORDER BY id");
  while (ts.step()) tenants.push_back(ts.getInt(0));
  for (int64_t tenant : tenants) {
    std::string t = "Tenant " + std::to_string(tenant) + ": ";
    int64_t trial = 0;
    std::map<std::pair<std::string, int64_t>, int64_t> fromJournal;
    // Only id-carrying accounts go into fromJournal, matching what keepBalance stores.
    for (const auto& r : trialBalance(c, tenant)) {
      trial += r.balance;
      if (r.accountId != 0) fromJournal[{r.account, r.accountId}] = r.balance;
    }
    if (trial != 0) say(t + "the trial balance sums to " + rupeesText(trial) + ", not 0.");
    auto bs = c.prepare("SELECT account, account_id, amount FROM balances WHERE tenant_id=? AND amount != 0");
    bs.binds(tenant);
    std::map<std::pair<std::string, int64_t>, int64_t> kept;
    while (bs.step()) kept[{bs.getText(0), bs.getInt(1)}] = bs.getInt(2);
    // Both maps leave out zero amounts, so a kept balance of 0 matches an account absent from the
    // journal.
    if (kept != fromJournal) say(t + "the kept account balances differ from the journal.");

    // Figures shown on records against their ledgers.
    auto recs = c.prepare(
        "SELECT resource, id, body FROM records WHERE tenant_id=? AND deleted_at IS NULL AND resource IN "
        "('master/parties','master/payment-methods','master/items')");
    recs.binds(tenant);
    int64_t receivable = 0, payable = 0;
    std::vector<json> creditAccounts;
    while (recs.step()) {
      std::string resource = recs.getText(0);
      int64_t id = recs.getInt(1);
      json body = json::parse(recs.getView(2));
      std::string name = text(body.value("name", json()));
      if (resource == "master/parties") {
        // operator[] makes a missing ledger a 0 balance, so a party that was never posted must
        // show 0.
        int64_t ledgerBalance = fromJournal[{acct::kParty, id}];
        (ledgerBalance > 0 ? receivable : payable) += ledgerBalance > 0 ? ledgerBalance : -ledgerBalance;
        if (paiseOf(body, "balance") != ledgerBalance) {
          say(t + "party " + std::to_string(id) + " (" + name + ") shows a balance of " + rupeesText(paiseOf(body, "balance")) +
              ", its ledger closes at " + rupeesText(ledgerBalance) + ".");
        }
      } else if (resource == "master/payment-methods") {
        if (text(body.value("type", json())) == "credit") {
          creditAccounts.push_back(body);
        } else if (paiseOf(body, "balance") != fromJournal[{acct::kMoney, id}]) {
          say(t + "account " + std::to_string(id) + " (" + name + ") shows a balance of " + rupeesText(paiseOf(body, "balance")) +
              ", its ledger closes at " + rupeesText(fromJournal[{acct::kMoney, id}]) + ".");
        }
      } else {
        // Compares each warehouse's shown stock, in thousandths, with the sum of its moves, then
        // reports warehouses that have moves but are missing from the record.
        std::map<int64_t, int64_t> moved;
        auto ms =
            c.prepare("SELECT warehouse_id, SUM(qty) FROM stock_moves WHERE tenant_id=? AND item_id=? GROUP BY warehouse_id");
        ms.binds(tenant, id);
        while (ms.step()) moved[ms.getInt(0)] = ms.getInt(1);
        int64_t total = 0;
        for (const auto& w : arrayOf(body, "warehouse_items")) {
          auto wid = util::intOrNull(w.value("warehouse_id", json()));
          int64_t shown = money::toMilli(util::numberOr(w.value("current_stock", json()), 0));
          total += shown;
          if (wid && shown != moved[*wid]) {
            say(t + "item " + std::to_string(id) + " (" + name + ") shows " + std::to_string(shown) +
                " thousandths in warehouse " + std::to_string(*wid) + ", its moves add up to " + std::to_string(moved[*wid]) +
                ".");
          }
          // Erasing the matched warehouses leaves only those missing from the record for the loop
          // below.
          if (wid) moved.erase(*wid);
        }
        for (const auto& [wid, qty] : moved) {
          if (qty != 0)
            say(t + "item " + std::to_string(id) + " has moves in warehouse " + std::to_string(wid) + " not on its record.");
        }
        if (money::toMilli(util::numberOr(body.value("total_stock", json()), 0)) != total) {
          say(t + "item " + std::to_string(id) + " (" + name + "): total_stock is not the sum over its warehouses.");
        }
        // Sums the value of all the item's stock moves, with no reversed filter, and compares it
        // with the item's stock account in the journal.
        auto vs = c.prepare("SELECT COALESCE(SUM(value), 0) FROM stock_moves WHERE tenant_id=? AND item_id=?");
        vs.binds(tenant, id);
        vs.step();
        if (vs.getInt(0) != fromJournal[{acct::kStock, id}]) {
          say(t + "item " + std::to_string(id) + " (" + name + "): stock value " + rupeesText(vs.getInt(0)) +
              " differs from its stock account " + rupeesText(fromJournal[{acct::kStock, id}]) + ".");
        }
      }
    }
    for (const auto& acc : creditAccounts) {
      if (paiseOf(acc, "receivable") != receivable || paiseOf(acc, "payable") != payable) {
        say(t + "the credit account shows receivable " + rupeesText(paiseOf(acc, "receivable")) + " and payable " +
            rupeesText(paiseOf(acc, "payable")) + "; its parties add up to " + rupeesText(receivable) + " and " +
            rupeesText(payable) + ".");
      }
    }
    // Every live document is on the books, for its whole bill.
    auto docs = c.prepare(
        "SELECT r.resource, r.id, r.amount, (SELECT COALESCE(SUM(amount), 0) FROM journal j WHERE j.tenant_id=r.tenant_id AND "
        "j.doc_family=r.resource AND j.doc_id=r.id AND j.reversed_at IS NULL AND j.account IN ('party','money')) "
        "FROM records r WHERE r.tenant_id=? AND r.deleted_at IS NULL AND COALESCE(r.status, '') <> 'draft' AND r.resource IN "
        "('sales/invoices','sales/pos-invoices','purchase/invoices','sales/credit-notes')");
    docs.binds(tenant);
    while (docs.step()) {
      // The record's amount is the bill in rupees, turned into paise; only party and money rows
      // are counted, and together they carry the whole bill as postDocument posts it.
      int64_t bill = money::toPaise(docs.getDouble(2));
      int64_t settled = docs.getInt(3);
      // A bill and a credit note are owed by the business: their party and money entries are credits.
      if (docs.getText(0) == "purchase/invoices" || docs.getText(0) == kCreditNotes) settled = -settled;
      if (bill != settled) {
        say(t + docs.getText(0) + " " + std::to_string(docs.getInt(1)) + ": bill " + rupeesText(bill) + ", posted " +
            rupeesText(settled) + ".");
      }
    }
    // Each deleted record that still has unreversed journal rows is reported once per document.
    auto gone = c.prepare(
        "SELECT j.doc_family, j.doc_id FROM journal j JOIN records r ON r.id = j.doc_id AND r.resource = j.doc_family "
        "WHERE j.tenant_id=? AND j.reversed_at IS NULL AND r.deleted_at IS NOT NULL GROUP BY j.doc_family, j.doc_id");
    gone.binds(tenant);
    while (gone.step()) say(t + "deleted " + gone.getText(0) + " " + std::to_string(gone.getInt(1)) + " is still on the books.");
    // A date later than any real one takes the balance sheet over every row.
    std::string today = "9999-12-31";
    auto sheet = balanceSheet(c, tenant, today);
    if (sheet.assets != sheet.liabilities + sheet.equity) {
      say(t + "the balance sheet does not balance: assets " + rupeesText(sheet.assets) + ", liabilities and equity " +
          rupeesText(sheet.liabilities + sheet.equity) + ".");
    }
  }
  return out;
}

}  // namespace tulvar::books

/*
 * Serves payment methods (money accounts) and the receipts and bill payments that move money
 * through them. Account bodies pass through validate and the written hook, and payments and cheque
 * bounces are posted to the journal through postPayment into a books::Posting. transactions()
 * reads the account's live 'money' journal lines back into a paged ledger with a running balance.
 * A process-wide memo keyed by tenant and account caches filter counts and the parties named, and
 * it holds only while the count and highest id of the account's live money lines stay the same.
 * Each route does its changes inside ctx.write and afterwards bumps the cached generation of every
 * family it touched.
 */
#include "accounts/accounts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "books/money.h"
#include "resources/engine.h"
#include "sales/numbering.h"
#include "settings/settings.h"

namespace tulvar::accounts {

namespace {

using resources::Columns;

// Settings group holding an object from form key to account id; defaults, describe and
// defaultAccount read it, and the PUT route writes it.
constexpr const char* kDefaultsGroup = "payment-method-defaults";
// Journal families of a bounced cheque: the receipt's (or payment's) reversal and the bank's charge.
constexpr const char* kBounce = "/bounce";
// postPayment appends these suffixes to a payment's family for the reversal and charge postings;
// baseFamily strips them again to find the document's record.
constexpr const char* kCharge = "/charge";

// The only form keys the PUT route accepts, and the order of the object that defaults() returns.
const std::vector<std::string> kDefaultKeys = {"sales_order",    "sales_invoice",    "sales_return",    "sales_receipt",   "pos",
                                               "purchase_order", "purchase_invoice", "purchase_return", "purchase_payment"};
// The surface names that surfaces() accepts.
const std::set<std::string> kSurfaces = {"pos", "collection", "invoice"};

// Reads a field as text, with "" as the fallback handed to util::textOr.
std::string text(const json& b, const char* key) { return util::textOr(b.value(key, json()), ""); }

// An empty string is blank too, since find_first_not_of then returns npos.
bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// A missing field counts as 0, so its paise figure is 0.
int64_t paiseOf(const json& b, const char* key) { return money::toPaise(util::numberOr(b.value(key, json()), 0)); }

bool endsWith(const std::string& s, const std::string& tail) {
  // The size test comes first so the subtraction cannot wrap around on a string shorter than the
  // tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A list of surfaces: null (every surface) or known names only.
void surfaces(const json& v, FieldErrors& errs, const std::string& path) {
  // Null means the entry is offered on every surface.
  if (v.is_null()) return;
  if (!v.is_array()) {
    errs.add(path, "The surfaces must be a list of pos, collection and invoice.");
    return;
  }
  for (const auto& s : v) {
    // The first bad entry adds a single error and ends the check, so a list with several bad names
    // is reported once.
    if (!s.is_string() || !kSurfaces.count(s.get<std::string>())) {
      errs.add(path, "The surfaces must be a list of pos, collection and invoice.");
      return;
    }
  }
}

// A soft-deleted account (deleted_at holds a string) answers 404 just like a missing one.
json liveAccount(db::Connection& c, int64_t tenant, int64_t id) {
  auto a = resources::load(c, tenant, kAccounts, id);
  if (!a || (*a)["deleted_at"].is_string()) fail(404, "Payment method not found");
  return *a;
}

// An absent parameter yields the fallback; a present one that is not an ISO date fails with a
// field error under the parameter's own name.
std::string queryDate(Ctx& ctx, const char* key, const std::string& fallback) {
  auto v = ctx.q(key);
  if (!v) return fallback;
  if (!util::isIsoDate(*v)) failFields({{key, {"The date must be in YYYY-MM-DD form."}}});
  return *v;
}

// Maps a bounce or charge family back to the family whose record holds the document, e.g. F +
// "/charge" becomes F; any other family is returned unchanged.
std::string baseFamily(const std::string& family) {
  if (endsWith(family, kBounce)) return family.substr(0, family.size() - std::strlen(kBounce));
  if (endsWith(family, kCharge)) return family.substr(0, family.size() - std::strlen(kCharge));
  return family;
}

// The reference type of a base family; families such as the opening balance give "".
std::string documentType(const std::string& family) {
  if (family == "sales/invoices") return "SALES_INVOICE";
  if (family == "sales/pos-invoices") return "POS";
  if (family == "purchase/invoices") return "PURCHASE_INVOICE";
  if (family == kReceipts) return "PAYMENT_RECEIPT";
  if (family == kBillPayments) return "BILL_PAYMENT";
  return "";
}

// A document's place in an account's ledger: its day, then its latest live line (documents of one
// day in the order they were last posted).
struct LedgerDoc {
  // The journal's ledger day and the family exactly as posted, bounce or charge suffix included.
  std::string date, family;
  // Amount is the sum of the document's live lines in paise; last is the highest line id among
  // them and sets the order within a day.
  int64_t id = 0, amount = 0, last = 0;
  int64_t newer = 0;  // the sum of every document after it: its balance is the total less this
};

// What an account's transactions remember between calls, until its live money lines change: they
// are only ever added (with rising ids) or reversed, so their count and highest id tell. The
// number of documents each filter matched, and the parties the documents name (also until a party
// is written: a rename).
struct LedgerMemo {
  // -1 never equals a real count or id, so the first read of an account always starts from an
  // empty memo.
  int64_t lines = -1, lastLine = -1;
  // Filter key (see filterKey in transactions) to the number of documents that matched it.
  std::map<std::string, int64_t> totals;
  // The master/parties generation current when parties was stored; a different generation makes
  // the stored list stale.
  uint64_t partiesGen = 0;
  std::optional<json> parties;
};
// One lock guards every tenant's memos; entries are never erased, so there is one per account ever
// listed.
std::mutex ledgerMemoMutex;
std::map<std::pair<int64_t, int64_t>, LedgerMemo> ledgerMemos;

// Reads the account's memo as it stands for these lines (emptied when they changed), under its lock.
void readLedger(int64_t tenant, int64_t account, int64_t lines, int64_t lastLine,
                const std::function<void(const LedgerMemo&)>& read) {
  std::lock_guard<std::mutex> lock(ledgerMemoMutex);
  LedgerMemo& m = ledgerMemos[{tenant, account}];
  // A change in line count or highest id throws away every stored total and the party list. The
  // callback runs while the lock is held, so it must not call readLedger or rememberLedger again.
  if (m.lines != lines || m.lastLine != lastLine) m = LedgerMemo{lines, lastLine, {}, 0, std::nullopt};
  read(m);
}

void rememberLedger(int64_t tenant, int64_t account, int64_t lines, int64_t lastLine,
                    const std::function<void(LedgerMemo&)>& change) {
  std::lock_guard<std::mutex> lock(ledgerMemoMutex);
  LedgerMemo& m = ledgerMemos[{tenant, account}];
  // If the lines moved between the caller's read and now, the result belongs to an older ledger
  // and is dropped instead of being stored under the new key.
  if (m.lines == lines && m.lastLine == lastLine) change(m);
}

// The parties named by the account's live money lines, sorted by name. It reuses the memo only
// when both the ledger and the parties generation are unchanged, and stores a fresh query result
// otherwise.
json namedParties(Ctx& ctx, db::Connection& c, int64_t account, int64_t lines, int64_t lastLine) {
  int64_t tenant = ctx.tenant();
  uint64_t gen = ctx.app.generation(tenant, "master/parties");
  std::optional<json> kept;
  readLedger(tenant, account, lines, lastLine, [&](const LedgerMemo& m) {
    if (m.parties && m.partiesGen == gen) kept = m.parties;
  });
  if (kept) return *kept;
  json parties = json::array();
  // The inner joins keep only documents whose party_id points at an existing party record, so
  // walk-in documents with no party add nobody.
  auto ps = c.prepare(
      "SELECT DISTINCT p.id, json_extract(p.body, '$.name') FROM journal j JOIN records r ON r.tenant_id = j.tenant_id AND "
      "r.resource = j.doc_family AND r.id = j.doc_id JOIN records p ON p.tenant_id = j.tenant_id AND "
      "p.resource = 'master/parties' AND p.id = r.party_id WHERE j.tenant_id=? AND j.account='money' AND j.account_id=? AND "
      "j.reversed_at IS NULL ORDER BY 2");
  ps.binds(tenant, account);
  while (ps.step()) parties.push_back({{"id", ps.getInt(0)}, {"name", ps.getText(1)}});
  rememberLedger(tenant, account, lines, lastLine, [&](LedgerMemo& m) {
    m.parties = parties;
    m.partiesGen = gen;
  });
  return parties;
}

// One account transaction per document, newest first, with the running balance over the whole
// ledger (filters choose rows, never the balance). One pass, newest first, over the account's live
// money lines (an index of their own holds them in that order): each day's documents are put in
// order, counted against the filters, and only the page's rows are read in full. The balance after
// a row is the ledger's total less every document after it.
json transactions(Ctx& ctx, db::Connection& c, const json& account) {
  int64_t tenant = ctx.tenant();
  int64_t id = account["id"].get<int64_t>();
  // A missing or non-integer per_page gives 30, and the result is held to 1..200: per_page=500
  // becomes 200, per_page=0 becomes 1.
  int64_t perPage = std::clamp<int64_t>(util::intOrNull(json(ctx.q("per_page").value_or("30"))).value_or(30), 1, 200);
  int64_t page = std::max<int64_t>(1, util::intOrNull(json(ctx.q("page").value_or("1"))).value_or(1));
  // These defaults bracket every ISO date under string comparison, so leaving the dates out
  // excludes nothing.
  std::string from = queryDate(ctx, "from_date", "0000-01-01");
  std::string to = queryDate(ctx, "to_date", "9999-12-31");
  std::optional<int64_t> party = ctx.q("party_id") ? util::intOrNull(json(*ctx.q("party_id"))) : std::nullopt;
  // The pending cheques below answer to the same filters.
  std::string pendingWhere = " AND r.doc_date >= ?3 AND r.doc_date <= ?4";
  // The party id is a parsed integer formatted into the SQL text.
  if (party) pendingWhere += " AND r.party_id = " + std::to_string(*party);
  // Returns the bound in paise and, as a side effect, appends the same test to pendingWhere.
  // amount_min=10.5 yields 1050, and the pending query compares ROUND(amount*100) >= 1050.
  auto amountBound = [&](const char* key, const char* op) -> std::optional<int64_t> {
    auto v = ctx.q(key);
    if (!v) return std::nullopt;
    // NaN is the fallback, so any value that is not a number is caught by the isnan test.
    double d = util::numberOr(json(*v), std::nan(""));
    if (std::isnan(d)) failFields({{key, {"The amount must be a number."}}});
    pendingWhere += std::string(" AND CAST(ROUND(r.amount * 100) AS INTEGER) ") + op + " " + std::to_string(money::toPaise(d));
    return money::toPaise(d);
  };
  auto amountMin = amountBound("amount_min", ">=");
  auto amountMax = amountBound("amount_max", "<=");
  // Empty means no payment filter; "cheque" and "rtgs" name the two transfer kinds, and any other
  // value is taken as a UPI handle.
  std::string via = ctx.q("via").value_or("");

  // The party's documents, looked up once; the payment filters read each candidate's record.
  std::set<std::pair<std::string, int64_t>> partyDocs;
  // Kept under base family and id, so that bounce and charge lines find their parent document's
  // party.
  if (party) {
    auto pd = c.prepare("SELECT resource, id FROM records WHERE tenant_id=? AND resource IN (?, ?, ?, ?, ?) AND party_id=?");
    pd.binds(tenant, std::string("sales/invoices"), std::string("sales/pos-invoices"), std::string("purchase/invoices"),
             std::string(kReceipts), std::string(kBillPayments), *party);
    while (pd.step()) partyDocs.emplace(pd.getText(0), pd.getInt(1));
  }
  // Invoices keep the payment's UPI handle and cheque flag on the document; receipts too.
  auto payment = c.prepare(
      "SELECT json_extract(body, '$.payment_method_upi_id'), json_extract(body, '$.is_cheque') FROM records WHERE id=? AND "
      "tenant_id=? AND resource=?");
  // Reads the record under the document's base family. When no record is found, upi stays "" and
  // cheque false, so the document matches "rtgs" only.
  auto viaMatches = [&](const LedgerDoc& d) {
    if (via.empty()) return true;
    payment.reset();
    payment.binds(d.id, tenant, baseFamily(d.family));
    std::string upi;
    bool cheque = false;
    if (payment.step()) {
      upi = payment.isNull(0) ? "" : payment.getText(0);
      cheque = !payment.isNull(1) && payment.getInt(1) != 0;
    }
    if (via == "cheque") return cheque;
    if (via == "rtgs") return !cheque && upi.empty();
    return upi == via;
  };
  // Opening-balance lines are never listed as rows, but closeDay still adds them to newer, so the
  // balance counts them.
  auto matches = [&](const LedgerDoc& d) {
    if (d.family == "opening/payment-methods" || d.date < from || d.date > to) return false;
    // Compared by size, so an outgoing -500 matches amount_min=500.
    int64_t size = d.amount < 0 ? -d.amount : d.amount;
    if ((amountMin && size < *amountMin) || (amountMax && size > *amountMax)) return false;
    if (party && !partyDocs.count({baseFamily(d.family), d.id})) return false;
    return viaMatches(d);
  };

  // The live lines' count, highest id and sum: the memo's key and the ledger's closing balance.
  auto sums = c.prepare(
      "SELECT COUNT(*), COALESCE(MAX(id), 0), COALESCE(SUM(amount), 0) FROM journal INDEXED BY journal_money WHERE "
      "tenant_id=? AND account_id=? AND account='money' AND reversed_at IS NULL");
  sums.binds(tenant, id);
  // An aggregate always returns one row, and COALESCE gives 0, 0, 0 for an account with no live
  // lines.
  sums.step();
  int64_t lines = sums.getInt(0), lastLine = sums.getInt(1), closing = sums.getInt(2);
  // Every filter is joined with "|", so each distinct combination gets its own key; with no
  // filters at all the key is "0000-01-01|9999-12-31||||".
  std::string filterKey = from + "|" + to + "|" + (party ? std::to_string(*party) : "") + "|" +
                          (amountMin ? std::to_string(*amountMin) : "") + "|" + (amountMax ? std::to_string(*amountMax) : "") +
                          "|" + via;
  std::optional<int64_t> knownTotal;
  readLedger(tenant, id, lines, lastLine, [&](const LedgerMemo& m) {
    if (auto known = m.totals.find(filterKey); known != m.totals.end()) knownTotal = known->second;
  });

  // Newest first; with the filter's count known, the pass ends with the page's last day.
  int64_t skip = (page - 1) * perPage, total = 0, newer = 0;
  std::vector<LedgerDoc> day, shown;
  // Puts the day's documents latest-posted first, then gives each the sum of the documents already
  // passed before adding its own amount. Documents A (last 9, amount 100) and B (last 7, amount
  // -40) with newer at 0 give A.newer=0 and B.newer=100, leaving newer at 60.
  auto closeDay = [&] {
    std::sort(day.begin(), day.end(), [](const LedgerDoc& a, const LedgerDoc& b) { return a.last > b.last; });
    for (auto& d : day) {
      d.newer = newer;
      newer += d.amount;
      if (!matches(d)) continue;
      // total is the number of matches before this one, which is exactly its index among all
      // matches.
      if (total >= skip && total < skip + perPage) shown.push_back(d);
      ++total;
    }
    day.clear();
  };
  // The order keeps every line of one document next to each other within its day, which the
  // merging below relies on.
  auto ls = c.prepare(
      "SELECT doc_date, doc_family, doc_id, amount, id FROM journal INDEXED BY journal_money WHERE tenant_id=? AND "
      "account_id=? AND account='money' AND reversed_at IS NULL ORDER BY doc_date DESC, doc_family DESC, doc_id DESC");
  ls.binds(tenant, id);
  bool whole = true;
  while (ls.step()) {
    int64_t lineId = ls.getInt(4);
    std::string_view date = ls.getView(0), family = ls.getView(1);
    int64_t docId = ls.getInt(2);
    // A new date closes the previous day, so documents are sorted and counted one whole day at a
    // time.
    if (!day.empty() && day.back().date != date) {
      closeDay();
      // Stopping early is allowed only when the memo already knows the total; otherwise the whole
      // ledger has to be read to count the matches.
      if (knownTotal && total >= skip + perPage) {
        whole = false;
        break;
      }
    }
    // A further line of the same document adds to its amount and may raise its last line id.
    if (!day.empty() && day.back().family == family && day.back().id == docId) {
      day.back().amount += ls.getInt(3);
      day.back().last = std::max(day.back().last, lineId);
    } else {
      // Date and family are copied into owned strings, so the day's entries keep their text across
      // steps.
      day.push_back({std::string(date), std::string(family), docId, ls.getInt(3), lineId});
    }
  }
  if (whole) {
    // The last day is still open when the loop ends; once the full pass is done, the count is
    // stored for this ledger and filter key.
    closeDay();
    rememberLedger(tenant, id, lines, lastLine, [&](LedgerMemo& m) {
      if (m.totals.size() >= 256) m.totals.clear();  // typed amounts make endless keys; recounting is cheap
      m.totals[filterKey] = total;
    });
  } else {
    // The pass stopped early, so its own count is partial and the stored count stands in for it.
    total = *knownTotal;
  }

  std::map<std::string, std::string> upiLabels;
  for (const auto& u : account.value("upi_ids", json::array())) {
    if (u.is_object()) upiLabels[text(u, "upi_id")] = text(u, "label");
  }
  // The party's name comes from its record, or else from the document's customer_name, as on
  // walk-in sales.
  auto detail = c.prepare(
      "SELECT r.party_id, COALESCE(json_extract(p.body, '$.name'), json_extract(r.body, '$.customer_name')), "
      "json_extract(r.body, '$.payment_method_upi_id'), json_extract(r.body, '$.is_cheque') FROM records r LEFT JOIN records p "
      "ON p.tenant_id = r.tenant_id AND p.resource = 'master/parties' AND p.id = r.party_id WHERE r.id=? AND r.tenant_id=? AND "
      "r.resource=?");
  // The document's number and its earliest creation stamp among its live lines on this account.
  auto head = c.prepare(
      "SELECT MIN(COALESCE(doc_number, '')), MIN(created_at) FROM journal INDEXED BY journal_doc WHERE tenant_id=? AND "
      "doc_family=? AND doc_id=? AND "
      "account='money' AND account_id=? AND reversed_at IS NULL");
  json rows = json::array();
  for (const auto& d : shown) {
    detail.reset();
    detail.binds(d.id, tenant, baseFamily(d.family));
    bool found = detail.step();
    head.reset();
    // Unlike detail, this binds the family as posted, since journal lines carry the bounce and
    // charge suffixes.
    head.binds(tenant, d.family, d.id, id);
    head.step();
    std::string upi = found && !detail.isNull(2) ? detail.getText(2) : "";
    json label = nullptr;
    // A handle is shown with the account's label for it when that label is non-empty, and as the
    // handle itself otherwise.
    if (!upi.empty()) label = upiLabels.count(upi) && !upiLabels[upi].empty() ? json(upiLabels[upi]) : json(upi);
    std::string at = head.isNull(1) ? "" : head.getText(1);
    // time takes characters 11 to 18 of a stamp at least 19 long, e.g. "YYYY-MM-DDTHH:MM:SS" gives
    // "HH:MM:SS". Balance is the closing total less every later document: closing 600 with newer
    // 100 gives 500.
    rows.push_back({{"id", d.family + "-" + std::to_string(d.id)},
                    {"date", d.date},
                    {"time", at.size() >= 19 ? at.substr(11, 8) : ""},
                    {"type", transactionType(d.family)},
                    {"reference_id", d.id},
                    {"reference_type", documentType(baseFamily(d.family))},
                    {"invoice_id", head.isNull(0) ? "" : head.getText(0)},
                    {"party_id", found && !detail.isNull(0) ? json(detail.getInt(0)) : json(nullptr)},
                    {"party_name", found && !detail.isNull(1) ? json(detail.getText(1)) : json(nullptr)},
                    {"amount_in", d.amount > 0 ? money::rupees(d.amount) : 0.0},
                    {"amount_out", d.amount < 0 ? money::rupees(-d.amount) : 0.0},
                    {"amount", money::rupees(d.amount)},
                    {"upi_id", upi.empty() ? json(nullptr) : json(upi)},
                    {"upi_label", label},
                    {"is_cheque", found && !detail.isNull(3) && detail.getInt(3) != 0},
                    {"balance", money::rupees(closing - d.newer)}});
  }
  // Cheques issued from the account and not yet cleared: listed, never deducted.
  json pending = json::array();
  // Parameters are numbered so that pendingWhere can reuse ?3 and ?4. Only bill payments drawn on
  // this account, not deleted, marked as cheque and still pending are listed.
  auto pc = c.prepare(
      "SELECT r.id, r.doc_date, COALESCE(r.number, ''), r.amount, substr(r.created_at, 12, 8), r.party_id, "
      "json_extract(p.body, '$.name'), json_extract(r.body, '$.cheque_number') FROM records r LEFT JOIN records p ON "
      "p.tenant_id = r.tenant_id AND p.resource='master/parties' AND p.id = r.party_id WHERE r.tenant_id=?1 AND "
      "r.resource=?5 AND r.method_id=?2 AND r.deleted_at IS NULL AND json_extract(r.body, '$.is_cheque') = 1 AND "
      "json_extract(r.body, '$.cheque_status') = 'pending'" +
      pendingWhere + " ORDER BY r.doc_date DESC, r.id DESC");
  pc.bind(1, tenant);
  pc.bind(2, id);
  pc.bind(3, from);
  pc.bind(4, to);
  pc.bind(5, std::string(kBillPayments));
  // Only cheques are pending: a transfer or handle filter leaves none.
  while ((via.empty() || via == "cheque") && pc.step()) {
    pending.push_back({{"id", "pending-" + std::to_string(pc.getInt(0))},
                       {"date", pc.getText(1)},
                       {"time", pc.getText(4)},
                       {"type", "BILL_PAYMENT"},
                       {"reference_id", pc.getInt(0)},
                       {"reference_type", "BILL_PAYMENT"},
                       {"invoice_id", pc.getText(2)},
                       {"cheque_number", pc.isNull(7) ? json(nullptr) : json(pc.getText(7))},
                       {"party_id", pc.isNull(5) ? json(nullptr) : json(pc.getInt(5))},
                       {"party_name", pc.isNull(6) ? json(nullptr) : json(pc.getText(6))},
                       {"amount_in", 0.0},
                       {"amount_out", util::round2(pc.getDouble(3))},
                       {"amount", -util::round2(pc.getDouble(3))},
                       {"is_cheque", true},
                       {"is_pending", true}});
  }
  // The party filter's choices: everyone the account's documents name.
  json parties = namedParties(ctx, c, id, lines, lastLine);
  // The opening balance is the sum of the account's live opening lines, taken apart from the date
  // filters.
  auto op = c.prepare(
      "SELECT COALESCE(SUM(amount), 0) FROM journal INDEXED BY journal_doc WHERE tenant_id=? AND account='money' AND "
      "account_id=? AND doc_family='opening/payment-methods' AND reversed_at IS NULL");
  op.binds(tenant, id);
  op.step();
  // Ceiling division with a floor of 1: total 61 at 30 per page gives 3, and total 0 gives 1.
  int64_t lastPage = std::max<int64_t>(1, (total + perPage - 1) / perPage);
  // The balance shown is the account's stored figure, while each row's balance comes from the
  // journal's closing sum.
  return {{"data", rows},
          {"current_page", page},
          {"last_page", lastPage},
          {"per_page", perPage},
          {"total", total},
          {"pending_cheques", pending},
          {"parties", parties},
          {"opening_balance", money::rupees(op.getInt(0))},
          {"balance", account.value("balance", 0.0)}};
}

// One entry for each form key; defaultAccount gives null for an unset, deleted or inactive choice.
json defaults(db::Connection& c, int64_t tenant) {
  json out = json::object();
  for (const auto& key : kDefaultKeys) out[key] = defaultAccount(c, tenant, key);
  return out;
}

// The account fields a form needs for its default, with missing ones left null or false.
json accountSummary(const json& a) {
  return {{"id", a["id"]},
          {"name", a.value("name", json())},
          {"type", a.value("type", json())},
          {"has_cheque_facility", a.value("has_cheque_facility", false)},
          {"default_transfer_mode", a.value("default_transfer_mode", json())}};
}

// Derives a payment's index columns from its body: date, party, amount, number, method and cheque
// status, plus a lower-cased search text built from the number and the party's name.
Columns paymentColumns(const json& b, const char* partyKey, const char* partyName) {
  Columns c;
  if (b.contains("date") && b["date"].is_string()) c.docDate = b["date"].get<std::string>();
  c.partyId = util::intOrNull(b.value(partyKey, json()));
  if (b.contains("amount")) c.amount = util::numberOr(b["amount"], 0);
  if (b.contains("invoice_id") && b["invoice_id"].is_string()) c.number = b["invoice_id"].get<std::string>();
  c.methodId = util::intOrNull(b.value("payment_method_id", json()));
  // The status column is set only when the body has a non-empty cheque status.
  if (!text(b, "cheque_status").empty()) c.status = text(b, "cheque_status");
  std::string party;
  if (b.contains(partyName) && b[partyName].is_object()) party = text(b[partyName], "name");
  c.search = util::lower(text(b, "invoice_id") + " " + party);
  return c;
}

}  // namespace

// The suffix tests come first, so the bounce and charge lines of any family get their own type; an
// unknown family is returned as its own type.
std::string transactionType(const std::string& family) {
  if (endsWith(family, kCharge)) return "BOUNCE_CHARGE";
  if (endsWith(family, kBounce)) return "CHEQUE_BOUNCE";
  if (family == "sales/invoices" || family == "sales/pos-invoices") return "SALES_PAYMENT";
  if (family == "purchase/invoices") return "PURCHASE_PAYMENT";
  if (family == kReceipts) return "PAYMENT_RECEIPT";
  if (family == kBillPayments) return "BILL_PAYMENT";
  if (family == "opening/payment-methods") return "OPENING_BALANCE";
  return family;
}

// Adds every problem to errs instead of stopping at the first, so one answer can report all the
// fields.
void validate(const json& b, FieldErrors& errs) {
  std::string type = text(b, "type");
  static const std::set<std::string> kTypes = {"cash", "credit", "bank", "upi", "wallet"};
  // Cash and credit pass only for a body marked is_system; a missing type skips that test.
  if (type.empty()) {
    errs.add("type", "Account type is required");
  } else if (!kTypes.count(type) || ((type == "cash" || type == "credit") && !b.value("is_system", false))) {
    // Cash and credit: every tenant has exactly one of each, made with the tenant.
    errs.add("type", "The account type must be bank, upi or wallet.");
  }
  std::string name = text(b, "name");
  // Cash and credit accounts may have a blank name.
  if (blank(name) && type != "cash" && type != "credit") errs.add("name", "Account name is required");
  if (name.size() > 100) errs.add("name", "Max 100 characters");
  if (b.value("is_system", false) && b.value("is_active", true) == false)
    errs.add("is_active", "System accounts cannot be deactivated.");
  for (const char* key : {"opening_balance", "opening_receivable", "opening_payable"}) {
    // A present, non-null value that does not read as a number is an error; absent or null is
    // allowed.
    if (b.contains(key) && !b[key].is_null() && std::isnan(util::numberOr(b[key], std::nan(""))))
      errs.add(key, "Must be a number");
  }
  for (const char* key : {"opening_receivable", "opening_payable"}) {
    if (util::numberOr(b.value(key, json()), 0) < 0) errs.add(key, "Must be 0 or more");
  }
  for (const char* key : {"bank_name", "account_number", "ifsc_code"}) {
    if (text(b, key).size() > 50) errs.add(key, "Max 50 characters");
  }
  // A missing list counts as empty; a value that is neither a list nor null is reported and then
  // treated as empty.
  json handles = b.value("upi_ids", json::array());
  if (!handles.is_array() && !handles.is_null()) {
    errs.add("upi_ids", "The UPI IDs must be a list.");
    handles = json::array();
  }
  if (handles.is_null()) handles = json::array();
  // A UPI account needs a handle in its first entry; the loop below then skips that entry's blank
  // so the error is not raised twice.
  if (type == "upi" && (handles.empty() || !handles[0].is_object() || blank(text(handles[0], "upi_id")))) {
    errs.add("upi_ids.0.upi_id", "UPI ID is required");
  }
  for (size_t i = 0; i < handles.size(); ++i) {
    std::string path = "upi_ids." + std::to_string(i);
    if (!handles[i].is_object()) {
      errs.add(path, "The UPI ID entry must be an object.");
      continue;
    }
    if (blank(text(handles[i], "upi_id"))) {
      if (type == "upi" && i == 0) continue;
      errs.add(path + ".upi_id", type == "wallet" ? "UPI ID cannot be empty" : "All UPI ID entries must have a value");
    }
    surfaces(handles[i].value("available_contexts", json()), errs, path + ".available_contexts");
  }
  // An object whose keys are the sub-modes rtgs, cheque and self, each holding a list of surfaces.
  json contexts = b.value("available_contexts", json());
  if (contexts.is_object()) {
    for (const auto& [key, list] : contexts.items()) {
      if (key != "rtgs" && key != "cheque" && key != "self") {
        errs.add("available_contexts", "The sub-modes are rtgs, cheque and self.");
      } else {
        surfaces(list, errs, "available_contexts." + key);
      }
    }
  } else if (!contexts.is_null()) {
    errs.add("available_contexts", "The surfaces must be null or an object of sub-modes.");
  }
  json mode = b.value("default_transfer_mode", json());
  if (!mode.is_null()) {
    std::string m = mode.is_string() ? mode.get<std::string>() : "";
    if (m != "rtgs" && m != "cheque") {
      errs.add("default_transfer_mode", "The default transfer must be rtgs or cheque.");
    } else if (m == "cheque" && !b.value("has_cheque_facility", false)) {
      errs.add("default_transfer_mode", "Cheque needs the cheque facility.");
    }
  }
}

bool hasTransactions(db::Connection& c, int64_t tenant, const json& account) {
  int64_t id = account["id"].get<int64_t>();
  // Any non-opening party line of the tenant counts, whatever party it names, and reversed lines
  // count too, as the query does not filter them.
  if (text(account, "type") == "credit") {
    // The credit account's figures are its parties': any document leaving a balance on one.
    auto st =
        c.prepare("SELECT 1 FROM journal WHERE tenant_id=? AND account='party' AND doc_family NOT LIKE 'opening/%' LIMIT 1");
    st.binds(tenant);
    return st.step();
  }
  // Reversed money lines count as well; only the opening-balance family is ignored.
  auto st = c.prepare(
      "SELECT 1 FROM journal WHERE tenant_id=? AND account='money' AND account_id=? AND "
      "doc_family <> 'opening/payment-methods' LIMIT 1");
  st.binds(tenant, id);
  if (st.step()) return true;
  // A cheque still pending has not posted, but the account is named by it.
  auto pc = c.prepare("SELECT 1 FROM records WHERE tenant_id=? AND resource IN (?, ?) AND method_id=? LIMIT 1");
  pc.binds(tenant, std::string(kReceipts), std::string(kBillPayments), id);
  return pc.step();
}

// A body without an id is left untouched. default_contexts lists each form key whose stored
// default equals this account's id.
void describe(db::Connection& c, int64_t tenant, json& account) {
  if (!account.contains("id")) return;
  account["has_transactions"] = hasTransactions(c, tenant, account);
  json stored = settings::get(c, tenant, kDefaultsGroup);
  json forms = json::array();
  for (const auto& key : kDefaultKeys) {
    if (stored.is_object() && stored.value(key, json()) == account["id"]) forms.push_back(key);
  }
  account["default_contexts"] = forms;
}

// Returns the message that blocks deleting an account with transactions; a missing or system
// account gets nullopt here.
std::optional<std::string> inUse(db::Connection& c, int64_t tenant, int64_t id) {
  auto a = resources::load(c, tenant, kAccounts, id);
  // System accounts are refused as such, whatever they hold.
  if (a && !a->value("is_system", false) && hasTransactions(c, tenant, *a))
    return "This payment method has transactions and cannot be deleted.";
  return std::nullopt;
}

// Runs after an account is saved; before is null when the account was just created.
void written(App& app, db::Connection& c, int64_t tenant, const json& before, const json& after) {
  bool opened = false;
  if (!before.is_null()) {
    // Changing the type fails before anything is posted.
    if (text(before, "type") != text(after, "type")) {
      failFields({{"type", {"The account type cannot be changed."}}});
    }
    for (const char* key : {"opening_balance", "opening_receivable", "opening_payable"}) {
      // Compared in paise, so two ways of writing one figure, such as 100 and 100.0, count as
      // unchanged.
      if (paiseOf(before, key) == paiseOf(after, key)) continue;
      opened = true;
      // Checked against the stored figure, not its presence: the "Active" switch sends it unchanged.
      if (hasTransactions(c, tenant, before)) {
        failFields({{key, {"Locked — transactions have been recorded."}}});
      }
    }
  }
  // The opening is posted on creation, or again when one of its figures changed, dated with the
  // first ten characters of the app stamp.
  if (before.is_null() || opened) {
    books::Posting posting(app, c, tenant);
    posting.postAccountOpening(after, app.stamp().substr(0, 10));
    posting.flush();
  }
}

// Null when the group is not an object, when the stored value is not an integer, or when the
// account is missing, deleted or inactive.
json defaultAccount(db::Connection& c, int64_t tenant, const std::string& key) {
  json stored = settings::get(c, tenant, kDefaultsGroup);
  if (!stored.is_object()) return nullptr;
  auto id = util::intOrNull(stored.value(key, json()));
  if (!id) return nullptr;
  auto a = resources::load(c, tenant, kAccounts, *id);
  if (!a || (*a)["deleted_at"].is_string() || !a->value("is_active", true)) return nullptr;
  return accountSummary(*a);
}

// Posts a receipt or bill payment to the journal through posting, including a bounced cheque's
// reversal and bank charge.
void postPayment(books::Posting& posting, const std::string& family, const json& doc) {
  bool receipt = family == kReceipts;
  // Money comes in on a receipt and goes out on a bill payment; the party's side mirrors it.
  int64_t sign = receipt ? 1 : -1;
  int64_t id = doc["id"].get<int64_t>();
  auto method = util::intOrNull(doc.value("payment_method_id", json()));
  // A document naming no party posts against party 0.
  int64_t party = util::intOrNull(doc.value(receipt ? "customer_id" : "vendor_id", json())).value_or(0);
  int64_t amount = paiseOf(doc, "amount");
  std::string number = text(doc, "invoice_id");
  // The cheque status counts only on cheque payments, so any other payment posts as a plain one.
  std::string status = doc.value("is_cheque", false) ? text(doc, "cheque_status") : "";
  // A payment with no method, or a cheque still pending, posts nothing; moveCheque posts it once
  // the cheque is cleared or bounced.
  if (!method || status == "pending") return;
  // A receipt of 5000 posts +5000 to the method's money account and -5000 to the party, in paise;
  // a bill payment has both signs flipped.
  posting.post({family, id, number, text(doc, "date")},
               {{books::acct::kMoney, *method, sign * amount}, {books::acct::kParty, party, -sign * amount}});
  // Plain and cleared payments stop here; a bounce keeps the original posting and adds its
  // reversal.
  if (status != "bounced") return;
  std::string bounced = text(doc, "bounced_date");
  // The bounce is dated on bounced_date, or on the payment's own date when that is empty.
  if (bounced.empty()) bounced = text(doc, "date");
  // Opposite signs under a family of its own, so the original and its reversal both stay on the
  // ledger and net to zero.
  posting.post({family + kBounce, id, number, bounced},
               {{books::acct::kMoney, *method, -sign * amount}, {books::acct::kParty, party, sign * amount}});
  int64_t charge = paiseOf(doc, "bounce_charge");
  // A zero or negative charge posts nothing.
  if (charge <= 0) return;
  // The bank takes its charge from the account; a customer's bounced cheque passes it on to him.
  posting.post({family + kCharge, id, number, bounced},
               {{books::acct::kMoney, *method, -charge},
                {receipt ? books::acct::kParty : books::acct::kExpense, receipt ? party : 0, charge}});
}

// Registers both payment families with the resource layer, each filling its index columns through
// paymentColumns with its own party keys.
void declareFamilies() {
  resources::declare({.name = kReceipts,
                      .permission = "payment_receipts",
                      .dated = true,
                      .partyKeys = {"customer_ids", "customer_id"},
                      .containsKeys = {{"source_ref_search", "$.source_ref"}},
                      .textListKeys = {{"cheque_status", "$.cheque_status"}},
                      .columns = [](const json& b) { return paymentColumns(b, "customer_id", "customer"); }});
  resources::declare({.name = kBillPayments,
                      .permission = "bill_payments",
                      .dated = true,
                      .partyKeys = {"vendor_ids", "vendor_id"},
                      .columns = [](const json& b) { return paymentColumns(b, "vendor_id", "vendor"); }});
}

namespace {

// The invoice a receipt raised with it names by number (`source_ref`), as {id, invoice_id, type},
// so that the list's source link opens it; nothing when the number names no live invoice.
void attachSource(db::Connection& c, int64_t tenant, json& receipt) {
  // When several live invoices share the number, the one with the lowest id is linked.
  std::string ref = text(receipt, "source_ref");
  if (ref.empty()) return;
  auto st = c.prepare(
      "SELECT id, resource FROM records WHERE tenant_id=? AND resource IN ('sales/invoices', 'sales/pos-invoices') AND "
      "number=? AND deleted_at IS NULL ORDER BY id LIMIT 1");
  st.binds(tenant, ref);
  if (!st.step()) return;
  receipt["source_invoice"] = {
      {"id", st.getInt(0)}, {"invoice_id", ref}, {"type", st.getText(1) == "sales/pos-invoices" ? "POS" : "SALES_INVOICE"}};
}

// A pending cheque of an undeleted receipt, or the reason it cannot move.
json pendingCheque(db::Connection& c, int64_t tenant, int64_t id) {
  // Checked in order: a missing receipt answers 404, and a deleted one, a non-cheque one or a
  // cheque not pending each answer 422.
  auto doc = resources::load(c, tenant, kReceipts, id);
  if (!doc) fail(404, "Not found");
  if (!doc->value("deleted_at", json()).is_null()) fail(422, "This receipt has been deleted.");
  if (!doc->value("is_cheque", false)) fail(422, "This receipt was not paid by cheque.");
  if (text(*doc, "cheque_status") != "pending") fail(422, "Only a pending cheque can be cleared or bounced.");
  return *doc;
}

// Clearing posts the receipt (money in, the party credited); a bounce posts it with its reversal
// and the charge passed on to the customer, as the books read any bounced cheque.
Response moveCheque(Ctx& ctx, bool clear) {
  // Checks the permission and the input before opening the write.
  ctx.require("payment_receipts.edit");
  const json& body = ctx.body();
  int64_t id = ctx.idParam();
  std::string today = ctx.app.stamp().substr(0, 10);
  json in = body.is_object() ? body : json::object();
  // Clearing needs an ISO cleared_date; a bounce is always dated today.
  std::string date = clear ? util::textOr(in.value("cleared_date", json()), "") : today;
  if (clear && !util::isIsoDate(date)) failFields({{"cleared_date", {"The date must be in YYYY-MM-DD form."}}});
  double charge = 0;
  if (!clear) {
    charge = util::numberOr(in.value("bounce_charge", json()), 0);
    // A missing charge counts as 0; NaN and negative charges are refused.
    if (std::isnan(charge) || charge < 0) failFields({{"bounce_charge", {"The bounce charge cannot be below 0."}}});
  }
  // The cheque is checked again inside the write, so a second clear or bounce of the same cheque
  // finds it no longer pending and fails. It is saved before it is posted.
  auto out = ctx.write([&](db::Connection& c) {
    json doc = pendingCheque(c, ctx.tenant(), id);
    if (clear) {
      doc["cheque_status"] = "cleared";
      doc["cleared_date"] = date;
    } else {
      doc["cheque_status"] = "bounced";
      doc["bounced_date"] = date;
      std::string reason = util::textOr(in.value("reason", json()), "");
      doc["bounce_reason"] = reason.empty() ? json(nullptr) : json(reason);
      // Rounded through paise, so the stored charge matches what postPayment posts.
      doc["bounce_charge"] = money::rupees(money::toPaise(charge));
    }
    resources::save(ctx.app, c, ctx.tenant(), kReceipts, id, doc);
    books::Posting posting(ctx.app, c, ctx.tenant());
    postPayment(posting, kReceipts, doc);
    posting.flush();
    return Response::data(doc);
  });
  // Cached list totals of receipts, accounts and parties all move with a cheque.
  for (const char* family : {kReceipts, kAccounts, "master/parties"}) ctx.app.bump(ctx.tenant(), family);
  return out;
}

}  // namespace

// Registers the cheque moves, the form defaults, the balance resync, an account's transactions,
// and the list and single reads of both payment families.
void registerRoutes(App& app) {
  // Clearing and bouncing a receipt's pending cheque, each posted through the books.
  app.router.post(std::string(kReceipts) + "/:id/cheque/clear", [](Ctx& ctx) { return moveCheque(ctx, true); });
  app.router.post(std::string(kReceipts) + "/:id/cheque/bounce", [](Ctx& ctx) { return moveCheque(ctx, false); });
  auto& r = app.router;
  r.get("master/payment-method-defaults", [](Ctx& ctx) {
    ctx.require("payment_methods.view");
    auto lease = ctx.app.db.reader();
    return Response::data(defaults(*lease, ctx.tenant()));
  });
  r.put("master/payment-method-defaults", [](Ctx& ctx) {
    ctx.require("payment_methods.edit");
    const json& body = ctx.body();
    // A body that is not an object, or has no object under defaults, is refused before the write
    // starts.
    json sent = body.is_object() ? body.value("defaults", json()) : json();
    if (!sent.is_object()) failFields({{"defaults", {"Send the defaults as an object of form keys."}}});
    auto out = ctx.write([&](db::Connection& c) {
      json stored = settings::get(c, ctx.tenant(), kDefaultsGroup);
      if (!stored.is_object()) stored = json::object();
      FieldErrors errs;
      // Each sent key is checked on its own and the errors are collected; keys that are not sent
      // keep their stored value.
      for (const auto& [key, value] : sent.items()) {
        if (std::find(kDefaultKeys.begin(), kDefaultKeys.end(), key) == kDefaultKeys.end()) {
          errs.add("defaults." + key, "Unknown form.");
          continue;
        }
        // Null clears the default for that form.
        if (value.is_null()) {
          stored[key] = nullptr;
          continue;
        }
        auto id = util::intOrNull(value);
        auto a = id ? resources::load(c, ctx.tenant(), kAccounts, *id) : std::nullopt;
        if (!a || (*a)["deleted_at"].is_string() || !a->value("is_active", true)) {
          errs.add("defaults." + key, "Choose an active payment method.");
          continue;
        }
        stored[key] = *id;
      }
      // The settings are stored only when every sent key was valid.
      errs.raiseIfAny();
      settings::put(c, ctx.tenant(), kDefaultsGroup, stored);
      return Response::data(defaults(c, ctx.tenant()));
    });
    // Accounts answer the forms they are the default of; the counter's options read it too.
    ctx.app.bump(ctx.tenant(), kAccounts);
    return out;
  });
  r.post("master/payment-methods/:id/resync-balance", [](Ctx& ctx) {
    ctx.require("payment_methods.view");
    int64_t id = ctx.idParam();
    auto out = ctx.write([&](db::Connection& c) {
      json account = liveAccount(c, ctx.tenant(), id);
      // A credit account's figures are summed again from party balances, leaving out party 0.
      // Party balances of +300, -200 and +50 give receivable 350 and payable 200.
      if (text(account, "type") == "credit") {
        // Its totals are its parties' balances, summed again from the journal.
        auto st = c.prepare(
            "SELECT COALESCE(SUM(CASE WHEN s > 0 THEN s END), 0), COALESCE(SUM(CASE WHEN s < 0 THEN -s END), 0) FROM "
            "(SELECT SUM(amount) AS s FROM journal WHERE tenant_id=? AND account='party' AND account_id > 0 AND "
            "reversed_at IS NULL GROUP BY account_id)");
        st.binds(ctx.tenant());
        st.step();
        account["receivable"] = money::rupees(st.getInt(0));
        account["payable"] = money::rupees(st.getInt(1));
        resources::save(ctx.app, c, ctx.tenant(), kAccounts, id, account);
      } else {
        // Every other account type is rebuilt from its money lines by the posting layer.
        books::Posting posting(ctx.app, c, ctx.tenant());
        posting.rederive(books::acct::kMoney, id);
        posting.flush();
      }
      // Loaded again so the answer shows the figures as saved.
      json fresh = liveAccount(c, ctx.tenant(), id);
      return Response::data({{"id", id},
                             {"balance", fresh.value("balance", 0.0)},
                             {"receivable", fresh.value("receivable", json())},
                             {"payable", fresh.value("payable", json())}});
    });
    ctx.app.bump(ctx.tenant(), kAccounts);
    return out;
  });
  r.get("master/payment-methods/:id/transactions", [](Ctx& ctx) {
    ctx.require("payment_methods.view");
    auto lease = ctx.app.db.reader();
    json account = liveAccount(*lease, ctx.tenant(), ctx.idParam());
    return Response::data(transactions(ctx, *lease, account));
  });
  // The lambdas capture name and permission by value, because family changes on each pass of the
  // loop.
  for (const char* family : {kReceipts, kBillPayments}) {
    std::string name = family;
    std::string permission = name == kReceipts ? "payment_receipts.view" : "bill_payments.view";
    r.get(name, [name, permission](Ctx& ctx) {
      ctx.require(permission);
      Response page = resources::list(ctx, name);
      // A plain text search skips parsing when the page has no non-empty-looking source_ref; bill
      // payments are returned untouched.
      if (name != kReceipts || page.body.find("\"source_ref\":\"") == std::string::npos) return page;
      json answer = json::parse(page.body);
      auto lease = ctx.app.db.reader();
      // Rows sit under data.data in the list answer.
      for (auto& row : answer["data"]["data"]) attachSource(*lease, ctx.tenant(), row);
      return Response::json(answer);
    });
    r.get(name + "/:id", [name, permission](Ctx& ctx) {
      ctx.require(permission);
      auto lease = ctx.app.db.reader();
      auto body = resources::load(*lease, ctx.tenant(), name, ctx.idParam());
      if (!body) fail(404, "Not found");
      if (name == kReceipts) attachSource(*lease, ctx.tenant(), *body);
      // The receipt window shows the account's bank details and handles as they are now.
      if (auto id = util::intOrNull(body->value("payment_method_id", json()))) {
        if (auto a = resources::load(*lease, ctx.tenant(), kAccounts, *id)) {
          (*body)["payment_method"] = {{"id", *id},
                                       {"name", a->value("name", json())},
                                       {"type", a->value("type", json())},
                                       {"bank_name", a->value("bank_name", json())},
                                       {"account_number", a->value("account_number", json())},
                                       {"upi_ids", a->value("upi_ids", json::array())}};
        }
      }
      return Response::data(*body);
    });
  }
}

// Numbers a payment document, fills its fixed fields and the party and method summaries, sets
// every optional key it lacks to null so all bodies share one shape, then inserts and posts it.
void storePayment(App& app, db::Connection& c, int64_t tenant, int64_t owner, books::Posting& posting, const std::string& family,
                  json doc, const json& party, const json& method) {
  bool receipt = family == kReceipts;
  std::string date = doc["date"];
  doc["invoice_id"] = sales::nextNumber(c, tenant, receipt ? "PAYMENT_RECEIPT" : "BILL_PAYMENT", receipt ? "RCPT" : "BP", date);
  doc["payment_date"] = date;
  doc["created_by_name"] = "Demo Owner";
  doc["approval_status"] = "approved";
  doc["deleted_at"] = nullptr;
  doc[receipt ? "customer_id" : "vendor_id"] = party["id"];
  doc[receipt ? "customer" : "vendor"] = {{"id", party["id"]}, {"name", party["name"]}};
  for (const char* key : {"source_ref", "reference_no", "narration", "cheque_number", "cheque_status", "cleared_date",
                          "bounced_date", "bounce_reason", "bounce_charge", "payment_method_upi_id"}) {
    if (!doc.contains(key)) doc[key] = nullptr;
  }
  if (!doc.contains("is_cheque")) doc["is_cheque"] = false;
  doc["payment_method_id"] = method["id"];
  doc["payment_method"] = {{"id", method["id"]}, {"name", method["name"]}, {"type", method["type"]}};
  // The id is assigned before postPayment, which reads doc["id"].
  doc["id"] = resources::insert(app, c, tenant, family, doc, owner);
  postPayment(posting, family, doc);
}

void seedLargeReceipts(App& app, db::Connection& c, int64_t tenant, int64_t owner, books::Posting& posting,
                       const std::vector<json>& customers, int64_t count, const std::vector<std::string>& dates) {
  auto st = c.prepare(
      "SELECT body FROM records WHERE tenant_id=? AND resource='master/payment-methods' AND "
      "json_extract(body, '$.type')='bank' AND deleted_at IS NULL ORDER BY id LIMIT 1");
  st.binds(tenant);
  // Nothing is seeded without a live bank account, customers and dates.
  if (!st.step() || customers.empty() || dates.empty()) return;
  json bank = json::parse(st.getView(0));
  std::string handle;
  if (!bank.value("upi_ids", json::array()).empty()) handle = text(bank["upi_ids"][0], "upi_id");
  for (int64_t i = 0; i < count; ++i) {
    // Every tenth receipt comes from the first customer: one long ledger among many short ones.
    const json& party = i % 10 == 0 ? customers[0] : customers[static_cast<size_t>(i) % customers.size()];
    // Amounts run from 100 to 4999: i=1 gives 100 + 37 = 137.
    json doc = {{"date", dates[static_cast<size_t>(i) % dates.size()]}, {"amount", 100 + (i * 37) % 4900}};
    // Every third receipt, starting at i=1, names the bank's first handle when there is one.
    if (i % 3 == 1 && !handle.empty()) doc["payment_method_upi_id"] = handle;
    storePayment(app, c, tenant, owner, posting, kReceipts, std::move(doc), party, bank);
  }
}

// Seeds demo payments on the first bank and cash accounts, including a bounced cheque, pending
// cheques and a transfer. It needs a bank, a cash account, a customer, a vendor and at least three
// dates, and seeds nothing otherwise.
void seedDemo(App& app, db::Connection& c, int64_t tenant, int64_t owner, const std::vector<std::string>& dates) {
  auto first = [&](const std::string& sql) -> json {
    auto st = c.prepare(sql);
    st.binds(tenant);
    if (!st.step()) return nullptr;
    return json::parse(st.getView(0));
  };
  json bank = first(
      "SELECT body FROM records WHERE tenant_id=? AND resource='master/payment-methods' AND "
      "json_extract(body, '$.type')='bank' ORDER BY id LIMIT 1");
  json cash = first(
      "SELECT body FROM records WHERE tenant_id=? AND resource='master/payment-methods' AND "
      "json_extract(body, '$.type')='cash' ORDER BY id LIMIT 1");
  json customer = first(
      "SELECT body FROM records WHERE tenant_id=? AND resource='master/parties' AND json_extract(body, '$.is_customer')=1 "
      "AND json_extract(body, '$.is_vendor')=0 ORDER BY id LIMIT 1");
  json vendor = first(
      "SELECT body FROM records WHERE tenant_id=? AND resource='master/parties' AND json_extract(body, '$.is_vendor')=1 "
      "ORDER BY id LIMIT 1");
  json second = first(
      "SELECT body FROM records WHERE tenant_id=? AND resource='master/parties' AND json_extract(body, '$.is_customer')=1 "
      "AND json_extract(body, '$.is_vendor')=0 ORDER BY id LIMIT 1 OFFSET 1");
  if (bank.is_null() || cash.is_null() || customer.is_null() || vendor.is_null() || dates.size() < 3) return;
  int64_t bankId = bank["id"].get<int64_t>();
  // The counter's own QR: offered at the point of sale only.
  bank["upi_ids"].push_back(
      {{"upi_id", "demotraders.pos@hdfcbank"}, {"label", "Counter QR"}, {"is_default", false}, {"available_contexts", {"pos"}}});
  resources::save(app, c, tenant, kAccounts, bankId, bank);

  books::Posting posting(app, c, tenant);
  // Receipts go to the first customer, or to the second one when flagged and present; bill
  // payments go to the vendor.
  auto add = [&](const std::string& family, json doc) {
    // A receipt may name the second customer; the others are the first customer's.
    bool other = doc.value("second_customer", false) && !second.is_null();
    doc.erase("second_customer");
    // The bank account when the id matches it, and the cash account otherwise.
    const json& method = doc["payment_method_id"] == bankId ? bank : cash;
    storePayment(app, c, tenant, owner, posting, family, std::move(doc),
                 family == kReceipts ? (other ? second : customer) : vendor, method);
  };
  add(kReceipts, {{"date", dates[0]}, {"amount", 1500}, {"payment_method_id", cash["id"]}, {"narration", "Part payment"}});
  add(kReceipts, {{"date", dates[0]},
                  {"amount", 5000},
                  {"payment_method_id", bankId},
                  {"is_cheque", true},
                  {"cheque_number", "004512"},
                  {"cheque_status", "bounced"},
                  {"bounced_date", dates[1]},
                  {"bounce_reason", "Insufficient funds"},
                  {"bounce_charge", 500},
                  {"reference_no", "CHQ 004512"}});
  add(kReceipts, {{"date", dates[2]},
                  {"amount", 2000},
                  {"payment_method_id", bankId},
                  {"is_cheque", true},
                  {"cheque_number", "004530"},
                  {"cheque_status", "pending"}});
  add(kReceipts,
      {{"date", dates[2]}, {"amount", 750}, {"payment_method_id", bankId}, {"payment_method_upi_id", "demotraders@hdfcbank"}});
  add(kReceipts, {{"date", dates[2]},
                  {"amount", 3500},
                  {"payment_method_id", bankId},
                  {"is_cheque", true},
                  {"cheque_number", "118204"},
                  {"cheque_status", "pending"},
                  {"second_customer", true}});
  add(kBillPayments, {{"date", dates[1]}, {"amount", 3000}, {"payment_method_id", bankId}, {"reference_no", "UTR 2231456"}});
  add(kBillPayments, {{"date", dates[2]},
                      {"amount", 1200},
                      {"payment_method_id", bankId},
                      {"is_cheque", true},
                      {"cheque_number", "100021"},
                      {"cheque_status", "pending"}});
  // All the seeded payments are posted together.
  posting.flush();

  // Two walk-ins who gave the same phone under two names.
  auto walkins = c.prepare(
      "SELECT id, body FROM records WHERE tenant_id=? AND resource='sales/pos-invoices' AND party_id IS NULL AND "
      "deleted_at IS NULL ORDER BY id DESC LIMIT 2");
  walkins.binds(tenant);
  std::vector<std::pair<int64_t, json>> found;
  while (walkins.step()) found.emplace_back(walkins.getInt(0), json::parse(walkins.getView(1)));
  const char* names[] = {"Ravi Kumar", "Ravi K"};
  for (size_t i = 0; i < found.size(); ++i) {
    found[i].second["customer_phone"] = "9898989898";
    found[i].second["customer_name"] = names[i];
    resources::save(app, c, tenant, "sales/pos-invoices", found[i].first, found[i].second);
  }
}

}  // namespace tulvar::accounts

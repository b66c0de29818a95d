/*
 * Party master support: validation of party bodies, the opening balance derived from the form
 * amounts, the delete guard, and the party ledger report. registerRoutes declares the party import
 * and wires the options, phone look-up, active toggle, stored balance, rebalance and ledger
 * routes. Writes run inside ctx.write, and the parties family is bumped after that write returns.
 * partyLedger combines journal postings for non-invoice documents with invoice records. It keeps a
 * running balance in paise, then adds deleted invoices and pending cheques, neither of which moves
 * that balance.
 */
#include "parties/parties.h"

#include <regex>

#include "accounts/accounts.h"
#include "books/books.h"
#include "books/money.h"
#include "resources/engine.h"
#include "settings/settings.h"

namespace tulvar::parties {

namespace {

constexpr const char* kParties = "master/parties";

// Reads a key as text through util::textOr, with "" as the fallback for a missing or non-text
// value.
std::string text(const json& b, const char* key) { return util::textOr(b.value(key, json()), ""); }

// Empty strings and strings of only spaces, tabs, CR or LF count as blank.
bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// The error key is prefix plus key, so address fields report as "addresses.0.city". Length is
// counted in bytes.
void maxLength(const json& b, FieldErrors& errs, const std::string& prefix, const char* key, size_t max) {
  if (text(b, key).size() > max) errs.add(prefix + key, "Max " + std::to_string(max) + " characters");
}

// The error goes to `path`, not `key`, so nested contact phones keep their full address path. An
// empty value passes. If the digits-only form differs from the value, the value holds some other
// character, and that error takes precedence over the length check.
void tenDigits(const json& b, FieldErrors& errs, const std::string& path, const char* key) {
  std::string v = text(b, key);
  if (v.empty()) return;
  if (util::digitsOnly(v) != v) {
    errs.add(path, "Phone must contain only digits");
  } else if (v.size() != 10) {
    errs.add(path, "Phone must be exactly 10 digits");
  }
}

// A number that may be null; anything else that is not a number 0 or more is refused.
void notNegative(const json& b, FieldErrors& errs, const char* key, const char* message) {
  if (!b.contains(key) || b[key].is_null()) return;
  // A value numberOr cannot read falls back to -1, so it lands below zero and is refused.
  double v = util::numberOr(b[key], -1);
  if (v < 0) errs.add(key, message);
}

// Spliced as literal text into the IN lists below. Invoices from these families are read from
// their records rather than grouped from the journal.
const std::string kInvoiceFamilies = "'sales/invoices', 'sales/pos-invoices', 'purchase/invoices'";

// The explicit families are matched first. rfind(prefix, 0) == 0 is a starts-with test, so every
// receipt or bill-payment family except bounce charges is shown as a payment.
std::string typeOf(const std::string& family) {
  if (family == "sales/invoices") return "SALES_INVOICE";
  if (family == "sales/pos-invoices") return "POS";
  if (family == "purchase/invoices") return "PURCHASE_INVOICE";
  if (family == "sales/returns") return "SALES_RETURN";
  if (family == "opening/parties") return "OPENING_BALANCE";
  // Receipts and bill payments read as the payments they are; a bounced cheque's reversal keeps
  // its payment's type, marked as a reversal.
  if (family.rfind(accounts::kReceipts, 0) == 0 && accounts::transactionType(family) != "BOUNCE_CHARGE") return "SALES_PAYMENT";
  if (family.rfind(accounts::kBillPayments, 0) == 0 && accounts::transactionType(family) != "BOUNCE_CHARGE")
    return "PURCHASE_PAYMENT";
  return accounts::transactionType(family);
}

// "YYYY-MM-DD" as the ledger shows it, "DD/MM/YYYY".
std::string shownDate(const std::string& iso) {
  // Anything shorter than 10 characters, such as an empty date, comes back unchanged.
  if (iso.size() < 10) return iso;
  return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}

json liveParty(db::Connection& c, int64_t tenant, int64_t id) {
  auto p = resources::load(c, tenant, kParties, id);
  // Missing parties and soft-deleted parties (deleted_at holds a string) both give the same 404.
  if (!p || (*p)["deleted_at"].is_string()) fail(404, "Party not found");
  return *p;
}

std::string queryDate(Ctx& ctx, const char* key, const std::string& fallback) {
  auto v = ctx.q(key);
  if (!v) return fallback;
  // The error is filed under the query key itself, such as "from_date".
  if (!util::isIsoDate(*v)) failFields({{key, {"The date must be in YYYY-MM-DD form."}}});
  return *v;
}

// The party ledger over the books: the opening row, then per document the invoice at its whole
// bill and the part paid with it as a payment row, each with the running balance (positive: the
// party owes the business). Deleted documents are listed, marked, outside the balance.
json partyLedger(db::Connection& c, int64_t tenant, int64_t id, const std::string& from, const std::string& to) {
  // Only the opening balance is taken from the books ledger. The rows are rebuilt by the query
  // below.
  books::Ledger l = books::ledger(c, tenant, books::acct::kParty, id, from, to);
  json rows = json::array();
  int64_t running = l.opening;
  int64_t rowId = 0;
  // Amounts are in paise: positive is a debit (the party owes more), negative a credit. Deleted
  // rows neither move `running` nor show a balance. For example, from an opening of 0, a sale of
  // 50000 paise gives debit 500.00 and running 500.00.
  auto push = [&](const std::string& date, const std::string& time, const std::string& type, json ref, const std::string& number,
                  const std::string& mode, int64_t amount, bool deleted, bool reversal = false) {
    if (!deleted) running += amount;
    rows.push_back({{"id", ++rowId},
                    {"date", shownDate(date)},
                    {"time", time},
                    {"transaction_type", type},
                    {"reference_id", ref},
                    {"invoice_id", number},
                    {"mode", mode},
                    {"debit", amount > 0 ? money::rupees(amount) : 0.0},
                    {"credit", amount < 0 ? money::rupees(-amount) : 0.0},
                    {"running_balance", deleted ? json(nullptr) : json(money::rupees(running))},
                    {"is_reversal", reversal},
                    {"reversal_reason", reversal ? json("Cheque bounced") : json(nullptr)},
                    {"is_deleted", deleted}});
  };
  // Invoices come from the documents that name the party (one paid in full leaves nothing on the
  // party's account); everything else (openings, later vouchers) from the journal.
  const std::string moneyNames =
      "(SELECT GROUP_CONCAT(json_extract(m.body, '$.name'), ', ') FROM journal k INDEXED BY journal_doc JOIN records m ON "
      "m.tenant_id = "
      "k.tenant_id AND m.id = k.account_id WHERE k.tenant_id = ?1 AND k.doc_family = %F AND k.doc_id = %I AND "
      "k.account = 'money' AND k.reversed_at IS NULL)";
  auto with = [](std::string sql, const char* family, const char* id) {
    for (auto at = sql.find("%F"); at != std::string::npos; at = sql.find("%F")) sql.replace(at, 2, family);
    for (auto at = sql.find("%I"); at != std::string::npos; at = sql.find("%I")) sql.replace(at, 2, id);
    return sql;
  };
  // The first branch groups unreversed party postings per non-invoice document, with NULL in
  // column 6. The second branch takes live invoices naming the party that have at least one
  // unreversed journal line, with the net party postings in column 4 and the bill in column 6.
  // Rows are sorted by date, then by the first journal id or the record id.
  auto st = c.prepare(
      "SELECT * FROM ("
      "SELECT j.doc_date AS d, j.doc_family, COALESCE(j.doc_number, ''), j.doc_id, SUM(j.amount), "
      "substr(MIN(j.created_at), 12, 8), NULL, " +
      with(moneyNames, "j.doc_family", "j.doc_id") +
      ", MIN(j.id) AS ord FROM journal j WHERE j.tenant_id=?1 AND j.account='party' AND j.account_id=?2 AND "
      "j.reversed_at IS NULL AND j.doc_date >= ?3 AND j.doc_date <= ?4 AND j.doc_family NOT IN (" +
      kInvoiceFamilies +
      ") GROUP BY j.doc_family, j.doc_id "
      "UNION ALL "
      "SELECT r.doc_date AS d, r.resource, COALESCE(r.number, ''), r.id, (SELECT COALESCE(SUM(k.amount), 0) FROM journal k "
      "WHERE k.tenant_id = ?1 AND k.doc_family = r.resource AND k.doc_id = r.id AND k.account = 'party' AND "
      "k.account_id = ?2 AND k.reversed_at IS NULL), substr(r.created_at, 12, 8), COALESCE(r.amount, 0), " +
      with(moneyNames, "r.resource", "r.id") + ", r.id AS ord FROM records r WHERE r.tenant_id=?1 AND r.resource IN (" +
      kInvoiceFamilies +
      ") AND r.party_id=?2 AND r.deleted_at IS NULL AND r.doc_date >= ?3 AND r.doc_date <= ?4 AND EXISTS (SELECT 1 FROM "
      "journal k WHERE k.tenant_id = ?1 AND k.doc_family = r.resource AND k.doc_id = r.id AND k.reversed_at IS NULL)"
      ") ORDER BY d, ord");
  // The numbered placeholders ?1 to ?4 are used several times in the query but are bound only once
  // each.
  st.bind(1, tenant);
  st.bind(2, id);
  st.bind(3, from);
  st.bind(4, to);
  while (st.step()) {
    std::string date = st.getText(0), family = st.getText(1), number = st.getText(2), time = st.getText(5);
    int64_t doc = st.getInt(3), net = st.getInt(4);
    std::string mode = st.isNull(7) ? "" : st.getText(7);
    bool purchase = family == "purchase/invoices";
    // A non-null bill means the row came from the invoice branch.
    if (!st.isNull(6)) {
      int64_t bill = money::toPaise(st.getDouble(6));
      int64_t gross = purchase ? -bill : bill;
      // A purchase bill is owed to the party, so it is negated. If the party postings differ from
      // the bill, the difference was settled with the invoice and is shown as its own payment row.
      // For example, a sale billed at 118000 paise with 18000 paid at the counter posts a net of
      // 100000, so a payment row of -18000 follows.
      push(date, time, typeOf(family), doc, number, "", gross, false);
      // Paid with the invoice: no receipt of its own for the receipt window to open.
      if (net != gross)
        push(date, time, purchase ? "PURCHASE_PAYMENT" : "SALES_PAYMENT", nullptr, number, mode, net - gross, false);
    } else {
      std::string type = typeOf(family);
      // A bounced cheque's row keeps its payment type through typeOf but is flagged as a reversal.
      bool reversal = accounts::transactionType(family) == "CHEQUE_BOUNCE";
      // A customer's bounce charge has no bill payment behind it.
      json ref = type == "BOUNCE_CHARGE" ? json(nullptr) : json(doc);
      push(date, time, type, ref, number, mode, net, false, reversal);
    }
  }
  // Taken after all live rows. Deleted invoices are appended afterwards, not interleaved by date,
  // and leave `running` unchanged.
  int64_t closing = running;
  // Deleted documents that named the party, for the audit trail only.
  auto del = c.prepare(
      "SELECT doc_date, resource, COALESCE(number, ''), id, COALESCE(amount, 0), substr(deleted_at, 12, 8) FROM records "
      "WHERE tenant_id=? AND resource IN (" +
      kInvoiceFamilies +
      ") AND party_id=? "
      "AND deleted_at IS NOT NULL AND doc_date >= ? AND doc_date <= ?");
  // Positional binds in query order: tenant, party, from, to.
  del.binds(tenant, id, from, to);
  while (del.step()) {
    // Signed the same way as live invoices, so the audit rows read like the rows they replaced.
    int64_t bill = money::toPaise(del.getDouble(4));
    push(del.getText(0), del.getText(5), typeOf(del.getText(1)), del.getInt(3), del.getText(2), "",
         del.getText(1) == "purchase/invoices" ? -bill : bill, true);
  }
  // Cheques not yet cleared, received or issued: listed apart, outside the balance.
  json pending = json::array();
  // Received and issued cheques are both added as positive amounts.
  int64_t pendingTotal = 0;
  auto pc = c.prepare(
      "SELECT resource, id, doc_date, COALESCE(number, ''), amount, substr(created_at, 12, 8), "
      "json_extract(body, '$.cheque_number'), (SELECT json_extract(m.body, '$.name') FROM records m WHERE "
      "m.tenant_id = r.tenant_id AND m.resource = 'master/payment-methods' AND m.id = r.method_id) FROM records r WHERE "
      "tenant_id=? AND resource IN (?, ?) AND party_id=? AND deleted_at IS NULL AND json_extract(body, '$.is_cheque') = 1 "
      "AND json_extract(body, '$.cheque_status') = 'pending' AND doc_date >= ? AND doc_date <= ? ORDER BY doc_date, id");
  // The receipt and bill-payment families fill the IN (?, ?) pair.
  pc.binds(tenant, std::string(accounts::kReceipts), std::string(accounts::kBillPayments), id, from, to);
  while (pc.step()) {
    // A received cheque is a credit (the party paid in), an issued one a debit.
    bool receipt = pc.getText(0) == accounts::kReceipts;
    int64_t amount = money::toPaise(pc.getDouble(4));
    pendingTotal += amount;
    pending.push_back({{"id", pc.getInt(1)},
                       {"date", shownDate(pc.getText(2))},
                       {"time", pc.getText(5)},
                       {"transaction_type", receipt ? "SALES_PAYMENT" : "PURCHASE_PAYMENT"},
                       {"reference_id", pc.getInt(1)},
                       {"invoice_id", pc.getText(3)},
                       {"cheque_number", pc.isNull(6) ? json(nullptr) : json(pc.getText(6))},
                       {"mode", pc.isNull(7) ? json("Cheque") : json(pc.getText(7))},
                       {"debit", receipt ? 0.0 : money::rupees(amount)},
                       {"credit", receipt ? money::rupees(amount) : 0.0}});
  }
  // The closing balance excludes pending cheques and deleted documents.
  return {{"transactions", rows},
          {"pending_cheques", pending},
          {"summary",
           {{"opening_balance", money::rupees(l.opening)},
            {"closing_balance", money::rupees(closing)},
            {"pending_cheques_total", money::rupees(pendingTotal)}}}};
}

Response phoneInfo(Ctx& ctx) {
  // Names parties and walk-in buyers by phone: the party screens and the counter only.
  if (!ctx.can("parties.view")) ctx.require("pos.create");
  std::string phone = ctx.q("phone").value_or("");
  // The party being edited can be passed so it does not count as its own match. An absent or
  // unreadable id becomes 0.
  int64_t exclude = util::intOrNull(json(ctx.q("exclude_id").value_or(""))).value_or(0);
  json existing = nullptr;
  int64_t count = 0;
  json names = json::array();
  // With no phone, the answer is a null party, a count of 0 and no names.
  if (!phone.empty()) {
    auto lease = ctx.app.db.reader();
    auto st = lease->prepare(
        "SELECT id, json_extract(body, '$.name') FROM records WHERE tenant_id=? AND resource='master/parties' "
        "AND json_extract(body, '$.phone') = ? AND deleted_at IS NULL AND id <> ? ORDER BY id LIMIT 1");
    st.binds(ctx.tenant(), phone, exclude);
    if (st.step()) existing = {{"id", st.getInt(0)}, {"name", st.getText(1)}};
    // Walk-in sales are invoices with no party but a matching customer phone.
    auto w = lease->prepare(
        "SELECT json_extract(body, '$.customer_name') FROM records WHERE tenant_id=? AND "
        "json_extract(body, '$.customer_phone') = ? AND party_id IS NULL AND deleted_at IS NULL "
        "AND resource IN ('sales/pos-invoices', 'sales/invoices')");
    w.binds(ctx.tenant(), phone);
    std::set<std::string> seen;
    while (w.step()) {
      // Every matching invoice is counted, but names are listed once and blanks are skipped. Three
      // invoices named A, A and blank give a count of 3 and the names [A].
      ++count;
      std::string name = w.isNull(0) ? "" : w.getText(0);
      if (!blank(name) && seen.insert(name).second) names.push_back(name);
    }
  }
  return Response::data({{"existing_party", existing}, {"walkin_count", count}, {"walkin_names", names}});
}

Response options(Ctx& ctx) {
  ctx.require("parties.view");
  auto lease = ctx.app.db.reader();
  // Live routes or price categories, sorted by the record's search column, then id.
  auto named = [&](const char* resource) {
    auto st = lease->prepare(
        "SELECT id, json_extract(body, '$.name') FROM records WHERE tenant_id=? AND resource=? AND deleted_at IS NULL "
        "ORDER BY search, id");
    st.binds(ctx.tenant(), std::string(resource));
    json rows = json::array();
    while (st.step()) rows.push_back({{"id", st.getInt(0)}, {"name", st.getText(1)}});
    return rows;
  };
  json creators = json::array();
  // Lists only users who created at least one party of this tenant, by name.
  auto st = lease->prepare(
      "SELECT u.id, u.name FROM users u WHERE u.id IN (SELECT DISTINCT created_by FROM records WHERE tenant_id=? AND "
      "resource='master/parties' AND created_by IS NOT NULL) ORDER BY u.name");
  st.binds(ctx.tenant());
  while (st.step()) creators.push_back({{"id", st.getInt(0)}, {"name", st.getText(1)}});
  return Response::data(
      {{"routes", named("master/routes")}, {"price_categories", named("master/price-categories")}, {"creators", creators}});
}

}  // namespace

void validate(const json& b, FieldErrors& errs) {
  std::string name = text(b, "name");
  if (blank(name)) {
    errs.add("name", "Name is required");
  } else if (name.size() > 100) {
    errs.add("name", "Max 100 characters");
  }
  std::string email = text(b, "email");
  // Compiled once on first use and shared by later calls.
  static const std::regex kEmail(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)");
  if (!email.empty() && !std::regex_match(email, kEmail)) errs.add("email", "Invalid email address");
  maxLength(b, errs, "", "email", 100);
  tenDigits(b, errs, "phone", "phone");
  maxLength(b, errs, "", "contact_person", 100);
  for (const char* key : {"country", "city", "territory", "area", "state"}) maxLength(b, errs, "", key, 50);
  std::string code = text(b, "state_code");
  if (!code.empty() && (code.size() != 2 || util::digitsOnly(code) != code)) {
    errs.add("state_code", "State code must be exactly 2 digits");
  }
  maxLength(b, errs, "", "pincode", 10);
  std::string gstin = text(b, "gstin");
  // Receives the state code read above, so the GSTIN can be checked against it.
  settings::checkGstin(gstin, code, errs);
  maxLength(b, errs, "", "pan", 10);
  // Checked only when present and non-null, so an absent type passes.
  if (b.contains("gst_registration_type") && !b["gst_registration_type"].is_null()) {
    std::string t = text(b, "gst_registration_type");
    if (t != "regular" && t != "composition" && t != "unregistered" && t != "consumer") {
      errs.add("gst_registration_type", "The registration type must be regular, composition, unregistered or consumer.");
    }
  }
  notNegative(b, errs, "balance_receivable", "Must be positive");
  notNegative(b, errs, "balance_payable", "Must be positive");
  // Both amounts above zero is refused, with the error reported on balance_payable.
  if (util::numberOr(b.value("balance_receivable", json()), 0) > 0 && util::numberOr(b.value("balance_payable", json()), 0) > 0) {
    errs.add("balance_payable", "Set either the amount to receive or the amount to pay, not both.");
  }
  notNegative(b, errs, "credit_limit", "Must be 0 or more");
  notNegative(b, errs, "max_credit", "Must be 0 or more");
  maxLength(b, errs, "", "suspended_reason", 500);
  if (b.contains("addresses") && b["addresses"].is_array()) {
    const json& list = b["addresses"];
    for (size_t i = 0; i < list.size(); ++i) {
      const json& a = list[i];
      std::string path = "addresses." + std::to_string(i) + ".";
      if (!a.is_object()) {
        // An entry that is not an object is reported at "addresses.N", with the trailing dot
        // removed, and its fields are skipped.
        errs.add(path.substr(0, path.size() - 1), "The address must be an object.");
        continue;
      }
      if (blank(text(a, "address_line_1"))) errs.add(path + "address_line_1", "Address line 1 is required");
      for (const char* key : {"address_line_1", "address_line_2", "landmark"}) maxLength(a, errs, path, key, 200);
      for (const char* key : {"label", "contact_name"}) maxLength(a, errs, path, key, 100);
      for (const char* key : {"city", "state", "country", "type"}) maxLength(a, errs, path, key, 50);
      maxLength(a, errs, path, "pincode", 10);
      tenDigits(a, errs, path + "contact_phone", "contact_phone");
    }
  }
}

void openingFromForm(json& body) {
  // Bodies carrying neither key keep their opening_balance untouched. A key present with null
  // counts as 0, so an import row with both blank still gets an opening of 0.
  if (!body.contains("balance_receivable") && !body.contains("balance_payable")) return;
  double receivable = util::numberOr(body.value("balance_receivable", json()), 0);
  double payable = util::numberOr(body.value("balance_payable", json()), 0);
  // The subtraction is done in paise so no rupee fractions drift. Receivable 1500 and payable
  // blank give 1500.00; payable 200 alone gives -200.00.
  body["opening_balance"] = money::rupees(money::toPaise(receivable) - money::toPaise(payable));
}

std::optional<std::string> inUse(db::Connection& c, int64_t tenant, int64_t id) {
  // Any live record of another resource that names the party blocks the delete.
  auto st = c.prepare(
      "SELECT 1 FROM records WHERE tenant_id=? AND party_id=? AND resource <> 'master/parties' AND deleted_at IS NULL LIMIT 1");
  st.binds(tenant, id);
  if (st.step()) return "This party has transactions and cannot be deleted. Deactivate it instead.";
  return std::nullopt;
}

void registerRoutes(App& app) {
  // Declares the party import alongside the routes, once per app registration.
  declarePartyImport();
  app.router.get("master/parties/options", options);
  app.router.get("master/parties/phone-info", phoneInfo);
  app.router.post("master/parties/:id/toggle-active", [](Ctx& ctx) {
    ctx.require("parties.edit");
    int64_t id = ctx.idParam();
    auto r = ctx.write([&](db::Connection& c) {
      json party = liveParty(c, ctx.tenant(), id);
      // A party with no is_active field counts as active, so its first toggle deactivates it.
      party["is_active"] = !party.value("is_active", true);
      resources::save(ctx.app, c, ctx.tenant(), kParties, id, party);
      // Reloaded after saving, so the response shows the record as stored.
      return Response::data(*resources::load(c, ctx.tenant(), kParties, id));
    });
    // Runs after ctx.write returns, outside the write callback.
    ctx.app.bump(ctx.tenant(), kParties);
    return r;
  });
  app.router.get("master/parties/:id/balance", [](Ctx& ctx) {
    ctx.require("parties.view");
    auto lease = ctx.app.db.reader();
    json party = liveParty(*lease, ctx.tenant(), ctx.idParam());
    // Returns the stored balance field, 0.0 when absent, without recomputing it.
    return Response::data({{"id", party["id"]}, {"balance", party.value("balance", 0.0)}});
  });
  app.router.post("master/parties/:id/recalculate-balance", [](Ctx& ctx) {
    ctx.require("parties.view");
    int64_t id = ctx.idParam();
    auto r = ctx.write([&](db::Connection& c) {
      liveParty(c, ctx.tenant(), id);
      books::Posting posting(ctx.app, c, ctx.tenant());
      // Rebuilds the party's balance from the books. flush must follow so the derived value is
      // written before the response.
      int64_t paise = posting.rederive(books::acct::kParty, id);
      posting.flush();
      return Response::data({{"id", id}, {"balance", money::rupees(paise)}});
    });
    ctx.app.bump(ctx.tenant(), kParties);
    return r;
  });
  app.router.get("reports/party-ledger/:id", [](Ctx& ctx) {
    // Holders of party_ledger.view pass without parties.view.
    if (!ctx.can("party_ledger.view")) ctx.require("parties.view");
    int64_t id = ctx.idParam();
    // Without dates, the range spans every stored date.
    std::string from = queryDate(ctx, "from_date", "0000-01-01");
    std::string to = queryDate(ctx, "to_date", "9999-12-31");
    auto lease = ctx.app.db.reader();
    // Confirms the party is live (or 404s) before the ledger is built.
    liveParty(*lease, ctx.tenant(), id);
    return Response::data(partyLedger(*lease, ctx.tenant(), id, from, to));
  });
}

}  // namespace tulvar::parties

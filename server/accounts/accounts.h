// Payment accounts beyond the generic family: the form's field rules, the opening-figure lock,
// the figures shown with each account (`has_transactions`, `default_contexts`), balances resynced
// from the books, an account's transactions and the per-form defaults. Also the payment receipts
// and bill payments that move money through the accounts, and how they post.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "books/books.h"
#include "core/app.h"

namespace tulvar::accounts {

inline constexpr const char* kAccounts = "master/payment-methods";
inline constexpr const char* kReceipts = "sales/payment-receipts";
inline constexpr const char* kBillPayments = "purchase/bill-payments";

// Field rules of an account record (create, and the merged record of an update).
void validate(const json& body, FieldErrors& errs);
// After a generic write: refuses a new type or changed opening figures once the account is used,
// and re-posts a changed opening.
void written(App& app, db::Connection& c, int64_t tenant, const json& before, const json& after);
// Adds what an account answer carries beyond its record: `has_transactions` and the forms it is
// the default of (`default_contexts`).
void describe(db::Connection& c, int64_t tenant, json& account);
bool hasTransactions(db::Connection& c, int64_t tenant, const json& account);
std::optional<std::string> inUse(db::Connection& c, int64_t tenant, int64_t id);

// The account a form opens with (key such as "pos"), when it is still active; else null.
json defaultAccount(db::Connection& c, int64_t tenant, const std::string& key);

// Posts a stored payment receipt or bill payment: the money account against the party. A cheque
// still pending posts nothing; a bounced one also posts its reversal and the bank's charge.
void postPayment(books::Posting& posting, const std::string& family, const json& doc);

// Receipts, bill payments and the bounced-cheque rows they leave in the journal.
std::string transactionType(const std::string& journalFamily);

void declareFamilies();
void registerRoutes(App& app);

// Demo data: receipts and bill payments (one cheque bounced, cheques pending), a second UPI
// handle on the bank account limited to the counter, and walk-ins sharing one phone.
void seedDemo(App& app, db::Connection& c, int64_t tenant, int64_t owner, const std::vector<std::string>& dates);

// Stores a payment receipt (party: a customer) or bill payment (a vendor) through `method` and
// posts it; `doc` carries at least `date` and `amount`.
void storePayment(App& app, db::Connection& c, int64_t tenant, int64_t owner, books::Posting& posting, const std::string& family,
                  json doc, const json& party, const json& method);
// Benchmark data: `count` receipts into the first bank account, every tenth from customers[0],
// a third of them through its first UPI handle, dated round `dates`.
void seedLargeReceipts(App& app, db::Connection& c, int64_t tenant, int64_t owner, books::Posting& posting,
                       const std::vector<json>& customers, int64_t count, const std::vector<std::string>& dates);

}  // namespace tulvar::accounts

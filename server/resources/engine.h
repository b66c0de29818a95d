// The resource engine: every family of business records (documents and masters) lives in the
// `records` table and gets paged lists, incremental sync, show, create, update and soft deletion
// from one declaration.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/app.h"

namespace tulvar::resources {

// The queried fields of a record, pulled from its JSON by the family's declaration.
struct Columns {
  std::optional<std::string> docDate;
  std::optional<int64_t> partyId;
  std::optional<int64_t> warehouseId;
  std::optional<std::string> status;
  std::optional<double> amount;
  std::optional<std::string> number;
  std::string search;
  std::optional<int64_t> createdBy;
  std::optional<int64_t> methodId;  // payment account of a document
};

// A list condition of a family's own query keys: SQL with "?" where its values go.
struct Condition {
  std::string sql;
  std::vector<std::variant<int64_t, std::string>> values;
};

struct Family {
  std::string name;                                        // API path, e.g. "sales/invoices"
  std::string permission;                                  // prefix such as "sales_invoices"; empty = any signed-in user
  bool dated = false;                                      // documents: date filters, newest first
  bool aggregate = false;                                  // lists add {bill_amount, by_payment_method}
  bool writable = false;                                   // generic create/update (masters)
  std::vector<std::string> partyKeys;                      // query keys holding party id lists
  std::vector<std::pair<std::string, std::string>> flags;  // query key -> JSON path of a boolean
  // Further list filters, query key -> JSON path: a text containing the value (any case), one of
  // comma-joined texts.
  std::vector<std::pair<std::string, std::string>> containsKeys, textListKeys;
  // Query key of a comma-joined id list -> SQL condition with "%s" where the ids go
  // ("… IN (%s)"); a family naming "warehouse_ids" here replaces the warehouse column filter.
  std::vector<std::pair<std::string, std::string>> idLists;
  // Keys no declaration above can read (a "none" token among ids, presence tests): the
  // conditions the query asks for.
  std::function<std::vector<Condition>(const Ctx&)> conditions;
  std::function<Columns(const json&)> columns;
  std::function<void(const json&, FieldErrors&)> validate;  // generic create/update only
  // The answer of a keyed create, rebuilt from its record for a late resend; absent: the record.
  std::function<json(const json&)> createdAnswer;
  // Why a record cannot be deleted (still in use), or nothing when it can.
  std::function<std::optional<std::string>(db::Connection&, int64_t tenant, int64_t id)> inUse;
  // Why a record may be neither edited nor deleted (system records), or nothing.
  std::function<std::optional<std::string>(const json&)> locked;
  // One permission for create, edit and delete in place of "<permission>.create/.edit/.delete".
  std::string writePermission;
  // Generic create/update: fields only the server writes (kept as stored, dropped on create), and
  // what follows a write in the same transaction (`before` is null on create).
  std::vector<std::string> owned;
  std::function<void(App&, db::Connection&, int64_t tenant, const json& before, const json& after)> written;
  std::function<void(const json&)> deletable;  // throws when the record may not be deleted
  // Figures a record is answered with beyond what it stores (show, list and write answers).
  std::function<void(db::Connection&, int64_t tenant, json& body)> shown;
};

const Family* family(const std::string& name);
void declare(Family f);

// Storage operations; callers run them inside a write transaction.
int64_t insert(App& app, db::Connection& c, int64_t tenant, const std::string& resource, json body,
               std::optional<int64_t> createdBy = std::nullopt, const std::string& stamp = {});
// The same, completing the caller's body as stored (id and stamps) instead of a copy of it.
int64_t insertInto(App& app, db::Connection& c, int64_t tenant, const std::string& resource, json& body,
                   std::optional<int64_t> createdBy = std::nullopt, const std::string& stamp = {});
void save(App& app, db::Connection& c, int64_t tenant, const std::string& resource, int64_t id, json body,
          const std::string& stamp = {});
std::optional<json> load(db::Connection& c, int64_t tenant, const std::string& resource, int64_t id);
// Writes numbers the server derives (balances kept by the books, stock) onto a stored record, each
// at a JSON pointer ("/balance"): the stored text is edited in place and only the body, list row
// and sync stamp are written, so no other column or index changes. Answers whether any differed
// (nothing is written otherwise).
bool setFigures(App& app, db::Connection& c, int64_t tenant, const std::string& resource, int64_t id,
                const std::vector<std::pair<std::string, double>>& figures, const std::string& stamp = "");
void softDelete(App& app, db::Connection& c, int64_t tenant, const std::string& resource, int64_t id,
                const std::optional<std::string>& remarks);
void hardDelete(App& app, db::Connection& c, int64_t tenant, const std::string& resource, int64_t id);

// A LIKE pattern matching `text` anywhere, any case (with ESCAPE '\\').
std::string containsPattern(const std::string& text);

// Answers the paged envelope for `resource` under the request's query.
Response list(Ctx& ctx, const std::string& resource);

}  // namespace tulvar::resources

// Imports of records from an uploaded CSV file, for any writable family: the file is parsed and
// every row checked into a batch (valid, duplicate, needs review, error); the person's decisions
// on matched rows come back with the commit, which then writes the rows through the family's own
// validation and write hooks a chunk at a time as the batch is polled.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/app.h"

namespace tulvar::imports {

// One file row, by template column (lower-case header).
using Row = std::map<std::string, std::string>;

// What the type makes of one row.
struct Checked {
  json body;                         // the record body the row would create
  std::vector<std::string> errors;   // row errors beyond the family's own validation
  std::string status = "valid";      // "valid", "duplicate" or "needs_review"
  std::optional<int64_t> matchedId;  // the existing record it matches, when any
};

struct Type {
  std::string name;                       // path segment: "items"
  std::string family;                     // the records written: "master/items"
  std::string permission;                 // needed to import: "items.create"
  std::vector<std::string> columns;       // the template's header
  std::vector<std::string> example;       // the template's one example row
  std::vector<std::string> keptOnUpdate;  // members an "Update" decision never changes
  json newDefaults = json::object();      // members a new record takes when its row leaves them out
  // Builds the body and matches it against stored records; `seen` holds the identities of the
  // file's earlier rows, so a code repeated within the file is a duplicate too.
  std::function<Checked(db::Connection&, int64_t tenant, const Row&, std::set<std::string>& seen)> check;
};

void declare(Type type);
void registerRoutes(App& app);

// Splits CSV text into records (RFC 4180 quoting; CRLF or LF; a leading BOM dropped).
std::vector<std::vector<std::string>> parseCsv(const std::string& text);

// One CSV cell: quoted when needed; text a spreadsheet would run as a formula is made literal.
std::string csvCell(const std::string& text);

}  // namespace tulvar::imports

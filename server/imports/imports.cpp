/*
 * Runs CSV imports as batches, each stored as two records: upload parses the file and checks every
 * row through the type's check and the family's validation, and review and commit store the
 * person's decisions. Each GET of a committing batch (show) then writes its next chunk of rows
 * through writeRow until the batch is completed. Import types live in a mutex-guarded registry
 * filled by declare and looked up by the name in the path or in the stored batch. A batch moves
 * from validated (or failed, for an unreadable file) to committing to completed, and review is
 * accepted only while it is validated.
 */
#include "imports/imports.h"

#include <algorithm>
#include <mutex>

#include "resources/engine.h"

namespace tulvar::imports {

namespace {

// A batch is two records: its summary, polled often, and its rows, read when paging or committing.
constexpr const char* kBatches = "imports/batches";
// Holds one record per batch whose "rows" member is the whole checked row array; the batch points
// at it through rows_id.
constexpr const char* kRows = "imports/rows";
// Upload limits: the byte limit is checked in upload before parsing, and the row limit in
// checkFile counts every record after the header, blank lines included.
constexpr size_t kMaxBytes = size_t{5} * 1024 * 1024;
constexpr size_t kMaxRows = 10000;
// Rows written per poll while committing: small enough that one poll answers well inside a second.
constexpr size_t kChunk = 250;

// Function-local statics, so the registry exists before any declare call made during static
// set-up; every access goes through registryMutex.
std::map<std::string, Type>& registry() {
  static std::map<std::string, Type> types;
  return types;
}
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}

// An unknown name refuses with 404, so a mistyped path segment or a batch whose type is no longer
// declared never reaches a type's fields.
const Type& typeOf(const std::string& name) {
  std::lock_guard<std::mutex> lock(registryMutex());
  auto it = registry().find(name);
  if (it == registry().end()) fail(404, "Unknown import type");
  return it->second;
}

// Strips spaces, tabs, CR and LF at both ends; an all-whitespace cell becomes empty, which
// checkFile uses to skip blank records.
std::string trimmed(const std::string& s) {
  auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Includes the dot and lower-cases it, so "Stock.XLSX" gives ".xlsx"; a name with no dot gives an
// empty string and is parsed as CSV.
std::string lowerExtension(const std::string& file) {
  auto dot = file.rfind('.');
  return dot == std::string::npos ? "" : util::lower(file.substr(dot));
}

// The messages of a refusal: its field errors, else its message.
std::vector<std::string> messagesOf(const HttpError& e) {
  // Each field's list is flattened in order; an entry that is not a string is kept as its JSON
  // text, and a refusal with no field errors yields its single message.
  std::vector<std::string> out;
  if (e.errors.is_object())
    for (const auto& [field, list] : e.errors.items())
      for (const auto& m : list) out.push_back(m.is_string() ? m.get<std::string>() : m.dump());
  if (out.empty()) out.push_back(e.message);
  return out;
}

// Runs the family's own validation at upload time, so rows the commit would refuse are already
// marked as errors; the refusal raiseIfAny throws is caught and its messages appended instead of
// ending the upload.
void checkWithFamily(const std::string& family, const json& body, std::vector<std::string>& errors) {
  const resources::Family* fam = resources::family(family);
  if (!fam || !fam->validate) return;
  FieldErrors errs;
  fam->validate(body, errs);
  try {
    errs.raiseIfAny();
  } catch (const HttpError& e) {
    for (auto& m : messagesOf(e)) errors.push_back(std::move(m));
  }
}

// Drops the row pointer, the decisions and the bookkeeping members, so polling answers carry only
// the batch's status, counts and progress.
json summaryOf(const json& batch) {
  json out = batch;
  out.erase("rows_id");
  out.erase("decisions");
  out.erase("created_by");
  out.erase("deleted_at");
  return out;
}

// Used inside both reads and writes; the same 404 covers an id that was never a batch.
json loadBatch(db::Connection& c, int64_t tenant, int64_t id) {
  auto b = resources::load(c, tenant, kBatches, id);
  if (!b) fail(404, "Import not found");
  return *b;
}

// A batch without rows_id looks up id 0; a missing rows record reads as no rows, so paging and
// commits see an empty batch rather than failing.
json loadRows(db::Connection& c, int64_t tenant, const json& batch) {
  auto r = resources::load(c, tenant, kRows, batch.value("rows_id", int64_t{0}));
  return r ? r->value("rows", json::array()) : json::array();
}

// Goes through typeOf, so an unknown type answers 404 before the permission is checked.
void requireType(Ctx& ctx, const std::string& type) { ctx.require(typeOf(type).permission); }

// Parses and checks a file into rows; throws HttpError with a plain message when the file is unreadable.
json checkFile(db::Connection& c, int64_t tenant, const Type& type, const FormPart& file, json& counts) {
  // Excel extensions are refused by name before parsing; any other extension, or none, is read as
  // CSV text.
  std::string ext = lowerExtension(file.filename);
  if (ext == ".xls") fail(422, "Old Excel files (.xls) cannot be read. Save the sheet as CSV and upload that.");
  if (ext == ".xlsx") fail(422, "Excel workbooks are not read yet. Save the sheet as CSV and upload that.");
  auto records = parseCsv(file.content);
  if (records.empty()) fail(422, "The file is empty.");
  std::vector<std::string> header;
  // Header cells are trimmed and lower-cased to match the template's column keys, so " SKU "
  // matches "sku".
  for (const auto& h : records[0]) header.push_back(util::lower(trimmed(h)));
  // Only the template's first column is required; other template columns that are missing simply
  // read as blank cells.
  if (std::find(header.begin(), header.end(), type.columns.front()) == header.end())
    fail(422, "The file has no \"" + type.columns.front() + "\" column. Start from the template.");
  if (records.size() - 1 > kMaxRows) fail(422, "The file has more than 10,000 rows. Split it into smaller files.");
  json rows = json::array();
  std::set<std::string> seen;
  // Record 0 is the header, so row_number is i + 1 and matches the spreadsheet line: with a
  // header, a blank line and one data line, the data row gets row_number 3 but id 1, because id
  // counts only the rows kept.
  for (size_t i = 1; i < records.size(); ++i) {
    const auto& rec = records[i];
    if (std::all_of(rec.begin(), rec.end(), [](const std::string& s) { return trimmed(s).empty(); })) continue;
    Row row;
    json raw = json::object();
    for (size_t k = 0; k < header.size(); ++k) {
      // A short record gives "" for its missing trailing cells; cells under an empty header are
      // dropped, and cells beyond the header are ignored.
      std::string v = k < rec.size() ? trimmed(rec[k]) : "";
      if (header[k].empty()) continue;
      row[header[k]] = v;
      raw[header[k]] = v;
    }
    Checked checked = type.check(c, tenant, row, seen);
    checkWithFamily(type.family, checked.body, checked.errors);
    // Any error, from the type or from the family, overrides the type's status, so a duplicate
    // with a bad price is counted as an error.
    std::string status = checked.errors.empty() ? checked.status : "error";
    // The counts object is keyed by "valid", "duplicate", "review" and "error"; "needs_review" is
    // counted under "review" to match upload's initial keys.
    json& count = counts[status == "needs_review" ? "review" : status];
    count = count.get<int64_t>() + 1;
    rows.push_back({{"id", static_cast<int64_t>(rows.size()) + 1},
                    {"row_number", static_cast<int64_t>(i) + 1},
                    {"status", status},
                    {"name", checked.body.value("name", json())},
                    {"raw", raw},
                    {"errors", checked.errors},
                    {"matched_id", checked.matchedId ? json(*checked.matchedId) : json()},
                    {"body", checked.body}});
  }
  return rows;
}

Response upload(Ctx& ctx) {
  // The type is the last path segment: "master/imports/items" gives "items".
  const std::string name = ctx.req.path.substr(ctx.req.path.rfind('/') + 1);
  requireType(ctx, name);
  const Type& type = typeOf(name);
  const FormPart* file = nullptr;
  // If several file parts are named "file", the last one is used.
  for (const auto& p : ctx.req.form)
    if (p.name == "file" && p.isFile) file = &p;
  if (!file) failFields({{"file", {"Choose a file to import."}}});
  if (file->content.size() > kMaxBytes) failFields({{"file", {"The file is larger than 5 MB."}}});
  json batch = {{"type", name},
                {"status", "validated"},
                {"file_name", file->filename},
                {"error", nullptr},
                {"counts", {{"valid", 0}, {"duplicate", 0}, {"review", 0}, {"error", 0}}},
                {"total", 0},
                {"processed", 0},
                {"committed", 0}};
  json rows = json::array();
  {
    // Parsing and checking use a read lease; the batch is written in a separate write afterwards,
    // so a large file does not hold the write side while its rows are checked.
    auto lease = ctx.app.db.reader();
    try {
      rows = checkFile(*lease, ctx.tenant(), type, *file, batch["counts"]);
    } catch (const HttpError& e) {
      // Only 422 refusals from checkFile become failed batches; anything else, such as a 404 from
      // the type, propagates.
      if (e.status != 422) throw;
      // An unreadable file still makes a batch: the drawer shows why it failed.
      batch["status"] = "failed";
      batch["error"] = e.message;
    }
  }
  // Stays 0 for a failed batch, whose rows are empty.
  batch["total"] = rows.size();
  return ctx.write([&](db::Connection& c) {
    // The rows record is inserted first because the batch stores its id; both inserts share one
    // write, so either both are stored or neither is.
    batch["rows_id"] = resources::insert(ctx.app, c, ctx.tenant(), kRows, {{"rows", rows}});
    int64_t id = resources::insert(ctx.app, c, ctx.tenant(), kBatches, batch, ctx.principal().userId);
    return Response::data(summaryOf(*resources::load(c, ctx.tenant(), kBatches, id)), 201);
  });
}

// Writes one row through the family: a new record, or the matched one updated with the row's fields.
void writeRow(App& app, db::Connection& c, int64_t tenant, const Principal& who, const Type& type, const json& row, bool update) {
  // The row's body is copied; members the family manages itself (fam->owned) are removed so an
  // import can never set them.
  const std::string& family = type.family;
  const resources::Family* fam = resources::family(family);
  json body = row["body"];
  for (const auto& key : fam->owned) body.erase(key);
  FieldErrors errs;
  if (update) {
    int64_t id = row["matched_id"].get<int64_t>();
    auto stored = resources::load(c, tenant, family, id);
    // A matched record deleted since the upload refuses the row, and advance turns that refusal
    // into a row error.
    if (!stored || (*stored)["deleted_at"].is_string()) fail(422, "The matched record no longer exists.");
    json before = *stored, after = *stored;
    for (const auto& key : type.keptOnUpdate) body.erase(key);
    // Only non-blank members overwrite: with stored {"price": 5}, a row body price of "" or null
    // keeps 5, while "7" replaces it; members in keptOnUpdate are never changed.
    for (const auto& [k, v] : body.items())
      if (!v.is_null() && !(v.is_string() && v.get<std::string>().empty())) after[k] = v;
    if (fam->validate) fam->validate(after, errs);
    errs.raiseIfAny();
    resources::save(app, c, tenant, family, id, after);
    // The written hook gets the record before the update and the one reloaded after the save, so
    // it sees whatever save stored.
    if (fam->written) fam->written(app, c, tenant, before, *resources::load(c, tenant, family, id));
    return;
  }
  // Defaults fill only members the row body lacks; a member present even as blank is kept as it
  // is.
  for (const auto& [k, v] : type.newDefaults.items())
    if (!body.contains(k)) body[k] = v;
  if (fam->validate) fam->validate(body, errs);
  errs.raiseIfAny();
  // is_active is filled after validation, so validation sees the body without it, and an explicit
  // value from the row or the defaults wins.
  if (!body.contains("is_active")) body["is_active"] = true;
  body["created_by_name"] = who.name;
  int64_t id = resources::insert(app, c, tenant, family, body, who.userId);
  if (fam->written) fam->written(app, c, tenant, nullptr, *resources::load(c, tenant, family, id));
}

// Commits the next chunk of a committing batch; answers the batch as it then stands.
json advance(Ctx& ctx, int64_t id) {
  // Written inside the transaction and read after it, because the bump must follow a committed
  // write and only when at least one row was written.
  bool wrote = false;
  std::string family;
  json out;
  ctx.write([&](db::Connection& c) {
    json batch = loadBatch(c, ctx.tenant(), id);
    // A batch that is no longer committing, for example one another poll just completed, is
    // answered as it stands and nothing is written.
    if (batch.value("status", "") != "committing") {
      out = batch;
      return Response::data(nullptr);
    }
    const Type& type = typeOf(batch.value("type", ""));
    family = type.family;
    json rows = loadRows(c, ctx.tenant(), batch);
    const json& decisions = batch["decisions"];
    // Progress resumes at "processed": with 600 rows and processed 500, this call handles rows
    // 500–599, sets processed to 600 and completes the batch.
    size_t at = batch.value("processed", size_t{0}), end = std::min(rows.size(), at + kChunk);
    int64_t committed = batch.value("committed", int64_t{0});
    for (; at < end; ++at) {
      json& row = rows[at];
      // Decision by status: valid rows are always imported as new, duplicate and needs_review rows
      // follow the decision stored under their row id (default skip), and error rows are always
      // skipped.
      std::string status = row.value("status", ""), decision = "skip";
      if (status == "valid") decision = "import_new";
      if (status == "duplicate" || status == "needs_review")
        decision = decisions.value(std::to_string(row.value("id", int64_t{0})), std::string("skip"));
      // An update needs a matched record, and a duplicate may only be updated or skipped, never
      // imported as a second record.
      if (decision == "update" && row["matched_id"].is_null()) decision = "skip";
      if (decision == "import_new" && status == "duplicate") decision = "skip";
      if (decision == "skip") continue;
      // Each row stands alone: a refusal undoes that row's writes and the rest go on.
      c.exec("SAVEPOINT import_row");
      try {
        writeRow(ctx.app, c, ctx.tenant(), ctx.principal(), type, row, decision == "update");
        c.exec("RELEASE import_row");
        row["committed"] = true;
        ++committed;
        wrote = true;
      } catch (const HttpError& e) {
        // Rolling back to the savepoint and then releasing it leaves the outer transaction open,
        // so the chunk's earlier rows stay written.
        c.exec("ROLLBACK TO import_row");
        c.exec("RELEASE import_row");
        row["status"] = "error";
        row["errors"] = messagesOf(e);
        // The refused row is added to the error count; its previous category's count is left as it
        // was.
        batch["counts"]["error"] = batch["counts"].value("error", 0) + 1;
      }
    }
    batch["processed"] = at;
    batch["committed"] = committed;
    if (at >= rows.size()) batch["status"] = "completed";
    // Both records are saved in the same write as the rows, so the stored progress always matches
    // what was committed.
    resources::save(ctx.app, c, ctx.tenant(), kRows, batch["rows_id"].get<int64_t>(), {{"rows", rows}});
    resources::save(ctx.app, c, ctx.tenant(), kBatches, id, batch);
    out = batch;
    return Response::data(nullptr);
  });
  if (wrote) ctx.app.bump(ctx.tenant(), family);
  return out;
}

// Loading the batch first means an unknown id answers 404 before the type's permission is checked.
json ownBatch(Ctx& ctx, int64_t id) {
  auto lease = ctx.app.db.reader();
  json batch = loadBatch(*lease, ctx.tenant(), id);
  requireType(ctx, batch.value("type", ""));
  return batch;
}

Response show(Ctx& ctx) {
  int64_t id = ctx.idParam();
  json batch = ownBatch(ctx, id);
  // Polling drives the commit: each GET of a committing batch writes one more chunk before
  // answering.
  if (batch.value("status", "") == "committing") batch = advance(ctx, id);
  return Response::data(summaryOf(batch));
}

Response rowsPage(Ctx& ctx) {
  json batch = ownBatch(ctx, ctx.idParam());
  std::string status = ctx.q("status").value_or("");
  // per_page defaults to 50 and is held to 1–500; a non-numeric page or per_page falls back to its
  // default.
  int64_t perPage = std::clamp<int64_t>(util::intOrNull(json(ctx.q("per_page").value_or("50"))).value_or(50), 1, 500);
  int64_t page = std::max<int64_t>(1, util::intOrNull(json(ctx.q("page").value_or("1"))).value_or(1));
  auto lease = ctx.app.db.reader();
  json all = loadRows(*lease, ctx.tenant(), batch), picked = json::array();
  for (auto& r : all) {
    if (!status.empty() && r.value("status", "") != status) continue;
    // The row's body is left out of pages; raw, errors and matched_id remain.
    r.erase("body");
    picked.push_back(std::move(r));
  }
  int64_t total = static_cast<int64_t>(picked.size());
  json page_rows = json::array();
  // With 120 picked rows and per_page 50, page 3 holds rows 100–119 and last_page is 3; a page
  // past the end is empty, and with no rows last_page is 1.
  for (int64_t i = (page - 1) * perPage; i < std::min(total, page * perPage); ++i) page_rows.push_back(picked[i]);
  return Response::json({{"data", page_rows},
                         {"meta",
                          {{"current_page", page},
                           {"per_page", perPage},
                           {"total", total},
                           {"last_page", std::max<int64_t>(1, (total + perPage - 1) / perPage)}}}});
}

// Decisions as sent: {"<row id>": "skip" | "import_new" | "update"}; anything else is a skip.
json decisionsOf(const json& body) {
  // Only the two write decisions are kept, so any other value, or a non-object "decisions", leaves
  // that row to the default skip.
  json out = json::object();
  const json d = body.value("decisions", json::object());
  if (!d.is_object()) return out;
  for (const auto& [k, v] : d.items())
    if (v == "import_new" || v == "update") out[k] = v;
  return out;
}

Response review(Ctx& ctx) {
  int64_t id = ctx.idParam();
  // Called only for its 404 and permission check; the batch is loaded again inside the write so
  // the status test sees the current state.
  ownBatch(ctx, id);
  json decisions = decisionsOf(ctx.body());
  return ctx.write([&](db::Connection& c) {
    json batch = loadBatch(c, ctx.tenant(), id);
    if (batch.value("status", "") != "validated") fail(422, "This import can no longer be changed.");
    // Replaces all earlier decisions; rows not named fall back to skip.
    batch["decisions"] = decisions;
    resources::save(ctx.app, c, ctx.tenant(), kBatches, id, batch);
    return Response::data(summaryOf(batch));
  });
}

Response commit(Ctx& ctx) {
  int64_t id = ctx.idParam();
  ownBatch(ctx, id);
  json decisions = decisionsOf(ctx.body());
  // Tells a body without "decisions" apart from one with an empty set: the first keeps the
  // decisions stored by review, the second clears them.
  const bool sent = ctx.body().contains("decisions");
  ctx.write([&](db::Connection& c) {
    json batch = loadBatch(c, ctx.tenant(), id);
    // Only a checked batch starts; a second commit of a running or finished one changes nothing.
    if (batch.value("status", "") == "validated") {
      if (sent) batch["decisions"] = decisions;
      if (!batch.contains("decisions")) batch["decisions"] = json::object();
      batch["status"] = "committing";
      batch["processed"] = 0;
      batch["committed"] = 0;
      resources::save(ctx.app, c, ctx.tenant(), kBatches, id, batch);
    } else if (batch.value("status", "") != "committing" && batch.value("status", "") != "completed") {
      fail(422, "This import cannot be started.");
    }
    return Response::data(nullptr);
  });
  // Answers 202 with a fresh read; the rows are written by later show polls, not by this call.
  return Response::data(summaryOf(ownBatch(ctx, id)), 202);
}

Response csvAnswer(std::string body, const std::string& fileName) {
  Response resp;
  resp.body = std::move(body);
  resp.contentType = "text/csv; charset=utf-8";
  resp.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + fileName + "\"");
  return resp;
}

std::string csvLine(const std::vector<std::string>& cells) {
  std::string line;
  // Every cell passes through csvCell; the CRLF line ending matches what parseCsv reads back.
  for (size_t i = 0; i < cells.size(); ++i) line += (i ? "," : "") + csvCell(cells[i]);
  return line + "\r\n";
}

Response templateFile(Ctx& ctx) {
  // The type is the segment after the fixed prefix, up to the next slash:
  // "master/imports/items/template" gives "items".
  std::string name = ctx.req.path.substr(std::string("master/imports/").size());
  name = name.substr(0, name.find('/'));
  requireType(ctx, name);
  const Type& type = typeOf(name);
  // The template is the type's header line and one example line, both escaped like any other cell.
  return csvAnswer(csvLine(type.columns) + csvLine(type.example), name + "-template.csv");
}

Response errorRows(Ctx& ctx) {
  json batch = ownBatch(ctx, ctx.idParam());
  const Type& type = typeOf(batch.value("type", ""));
  std::vector<std::string> header = {"row_number"};
  header.insert(header.end(), type.columns.begin(), type.columns.end());
  header.push_back("errors");
  std::string csv = csvLine(header);
  auto lease = ctx.app.db.reader();
  // Only error rows are exported, each with its original raw cells under the template columns, so
  // a corrected file can be uploaded again.
  for (const auto& r : loadRows(*lease, ctx.tenant(), batch)) {
    if (r.value("status", "") != "error") continue;
    std::vector<std::string> cells = {std::to_string(r.value("row_number", int64_t{0}))};
    for (const auto& col : type.columns) cells.push_back(util::textOr(r["raw"].value(col, json()), ""));
    std::string errors;
    // A row's messages are joined with "; " into one cell.
    for (const auto& e : r.value("errors", json::array())) errors += (errors.empty() ? "" : "; ") + e.get<std::string>();
    cells.push_back(errors);
    csv += csvLine(cells);
  }
  return csvAnswer(std::move(csv), batch.value("type", std::string()) + "-import-errors.csv");
}

}  // namespace

std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> out;
  std::vector<std::string> record;
  std::string cell;
  bool quoted = false, any = false;
  // A UTF-8 byte order mark at the start is skipped.
  size_t i = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  // Closes the current cell into the record and the record into the output, then resets all of
  // them, including the content flag.
  auto endRecord = [&] {
    record.push_back(std::move(cell));
    cell.clear();
    out.push_back(std::move(record));
    record.clear();
    any = false;
  };
  for (; i < text.size(); ++i) {
    char ch = text[i];
    if (quoted) {
      // Inside quotes, a doubled quote is one literal quote and a single quote ends the quoted
      // part; commas and line breaks are kept as text.
      if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (ch == '"') {
        quoted = false;
      } else {
        cell += ch;
      }
      continue;
    }
    if (ch == '"') {
      quoted = true;
      any = true;
    } else if (ch == ',') {
      record.push_back(std::move(cell));
      cell.clear();
      any = true;
    } else if (ch == '\n' || ch == '\r') {
      if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      endRecord();
    } else {
      cell += ch;
      any = true;
    }
  }
  // A final line without a line break is still kept, but text ending in a line break adds no empty
  // last record: "a,b\r\n" gives one record.
  if (any || !cell.empty() || !record.empty()) endRecord();
  return out;
}

std::string csvCell(const std::string& cell) {
  std::string s = cell;
  // A cell starting with =, +, -, @, a tab or CR gets a leading apostrophe, so "-5" is written as
  // "'-5".
  if (!s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@' || s[0] == '\t' || s[0] == '\r')) s = "'" + s;
  // Quoting is needed only for a comma, quote or line break; inner quotes are doubled, so a"b
  // becomes "a""b".
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char ch : s) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

void declare(Type type) {
  std::lock_guard<std::mutex> lock(registryMutex());
  // The name is copied before the type is moved into the map; a second declare with the same name
  // replaces the first.
  std::string name = type.name;
  registry()[name] = std::move(type);
}

void registerRoutes(App& app) {
  // Fixed paths before the typed upload, so "batch" is never read as a type.
  app.router.get("master/imports/batch/:id", show);
  app.router.get("master/imports/batch/:id/rows", rowsPage);
  app.router.post("master/imports/batch/:id/review", review);
  app.router.post("master/imports/batch/:id/commit", commit);
  app.router.get("master/imports/batch/:id/errors", errorRows);
  app.router.get("master/imports/:type/template", templateFile);
  app.router.post("master/imports/:type", upload);
}

}  // namespace tulvar::imports

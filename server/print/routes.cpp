/*
 * Registers the print HTTP endpoints: print settings and branding, per-type terms, notes and bank
 * details, single-document HTML, the invoice PDF, POS ESC/POS bytes, bulk search, render and
 * statements, a ticketed live preview, and item-label PDFs. Handlers read records under a reader
 * lease and build HTML with renderHtml; slow PDF rendering through the shared engine happens only
 * after that lease is released, and writes go through ctx.write. The bulk flows share one path:
 * readFilters, then search, then loadRefs, then grouping by partyKey. The live preview page
 * authenticates with a short-lived ticket mapped to a session instead of a header.
 */
#include "print/routes.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "http/server.h"
#include "print/archive.h"
#include "print/catalogue.h"
#include "print/document.h"
#include "print/escpos.h"
#include "print/labels.h"
#include "print/pdf.h"
#include "print/store.h"
#include "resources/engine.h"
#include "settings/settings.h"

namespace tulvar {

namespace {

using namespace print;

// This caps both the rows a bulk search returns and the number of documents one bulk render or
// send accepts.
constexpr size_t kBulkLimit = 500;

const DocType& typeOrFail(const std::string& key) {
  const DocType* t = docTypeByKey(key);
  if (!t) fail(404, "Unknown document type.");
  return *t;
}

void requireView(const Ctx& ctx, const DocType& t) { ctx.require(t.permission + ".view"); }

// When the record cannot be loaded, the result is a 404 whose message names the type's label.
json loadRecord(db::Connection& c, int64_t tenant, const DocType& t, int64_t id) {
  auto r = resources::load(c, tenant, t.resource, id);
  if (!r) fail(404, t.label + " not found.");
  return *r;
}

// Path separators, colon, double quote and control bytes become '-', then leading spaces and dots
// are stripped: "../a/b" becomes "..-a-b" and then "-a-b". A name made only of spaces and dots
// ends up empty, and "document" is used instead.
std::string fileSafe(std::string s) {
  for (char& ch : s) {
    if (ch == '/' || ch == '\\' || ch == ':' || ch == '"' || static_cast<unsigned char>(ch) < 32) ch = '-';
  }
  s.erase(0, s.find_first_not_of(" ."));
  return s.empty() ? "document" : s;
}

// fileSafe has already removed double quotes, so the quoted filename in the header stays
// well-formed.
Response file(std::string bytes, const std::string& type, const std::string& name) {
  Response r;
  r.body = std::move(bytes);
  r.contentType = type;
  r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + fileSafe(name) + "\"");
  return r;
}

// ---- settings ----

Response getPrintSettings(Ctx& ctx) {
  auto lease = ctx.app.db.reader();
  auto& c = *lease;
  json settingsOut = json::object();
  json templates = json::object();
  // Each document type gets its saved setting and its template list, keyed by the type's key.
  for (const auto& t : docTypes()) {
    settingsOut[t.key] = savedSetting(c, ctx.tenant(), t.key);
    templates[t.key] = templatesFor(t.key);
  }
  Branding b = branding(c, ctx.tenant());
  json methods = json::array();
  auto st = c.prepare(
      "SELECT body FROM records WHERE tenant_id=? AND resource='master/payment-methods' AND deleted_at IS NULL ORDER BY id");
  st.binds(ctx.tenant());
  // Account numbers are for the people who choose what prints: every signed-in user reads these
  // settings (each print button does), but only those who may edit them see bank details.
  bool bankDetails = ctx.can("admin.settings");
  // bankDetails is tested before step(), so without admin.settings the query is never stepped and
  // the methods list stays empty. Bodies that do not parse to a JSON object are skipped, because
  // parse with exceptions turned off returns a discarded value.
  while (bankDetails && st.step()) {
    json pm = json::parse(st.getView(0), nullptr, false);
    if (!pm.is_object()) continue;
    methods.push_back({{"id", pm.value("id", json())},
                       {"name", pm.value("name", json())},
                       {"type", pm.value("type", json())},
                       {"bank_name", pm.value("bank_name", json())},
                       {"account_number", pm.value("account_number", json())},
                       {"ifsc_code", pm.value("ifsc_code", json())}});
  }
  // An empty logo URL is sent as null rather than as an empty string.
  return Response::data({{"settings", settingsOut},
                         {"templates", templates},
                         {"hide_watermark", b.hideWatermark},
                         {"logo_url", b.logoUrl.empty() ? json() : json(b.logoUrl)},
                         {"bank_payment_method_id", b.bankPaymentMethodId},
                         {"show_bank", b.showBank},
                         {"company_name", settings::get(c, ctx.tenant(), "company").value("name", "")},
                         {"bank_payment_methods", methods}});
}

Response putBranding(Ctx& ctx) {
  ctx.require("admin.settings");
  const json& body = ctx.body();
  if (!body.is_object()) fail(422, "The request body must be a JSON object.");
  Branding b;
  b.hideWatermark = body.value("hide_watermark", false);
  b.logoUrl = util::textOr(body.value("logo_url", json()), "");
  // A value that intOrNull accepts is stored as a number; anything else, including absence,
  // becomes null.
  b.bankPaymentMethodId = util::intOrNull(body.value("bank_payment_method_id", json())).has_value()
                              ? json(*util::intOrNull(body["bank_payment_method_id"]))
                              : json();
  b.showBank = body.value("show_bank", true);
  if (!b.logoUrl.empty() && b.logoUrl.rfind("https://", 0) != 0 && b.logoUrl.rfind("http://", 0) != 0 &&
      b.logoUrl.rfind("/", 0) != 0 && b.logoUrl.rfind("data:image/", 0) != 0) {
    failFields({{"logo_url", {"The logo must be a web address or an uploaded image."}}});
  }
  // The response echoes the request body as sent, not the Branding that was stored.
  return ctx.write([&](db::Connection& c) {
    saveBranding(c, ctx.tenant(), b);
    return Response::data(body);
  });
}

Response putTypeSetting(Ctx& ctx) {
  ctx.require("admin.settings");
  const DocType& t = typeOrFail(ctx.req.params.at(0));
  const json& body = ctx.body();
  if (!body.is_object()) fail(422, "The request body must be a JSON object.");
  json config = body.value("config", json::object());
  if (!config.is_object()) failFields({{"config", {"The config must be an object."}}});
  auto id = util::intOrNull(body.value("template_id", json()));
  // A given template id must belong to this type; when none is given, the type's default template
  // is stored.
  if (id && !templateById(t.key, *id)) failFields({{"template_id", {"This template does not belong to " + t.label + "."}}});
  json setting = {{"template_id", id ? *id : defaultTemplateId(t.key)}, {"config", config}};
  return ctx.write([&](db::Connection& c) {
    saveSetting(c, ctx.tenant(), t.key, setting);
    return Response::data(setting);
  });
}

// "__global__" names the settings shared by all types; any other value must be a known type key,
// otherwise typeOrFail returns a 404.
std::string documentSettingsType(const Ctx& ctx) {
  std::string type = ctx.req.params.at(0);
  if (type != "__global__") typeOrFail(type);
  return type;
}

Response getDocumentSettings(Ctx& ctx) {
  std::string type = documentSettingsType(ctx);
  auto lease = ctx.app.db.reader();
  json value = documentSettings(*lease, ctx.tenant(), type);
  if (!ctx.can("admin.settings")) {
    // Callers without admin.settings get the same values with the bank fields removed.
    for (const char* f : kBankFields) value.erase(f);  // as for print-settings
  }
  return Response::data(value);
}

Response putDocumentSettings(Ctx& ctx) {
  ctx.require("admin.settings");
  std::string type = documentSettingsType(ctx);
  const json& body = ctx.body();
  if (!body.is_object()) fail(422, "The request body must be a JSON object.");
  FieldErrors errs;
  // Terms start empty and notes start null, so fields left out of the body are stored as cleared.
  json value = {{"terms", json::array()}, {"notes", nullptr}};
  const json& terms = body.value("terms", json::array());
  if (!terms.is_array()) errs.add("terms", "The terms must be a list.");
  // Each term is checked in turn: a non-string or one over 1000 bytes is an error at "terms.<i>";
  // a whitespace-only term is silently dropped; any other is kept.
  for (size_t i = 0; terms.is_array() && i < terms.size(); ++i) {
    if (!terms[i].is_string()) {
      errs.add("terms." + std::to_string(i), "Each term must be text.");
    } else if (terms[i].get<std::string>().size() > 1000) {
      errs.add("terms." + std::to_string(i), "A term may not be greater than 1000 characters.");
    } else if (terms[i].get<std::string>().find_first_not_of(" \t\r\n") != std::string::npos) {
      value["terms"].push_back(terms[i]);
    }
  }
  // The limit of 15 counts the list as submitted, including blank terms that are later dropped.
  if (terms.is_array() && terms.size() > 15) errs.add("terms", "At most 15 terms.");
  std::string notes = util::textOr(body.value("notes", json()), "");
  if (notes.size() > 500) errs.add("notes", "The notes may not be greater than 500 characters.");
  if (!notes.empty()) value["notes"] = notes;
  // Each bank field is stored as text, or as null when it is empty or absent.
  for (const char* f : kBankFields) {
    std::string v = util::textOr(body.value(f, json()), "");
    value[f] = v.empty() ? json() : json(v);
  }
  // All field errors are collected first and raised together, before anything is written.
  errs.raiseIfAny();
  return ctx.write([&](db::Connection& c) {
    saveDocumentSettings(c, ctx.tenant(), type, value);
    // The response is the settings read back after saving, not the request body.
    return Response::data(documentSettings(c, ctx.tenant(), type));
  });
}

// ---- single documents ----

Response printDocument(Ctx& ctx, const DocType& t) {
  // Returns the rendered HTML inside JSON; no PDF is produced here.
  requireView(ctx, t);
  RenderRequest req;
  req.size = ctx.q("size").value_or("");
  req.slug = ctx.q("slug").value_or("");
  auto lease = ctx.app.db.reader();
  json record = loadRecord(*lease, ctx.tenant(), t, ctx.idParam());
  std::string html = renderHtml(*lease, ctx.tenant(), {{&t, record}}, req);
  return Response::data({{"html", html}});
}

Response invoicePdf(Ctx& ctx) {
  const DocType& t = *docTypeByKey("invoice");
  requireView(ctx, t);
  RenderRequest req;
  req.size = "A4";
  req.slug = ctx.q("slug").value_or("");
  std::string html, number;
  {
    // The reader lease is scoped to this block so it is released before the PDF engine's slow
    // render.
    auto lease = ctx.app.db.reader();
    json record = loadRecord(*lease, ctx.tenant(), t, ctx.idParam());
    // The file name uses invoice_id, or "invoice" when it is missing: "Invoice-INV1.pdf".
    number = util::textOr(record.value("invoice_id", json()), "invoice");
    html = renderHtml(*lease, ctx.tenant(), {{&t, record}}, req);
  }
  return file(pdfEngine().render(html), "application/pdf", "Invoice-" + number + ".pdf");
}

Response posEscpos(Ctx& ctx) {
  const DocType& t = *docTypeByKey("pos-receipt");
  requireView(ctx, t);
  // The width defaults to 48, and only "32" or "48" are accepted, so stoi always gets a valid
  // number.
  int width = 48;
  if (auto w = ctx.q("width")) {
    if (*w != "32" && *w != "48") failFields({{"width", {"The width must be 32 or 48."}}});
    width = std::stoi(*w);
  }
  auto lease = ctx.app.db.reader();
  json record = loadRecord(*lease, ctx.tenant(), t, ctx.idParam());
  json company = settings::get(*lease, ctx.tenant(), "company");
  // The ESC/POS bytes are base64-encoded so they can travel inside JSON.
  return Response::data({{"escpos", base64(escposReceipt(record, company, width))}, {"width", width}});
}

// ---- bulk ----

struct Filters {
  std::vector<const DocType*> types;
  std::vector<int64_t> parties;
  std::vector<int64_t> warehouses;
  std::string from, to;
};

// A non-array gives an empty list, and entries that are not integers are silently dropped.
std::vector<int64_t> ids(const json& v) {
  std::vector<int64_t> out;
  if (!v.is_array()) return out;
  for (const auto& e : v) {
    if (auto i = util::intOrNull(e)) out.push_back(*i);
  }
  return out;
}

Filters readFilters(const Ctx& ctx, const json& b) {
  Filters f;
  // Each type must be a known key the caller may view; an unknown key is a 422 on "types", and a
  // missing permission fails in require.
  for (const auto& t : b.value("types", json::array())) {
    const DocType* d = t.is_string() ? docTypeByKey(t.get<std::string>()) : nullptr;
    if (!d) failFields({{"types", {"Unknown document type."}}});
    requireView(ctx, *d);
    f.types.push_back(d);
  }
  if (f.types.empty()) failFields({{"types", {"Choose at least one document type."}}});
  f.parties = ids(b.value("party_ids", json()));
  f.warehouses = ids(b.value("warehouse_ids", json()));
  f.from = util::textOr(b.value("date_from", json()), "");
  f.to = util::textOr(b.value("date_to", json()), "");
  // An error in either date is reported under date_from.
  if ((!f.from.empty() && !util::isIsoDate(f.from)) || (!f.to.empty() && !util::isIsoDate(f.to))) {
    failFields({{"date_from", {"Dates must be YYYY-MM-DD."}}});
  }
  return f;
}

struct Found {
  json documents = json::array();
  int64_t total = 0;
};

// Builds n comma-separated placeholders: 3 gives "?,?,?". readFilters requires at least one type,
// so the IN list for types is never empty.
std::string placeholders(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
  return s;
}

Found search(db::Connection& c, int64_t tenant, const Filters& f) {
  std::string where =
      " FROM records WHERE tenant_id=? AND deleted_at IS NULL AND resource IN (" + placeholders(f.types.size()) + ")";
  // Party id 0 stands for walk-in, meaning documents with a NULL party_id. For example [0, 7] adds
  // "(party_id IN (?) OR party_id IS NULL)", and [0] alone adds "(party_id IS NULL)".
  bool walkIn = std::find(f.parties.begin(), f.parties.end(), 0) != f.parties.end();
  std::vector<int64_t> realParties;
  for (auto p : f.parties) {
    if (p != 0) realParties.push_back(p);
  }
  if (!f.parties.empty()) {
    where += " AND (";
    if (!realParties.empty()) where += "party_id IN (" + placeholders(realParties.size()) + ")";
    if (walkIn) where += std::string(realParties.empty() ? "" : " OR ") + "party_id IS NULL";
    where += ")";
  }
  if (!f.warehouses.empty()) where += " AND warehouse_id IN (" + placeholders(f.warehouses.size()) + ")";
  if (!f.from.empty()) where += " AND doc_date >= ?";
  if (!f.to.empty()) where += " AND doc_date <= ?";
  // Values are bound in the same order the clauses were appended; walk-in has no placeholder and
  // is not bound. Both queries use this binder, so the count and the page see the same filter.
  auto bindAll = [&](db::Statement& st) {
    int i = 0;
    st.bind(++i, tenant);
    for (auto* t : f.types) st.bind(++i, t->resource);
    for (auto p : realParties) st.bind(++i, p);
    for (auto w : f.warehouses) st.bind(++i, w);
    if (!f.from.empty()) st.bind(++i, f.from);
    if (!f.to.empty()) st.bind(++i, f.to);
  };
  Found out;
  // The total is not capped by LIMIT, which is how the caller detects that results were truncated.
  auto count = c.prepare("SELECT COUNT(*)" + where);
  bindAll(count);
  if (count.step()) out.total = count.getInt(0);
  auto st = c.prepare("SELECT id, resource, number, doc_date, party_id, amount, row" + where + " ORDER BY doc_date, id LIMIT " +
                      std::to_string(kBulkLimit));
  bindAll(st);
  while (st.step()) {
    // The type is looked up from the row's resource, which the IN clause limits to the chosen
    // types.
    const DocType* t = docTypeByResource(st.getText(1));
    json row = json::parse(st.getView(6), nullptr, false);
    // The party name comes from the nested party object's "name", then from the "<partyKey>_name"
    // field, and otherwise "Walk-in".
    const json& party = row.is_object() ? row.value(t->partyKey, json()) : json();
    std::string partyName = party.is_object() ? util::textOr(party.value("name", json()), "") : "";
    if (partyName.empty() && row.is_object()) partyName = util::textOr(row.value(t->partyKey + "_name", json()), "");
    if (partyName.empty()) partyName = "Walk-in";
    const json& wh = row.is_object() ? row.value("warehouse", json()) : json();
    out.documents.push_back({{"type", t->key},
                             {"id", st.getInt(0)},
                             {"type_label", t->label},
                             {"number", st.getOptText(2) ? json(*st.getOptText(2)) : json()},
                             {"date", st.getOptText(3) ? json(*st.getOptText(3)) : json()},
                             {"party_id", st.getOptInt(4) ? json(*st.getOptInt(4)) : json(0)},
                             {"party_name", partyName},
                             {"warehouse_name", wh.is_object() ? wh.value("name", json()) : json()},
                             {"amount", st.isNull(5) ? 0.0 : st.getDouble(5)}});
  }
  return out;
}

// Only types whose resource has a family and that the caller may view are offered.
Response bulkOptions(Ctx& ctx) {
  json types = json::array();
  for (const auto& t : docTypes()) {
    if (resources::family(t.resource) && ctx.can(t.permission + ".view")) types.push_back({{"label", t.label}, {"value", t.key}});
  }
  return Response::data({{"document_types", types}});
}

Response bulkSearch(Ctx& ctx) {
  Filters f = readFilters(ctx, ctx.body());
  auto lease = ctx.app.db.reader();
  Found found = search(*lease, ctx.tenant(), f);
  // truncated is true when more rows matched than were returned, which means more than kBulkLimit.
  bool truncated = found.total > static_cast<int64_t>(found.documents.size());
  return Response::data({{"documents", found.documents}, {"total", found.total}, {"truncated", truncated}});
}

std::vector<DocRef> loadRefs(const Ctx& ctx, db::Connection& c, const json& documents) {
  if (!documents.is_array() || documents.empty()) failFields({{"documents", {"Choose at least one document."}}});
  if (documents.size() > kBulkLimit) {
    failFields({{"documents", {"At most " + std::to_string(kBulkLimit) + " documents can be rendered at once."}}});
  }
  std::vector<DocRef> refs;
  // Any malformed entry fails the whole request, and view permission is checked separately for
  // each entry.
  for (const auto& d : documents) {
    const DocType* t =
        d.is_object() && d.value("type", json()).is_string() ? docTypeByKey(d["type"].get<std::string>()) : nullptr;
    auto id = d.is_object() ? util::intOrNull(d.value("id", json())) : std::nullopt;
    if (!t || !id) failFields({{"documents", {"Each document needs a known type and an id."}}});
    requireView(ctx, *t);
    auto r = resources::load(c, ctx.tenant(), t->resource, *id);
    // Missing or soft-deleted records are skipped; the request is a 404 only when every record is
    // gone.
    if (!r || (*r)["deleted_at"].is_string()) continue;  // removed since the search: left out
    refs.push_back({t, *r});
  }
  if (refs.empty()) fail(404, "None of the chosen documents exist any more.");
  return refs;
}

// A paper override applies only when format or margin_v is present; otherwise the saved sheet
// applies. The defaults are A4 portrait with 12 mm vertical and 8 mm horizontal margins, margins
// are clamped to 0–60 mm, and custom sizes to 0–2000 mm.
std::optional<Paper> readPaper(const json& b) {
  if (!b.contains("format") && !b.contains("margin_v")) return std::nullopt;
  Paper p;
  p.format = util::textOr(b.value("format", json()), "A4");
  p.landscape = util::textOr(b.value("orientation", json()), "portrait") == "landscape";
  p.widthMm = std::clamp(util::numberOr(b.value("custom_width", json()), 0.0), 0.0, 2000.0);
  p.heightMm = std::clamp(util::numberOr(b.value("custom_height", json()), 0.0), 0.0, 2000.0);
  p.marginVMm = std::clamp(util::numberOr(b.value("margin_v", json()), 12.0), 0.0, 60.0);
  p.marginHMm = std::clamp(util::numberOr(b.value("margin_h", json()), 8.0), 0.0, 60.0);
  return p;
}

// The grouping key is the party id as text; a missing party object or id gives "0", the same key
// as walk-in.
std::string partyKey(const DocRef& r) {
  const json& p = r.record.value(r.type->partyKey, json());
  auto id = p.is_object() ? util::intOrNull(p.value("id", json())) : std::nullopt;
  return id ? std::to_string(*id) : "0";
}

std::string partyName(const DocRef& r) {
  const json& p = r.record.value(r.type->partyKey, json());
  std::string name = p.is_object() ? util::textOr(p.value("name", json()), "") : "";
  return name.empty() ? "Walk-in" : name;
}

// Uses invoice_id when it is non-empty, and the numeric record id otherwise.
std::string docNumber(const DocRef& r) {
  std::string n = util::textOr(r.record.value("invoice_id", json()), "");
  return n.empty() ? std::to_string(r.record.value("id", 0)) : n;
}

Response bulkRender(Ctx& ctx) {
  const json& b = ctx.body();
  if (!b.is_object()) fail(422, "The request body must be a JSON object.");
  std::string output = util::textOr(b.value("output", json()), "html");
  std::string mode = util::textOr(b.value("mode", json()), "combined");
  if (output != "html" && output != "pdf" && output != "zip") failFields({{"output", {"The output must be html, pdf or zip."}}});
  if (mode != "combined" && mode != "per_party" && mode != "separate") {
    failFields({{"mode", {"The mode must be combined, per_party or separate."}}});
  }
  RenderRequest req;
  req.size = util::textOr(b.value("size", json()), "A4");
  req.slug = util::textOr(b.value("slug", json()), "");
  // A slug of "default" is treated the same as no slug.
  if (req.slug == "default") req.slug.clear();
  req.paper = readPaper(b);

  // Render the HTML while holding a reader; the PDF engine runs after it is released.
  std::vector<std::pair<std::string, std::string>> parts;  // file name, html
  {
    auto lease = ctx.app.db.reader();
    auto refs = loadRefs(ctx, *lease, b.value("documents", json()));
    // HTML output is always one combined document, whatever the mode.
    if (output == "html" || mode == "combined") {
      parts.emplace_back("documents", renderHtml(*lease, ctx.tenant(), refs, req));
    } else if (mode == "per_party") {
      // order keeps parties in the order they first appear, which std::map alone would replace
      // with string order of the keys.
      std::vector<std::string> order;
      std::map<std::string, std::vector<DocRef>> groups;
      for (auto& r : refs) {
        std::string key = partyKey(r);
        if (!groups.count(key)) order.push_back(key);
        groups[key].push_back(r);
      }
      for (const auto& key : order) {
        // Each group's file name is taken from the party name of its first document.
        parts.emplace_back(partyName(groups[key][0]), renderHtml(*lease, ctx.tenant(), groups[key], req));
      }
    } else {
      for (auto& r : refs) parts.emplace_back(r.type->label + " " + docNumber(r), renderHtml(*lease, ctx.tenant(), {r}, req));
    }
  }
  // count reports how many entries the request listed.
  if (output == "html") return Response::data({{"html", parts[0].second}, {"count", b["documents"].size()}});
  if (mode == "combined") return file(pdfEngine().render(parts[0].second), "application/pdf", "documents.pdf");
  // Any mode other than combined produces a zip of PDFs, whether the output asked for was pdf or
  // zip.
  std::vector<std::pair<std::string, std::string>> files;
  std::map<std::string, int> seen;
  for (const auto& [name, html] : parts) {
    std::string base = fileSafe(name);
    // Repeated names get a number: two "Acme" parts become "Acme.pdf" and "Acme (2).pdf". The
    // parts are rendered through the engine one after another.
    int n = ++seen[base];
    files.emplace_back(base + (n > 1 ? " (" + std::to_string(n) + ")" : "") + ".pdf", pdfEngine().render(html));
  }
  return file(zipFiles(files), "application/zip", "documents.zip");
}

// Who can be reached: a party with a phone gets WhatsApp, one with an e-mail address e-mail.
struct Recipient {
  std::string name, phone, email;
  std::vector<DocRef> docs;
};

// Builds one Recipient per party key, in first-appearance order, with index mapping each key to
// its position in out. Contact details are loaded once per party, and walk-in ("0") gets none.
std::vector<Recipient> recipients(db::Connection& c, int64_t tenant, const std::vector<DocRef>& refs) {
  std::vector<Recipient> out;
  std::map<std::string, size_t> index;
  for (const auto& r : refs) {
    std::string key = partyKey(r);
    auto it = index.find(key);
    if (it == index.end()) {
      Recipient rec;
      rec.name = partyName(r);
      if (key != "0") {
        // The key is either "0" or the output of to_string, so stoll always parses it.
        if (auto p = resources::load(c, tenant, "master/parties", std::stoll(key))) {
          rec.phone = util::textOr(p->value("phone", json()), "");
          rec.email = util::textOr(p->value("email", json()), "");
        }
      }
      index[key] = out.size();
      out.push_back(rec);
      it = index.find(key);
    }
    out[it->second].docs.push_back(r);
  }
  return out;
}

json summary(const std::vector<Recipient>& list) {
  int both = 0, wa = 0, email = 0, none = 0;
  for (const auto& r : list) {
    bool p = !r.phone.empty(), e = !r.email.empty();
    (p && e ? both : p ? wa : e ? email : none)++;
  }
  return {{"both", both}, {"whatsapp_only", wa}, {"email_only", email}, {"none", none}, {"parties", list.size()}};
}

void checkChannels(const json& b) {
  // channels defaults to ["whatsapp"] and must be an array that contains "whatsapp"; other
  // channels listed alongside are accepted, but only WhatsApp is sent.
  const json& ch = b.value("channels", json::array({"whatsapp"}));
  if (!ch.is_array() || std::find(ch.begin(), ch.end(), json("whatsapp")) == ch.end()) {
    failFields({{"channels", {"Statements are sent over WhatsApp."}}});
  }
}

// All deliveries run in one write. A party with no phone goes into skipped; "separate" sends one
// message per document, and any other mode sends one message per party.
Response sendTo(Ctx& ctx, const std::vector<Recipient>& list, const std::string& mode) {
  return ctx.write([&](db::Connection& c) {
    int queued = 0;
    json skipped = json::array();
    for (const auto& r : list) {
      if (r.phone.empty()) {
        skipped.push_back({{"party_name", r.name}, {"reason", "no WhatsApp number"}});
        continue;
      }
      std::vector<std::vector<const DocRef*>> batches;
      if (mode == "separate") {
        for (const auto& d : r.docs) batches.push_back({&d});
      } else {
        batches.emplace_back();
        for (const auto& d : r.docs) batches.back().push_back(&d);
      }
      for (const auto& batch : batches) {
        std::string body = "Dear " + r.name + ", please find your documents:";
        for (const auto* d : batch) body += " " + d->type->label + " " + docNumber(*d) + ";";
        // Each batch is handed to deliver with the party's phone number, and queued counts the
        // batches handed over.
        ctx.app.deliver(c, "whatsapp", r.phone, "Statement", body);
        ++queued;
      }
    }
    return Response::data({{"queued", queued}, {"skipped", skipped}});
  });
}

// The search's documents (each with type and id) feed loadRefs, so sending by filters inherits the
// 500 cap and fails with a 422 when nothing matches.
std::vector<DocRef> refsByFilters(Ctx& ctx, db::Connection& c, const json& b) {
  Found found = search(c, ctx.tenant(), readFilters(ctx, b));
  return loadRefs(ctx, c, found.documents);
}

Response statementsPreview(Ctx& ctx, bool byFilters) {
  const json& b = ctx.body();
  checkChannels(b);
  auto lease = ctx.app.db.reader();
  auto refs = byFilters ? refsByFilters(ctx, *lease, b) : loadRefs(ctx, *lease, b.value("documents", json()));
  return Response::data(summary(recipients(*lease, ctx.tenant(), refs)));
}

Response statementsSend(Ctx& ctx, bool byFilters) {
  const json& b = ctx.body();
  checkChannels(b);
  std::string mode = util::textOr(b.value("mode", json()), "combined");
  std::vector<Recipient> list;
  {
    auto lease = ctx.app.db.reader();
    // The reader lease ends with this block, before sendTo opens its write.
    auto refs = byFilters ? refsByFilters(ctx, *lease, b) : loadRefs(ctx, *lease, b.value("documents", json()));
    list = recipients(*lease, ctx.tenant(), refs);
  }
  return sendTo(ctx, list, mode);
}

// ---- live preview (outside /api; the page is loaded by a frame, which cannot send headers) ----

// A frame's address ends up in history, logs and Referer headers, so it never carries the access
// token: the editor asks for a ticket that opens this one page of its session for a few minutes.
class PreviewTickets {
 public:
  // Ten minutes, in seconds.
  static constexpr int64_t kLifetime = 600;

  // Only the ticket's hash is stored. Expired entries are swept on every issue, and if the map is
  // still at kMaxTickets it is emptied, which also ends any previews still open.
  std::string issue(int64_t sessionId, int64_t now) {
    std::string ticket = util::randomHex(32);
    std::lock_guard<std::mutex> lock(mutex_);
    // erase returns the next iterator, so the loop advances whether or not it removed an entry.
    for (auto it = tickets_.begin(); it != tickets_.end();) it = it->second.expires <= now ? tickets_.erase(it) : std::next(it);
    if (tickets_.size() >= kMaxTickets) tickets_.clear();
    tickets_[util::sha256Hex(ticket)] = {sessionId, now + kLifetime};
    return ticket;
  }

  // The session the ticket was issued to, while it lasts.
  std::optional<int64_t> session(const std::string& ticket, int64_t now) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = tickets_.find(util::sha256Hex(ticket));
    // A ticket counts as expired at exactly its expiry second, matching the sweep's <= test.
    if (it == tickets_.end() || it->second.expires <= now) return std::nullopt;
    return it->second.session;
  }

 private:
  static constexpr size_t kMaxTickets = 10000;
  struct Entry {
    int64_t session = 0;
    int64_t expires = 0;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> tickets_;  // by hash, like every other credential
};

// A single in-memory store for the whole process, so tickets do not survive a restart.
PreviewTickets& previewTickets() {
  static PreviewTickets tickets;
  return tickets;
}

Response previewTicket(Ctx& ctx) {
  ctx.require("admin.settings");
  // The ticket is tied to the caller's own session; expires_in is given in seconds.
  std::string ticket = previewTickets().issue(ctx.principal().sessionId, ctx.app.nowEpoch());
  return Response::data({{"ticket", ticket}, {"expires_in", PreviewTickets::kLifetime}});
}

Response livePreview(Ctx& ctx) {
  auto session = previewTickets().session(ctx.q("ticket").value_or(""), ctx.app.nowEpoch());
  if (!session) fail(401, "This preview has expired. Reload the page.", "invalid_ticket");
  // Checked again at every use: signed out, suspended or out of hours closes the preview too.
  ctx.user = sessionPrincipal(ctx.app, *session);
  ctx.require("admin.settings");
  const auto& q = ctx.req.query;
  auto get = [&](const std::string& k) -> std::optional<std::string> {
    auto it = q.find(k);
    if (it == q.end()) return std::nullopt;
    return it->second;
  };
  const DocType& t = typeOrFail(get("type").value_or("invoice"));
  json config = configDefaults();
  // Only these four text settings are read from the query, and empty values keep the defaults.
  for (const char* k : {"color_accent", "paper_size", "page_margin", "thermal_width"}) {
    if (auto v = get(k); v && !v->empty()) config[k] = *v;
  }
  // Every default config key starting with "show_" can be set from the query: "1" means true and
  // any other value false.
  for (const auto& [k, v] : configDefaults().items()) {
    if (k.rfind("show_", 0) == 0) {
      if (auto s = get(k)) config[k] = *s == "1";
    }
  }
  Branding b;
  {
    auto lease = ctx.app.db.reader();
    b = branding(*lease, ctx.tenant());
  }
  // watermark=0 hides the watermark and any other value shows it; show_bank works the same way
  // with "1".
  if (auto v = get("watermark")) b.hideWatermark = *v == "0";
  if (auto v = get("show_bank")) b.showBank = *v == "1";
  if (auto v = get("logo_url")) b.logoUrl = *v;
  json ds = {{"terms", json::array()}, {"notes", get("notes") ? json(*get("notes")) : json()}};
  // Terms are read as terms[0] to terms[14], matching the limit of 15, and missing indices are
  // skipped.
  for (int i = 0; i < 15; ++i) {
    if (auto v = get("terms[" + std::to_string(i) + "]")) ds["terms"].push_back(*v);
  }
  for (const char* f : kBankFields) {
    if (auto v = get(f)) ds[f] = *v;
  }
  RenderRequest req;
  req.slug = get("slug").value_or("");
  req.config = config;
  req.documentSettings = ds;
  req.branding = b;
  req.copyLabel = get("copy_label");
  auto lease = ctx.app.db.reader();
  Response r;
  // The type's sample record is rendered, never a stored document; no-store keeps the frame from
  // reusing an older render.
  r.body = renderHtml(*lease, ctx.tenant(), {{&t, sampleRecord(t)}}, req);
  r.contentType = "text/html; charset=utf-8";
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

// ---- barcode labels ----

Response itemLabels(Ctx& ctx) {
  ctx.require("items.view");
  std::string html;
  {
    auto lease = ctx.app.db.reader();
    // The lease is released when this block ends, before the PDF render.
    html = itemLabelsHtml(*lease, ctx.tenant(), ctx.body());
  }
  return file(pdfEngine().render(html), "application/pdf", "item-labels.pdf");
}

}  // namespace

void registerPrintRoutes(App& app) {
  auto& r = app.router;
  r.get("print-settings", getPrintSettings);
  r.put("print-settings/branding", putBranding);
  r.put("print-settings/:type", putTypeSetting);
  r.get("document-settings/:type", getDocumentSettings);
  r.put("document-settings/:type", putDocumentSettings);
  // One print route per document type; each lambda holds a pointer into the docTypes() list, which
  // must stay in place for as long as the router lives.
  for (const auto& t : docTypes()) {
    const DocType* type = &t;
    r.get(t.resource + "/:id/print", [type](Ctx& ctx) { return printDocument(ctx, *type); });
  }
  r.get("sales/invoices/:id/print-pdf", invoicePdf);
  r.get("sales/pos-invoices/:id/escpos", posEscpos);
  r.get("print/bulk/options", bulkOptions);
  r.post("print/bulk/search", bulkSearch);
  r.post("print/bulk/render", bulkRender);
  r.post("print/bulk/statements/preview", [](Ctx& ctx) { return statementsPreview(ctx, false); });
  r.post("print/bulk/statements/send", [](Ctx& ctx) { return statementsSend(ctx, false); });
  r.post("print/bulk/statements/preview-by-filters", [](Ctx& ctx) { return statementsPreview(ctx, true); });
  r.post("print/bulk/statements/send-by-filters", [](Ctx& ctx) { return statementsSend(ctx, true); });
  r.post("print-preview/ticket", previewTicket);
  // This is the only route without authentication; livePreview checks its ticket itself.
  r.get("print-preview/live", livePreview, {.requireAuth = false});
  r.post("print/item-labels", itemLabels);
}

}  // namespace tulvar

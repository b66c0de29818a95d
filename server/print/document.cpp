/*
 * Turns stored sales and purchase records into printable HTML. renderHtml gathers the tenant-wide
 * context once (company settings, branding, the bank payment method and the global document
 * settings). Then, for each document, it resolves the config, document settings and template,
 * builds a page model with pageModel and repeats that page for each copy. expand renders the pages
 * with the thermal or the sheet layout. The first document decides thermal versus sheet and the
 * page size and margins for the whole batch. sampleRecord provides a fixed record whose figures
 * add up, for previews.
 */
#include "print/document.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "print/templates.h"
#include "resources/engine.h"
#include "settings/settings.h"

namespace tulvar::print {

std::string indianAmount(double value) {
  double v = std::round(std::fabs(value) * 100.0);
  auto paise = static_cast<long long>(v);
  std::string whole = std::to_string(paise / 100);
  char frac[4];
  std::snprintf(frac, sizeof frac, "%02lld", paise % 100);
  std::string grouped;
  if (whole.size() > 3) {
    std::string head = whole.substr(0, whole.size() - 3);
    std::string tail = whole.substr(whole.size() - 3);
    std::string h;
    for (size_t i = 0; i < head.size(); ++i) {
      // A comma goes before each head digit that has an even count of digits from it to the end of
      // the head. A head of 1234 becomes 12,34 and a head of 12345 becomes 1,23,45.
      if (i > 0 && (head.size() - i) % 2 == 0) h.push_back(',');
      h.push_back(head[i]);
    }
    grouped = h + "," + tail;
  } else {
    grouped = whole;
  }
  return std::string(value < 0 && paise > 0 ? "-" : "") + grouped + "." + frac;
}

namespace {

constexpr const char* kWatermark = "www.tulvar.example";

// Adds the rupee sign and a space in front of the grouped amount.
std::string money(double v) { return "\u20B9 " + indianAmount(v); }

// Values within 1e-9 of a whole number print as integers (3 gives "3"); others print with two
// decimals (2.5 gives "2.50"). This is also used for tax rates, so 5 prints as "5%".
std::string quantity(double q) {
  if (std::fabs(q - std::round(q)) < 1e-9) return std::to_string(static_cast<long long>(std::round(q)));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", q);
  return buf;
}

// Gives 0 when obj is not an object or lacks the key; otherwise the member goes through
// util::numberOr with 0 as the fallback.
double num(const json& obj, const char* key) {
  return obj.is_object() && obj.contains(key) ? util::numberOr(obj[key], 0.0) : 0.0;
}

// Strings come back as they are and numbers in their JSON text (22.5 gives "22.5"); null,
// booleans, objects and arrays give an empty string, which callers treat as absent.
std::string text(const json& obj, const char* key) {
  if (!obj.is_object() || !obj.contains(key)) return {};
  const json& v = obj[key];
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return v.dump();
  return {};
}

// "2024-05-03" -> "03/05/2024"; anything else as it came.
std::string displayDate(const std::string& iso) {
  if (iso.size() >= 10 && iso[4] == '-' && iso[7] == '-')
    return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
  return iso;
}

// Looks the code up in settings::indianStates. An empty code gives a dash, a listed code gives
// "<name> (<code>)", and an unlisted code gives "State code <code>".
std::string stateLabel(const std::string& code) {
  if (code.empty()) return "—";
  for (const auto& s : settings::indianStates()) {
    if (s.value("code", "") == code) return s.value("name", code) + " (" + code + ")";
  }
  return "State code " + code;
}

struct SheetSize {
  std::string css;  // value of @page size
};

// stod reads the leading number and ignores the rest, so "10mm" gives 10. Non-positive or
// unparseable text gives the fallback.
double mmOr(const std::string& s, double fallback) {
  try {
    size_t used = 0;
    double v = std::stod(s, &used);
    return v > 0 ? v : fallback;
  } catch (...) {
    return fallback;
  }
}

// %g drops trailing zeros, so 210 gives "210mm" and 12.5 gives "12.5mm".
std::string mm(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%gmm", v);
  return buf;
}

// Standard sheets in portrait millimetres.
std::optional<std::pair<double, double>> standardSheet(const std::string& key) {
  static const std::map<std::string, std::pair<double, double>> sizes = {
      {"A4", {210, 297}}, {"A5", {148, 210}}, {"A3", {297, 420}}, {"Letter", {216, 279}}};
  auto it = sizes.find(key);
  if (it == sizes.end()) return std::nullopt;
  return it->second;
}

// Produces the CSS @page size. An explicit paper wins: a named standard format replaces its stored
// dimensions, and landscape swaps them, so A4 landscape gives "297mm 210mm". Non-positive custom
// dimensions fall back to the keyword "A4". Without paper, the config's paper_size is used, and
// the request size overrides it only when it is A5 or Letter. A standard name maps to millimetres,
// a "<w>mm <h>mm" text is parsed, and anything else gives A4 in millimetres.
std::string pageSize(const json& config, const std::optional<Paper>& paper, const std::string& size) {
  if (paper) {
    double w = paper->widthMm, h = paper->heightMm;
    if (auto s = standardSheet(paper->format); s && paper->format != "Custom") {
      w = s->first;
      h = s->second;
      if (paper->landscape) std::swap(w, h);
    }
    if (w <= 0 || h <= 0) return "A4";
    return mm(w) + " " + mm(h);
  }
  std::string ps = util::textOr(config.value("paper_size", json()), "A4");
  if (size == "A5" || size == "Letter") ps = size;
  if (auto s = standardSheet(ps)) return mm(s->first) + " " + mm(s->second);
  // "<w>mm <h>mm"
  auto space = ps.find(' ');
  if (space != std::string::npos) {
    double w = mmOr(ps.substr(0, space), 0), h = mmOr(ps.substr(space + 1), 0);
    if (w > 0 && h > 0) return mm(w) + " " + mm(h);
  }
  return "210mm 297mm";
}

// Produces the vertical then horizontal margins. The config text "10mm 12mm" gives "10mm 12mm",
// and a single value "8mm" gives "8mm 8mm" because the missing space reuses the first value. An
// unparseable first or second part falls back to 10 or 12.
std::string pageMargin(const json& config, const std::optional<Paper>& paper) {
  if (paper) return mm(paper->marginVMm) + " " + mm(paper->marginHMm);
  std::string m = util::textOr(config.value("page_margin", json()), "10mm 12mm");
  auto space = m.find(' ');
  double v = mmOr(m.substr(0, space), 10);
  double h = space == std::string::npos ? v : mmOr(m.substr(space + 1), 12);
  return mm(v) + " " + mm(h);
}

// Fixed parts of every page: company, branding, bank.
struct TenantContext {
  json company;
  Branding branding;
  json bankAccount;  // payment method chosen in branding, or null
  std::map<std::string, json> documentSettings;
};

// Finds the party id first in the embedded party object, then in "<partyKey>_id", then in
// "party_id", and loads that master record. It gives null when no id is found or the record does
// not load, so callers must check is_object().
json partyRecord(db::Connection& c, int64_t tenant, const json& record, const DocType& type) {
  const json& p = record.value(type.partyKey, json());
  auto id = p.is_object() ? util::intOrNull(p.value("id", json())) : std::nullopt;
  if (!id) id = util::intOrNull(record.value(type.partyKey + "_id", json()));
  if (!id) id = util::intOrNull(record.value("party_id", json()));
  if (!id) return nullptr;
  auto r = resources::load(c, tenant, "master/parties", *id);
  return r ? *r : json(nullptr);
}

// Emits rows in this fixed order and skips empty fields, so the printed bank block shows only what
// is filled in.
json bankRows(const json& fields) {
  static const std::vector<std::pair<const char*, const char*>> labels = {{"bank_account_holder", "A/c Holder"},
                                                                          {"bank_name", "Bank"},
                                                                          {"bank_account_no", "A/c No."},
                                                                          {"bank_ifsc", "IFSC"},
                                                                          {"bank_branch", "Branch"},
                                                                          {"bank_upi_id", "UPI ID"},
                                                                          {"bank_account_type", "Account Type"},
                                                                          {"bank_micr", "MICR"},
                                                                          {"bank_swift", "SWIFT / BIC"}};
  json rows = json::array();
  for (const auto& [key, label] : labels) {
    std::string v = text(fields, key);
    if (v.empty()) continue;
    if (std::string(key) == "bank_account_type") {
      // Known account-type codes get display words; any other value is printed as stored.
      v = v == "od" ? "OD" : (v == "savings" ? "Savings" : (v == "current" ? "Current" : v));
    }
    rows.push_back({{"label", label}, {"value", v}});
  }
  return rows;
}

bool anyBank(const json& fields) {
  for (const char* f : kBankFields) {
    if (!text(fields, f).empty()) return true;
  }
  return false;
}

// Takes all rows from the first source that has any bank field: type settings, then global
// settings, then the payment method chosen in branding, with the company name as holder. Fields
// are never merged across sources, so a type that sets only an IFSC shows no account number from
// the global settings.
json bankFor(const TenantContext& t, const json& typeSettings, const json& globalSettings) {
  if (anyBank(typeSettings)) return bankRows(typeSettings);
  if (anyBank(globalSettings)) return bankRows(globalSettings);
  if (t.bankAccount.is_object()) {
    json f = {{"bank_account_holder", t.company.value("name", json())},
              {"bank_name", t.bankAccount.value("bank_name", json())},
              {"bank_account_no", t.bankAccount.value("account_number", json())},
              {"bank_ifsc", t.bankAccount.value("ifsc_code", json())},
              {"bank_upi_id", t.bankAccount.value("upi_id", json())}};
    return bankRows(f);
  }
  return json::array();
}

// Unrecognised or missing modes give one copy; the largest count, 3, matches the three default
// labels in copyLabel.
int copyCount(const json& config) {
  std::string mode = util::textOr(config.value("copies_mode", json()), "single");
  if (mode == "triplet") return 3;
  if (mode == "duplicate") return 2;
  return 1;
}

// i is below copyCount's largest count of 3, so the default array is never indexed past its end. A
// configured label is used only when it is a non-empty string.
std::string copyLabel(const json& config, int i) {
  static const char* defaults[] = {"Original", "Duplicate", "Triplicate"};
  const json& labels = config.value("copy_labels", json());
  if (labels.is_array() && i < static_cast<int>(labels.size()) && labels[i].is_string() &&
      !labels[i].get<std::string>().empty()) {
    return labels[i].get<std::string>();
  }
  return defaults[i];
}

// Accepts a JSON boolean or the text "1"; anything else, including a missing key, reads as false.
bool flag(const json& config, const char* key) {
  const json& v = config.value(key, json());
  return v.is_boolean() ? v.get<bool>() : util::textOr(v, "") == "1";
}

// Builds the model of one printed page as flat JSON for the template: header, party, optional
// transport block, item rows, totals, tax breakup, outstanding, bank, notes and terms. Amounts are
// preformatted strings, so the template does no arithmetic.
json pageModel(db::Connection& c, int64_t tenant, const TenantContext& t, const DocType& type, const json& record,
               const json& config, const json& docSettings, const std::string& slug) {
  json page;
  page["accent"] = util::textOr(config.value("color_accent", json()), "#2563eb");
  page["company_name"] = util::textOr(t.company.value("name", json()), "");
  page["company_address"] = util::textOr(t.company.value("address", json()), "");
  page["company_gstin"] = util::textOr(t.company.value("gstin", json()), "");
  page["company_phone"] = util::textOr(t.company.value("phone", json()), "");
  if (flag(config, "show_logo") && !t.branding.logoUrl.empty()) {
    page["logo"] = true;
    page["logo_url"] = t.branding.logoUrl;
  }
  if (!t.branding.hideWatermark) {
    page["watermark"] = true;
    page["watermark_text"] = kWatermark;
  }
  page["title"] = type.title;
  // The number falls back from invoice_id to number, and then to "#" plus the record id when both
  // are empty.
  page["number"] = util::textOr(record.value("invoice_id", json()), text(record, "number"));
  if (page["number"] == "") page["number"] = "#" + text(record, "id");
  std::string date = text(record, "invoice_date");
  if (date.empty()) date = text(record, "date");
  page["date"] = displayDate(date);
  std::string due = text(record, "due_date");
  // The due date is shown only when present and different from the document date.
  if (!due.empty() && due != date) page["due_date"] = displayDate(due);

  json party = partyRecord(c, tenant, record, type);
  const json& embedded = record.value(type.partyKey, json());
  // The name comes from the embedded party, then "<partyKey>_name", then a fixed label, so a sale
  // with no party still prints a name.
  std::string partyName = embedded.is_object() ? text(embedded, "name") : "";
  if (partyName.empty()) partyName = text(record, (type.partyKey + "_name").c_str());
  if (partyName.empty()) partyName = type.partyKey == "vendor" ? "Vendor" : "Walk-in Customer";
  page["party_label"] = type.partyLabel;
  page["party_name"] = partyName;
  // The phone typed on the document wins over the one stored on the party master.
  std::string phone = text(record, (type.partyKey + "_phone").c_str());
  if (phone.empty() && party.is_object()) phone = text(party, "phone");
  page["party_phone"] = phone;
  if (party.is_object()) {
    page["party_gstin"] = text(party, "gstin");
    const json& addrs = party.value("addresses", json());
    if (addrs.is_array() && !addrs.empty()) {
      std::string a = text(addrs[0], "address_line_1");
      std::string city = text(addrs[0], "city");
      page["party_address"] = a + (a.empty() || city.empty() ? "" : ", ") + city;
    }
  }
  std::string pos = text(record, "place_of_supply");
  // With no place_of_supply on the record, the company's own state code is shown.
  if (pos.empty()) pos = util::textOr(t.company.value("state_code", json()), "");
  page["place_of_supply"] = stateLabel(pos);
  const json& wh = record.value("warehouse", json());
  if (wh.is_object()) page["warehouse"] = text(wh, "name");

  // Only the transport layout gets these rows; each empty value prints as a dash so the block
  // keeps its shape.
  if (slug == "a4-transport") {
    json rows = json::array();
    const json& tr = record.value("transporter", json());
    std::vector<std::pair<std::string, std::string>> pairs = {
        {"Transporter", tr.is_object() ? text(tr, "name") : text(record, "transporter_name")},
        {"Vehicle No.", text(record, "vehicle_number")},
        {"Mode", text(record, "transport_mode")},
        {"LR No.", text(record, "lr_number")},
        {"LR Date", displayDate(text(record, "lr_date"))},
        {"Dispatch", text(record, "dispatch_type")}};
    for (const auto& [l, v] : pairs) rows.push_back({{"label", l}, {"value", v.empty() ? "—" : v}});
    page["transport"] = true;
    page["transport_rows"] = rows;
  }

  bool detailed = slug == "a4-detailed";
  page["detailed"] = detailed;
  for (const char* k : {"show_hsn", "show_batch_no", "show_expiry", "show_discount", "show_tax_breakup"}) {
    page[k] = flag(config, k);
  }

  json items = json::array();
  // std::map keeps the breakup rows in ascending order of tax rate, and lines with the same rate
  // are summed into one row.
  std::map<double, std::array<double, 4>> breakup;  // rate -> taxable, cgst, sgst, igst
  double subTotal = 0, totalQty = 0;
  const json& lines = record.value("items", json::array());
  int sn = 1;
  for (const auto& l : lines.is_array() ? lines : json::array()) {
    double q = num(l, "quantity"), price = num(l, "unit_price"), disc = num(l, "discount_amount"), tax = num(l, "tax_amount");
    double gross = q * price;
    bool inclusive = l.value("is_tax_inclusive", false);
    // For tax-inclusive lines the tax is taken out of the gross price. In the sample's first line,
    // 2 × 450 = 900 minus a discount of 20 gives a taxable 880 and an amount of 924; the same line
    // marked inclusive would give 900 − 20 − 44 = 836 and an amount of 880.
    double taxable = inclusive ? gross - disc - tax : gross - disc;
    double amount = taxable + tax;
    subTotal += taxable;
    totalQty += q;
    const json& item = l.value("item", json());
    std::string name = item.is_object() ? text(item, "name") : "";
    if (name.empty()) name = text(l, "item_name");
    if (name.empty()) name = text(l, "name");
    double rate = num(l, "tax_rate");
    items.push_back({{"sn", sn++},
                     {"name", name},
                     {"hsn", text(l, "hsn_code")},
                     {"batch", text(l, "batch_no")},
                     {"expiry", displayDate(text(l, "expiry_date"))},
                     {"qty", quantity(q)},
                     {"rate", indianAmount(price)},
                     {"discount", indianAmount(disc)},
                     {"taxable", indianAmount(taxable)},
                     {"tax_rate", quantity(rate) + "%"},
                     {"tax", indianAmount(tax)},
                     {"amount", indianAmount(amount)}});
    // Taxable comes from the figure computed here, while the CGST, SGST and IGST parts come from
    // each line's stored amounts.
    auto& b = breakup[rate];
    b[0] += taxable;
    b[1] += num(l, "cgst_amount");
    b[2] += num(l, "sgst_amount");
    b[3] += num(l, "igst_amount");
  }
  // Column switches are repeated on each row: a section shown only on the page would expand
  // with the page's values, not the row's.
  for (auto& item : items) {
    for (const char* k : {"show_hsn", "show_batch_no", "show_expiry", "show_discount", "detailed"}) item[k] = page[k];
  }
  page["has_items"] = !items.empty();
  page["items"] = items;
  page["item_count"] = static_cast<int64_t>(items.size());
  page["total_qty"] = quantity(totalQty);

  json totals = json::array();
  auto add = [&](const std::string& label, double v, bool grand = false) {
    totals.push_back({{"label", label}, {"value", money(v)}, {"grand", grand}});
  };
  // bill_amount is used, or amount when bill_amount is zero or missing, so record families without
  // bill_amount still show a total.
  double bill = num(record, "bill_amount");
  if (bill == 0) bill = num(record, "amount");
  if (!items.empty()) {
    // The record's own sales_value wins over the sum of computed line taxables.
    add("Sub Total", record.contains("sales_value") ? num(record, "sales_value") : subTotal);
    if (flag(config, "show_discount") && num(record, "discount_amount") > 0) add("Discount", -num(record, "discount_amount"));
    if (num(record, "cgst_amount") > 0) add("CGST", num(record, "cgst_amount"));
    if (num(record, "sgst_amount") > 0) add("SGST", num(record, "sgst_amount"));
    if (num(record, "igst_amount") > 0) add("IGST", num(record, "igst_amount"));
    if (num(record, "fare") > 0) add("Delivery", num(record, "fare"));
    // The round-off line appears only when its magnitude reaches half a paisa.
    if (std::fabs(num(record, "round_off")) >= 0.005) add("Round Off", num(record, "round_off"));
  }
  // The grand total is always added, even for documents without items.
  add("Total", bill, true);
  page["totals"] = totals;

  json rows = json::array();
  for (const auto& [rate, b] : breakup) {
    rows.push_back({{"rate", quantity(rate) + "%"},
                    {"taxable", indianAmount(b[0])},
                    {"cgst", indianAmount(b[1])},
                    {"sgst", indianAmount(b[2])},
                    {"igst", indianAmount(b[3])}});
  }
  page["breakup"] = !rows.empty();
  page["breakup_rows"] = rows;

  // Shown only for records carrying receipt_amount and only when more than half a paisa is due;
  // the sample's 1397 − 1000 gives 397.
  if (flag(config, "show_outstanding") && record.contains("receipt_amount")) {
    double due = bill - num(record, "receipt_amount");
    if (due > 0.005) page["outstanding"] = money(due);
  }
  if (flag(config, "show_narration")) page["narration"] = text(record, "narration");

  if (t.branding.showBank) {
    auto it = t.documentSettings.find("__global__");
    // The type's settings (or the request's override) come first, then the global entry loaded in
    // renderHtml.
    json bank = bankFor(t, docSettings, it == t.documentSettings.end() ? json::object() : it->second);
    if (!bank.empty()) {
      page["bank"] = true;
      page["bank_rows"] = bank;
    }
  }
  page["notes"] = util::textOr(docSettings.value("notes", json()), "");
  json terms = json::array();
  // Blank or whitespace-only terms and non-string entries are dropped, so has_terms stays false
  // for an empty list.
  for (const auto& term : docSettings.value("terms", json::array())) {
    if (term.is_string() && term.get<std::string>().find_first_not_of(" \t\r\n") != std::string::npos) terms.push_back(term);
  }
  page["has_terms"] = !terms.empty();
  page["terms"] = terms;
  return page;
}

}  // namespace

// An explicit slug that the type knows wins outright. Otherwise the tenant's chosen id is used,
// falling back to a4-standard. A requested size then forces the format: "Thermal" switches a sheet
// choice to pos-80mm, and any other non-empty size switches a thermal choice to a4-standard.
json resolveTemplate(db::Connection& c, int64_t tenant, const std::string& type, const std::string& slug,
                     const std::string& size) {
  if (!slug.empty()) {
    if (auto t = templateBySlug(type, slug)) return *t;
  }
  json chosen = templateById(type, chosenTemplateId(c, tenant, type)).value_or(*templateBySlug(type, "a4-standard"));
  // rfind at position 0 is a starts-with test, matching the catalogue's rule that a format
  // beginning with "pos" is thermal.
  bool thermal = chosen["format"].get<std::string>().rfind("pos", 0) == 0;
  if (size == "Thermal" && !thermal) return *templateBySlug(type, "pos-80mm");
  if (!size.empty() && size != "Thermal" && thermal) return *templateBySlug(type, "a4-standard");
  return chosen;
}

// Renders a batch of documents into one HTML file. Settings are loaded once per document type, and
// request overrides (branding, config, document settings, copy label, paper, size) replace what
// would be read from the database.
std::string renderHtml(db::Connection& c, int64_t tenant, const std::vector<DocRef>& docs, const RenderRequest& req) {
  TenantContext t;
  t.company = settings::get(c, tenant, "company");
  t.branding = req.branding ? *req.branding : branding(c, tenant);
  if (auto id = util::intOrNull(t.branding.bankPaymentMethodId)) {
    auto pm = resources::load(c, tenant, "master/payment-methods", *id);
    if (pm) t.bankAccount = *pm;
  }
  t.documentSettings["__global__"] = documentSettings(c, tenant, "__global__");

  json pages = json::array();
  bool thermal = false;
  // Replaced by the first document's config below; it stays at the defaults only when docs is
  // empty.
  json firstConfig = req.config ? *req.config : configDefaults();
  std::map<std::string, json> configs;
  for (size_t i = 0; i < docs.size(); ++i) {
    const DocType& type = *docs[i].type;
    // The config and document settings are loaded only the first time a type appears in the batch.
    if (!configs.count(type.key)) {
      configs[type.key] = req.config ? *req.config : effectiveConfig(c, tenant, type.key);
      if (!req.documentSettings) t.documentSettings[type.key] = documentSettings(c, tenant, type.key);
    }
    const json& config = configs[type.key];
    const json& ds = req.documentSettings ? *req.documentSettings : t.documentSettings[type.key];
    json tpl = resolveTemplate(c, tenant, type.key, req.slug, req.size);
    std::string slug = tpl["slug"].get<std::string>();
    // Only the first document decides thermal versus sheet and supplies the config used for page
    // size, margins and roll width.
    if (i == 0) {
      thermal = tpl["format"].get<std::string>().rfind("pos", 0) == 0;
      firstConfig = config;
    }
    json page = pageModel(c, tenant, t, type, docs[i].record, config, ds, slug);
    // A copy label from the request gives exactly one page per document with that label, ignoring
    // copies_mode.
    if (req.copyLabel) {
      page["copy_label"] = *req.copyLabel;
      pages.push_back(page);
      continue;
    }
    // Thermal batches always print one copy; sheet batches follow each type's copies_mode, and
    // only multi-copy pages get a label.
    int copies = thermal ? 1 : copyCount(config);
    for (int k = 0; k < copies; ++k) {
      if (copies > 1) page["copy_label"] = copyLabel(config, k);
      pages.push_back(page);
    }
  }
  json model;
  // A single document is titled with its heading and number, e.g. "TAX INVOICE SAMPLE/0001";
  // batches are titled "Documents".
  model["doc_title"] = docs.size() == 1 && !pages.empty()
                           ? pages[0]["title"].get<std::string>() + " " + pages[0]["number"].get<std::string>()
                           : "Documents";
  model["pages"] = pages;
  if (thermal) {
    std::string w = util::textOr(firstConfig.value("thermal_width", json()), "80mm");
    // The roll width goes through mmOr and mm, so "80mm" stays "80mm" and unparseable text becomes
    // 80mm.
    model["roll_width"] = mm(mmOr(w, 80));
    return expand(Layout::Thermal, model);
  }
  model["page_size"] = pageSize(firstConfig, req.paper, req.size);
  model["page_margin"] = pageMargin(firstConfig, req.paper);
  return expand(Layout::Document, model);
}

// The figures agree with pageModel's arithmetic. The line taxables are 880 and 450, which sum to
// the sales_value of 1330. Adding CGST and SGST of 33.25 each and a round-off of 0.5 gives the
// bill of 1397, and the receipt of 1000 leaves 397 outstanding.
json sampleRecord(const DocType& type) {
  json items = json::array({{{"item", {{"name", "Basmati Rice 5 kg"}}},
                             {"hsn_code", "1006"},
                             {"batch_no", "B-2291"},
                             {"expiry_date", "2026-03-31"},
                             {"quantity", 2},
                             {"unit_price", 450},
                             {"discount_amount", 20},
                             {"tax_rate", 5},
                             {"tax_amount", 44},
                             {"cgst_amount", 22},
                             {"sgst_amount", 22},
                             {"igst_amount", 0}},
                            {{"item", {{"name", "Sunflower Oil 1 L"}}},
                             {"hsn_code", "1512"},
                             {"quantity", 3},
                             {"unit_price", 150},
                             {"discount_amount", 0},
                             {"tax_rate", 5},
                             {"tax_amount", 22.5},
                             {"cgst_amount", 11.25},
                             {"sgst_amount", 11.25},
                             {"igst_amount", 0}}});
  json r = {{"id", 0},
            {"invoice_id", "SAMPLE/0001"},
            {"invoice_date", "2025-04-01"},
            {type.partyKey, {{"name", "Sample Customer Pvt Ltd"}}},
            {type.partyKey + "_phone", "9876500000"},
            {"place_of_supply", "27"},
            {"items", items},
            {"sales_value", 1330},
            {"discount_amount", 20},
            {"cgst_amount", 33.25},
            {"sgst_amount", 33.25},
            {"round_off", 0.5},
            {"bill_amount", 1397},
            {"receipt_amount", 1000},
            {"narration", "Delivered to the shop counter."}};
  return r;
}

}  // namespace tulvar::print

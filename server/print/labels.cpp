/*
 * Validates a request for item barcode labels and expands the Labels layout into HTML for either
 * an A4 sheet grid or a label roll. itemLabelsHtml first gathers every field error and raises them
 * together. It then reads the company name and the default price category, loads each chosen item,
 * and repeats its label once per copy. code128 asks zint for vector rectangles, and the layout
 * draws them; priceOf picks the price shown.
 */
#include "print/labels.h"

#include <zint.h>

#include <memory>

#include "print/document.h"
#include "print/templates.h"
#include "resources/engine.h"
#include "settings/settings.h"

namespace tulvar::print {

namespace {

// kMaxItems caps the items accepted per request; kMaxLabels caps the total copies across them.
constexpr size_t kMaxItems = 500;
constexpr int64_t kMaxLabels = 5000;

std::string text(const json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// A number from the body, or `fallback` when absent; `ok` is false for a present non-number.
double numberIn(const json& b, const char* key, double fallback, bool& ok) {
  // An absent key and an explicit null both give the fallback.
  const json v = b.value(key, json());
  if (v.is_null()) return fallback;
  if (!v.is_number()) {
    ok = false;
    return fallback;
  }
  return v.get<double>();
}

bool flag(const json& b, const char* key, bool fallback) {
  const json v = b.value(key, json());
  return v.is_boolean() ? v.get<bool>() : fallback;
}

// The sale price of the default price category, else the MRP; null when neither.
json priceOf(const json& item, const json& defaultCategory) {
  // The first price entry matching the default category with a numeric sale_price wins. With no
  // default category, this loop never matches and the MRP decides.
  for (const auto& p : item.value("prices", json::array()))
    if (!defaultCategory.is_null() && p.value("price_category_id", json()) == defaultCategory && p["sale_price"].is_number())
      return p["sale_price"];
  const json mrp = item.value("mrp", json());
  return mrp.is_number() ? mrp : json();
}

}  // namespace

Bars code128(const std::string& value) {
  Bars out;
  // An empty value yields a Bars with no rectangles.
  if (value.empty()) return out;
  // ZBarcode_Delete frees the symbol on every return path.
  std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> symbol(ZBarcode_Create(), ZBarcode_Delete);
  if (!symbol) return out;
  symbol->symbology = BARCODE_CODE128;
  symbol->show_hrt = 0;  // the code is written under the bars by the layout
  int rc = ZBarcode_Encode_and_Buffer_Vector(symbol.get(), reinterpret_cast<const unsigned char*>(value.data()),
                                             static_cast<int>(value.size()), 0);
  // Return codes below ZINT_ERROR are warnings and still give bars; errors, or a missing vector,
  // give an empty Bars.
  if (rc >= ZINT_ERROR || !symbol->vector) return out;
  out.width = symbol->vector->width;
  out.height = symbol->vector->height;
  // Rectangles keep zint's vector coordinates, alongside the symbol's width and height, so the
  // layout can scale them together.
  for (auto* r = symbol->vector->rectangles; r; r = r->next) out.bars.push_back({r->x, r->y, r->width, r->height});
  return out;
}

std::string itemLabelsHtml(db::Connection& c, int64_t tenant, const json& b) {
  FieldErrors errs;
  bool numbersOk = true;
  // A missing or null format means a4_grid, while a non-string becomes "" and fails the check
  // below.
  std::string format = b.value("format", json()).is_null() ? "a4_grid" : text(b.value("format", json()));
  if (format != "a4_grid" && format != "label_roll") errs.add("format", "Format must be a4_grid or label_roll");
  // numbersOk is shared by all three reads, so any bad one produces a single message under
  // "format".
  double columns = numberIn(b, "columns", 3, numbersOk);
  double width = numberIn(b, "label_width", 50, numbersOk);
  double height = numberIn(b, "label_height", 25, numbersOk);
  if (!numbersOk) errs.add("format", "Columns and label sizes must be numbers");
  // Columns are checked only for a4_grid, and label sizes only for label_roll, because the sheet
  // uses fixed 30mm labels.
  if (format == "a4_grid" && columns != 2 && columns != 3 && columns != 4) errs.add("columns", "Columns must be 2, 3 or 4");
  if (format == "label_roll" && (width < 20 || width > 210)) errs.add("label_width", "Label width must be between 20 and 210 mm");
  if (format == "label_roll" && (height < 10 || height > 297))
    errs.add("label_height", "Label height must be between 10 and 297 mm");
  const json wanted = b.value("items", json());
  if (!wanted.is_array() || wanted.empty()) errs.add("items", "Select at least one item");
  if (wanted.is_array() && wanted.size() > kMaxItems) errs.add("items", "At most 500 items at a time");
  int64_t total = 0;
  // The loop stops at kMaxItems, so an oversized list reports its count error plus errors from its
  // first 500 entries only.
  for (size_t i = 0; wanted.is_array() && i < wanted.size() && i < kMaxItems; ++i) {
    std::string at = "items." + std::to_string(i) + ".";
    if (!wanted[i].is_object() || !util::intOrNull(wanted[i].value("id", json()))) {
      errs.add(at + "id", "Item is required");
      continue;
    }
    // Copies default to 1 and must be an integer from 1 to 200. Only valid copies are added to
    // total, so 26 items at 200 copies each (5,200) exceed the cap.
    const json copies = wanted[i].value("copies", json(1));
    if (!copies.is_number_integer() || copies.get<int64_t>() < 1 || copies.get<int64_t>() > 200)
      errs.add(at + "copies", "Copies must be between 1 and 200");
    else
      total += copies.get<int64_t>();
  }
  if (total > kMaxLabels) errs.add("items", "At most 5,000 labels at a time");
  // Everything below relies on this passing. The id dereference and the get<int64_t> on copies
  // assume both were validated.
  errs.raiseIfAny();

  bool showName = flag(b, "show_name", true), showPrice = flag(b, "show_price", true), showStore = flag(b, "show_store", false);
  std::string store = showStore ? text(settings::get(c, tenant, "company").value("name", json())) : "";
  json defaultCategory;
  {
    // Takes the first non-deleted price category marked is_default. If there is none,
    // defaultCategory stays null and prices fall back to MRP.
    auto st = c.prepare(
        "SELECT id FROM records WHERE tenant_id=? AND resource='master/price-categories' AND deleted_at IS NULL AND "
        "json_extract(body,'$.is_default')=1 LIMIT 1");
    st.binds(tenant);
    if (st.step()) defaultCategory = st.getInt(0);
  }
  json labels = json::array();
  for (const auto& w : wanted) {
    auto item = resources::load(c, tenant, "master/items", *util::intOrNull(w["id"]));
    // Missing or soft-deleted items, and items with neither a barcode nor an SKU, are skipped
    // silently. A barcode is preferred over the SKU.
    if (!item || (*item)["deleted_at"].is_string()) continue;
    std::string code = text(item->value("barcode", json()));
    if (code.empty()) code = text(item->value("sku", json()));
    if (code.empty()) continue;
    Bars bars = code128(code);
    json rects = json::array();
    for (const auto& r : bars.bars) rects.push_back({{"x", r.x}, {"y", r.y}, {"w", r.width}, {"h", r.height}});
    json price = showPrice ? priceOf(*item, defaultCategory) : json();
    json label = {{"store", store},
                  {"name", showName ? text(item->value("name", json())) : ""},
                  {"code", code},
                  {"price", price.is_number() ? "\u20b9" + indianAmount(price.get<double>()) : ""},
                  {"bars_width", bars.width},
                  {"bars_height", bars.height},
                  {"bars", rects}};
    // The same label object is pushed once per copy.
    for (int64_t n = w.value("copies", json(1)).get<int64_t>(); n > 0; --n) labels.push_back(label);
  }
  // This fails with 422 only when every requested item was skipped.
  if (labels.empty()) fail(422, "None of these items has a barcode or SKU to print.", "no_labels");
  // Numbers are written in JSON form with an mm suffix, so 62.5 becomes "62.5mm".
  auto mm = [](double v) { return json(v).dump() + "mm"; };
  bool roll = format == "label_roll";
  // A roll page is exactly one label in size with no margin. The sheet is A4 with an 8mm margin,
  // automatic label width and 30mm height.
  return expand(Layout::Labels, {{"page_size", roll ? mm(width) + " " + mm(height) : "A4"},
                                 {"page_margin", roll ? "0" : "8mm"},
                                 {"layout_class", roll ? "roll" : "sheet"},
                                 {"columns", static_cast<int64_t>(columns)},
                                 {"label_width", roll ? mm(width) : "auto"},
                                 {"label_height", roll ? mm(height) : "30mm"},
                                 {"labels", labels}});
}

}  // namespace tulvar::print

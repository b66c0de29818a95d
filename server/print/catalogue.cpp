/*
 * Holds the fixed catalogue of printable document types and the layouts each offers. Types live in
 * one static table and are found by key or by record family. Layouts are shared by all types, but
 * each type gets its own template ids, derived from the type's position in the table and the
 * layout's position in kLayouts. The rendering defaults are one static JSON object that callers
 * start from.
 */
#include "print/catalogue.h"

namespace tulvar::print {

// Built once on first use and never changed. An entry's position is part of every template id of
// that type, so inserting or reordering entries changes ids that tenants may already have saved.
const std::vector<DocType>& docTypes() {
  static const std::vector<DocType> types = {
      {"invoice", "Sales Invoice", "sales/invoices", "TAX INVOICE", "Bill To", "customer", "sales_invoices"},
      {"quotation", "Quotation", "sales/quotations", "QUOTATION", "Quotation For", "customer", "quotations"},
      {"challan", "Delivery Challan", "sales/delivery-challans", "DELIVERY CHALLAN", "Deliver To", "customer", "sales_invoices"},
      {"sales-return", "Sales Return", "sales/returns", "SALES RETURN", "Customer", "customer", "sales_returns"},
      {"payment-receipt", "Payment Receipt", "sales/payment-receipts", "PAYMENT RECEIPT", "Received From", "customer",
       "payment_receipts"},
      {"pos-receipt", "POS Invoice", "sales/pos-invoices", "INVOICE", "Customer", "customer", "pos"},
      {"credit-note", "Credit Note", "sales/credit-notes", "CREDIT NOTE", "Customer", "customer", "credit_notes"},
      {"purchase-order", "Purchase Order", "purchase/orders", "PURCHASE ORDER", "Vendor", "vendor", "purchase_orders"},
      {"purchase-bill", "Purchase Invoice", "purchase/invoices", "PURCHASE INVOICE", "Vendor", "vendor", "purchase_invoices"},
      {"purchase-return", "Purchase Return", "purchase/returns", "PURCHASE RETURN", "Vendor", "vendor", "purchase_returns"},
      {"purchase-bill-receipt", "Bill Payment Receipt", "purchase/bill-payments", "PAYMENT VOUCHER", "Paid To", "vendor",
       "bill_payments"},
      {"debit-note", "Debit Note", "purchase/debit-notes", "DEBIT NOTE", "Vendor", "vendor", "debit_notes"},
  };
  return types;
}

// Linear search by key. The returned pointer points into the static table and stays valid for the
// life of the program; an unknown key gives nullptr.
const DocType* docTypeByKey(const std::string& key) {
  for (const auto& t : docTypes()) {
    if (t.key == key) return &t;
  }
  return nullptr;
}

// Same as docTypeByKey but matched on the record family; the first entry with that resource wins.
const DocType* docTypeByResource(const std::string& resource) {
  for (const auto& t : docTypes()) {
    if (t.resource == resource) return &t;
  }
  return nullptr;
}

namespace {

struct Layout {
  const char* slug;
  const char* name;
  const char* format;
};

// The array order fixes each layout's number n in templatesFor: a4-standard 1, a4-detailed 2,
// a4-transport 3, pos-80mm 4.
constexpr Layout kLayouts[] = {{"a4-standard", "Standard", "A4"},
                               {"a4-detailed", "Detailed", "A4"},
                               {"a4-transport", "Transport", "A4"},
                               {"pos-80mm", "POS (80 mm)", "pos-80mm"}};

// Gives -1 for an unknown key, which makes templatesFor return an empty list.
int typeIndex(const std::string& type) {
  const auto& all = docTypes();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].key == type) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

// id = (typeIndex + 1) * 10 + n. For example, invoice (index 0) gets 11 to 14, quotation 21 to 24,
// and pos-receipt (index 5) 61 to 64. Ids stay distinct across types only while there are fewer
// than ten layouts.
json templatesFor(const std::string& type) {
  json out = json::array();
  int index = typeIndex(type);
  if (index < 0) return out;
  int n = 1;
  // Ids are unique across types so that a saved id can never point at another type's layout.
  for (const auto& l : kLayouts) {
    out.push_back({{"id", (index + 1) * 10 + n++}, {"slug", l.slug}, {"name", l.name}, {"format", l.format}});
  }
  return out;
}

// Matches only within the given type, so an id from another type's range finds nothing.
std::optional<json> templateById(const std::string& type, int64_t id) {
  for (const auto& t : templatesFor(type)) {
    if (t["id"].get<int64_t>() == id) return t;
  }
  return std::nullopt;
}

std::optional<json> templateBySlug(const std::string& type, const std::string& slug) {
  for (const auto& t : templatesFor(type)) {
    if (t["slug"] == slug) return t;
  }
  return std::nullopt;
}

// pos-receipt defaults to its thermal layout (id 64); every other type defaults to a4-standard,
// e.g. 11 for invoice.
int64_t defaultTemplateId(const std::string& type) {
  return templateBySlug(type, type == "pos-receipt" ? "pos-80mm" : "a4-standard")->at("id").get<int64_t>();
}

// Static and shared. The three copy_labels line up with copyCount's largest count of 3 in
// document.cpp, and show_* values are read through flag(), which accepts booleans or "1".
const json& configDefaults() {
  static const json d = {{"color_accent", "#2563eb"},
                         {"paper_size", "A4"},
                         {"page_margin", "10mm 12mm"},
                         {"thermal_width", "80mm"},
                         {"show_logo", true},
                         {"show_hsn", true},
                         {"show_batch_no", false},
                         {"show_expiry", false},
                         {"show_discount", true},
                         {"show_outstanding", true},
                         {"show_narration", true},
                         {"show_tax_breakup", true},
                         {"copies_mode", "single"},
                         {"copy_labels", {"Original", "Duplicate", "Triplicate"}},
                         {"share_copies_mode", "single"},
                         {"share_link_expiry_days", 30},
                         {"share_default_template_slug", nullptr},
                         {"enabled_template_ids", json::array()}};
  return d;
}

}  // namespace tulvar::print

/*
 * Holds three HTML layouts for the template engine: sheet documents, thermal receipts and barcode
 * labels. Each layout declares HTML autoescaping, so values are escaped for the context they land
 * in. load registers them once in the engine's template cache under "document", "thermal" and
 * "labels". expand calls load, turns a JSON model into a template dictionary with fill, and
 * expands the layout chosen by name. Sections such as pages, items and totals repeat once per
 * element of the matching model array, and an optional line appears only when the model gives it a
 * non-empty value or a true flag.
 */
#include "print/templates.h"

#include <ctemplate/template.h>

#include <mutex>

namespace tulvar::print {

namespace {

// A4 and other sheet layouts. `pages` holds one entry per printed sheet (documents and their
// copies); each sheet is a page block whose inline transform lets the preview lay it out.
constexpr const char* kDocument = R"TPL({{%AUTOESCAPE context="HTML"}}<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>{{doc_title}}</title>
<style>
@page { size: {{page_size}}; margin: {{page_margin}}; }
* { box-sizing: border-box; }
html, body { margin: 0; padding: 0; }
body { font: 11px/1.4 "DejaVu Sans", "Liberation Sans", Arial, sans-serif; color: #1f2328; }
.page { position: relative; overflow: hidden; break-after: page; page-break-after: always; }
.page:last-child { break-after: auto; page-break-after: auto; }
.head { display: flex; justify-content: space-between; align-items: flex-start; border-bottom: 2px solid var(--accent); padding-bottom: 8px; }
.company h1 { margin: 0 0 2px; font-size: 18px; color: var(--accent); }
.company .logo { max-height: 60px; max-width: 180px; display: block; margin-bottom: 4px; }
.doc { text-align: right; }
.doc h2 { margin: 0; font-size: 15px; letter-spacing: 1px; color: var(--accent); }
.copy { display: inline-block; margin-top: 3px; padding: 1px 6px; border: 1px solid var(--accent); border-radius: 3px; font-size: 10px; }
.parties { display: flex; gap: 16px; margin: 10px 0; }
.parties > div { flex: 1; }
.label { color: #57606a; font-size: 10px; text-transform: uppercase; }
table { width: 100%; border-collapse: collapse; }
th { background: var(--accent); color: #fff; text-align: left; padding: 4px 5px; font-weight: 600; }
td { padding: 4px 5px; border-bottom: 1px solid #d0d7de; vertical-align: top; }
.num { text-align: right; white-space: nowrap; }
.totals { width: 45%; margin-left: auto; margin-top: 8px; }
.totals td { border: 0; padding: 2px 5px; }
.totals .grand td { border-top: 2px solid var(--accent); font-weight: 700; font-size: 13px; }
.breakup { margin-top: 10px; }
.section { margin-top: 10px; }
.section h3 { margin: 0 0 3px; font-size: 11px; color: var(--accent); }
.terms { margin: 0; padding-left: 16px; }
.wm { position: absolute; top: 45%; left: 0; right: 0; text-align: center; transform: rotate(-30deg); font-size: 40px; color: rgba(0, 0, 0, 0.05); pointer-events: none; }
</style></head><body>
{{#pages}}<div class="page" style="transform: translateZ(0); --accent: {{accent}}">
{{#watermark}}<div class="wm">{{watermark_text}}</div>{{/watermark}}
<div class="head"><div class="company">{{#logo}}<img class="logo" src="{{logo_url}}" alt="">{{/logo}}<h1>{{company_name}}</h1>
{{#company_address}}<div>{{company_address}}</div>{{/company_address}}{{#company_gstin}}<div>GSTIN: {{company_gstin}}</div>{{/company_gstin}}{{#company_phone}}<div>Phone: {{company_phone}}</div>{{/company_phone}}</div>
<div class="doc"><h2>{{title}}</h2><div>No. <b>{{number}}</b></div><div>Date: {{date}}</div>{{#due_date}}<div>Due: {{due_date}}</div>{{/due_date}}{{#copy_label}}<div class="copy">{{copy_label}}</div>{{/copy_label}}</div></div>
<div class="parties"><div><div class="label">{{party_label}}</div><b>{{party_name}}</b>{{#party_address}}<div>{{party_address}}</div>{{/party_address}}{{#party_gstin}}<div>GSTIN: {{party_gstin}}</div>{{/party_gstin}}{{#party_phone}}<div>Phone: {{party_phone}}</div>{{/party_phone}}</div>
<div><div class="label">Place of Supply</div>{{place_of_supply}}{{#warehouse}}<div class="label" style="margin-top:4px">Warehouse</div>{{warehouse}}{{/warehouse}}</div>
{{#transport}}<div><div class="label">Transport</div>{{#transport_rows}}<div>{{label}}: {{value}}</div>{{/transport_rows}}</div>{{/transport}}</div>
{{#has_items}}<table class="items"><thead><tr><th>#</th><th>Item</th>{{#show_hsn}}<th>HSN/SAC</th>{{/show_hsn}}{{#show_batch_no}}<th>Batch</th>{{/show_batch_no}}{{#show_expiry}}<th>Expiry</th>{{/show_expiry}}<th class="num">Qty</th><th class="num">Rate</th>{{#show_discount}}<th class="num">Disc.</th>{{/show_discount}}{{#detailed}}<th class="num">Taxable</th><th class="num">GST %</th><th class="num">GST</th>{{/detailed}}<th class="num">Amount</th></tr></thead><tbody>
{{#items}}<tr><td>{{sn}}</td><td>{{name}}</td>{{#show_hsn}}<td>{{hsn}}</td>{{/show_hsn}}{{#show_batch_no}}<td>{{batch}}</td>{{/show_batch_no}}{{#show_expiry}}<td>{{expiry}}</td>{{/show_expiry}}<td class="num">{{qty}}</td><td class="num">{{rate}}</td>{{#show_discount}}<td class="num">{{discount}}</td>{{/show_discount}}{{#detailed}}<td class="num">{{taxable}}</td><td class="num">{{tax_rate}}</td><td class="num">{{tax}}</td>{{/detailed}}<td class="num">{{amount}}</td></tr>
{{/items}}</tbody></table>{{/has_items}}
<table class="totals">{{#totals}}<tr{{#grand}} class="grand"{{/grand}}><td>{{label}}</td><td class="num">{{value}}</td></tr>{{/totals}}</table>
{{#show_tax_breakup}}{{#breakup}}<table class="breakup"><thead><tr><th>GST %</th><th class="num">Taxable</th><th class="num">CGST</th><th class="num">SGST</th><th class="num">IGST</th></tr></thead><tbody>{{#breakup_rows}}<tr><td>{{rate}}</td><td class="num">{{taxable}}</td><td class="num">{{cgst}}</td><td class="num">{{sgst}}</td><td class="num">{{igst}}</td></tr>{{/breakup_rows}}</tbody></table>{{/breakup}}{{/show_tax_breakup}}
{{#outstanding}}<div class="section"><span class="label">Outstanding balance</span> {{outstanding}}</div>{{/outstanding}}
{{#narration}}<div class="section"><h3>Remarks</h3>{{narration}}</div>{{/narration}}
{{#bank}}<div class="section"><h3>Bank Details</h3>{{#bank_rows}}<div>{{label}}: {{value}}</div>{{/bank_rows}}</div>{{/bank}}
{{#notes}}<div class="section"><h3>Notes</h3>{{notes}}</div>{{/notes}}
{{#has_terms}}<div class="section"><h3>Terms &amp; Conditions</h3><ol class="terms">{{#terms}}<li>{{value}}</li>{{/terms}}</ol></div>{{/has_terms}}
</div>
{{/pages}}</body></html>
)TPL";

// Receipt-roll layout: one narrow column, monospace, no page blocks.
constexpr const char* kThermal = R"TPL({{%AUTOESCAPE context="HTML"}}<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>{{doc_title}}</title>
<style>
@page { size: {{roll_width}} auto; margin: 0; }
html, body { margin: 0; padding: 0; }
body { font: 12px/1.45 "DejaVu Sans Mono", "Courier New", monospace; color: #000; }
.slip { width: {{roll_width}}; padding: 3mm; break-after: page; page-break-after: always; }
.slip:last-child { break-after: auto; page-break-after: auto; }
.c { text-align: center; }
.b { font-weight: 700; }
.name { font-size: 16px; }
.row { display: flex; justify-content: space-between; gap: 6px; }
.row span:last-child { white-space: nowrap; }
hr { border: 0; border-top: 1px dashed #000; margin: 4px 0; }
.total { font-weight: 700; font-size: 14px; }
</style></head><body>
{{#pages}}<div class="slip">
<div class="c b name">{{company_name}}</div>{{#company_gstin}}<div class="c">GSTIN {{company_gstin}}</div>{{/company_gstin}}{{#company_phone}}<div class="c">{{company_phone}}</div>{{/company_phone}}
<div class="c">{{title}}</div>{{#copy_label}}<div class="c">({{copy_label}})</div>{{/copy_label}}
<hr><div>No: {{number}}</div><div>Date: {{date}}</div><div>{{party_label}}: {{party_name}}</div>{{#party_phone}}<div>Phone: {{party_phone}}</div>{{/party_phone}}<hr>
{{#items}}<div>{{name}}</div><div class="row"><span>&nbsp;&nbsp;{{qty}} x {{rate}}</span><span>{{amount}}</span></div>
{{/items}}<hr>
{{#totals}}<div class="row{{#grand}} total{{/grand}}"><span>{{label}}</span><span>{{value}}</span></div>{{/totals}}
<hr><div class="c">{{item_count}} item(s), qty {{total_qty}}</div>
{{#notes}}<div class="c">{{notes}}</div>{{/notes}}<div class="c">Thank you for shopping!</div>
</div>
{{/pages}}</body></html>
)TPL";

// Barcode labels: a grid of labels on A4 sheets, or one label per page of a label roll. The bars
// are rectangles in the symbol's own units, stretched to the label's width.
constexpr const char* kLabels = R"TPL({{%AUTOESCAPE context="HTML"}}<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Barcode Labels</title>
<style>
@page { size: {{page_size}}; margin: {{page_margin}}; }
* { box-sizing: border-box; }
html, body { margin: 0; padding: 0; }
body { font: 9px/1.2 "DejaVu Sans", "Liberation Sans", Arial, sans-serif; color: #000; }
.sheet { display: grid; grid-template-columns: repeat({{columns}}, 1fr); gap: 2mm; }
.label { width: {{label_width}}; height: {{label_height}}; overflow: hidden; display: flex; flex-direction: column; align-items: center; justify-content: center; text-align: center; padding: 1mm; break-inside: avoid; page-break-inside: avoid; }
.sheet .label { border: 1px dashed #bbb; }
.roll .label { break-after: page; page-break-after: always; }
.roll .label:last-child { break-after: auto; page-break-after: auto; }
.store { font-size: 7px; }
.name { font-weight: 700; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; max-width: 100%; }
.bars { width: 92%; flex: 1 1 auto; min-height: 4mm; }
.code { font-family: "DejaVu Sans Mono", "Courier New", monospace; letter-spacing: 1px; }
.price { font-weight: 700; }
</style></head><body><div class="{{layout_class}}">
{{#labels}}<div class="label">{{#store}}<div class="store">{{store}}</div>{{/store}}{{#name}}<div class="name">{{name}}</div>{{/name}}
<svg class="bars" viewBox="0 0 {{bars_width}} {{bars_height}}" preserveAspectRatio="none" xmlns="http://www.w3.org/2000/svg">{{#bars}}<rect x="{{x}}" y="{{y}}" width="{{w}}" height="{{h}}"/>{{/bars}}</svg>
<div class="code">{{code}}</div>{{#price}}<div class="price">{{price}}</div>{{/price}}</div>
{{/labels}}</div></body></html>
)TPL";

// std::call_once makes the registration run exactly once, even when several requests expand their
// first document at the same moment; every later call returns at once without touching the cache.
void load() {
  static std::once_flag once;
  std::call_once(once, [] {
    // DO_NOT_STRIP keeps the layouts' whitespace and line breaks as written. The cache names used
    // here are the ones expand maps each Layout to, so the two lists must stay in step.
    ctemplate::StringToTemplateCache("document", kDocument, ctemplate::DO_NOT_STRIP);
    ctemplate::StringToTemplateCache("thermal", kThermal, ctemplate::DO_NOT_STRIP);
    ctemplate::StringToTemplateCache("labels", kLabels, ctemplate::DO_NOT_STRIP);
  });
}

// Turns a model value into template text: strings as they are, integers in decimal (42 gives "42")
// and other numbers through the JSON serialiser (12.5 gives "12.5"). Booleans, null, objects and
// arrays give an empty string.
std::string scalar(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_number()) return v.dump();
  return {};
}

// Walks the model's members recursively and decides what each one becomes by its JSON type. A null
// or a false boolean adds nothing, so its section stays hidden and its variable prints empty.
void fill(ctemplate::TemplateDictionary& dict, const json& model) {
  for (const auto& [key, v] : model.items()) {
    if (v.is_boolean()) {
      // A true boolean only shows the section of its name; for example, "show_hsn": true turns on
      // the HSN column header and cells. It sets no variable.
      if (v.get<bool>()) dict.ShowSection(key);
    } else if (v.is_object()) {
      // An object becomes one section dictionary filled from its own members; for example,
      // "breakup": {"breakup_rows": [...]} shows the breakup table once, with its rows repeated
      // inside it.
      fill(*dict.AddSectionDictionary(key), v);
    } else if (v.is_array()) {
      // Each array element adds one more section dictionary under the same key, so the section
      // repeats in array order. An empty array adds none and the section is not shown.
      for (const auto& e : v) {
        auto* sub = dict.AddSectionDictionary(key);
        if (e.is_object()) {
          fill(*sub, e);
        } else {
          // A scalar element is reached inside the section as {{value}}; for example, "terms":
          // ["Net 30", "No returns"] gives two list items. A null element still adds a repetition,
          // with an empty value.
          sub->SetValue("value", scalar(e));
        }
      }
    } else if (v.is_string() || v.is_number()) {
      // The value and its section share one name. So "notes": "Handle with care" both fills
      // {{notes}} and shows the notes block, while "notes": "" leaves the whole block out. A
      // number 0 gives "0", which is not empty, so it shows.
      std::string s = scalar(v);
      // An empty value hides the section of the same name, so optional lines need no flags.
      if (!s.empty()) {
        // The raw text is stored; escaping happens when the engine expands the variable in its
        // context, not here.
        dict.SetValue(key, s);
        dict.ShowSection(key);
      }
    }
  }
}

}  // namespace

// Each call builds a fresh dictionary, so nothing from one expansion reaches the next; only the
// parsed layouts are shared, through the cache.
std::string expand(Layout layout, const json& model) {
  load();
  ctemplate::TemplateDictionary dict("print");
  fill(dict, model);
  std::string out;
  // Any layout other than Document and Thermal expands the labels layout.
  const char* name = layout == Layout::Document ? "document" : layout == Layout::Thermal ? "thermal" : "labels";
  ctemplate::ExpandTemplate(name, ctemplate::DO_NOT_STRIP, &dict, &out);
  return out;
}

}  // namespace tulvar::print

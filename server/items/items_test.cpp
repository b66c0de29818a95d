// The item calls over HTTP: codes, look-up, filters, images and the stock history with its CSV.
#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "test_server.h"

namespace {

using namespace tulvar::testing;

class ItemsTest : public DemoServerTest {
 protected:
  // Reads up to 1000 rows in one page and answers the id of the first row whose `key` equals
  // `value`, or 0 when none does; a row lacking the key yields null, which never equals a string.
  // Callers assert the result is above 0 before using it.
  static int64_t idNamed(const Api& a, const std::string& path, const std::string& key, const std::string& value) {
    const json rows = a.get(path + "?per_page=1000").body["data"]["data"];
    for (const auto& r : rows)
      if (r.value(key, json()) == value) return r["id"];
    return 0;
  }
  // Builds the multipart request by hand, sending the tenant and bearer headers itself, with the
  // image part and `is_pos_image` set to "0". Answers status 0 and a null body when no response
  // comes back; parsing with exceptions off keeps a non-JSON body from throwing.
  static std::pair<int, json> upload(const Api& who, int64_t item, const std::string& content) {
    httplib::Client cli("127.0.0.1", server_->port);
    httplib::Headers h = {{"X-Tenant-ID", who.tenant}, {"Authorization", "Bearer " + who.token}};
    httplib::MultipartFormDataItems parts = {{"image", content, "photo.png", "image/png"}, {"is_pos_image", "0", "", ""}};
    auto r = cli.Post(("/api/master/items/" + std::to_string(item) + "/images").c_str(), h, parts);
    return r ? std::make_pair(r->status, json::parse(r->body, nullptr, false)) : std::make_pair(0, json());
  }
  // Runs the books check on the test server's data directory; every test that moves stock expects
  // status 0, and the output explains any failure.
  static std::pair<int, std::string> checkBooks() { return tulvar::testing::checkBooks(server_->dataDir()); }
};

// Covers creation defaults, code clashes, look-up by code, list filters and the options bundle for
// the item form.
TEST_F(ItemsTest, CodesLookupAndFilters) {
  Api a = owner();
  int64_t tab = idNamed(a, "master/units", "symbol", "TAB"), strip = idNamed(a, "master/units", "symbol", "STRIP");
  ASSERT_GT(tab, 0);
  ASSERT_GT(strip, 0);
  int64_t category = a.post("master/item-categories", {{"name", "Tonics"}}).body["data"]["id"];
  // A blank `sku` lets the server assign one, and the input key `HSN` comes back as `hsn_code`;
  // the strip row converts 10 tablets to one strip.
  json body = {{"name", "Iron Tonic"},
               {"sku", ""},
               {"barcode", "8909999000017"},
               {"HSN", "3004"},
               {"item_category_id", category},
               {"units",
                {{{"unit_id", tab}, {"conversion_rate", 1}, {"is_base", true}, {"sort_order", 0}},
                 {{"unit_id", strip}, {"conversion_rate", 10}, {"is_base", false}, {"sort_order", 1}}}},
               {"warehouse_items", {{{"warehouse_id", 1}, {"opening_qty", 25}, {"threshold_qty", 5}}}}};
  auto created = a.post("master/items", body);
  ASSERT_EQ(created.status, 201) << created.raw;
  json item = created.body["data"];
  const std::string sku = item["sku"];
  // `rfind` from position 0 can only match at the start, so this is a starts-with check on the
  // generated code.
  EXPECT_EQ(sku.rfind("SKU-", 0), 0u) << sku;
  EXPECT_EQ(item["hsn_code"], "3004");
  EXPECT_FALSE(item.contains("HSN"));
  EXPECT_EQ(item["units"][1]["unit"]["symbol"], "STRIP");
  EXPECT_EQ(item["base_unit"]["id"], tab);
  EXPECT_EQ(item["item_category"]["name"], "Tonics");
  EXPECT_EQ(item["warehouse_items"][0]["current_stock"], 25);
  EXPECT_EQ(item["total_stock"], 25);

  // Codes belong to one item; the field says which.
  struct Clash {
    json body;
    const char* field;
  };
  // Each case must fail with 422 and an error keyed by the named field: a SKU or barcode already
  // held by the item above, a unit list with no base unit, and an empty name.
  for (const auto& c :
       {Clash{{{"name", "Copy"}, {"sku", sku}}, "sku"}, Clash{{{"name", "Copy"}, {"barcode", "8909999000017"}}, "barcode"},
        Clash{{{"name", "Copy"}, {"units", {{{"unit_id", tab}, {"is_base", false}}}}}, "units"}, Clash{{{"name", ""}}, "name"}}) {
    auto r = a.post("master/items", c.body);
    EXPECT_EQ(r.status, 422) << c.field;
    EXPECT_TRUE(r.body["errors"].contains(c.field)) << r.raw;
  }
  // A PUT carrying only a new name is accepted with 200.
  EXPECT_EQ(a.call("PUT", "master/items/" + std::to_string(item["id"].get<int64_t>()), {{"name", "Iron Tonic Plus"}}).status,
            200);

  // Both the barcode and the SKU find the same item, while a fragment of its name answers 404, so
  // look-up matches codes only.
  for (const std::string& code : {std::string("8909999000017"), sku}) {
    auto found = a.get("master/items/lookup?code=" + code);
    EXPECT_EQ(found.status, 200) << code;
    EXPECT_EQ(found.body["data"]["id"], item["id"]);
  }
  EXPECT_EQ(a.get("master/items/lookup?code=IRON").status, 404);

  // Filters take comma-separated id lists. The item has a stock row only in warehouse 1, so the
  // list "1,2" finds it and warehouse 2 alone gives a total of 0.
  auto list = a.get("master/items?item_category_ids=" + std::to_string(category) + "&warehouse_ids=1,2");
  ASSERT_EQ(list.body["data"]["total"], 1) << list.raw;
  EXPECT_EQ(list.body["data"]["data"][0]["id"], item["id"]);
  EXPECT_EQ(a.get("master/items?item_category_ids=" + std::to_string(category) + "&warehouse_ids=2").body["data"]["total"], 0);

  // Each option list the item form reads must be non-empty in the demo data.
  auto options = a.get("master/items/options").body["data"];
  for (const char* key : {"item_categories", "item_companies", "units", "taxes", "price_categories", "warehouses", "vendors"})
    EXPECT_FALSE(options[key].empty()) << key;
}

// Checks that the stock history is built from the ledger, its filters, the lock on opening stock
// once a warehouse has moved, and the CSV export.
TEST_F(ItemsTest, StockHistoryRunsFromTheLedgerAndExportsSafely) {
  Api a = owner();
  // A warehouse whose name starts with "=" and looks like a spreadsheet formula, so the export
  // below can be checked for how it writes such a cell.
  int64_t odd = a.post("master/warehouses", {{"name", "=cmd|' /C calc'!A0"}}).body["data"]["id"];
  auto created =
      a.post("master/items",
             {{"name", "Ledger Soap"},
              {"purchase_price", 10},
              {"is_available_on_pos", true},
              {"warehouse_items", {{{"warehouse_id", 1}, {"opening_qty", 30}}, {{"warehouse_id", odd}, {"opening_qty", 4}}}}});
  ASSERT_EQ(created.status, 201) << created.raw;
  int64_t id = created.body["data"]["id"];
  const std::string path = "master/items/" + std::to_string(id);
  auto customer = a.get("master/parties?per_page=1&is_customer=1").body["data"]["data"][0];
  // Today: after the openings, which stand on the first day of the financial year.
  char today[16];
  // `gmtime` gives the date in UTC, which is the date the invoice below is given.
  std::time_t now = std::time(nullptr);
  std::strftime(today, sizeof today, "%Y-%m-%d", std::gmtime(&now));
  // A posted POS sale of 12 from warehouse 1 with no payment methods, dated today so that it comes
  // after both openings.
  auto sale = a.post("sales/pos-invoices", {{"customer_id", customer["id"]},
                                            {"warehouse_id", 1},
                                            {"invoice_date", today},
                                            {"draft", false},
                                            {"payment_methods", json::array()},
                                            {"items", {{{"item_id", id}, {"quantity", 12}, {"unit_price", 20}}}}});
  ASSERT_EQ(sale.status, 201) << sale.raw;

  // Three movements: two openings and the sale. Index 0 is the sale, so the list runs newest
  // first, and `balance` is the running total across all warehouses.
  auto all = a.get(path + "/transactions").body["data"];
  ASSERT_EQ(all["transactions"].size(), 3u) << all.dump();
  const json& newest = all["transactions"][0];
  EXPECT_EQ(newest["type"], "sale");
  EXPECT_EQ(newest["quantity"], -12);
  EXPECT_EQ(newest["balance"], 22);  // 34 opened over two warehouses, 12 sold
  EXPECT_EQ(newest["reference_number"], sale.body["data"]["invoice_id"]);
  EXPECT_EQ(all["closing_balance"], 22);

  // Filtered to warehouse 1 and sales only, the balance runs within that warehouse: 30 opened less
  // 12 sold gives 18.
  auto one = a.get(path + "/transactions?warehouse_id=1&type=sale").body["data"]["transactions"];
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["balance"], 18);
  // 30 February is not a calendar date, so the range is refused with 422 rather than rolled
  // forward.
  EXPECT_EQ(a.get(path + "/transactions?from=2026-02-30").status, 422);

  // Opening stock stays put once the warehouse has moved; the other warehouse's may still change.
  auto item = a.get(path).body["data"];
  // Warehouse 1 has a sale against it, so changing its opening is refused, with the error keyed by
  // the row index and field.
  item["warehouse_items"][0]["opening_qty"] = 40;
  auto refused = a.call("PUT", path, {{"warehouse_items", item["warehouse_items"]}});
  EXPECT_EQ(refused.status, 422);
  EXPECT_TRUE(refused.body["errors"].contains("warehouse_items.0.opening_qty")) << refused.raw;
  // Restoring warehouse 1's figure and raising the other warehouse from 4 to 6 passes: 30 − 12 + 6
  // = 24.
  item["warehouse_items"][0]["opening_qty"] = 30;
  item["warehouse_items"][1]["opening_qty"] = 6;
  auto moved = a.call("PUT", path, {{"warehouse_items", item["warehouse_items"]}});
  ASSERT_EQ(moved.status, 200) << moved.raw;
  EXPECT_EQ(moved.body["data"]["total_stock"], 24);

  // A raw client is used because the test must read the response headers as well as the body.
  httplib::Client cli("127.0.0.1", server_->port);
  auto csv = cli.Get(("/api/" + path + "/transactions/export").c_str(),
                     {{"Authorization", "Bearer " + a.token}, {"X-Tenant-ID", a.tenant}});
  ASSERT_TRUE(csv);
  // The download filename carries the item id.
  EXPECT_EQ(csv->get_header_value("Content-Disposition"), "attachment; filename=\"stock_ledger_" + std::to_string(id) + ".csv\"");
  // The formula-like warehouse name is written with a leading apostrophe, so a spreadsheet reads
  // it as text, and a cell never begins with the bare "=". The sale's −12 appears as a cell of its
  // own.
  EXPECT_NE(csv->body.find(",'=cmd|' /C calc'!A0,"), std::string::npos) << csv->body;
  EXPECT_EQ(csv->body.find(",=cmd"), std::string::npos);
  EXPECT_NE(csv->body.find(",-12,"), std::string::npos) << csv->body;
}

// Covers image upload permissions, content checks, the limit of eight images and the single POS
// image flag.
TEST_F(ItemsTest, ImagesTakeTheItemPermissionAndTheMediaChecks) {
  Api a = owner();
  int64_t id = a.post("master/items", {{"name", "Photo Frame"}, {"inventory_type", "service"}}).body["data"]["id"];
  // The cashier lacks permission to edit items, so the upload is refused with 403.
  Api cashier(server_->port);
  cashier.signIn("cashier@demo.test");
  // The explicit length of 21 keeps the embedded zero bytes, which the C-string constructor would
  // stop at.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR-item", 21);
  EXPECT_EQ(upload(cashier, id, png).first, 403);
  // Adding photos is part of editing an item: no media-library permission needed.
  Api keeper(server_->port);
  keeper.signIn("stock@demo.test");
  auto [kept, keptBody] = upload(keeper, id, png);
  EXPECT_EQ(kept, 201) << keptBody.dump();
  // An SVG body is refused with 422 even for a user allowed to upload.
  EXPECT_EQ(upload(keeper, id, "<svg onload=alert(1)>").first, 422);
  // `dump()` turns the numeric id into path text; removing this image leaves the item with none.
  EXPECT_EQ(a.call("DELETE", "master/items/" + std::to_string(id) + "/images/" + keptBody["data"]["id"].dump()).status, 200);
  // A GIF body is refused, with the error keyed under `image`.
  auto [bad, refused] = upload(a, id, "GIF89a-not-accepted");
  EXPECT_EQ(bad, 422);
  EXPECT_TRUE(refused["errors"].contains("image")) << refused.dump();
  // Starting from zero images, eight uploads reach the limit, and the ninth is refused with the
  // message below.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(upload(a, id, png).first, 201) << i;
  auto [full, why] = upload(a, id, png);
  EXPECT_EQ(full, 422);
  EXPECT_EQ(why["message"], "An item can have at most 8 images.");

  // The first image took both flags; moving the POS flag leaves exactly one holder.
  const std::string path = "master/items/" + std::to_string(id);
  // The first image kept holds both the POS and primary flags.
  auto images = a.get(path).body["data"]["images"];
  EXPECT_EQ(images[0]["is_pos_image"], true);
  EXPECT_EQ(images[0]["is_primary"], true);
  // Setting the POS flag on image 3 clears it everywhere else; the loop counts the holders to
  // prove exactly one remains.
  auto patched = a.call("PATCH", path + "/images/" + std::to_string(images[3]["id"].get<int64_t>()), {{"is_pos_image", true}});
  ASSERT_EQ(patched.status, 200) << patched.raw;
  int holders = 0;
  for (const auto& im : patched.body["data"]["images"]) holders += im["is_pos_image"] == true;
  EXPECT_EQ(holders, 1);
  EXPECT_EQ(patched.body["data"]["images"][3]["is_pos_image"], true);
  // Deleting one image frees a slot, so a ninth upload is accepted again (8 − 1 + 1).
  EXPECT_EQ(a.call("DELETE", path + "/images/" + std::to_string(images[0]["id"].get<int64_t>())).status, 200);
  EXPECT_EQ(upload(a, id, png).first, 201);
}

// Covers transfer checks, a two-line transfer in mixed units, its ledger legs, the per-line
// listing and the books.
TEST_F(ItemsTest, TransfersMoveStockInTwoLegsAndKeepTheBooks) {
  Api a = owner();
  int64_t tab = idNamed(a, "master/units", "symbol", "TAB"), strip = idNamed(a, "master/units", "symbol", "STRIP");
  // Found by name because its id depends on the demo data.
  int64_t shop = idNamed(a, "master/warehouses", "name", "Shop Counter");
  ASSERT_GT(shop, 0);
  auto created = a.post("master/items", {{"name", "Transfer Tablets"},
                                         {"purchase_price", 2},
                                         {"units",
                                          {{{"unit_id", tab}, {"conversion_rate", 1}, {"is_base", true}},
                                           {{"unit_id", strip}, {"conversion_rate", 10}, {"is_base", false}}}},
                                         {"warehouse_items", {{{"warehouse_id", 1}, {"opening_qty", 30}}}}});
  ASSERT_EQ(created.status, 201) << created.raw;
  int64_t id = created.body["data"]["id"];
  // Builds a transfer from warehouse 1 to the shop with two lines for the same item: one in
  // tablets and one in strips of 10.
  auto body = [&](double tablets, double strips) {
    return json{{"from_warehouse_id", 1},
                {"to_warehouse_id", shop},
                {"date", "2026-06-01"},
                {"items",
                 {{{"item_id", id}, {"unit_id", tab}, {"quantity", tablets}},
                  {{"item_id", id}, {"unit_id", strip}, {"quantity", strips}}}}};
  };
  // 15 tablets and 2 strips are 35 tablets against 30 held: refused on the item's first line.
  auto refused = a.post("master/inventory/transfers", body(15, 2));
  EXPECT_EQ(refused.status, 422);
  EXPECT_TRUE(refused.body["errors"].contains("items.0.quantity")) << refused.raw;
  // Sending to the warehouse it comes from is refused, with the error on `to_warehouse_id`.
  auto same = body(1, 1);
  same["to_warehouse_id"] = 1;
  EXPECT_TRUE(a.post("master/inventory/transfers", same).body["errors"].contains("to_warehouse_id"));

  // 5 + 2 × 10 = 25 tablets move: 5 remain in warehouse 1 and 25 land at the shop, while the
  // item's total stays 30.
  auto done = a.post("master/inventory/transfers", body(5, 2));
  ASSERT_EQ(done.status, 201) << done.raw;
  auto item = a.get("master/items/" + std::to_string(id)).body["data"];
  std::map<int64_t, double> held;
  for (const auto& w : item["warehouse_items"]) held[w["warehouse_id"].get<int64_t>()] = w["current_stock"].get<double>();
  EXPECT_EQ(held[1], 5);
  EXPECT_EQ(held[shop], 25);
  EXPECT_EQ(item["total_stock"], 30);

  // Two lines with an out leg and an in leg each make four transfer movements, all pointing back
  // to the one transfer.
  auto legs = a.get("master/items/" + std::to_string(id) + "/transactions?type=transfer").body["data"]["transactions"];
  ASSERT_EQ(legs.size(), 4u) << legs.dump();
  for (const auto& leg : legs) EXPECT_EQ(leg["reference_id"], done.body["data"]["id"]);

  // One row per line (the demo's own transfers are listed too).
  json rows = json::array(), all = a.get("master/inventory/transfers").body["data"]["transfers"];
  for (const auto& r : all)
    if (r["item_name"] == "Transfer Tablets") rows.push_back(r);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["from_warehouse"]["name"], "Main Godown");
  EXPECT_EQ(rows[0]["to_warehouse"]["name"], "Shop Counter");
  EXPECT_EQ(rows[0]["item_name"], "Transfer Tablets");

  auto [status, out] = checkBooks();
  EXPECT_EQ(status, 0) << out;
}

// Covers stock checks on decreases, unit conversion, listing by warehouse, a single void and the
// per-warehouse stock view.
TEST_F(ItemsTest, AdjustmentsPostThroughTheBooksAndVoidOnce) {
  Api a = owner();
  int64_t tab = idNamed(a, "master/units", "symbol", "TAB"), strip = idNamed(a, "master/units", "symbol", "STRIP");
  auto created = a.post("master/items", {{"name", "Adjusted Tablets"},
                                         {"purchase_price", 2},
                                         {"units",
                                          {{{"unit_id", tab}, {"conversion_rate", 1}, {"is_base", true}},
                                           {{"unit_id", strip}, {"conversion_rate", 10}, {"is_base", false}}}},
                                         {"warehouse_items", {{{"warehouse_id", 1}, {"opening_qty", 25}}}}});
  ASSERT_EQ(created.status, 201) << created.raw;
  int64_t id = created.body["data"]["id"];
  const std::string item = "master/items/" + std::to_string(id);
  // Posts an adjustment in warehouse 1 with the reason DAMAGED and no remarks.
  auto adjust = [&](const char* type, double qty, int64_t unit) {
    return a.post("master/inventory/adjustments", {{"item_id", id},
                                                   {"warehouse_id", 1},
                                                   {"unit_id", unit},
                                                   {"adjustment_type", type},
                                                   {"quantity", qty},
                                                   {"reason", "DAMAGED"}});
  };
  auto stock = [&] { return a.get(item).body["data"]["total_stock"].get<double>(); };

  // 3 strips are 30 tablets against 25 held: refused; nothing moves.
  auto refused = adjust("decrease", 3, strip);
  EXPECT_EQ(refused.status, 422);
  EXPECT_TRUE(refused.body["errors"].contains("quantity")) << refused.raw;
  // An adjustment type other than increase or decrease is refused.
  EXPECT_EQ(adjust("sideways", 1, tab).status, 422);

  // The record keeps the chosen unit and a signed quantity (−2 strips), while the stock drops by
  // 20 tablets: 25 − 20 = 5.
  auto out = adjust("decrease", 2, strip);
  ASSERT_EQ(out.status, 201) << out.raw;
  EXPECT_EQ(out.body["data"]["quantity"], -2);
  EXPECT_EQ(out.body["data"]["unit"]["symbol"], "STRIP");
  EXPECT_EQ(stock(), 5);
  ASSERT_EQ(adjust("increase", 4, tab).status, 201);
  EXPECT_EQ(stock(), 9);

  // Newest first: index 0 is the increase and index 1 the strip decrease, whose remarks come back
  // as "Damaged" although none were sent.
  auto listed = a.get("master/inventory/adjustments?warehouse_id=1").body["data"]["adjustments"];
  ASSERT_GE(listed.size(), 2u);
  EXPECT_EQ(listed[1]["remarks"], "Damaged");
  EXPECT_EQ(listed[1]["item"]["name"], "Adjusted Tablets");
  // Rows listed for warehouse 2 never include this item, which was adjusted only in warehouse 1.
  const json shopRows = a.get("master/inventory/adjustments?warehouse_id=2").body["data"]["adjustments"];
  for (const auto& other : shopRows) EXPECT_NE(other["item_id"], listed[0]["item_id"]);

  // Voiding the strip decrease gives back its 20 tablets (9 + 20 = 29); a second void is refused
  // and leaves the stock as it is.
  const std::string path = "master/inventory/adjustments/" + std::to_string(out.body["data"]["id"].get<int64_t>());
  EXPECT_EQ(a.call("DELETE", path, {{"remarks", "Counted again"}}).status, 200);
  EXPECT_EQ(stock(), 29);
  EXPECT_EQ(a.call("DELETE", path, json::object()).status, 422);  // a void is never repeated
  EXPECT_EQ(stock(), 29);
  // The history holds the two adjustments and the reversal. The reversal is newest and counted in
  // base units (+20, not +2 strips), and the voided original is flagged.
  auto rows = a.get(item + "/transactions?type=adjustment").body["data"]["transactions"];
  ASSERT_EQ(rows.size(), 3u) << rows.dump();
  EXPECT_EQ(rows[0]["is_reversal"], true);
  EXPECT_EQ(rows[0]["quantity"], 20);
  EXPECT_EQ(rows[2]["is_voided"], true);
  auto voided = a.get("master/inventory/adjustments").body["data"]["adjustments"];
  EXPECT_EQ(voided[1]["is_voided"], true);

  // The per-warehouse view of one item returns its stock together with the item and both of its
  // units.
  auto held = a.get("master/inventory/warehouse-items/warehouses/1/items/" + std::to_string(id)).body["data"];
  EXPECT_EQ(held["current_stock"], 29);
  EXPECT_EQ(held["item"]["units"].size(), 2u);

  auto [status, report] = checkBooks();
  EXPECT_EQ(status, 0) << report;
}

// Covers expired and expiring batch lists, and that concurrent write-offs of one batch succeed
// only once.
TEST_F(ItemsTest, ExpiredBatchWritesOffOnceUnderConcurrentRequests) {
  Api a = owner();
  char soon[16];
  // Ten days from now in UTC, as the expiry for a batch that should fall in the expiring-soon
  // window.
  std::time_t in10 = std::time(nullptr) + std::time_t{10} * 86400;
  std::strftime(soon, sizeof soon, "%Y-%m-%d", std::gmtime(&in10));
  // The whole opening of 12 sits in one batch that expired in 2020.
  auto created = a.post("master/items", {{"name", "Batch Syrup"},
                                         {"purchase_price", 40},
                                         {"warehouse_items",
                                          {{{"warehouse_id", 1},
                                            {"opening_qty", 12},
                                            {"batches",
                                             {{{"batch_number", "OLD-1"},
                                               {"manufacturing_date", "2019-01-01"},
                                               {"expiry_date", "2020-01-01"},
                                               {"quantity", 12}}}}}}}});
  ASSERT_EQ(created.status, 201) << created.raw;
  int64_t id = created.body["data"]["id"];
  const std::string item = "master/items/" + std::to_string(id);
  auto body = created.body["data"];
  // The full warehouse rows are sent back with a second, empty batch added, since the PUT replaces
  // the item's rows.
  body["warehouse_items"][0]["batches"].push_back(
      {{"batch_number", "NEW-1"}, {"manufacturing_date", "2025-01-01"}, {"expiry_date", soon}, {"quantity", 0}});
  ASSERT_EQ(a.call("PUT", item, {{"warehouse_items", body["warehouse_items"]}}).status, 200);

  // Answers the first row with that batch number, or a null json when none matches.
  auto find = [](const json& rows, const char* number) {
    for (const auto& r : rows)
      if (r["batch_number"] == number) return r;
    return json();
  };
  json old = find(a.get("master/inventory/batches/expired").body["data"]["batches"], "OLD-1");
  ASSERT_TRUE(old.is_object());
  // The expiry lies years back, so `days_ago` is well above 300.
  EXPECT_GT(old["days_ago"].get<int64_t>(), 300);
  EXPECT_EQ(old["quantity"], 12);
  // Nothing left in the new batch: not listed as expiring.
  EXPECT_TRUE(find(a.get("master/inventory/batches/expiring-soon").body["data"]["batches"], "NEW-1").is_null());

  // Three threads post the same write-off; each writes only its own slot in `statuses`. Sorting
  // makes the check independent of arrival order: exactly one 200 and two 422.
  const std::string path = "master/inventory/batches/" + std::to_string(old["id"].get<int64_t>()) + "/write-off";
  std::vector<int> statuses(3);
  std::vector<std::thread> writers;
  for (int k = 0; k < 3; ++k) writers.emplace_back([&, k] { statuses[k] = a.post(path, json::object()).status; });
  for (auto& w : writers) w.join();
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<int>{200, 422, 422}));
  // The single write-off took all 12, and the batch no longer appears among the expired.
  EXPECT_EQ(a.get(item).body["data"]["total_stock"], 0);
  EXPECT_TRUE(find(a.get("master/inventory/batches/expired").body["data"]["batches"], "OLD-1").is_null());

  auto [status, report] = checkBooks();
  EXPECT_EQ(status, 0) << report;
}

// Covers vendor rows, how the preferred vendor sets the item's vendor and price, the replenishment
// queue and the purchase-order body.
TEST_F(ItemsTest, PreferredVendorPricesTheItemAndGroupsItsReplenishment) {
  Api a = owner();
  json vendors = a.get("master/parties?per_page=2&is_vendor=1").body["data"]["data"];
  int64_t vendor = vendors[0]["id"], other = vendors[1]["id"];
  auto created =
      a.post("master/items", {{"name", "Low Lentils"},
                              {"purchase_price", 80},
                              {"warehouse_items", {{{"warehouse_id", 1}, {"opening_qty", 4}, {"threshold_qty", 10}}}}});
  ASSERT_EQ(created.status, 201) << created.raw;
  int64_t id = created.body["data"]["id"];
  const std::string vendorsPath = "master/items/" + std::to_string(id) + "/vendors";
  // The second row has a price but no vendor, so the error is keyed by its index.
  auto refused = a.call("PUT", vendorsPath, {{"vendors", {{{"vendor_id", vendor}}, {{"price", 5}}}}});
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body["errors"]["vendors.1.vendor_id"][0], "Each row must have a vendor selected.") << refused.raw;
  // The preferred row is the second one; the item's `vendor_id` and `purchase_price` follow it
  // rather than the first row.
  auto saved = a.call("PUT", vendorsPath,
                      {{"vendors",
                        {{{"vendor_id", other}, {"price", 90}, {"lead_time_days", 3}},
                         {{"vendor_id", vendor}, {"price", 82}, {"min_order_qty", 12.5}, {"is_preferred", true}}}}});
  ASSERT_EQ(saved.status, 200) << saved.raw;
  EXPECT_EQ(saved.body["data"]["vendor_id"], vendor);
  EXPECT_EQ(saved.body["data"]["purchase_price"], 82);
  // Vendor rows read back in the order they were saved.
  EXPECT_EQ(a.get(vendorsPath).body["data"][1]["vendor"]["name"], vendors[0]["name"]);
  // The queue groups items by vendor and warehouse. The reorder quantity is the threshold less the
  // stock: 10 − 4 = 6.
  json group, groups = a.get("stock/replenishment/queue?warehouse_id=1").body["data"]["groups"];
  for (const auto& g : groups)
    if (g["vendor_id"] == vendor) group = g;
  ASSERT_TRUE(group.is_object());
  EXPECT_EQ(group["warehouse_id"], 1);
  bool listed = false;
  for (const auto& it : group["items"])
    if (it["item_id"] == id) listed = it["reorder_qty"] == 6 && it["current_stock"] == 4;
  EXPECT_TRUE(listed) << group.dump();

  // The order body takes the reorder quantity and the preferred vendor's price; without a vendor
  // id the request is refused.
  auto po = a.post("stock/replenishment/build-po", {{"vendor_id", vendor}, {"warehouse_id", 1}, {"item_ids", {id}}});
  ASSERT_EQ(po.status, 200) << po.raw;
  EXPECT_EQ(po.body["data"]["items"][0]["quantity"], 6);
  EXPECT_EQ(po.body["data"]["items"][0]["unit_price"], 82);
  EXPECT_EQ(a.post("stock/replenishment/build-po", {{"warehouse_id", 1}}).status, 422);
  // The opening stock was valued again at the new price.
  auto [status, report] = checkBooks();
  EXPECT_EQ(status, 0) << report;
}

// Covers variant generation from attributes, keeping edits across generation, the 500-combination
// limit and the permission to add variants.
TEST_F(ItemsTest, VariantsAreGeneratedFromAttributesUpToFiveHundred) {
  Api a = owner();
  int64_t item = a.post("master/items", {{"name", "Tee Shirt"}, {"sku", "TEE"}, {"mrp", 250}, {"inventory_type", "service"}})
                     .body["data"]["id"];
  const std::string path = "master/items/" + std::to_string(item);
  int64_t size = idNamed(a, "master/variant-attributes", "name", "Size");
  int64_t colour = idNamed(a, "master/variant-attributes", "name", "Colour");
  // Size and Colour give 12 combinations. Names join the values with " / ", and SKUs join the
  // item's SKU with the uppercased values by hyphens.
  auto made = a.post(path + "/generate-variants", {{"attribute_ids", {size, colour}}});
  ASSERT_EQ(made.status, 200) << made.raw;
  ASSERT_EQ(made.body["data"].size(), 12u);
  EXPECT_EQ(made.body["data"][0]["name"], "S / Red");
  EXPECT_EQ(made.body["data"][0]["sku"], "TEE-S-RED");
  EXPECT_EQ(made.body["data"][11]["name"], "XL / Green");
  // An edited variant survives generating again; a nameless one is refused.
  const std::string first = path + "/variants/" + made.body["data"][0]["id"].dump();
  // A variant whose mrp was edited keeps 300 when variants are generated again, and a name of only
  // a space is refused.
  EXPECT_EQ(a.call("PUT", first, {{"mrp", 300}}).status, 200);
  EXPECT_EQ(a.call("PUT", first, {{"name", " "}}).status, 422);
  EXPECT_EQ(a.post(path + "/generate-variants", {{"attribute_ids", {size, colour}}}).body["data"][0]["mrp"], 300);

  // 25 × 21 = 525 combinations exceed the limit of 500, so generation is refused and the item
  // keeps its 12 variants.
  json many = json::array(), more = json::array();
  for (int i = 0; i < 25; ++i) many.push_back("V" + std::to_string(i));
  for (int i = 0; i < 21; ++i) more.push_back("W" + std::to_string(i));
  int64_t wide = a.post("master/variant-attributes", {{"name", "Shade"}, {"values", many}}).body["data"]["id"];
  int64_t wider = a.post("master/variant-attributes", {{"name", "Fit"}, {"values", more}}).body["data"]["id"];
  auto refused = a.post(path + "/generate-variants", {{"attribute_ids", {wide, wider}}});
  EXPECT_EQ(refused.status, 422) << refused.raw;
  EXPECT_EQ(a.get(path + "/variants").body["data"].size(), 12u);
  // The cashier may not add variants by hand either.
  Api cashier(server_->port);
  cashier.signIn("cashier@demo.test");
  EXPECT_EQ(cashier.post(path + "/variants", {{"name", "Free Size"}}).status, 403);
}

TEST_F(ItemsTest, ImportChecksRowsAndCommitsThroughTheBooks) {
  Api a = owner();
  ASSERT_EQ(a.post("master/items", {{"name", "Import Basmati"}, {"sku", "IMP-RICE"}}).status, 201);
  // New (with opening stock), a SKU already held, a name already held, an unknown unit (a
  // formula-like name), and a SKU repeated within the file.
  json batch = a.upload("master/imports/items", "file", "items.csv",
                        "name,sku,unit,sale_price,warehouse,opening_qty\r\n"
                        "Import Jaggery,IMP-JAG,PCS,40,Main Godown,12\r\n"
                        "Other Rice,IMP-RICE,,,,\r\n"
                        "import basmati,,,,,\r\n"
                        "=cmd,IMP-BAD,Crates,,,\r\n"
                        "Jaggery Again,IMP-JAG,,,,\r\n")
                   .body["data"];
  // From the five rows: Jaggery is the one valid row. IMP-RICE already held and IMP-JAG repeated
  // in the file are the two duplicates, the case-insensitive name match needs review, and the
  // unknown unit is the error.
  ASSERT_EQ(batch["status"], "validated") << batch.dump();
  EXPECT_EQ(batch["counts"], json({{"valid", 1}, {"duplicate", 2}, {"review", 1}, {"error", 1}}));
  const std::string at = "master/imports/batch/" + std::to_string(batch["id"].get<int64_t>());
  // The header is row 1, so the third data row ("import basmati") is row 4, and it carries the id
  // of the item it matched.
  json review = a.get(at + "/rows?status=needs_review").body["data"];
  ASSERT_EQ(review.size(), 1u);
  EXPECT_EQ(review[0]["row_number"], 4);
  EXPECT_TRUE(review[0]["matched_id"].is_number());
  // The error report is CSV: the formula-like name gets a leading apostrophe, and quotes inside a
  // cell are doubled.
  const std::string errors = a.get(at + "/errors").raw;
  EXPECT_NE(errors.find("'=cmd"), std::string::npos) << errors;
  EXPECT_NE(errors.find("Unit \"\"Crates\"\" does not exist"), std::string::npos) << errors;

  // "Import new" on the name match; the duplicates stay skipped.
  json done = commitImport(a, at, {{std::to_string(review[0]["id"].get<int64_t>()), "import_new"}});
  EXPECT_EQ(done["status"], "completed") << done.dump();
  EXPECT_EQ(done["committed"], 2);
  // Jaggery's opening of 12 in Main Godown became stock. The second `checkBooks()` runs only when
  // the check fails, since gtest builds the message only then.
  int64_t jaggery = idNamed(a, "master/items", "sku", "IMP-JAG");
  ASSERT_NE(jaggery, 0);
  EXPECT_EQ(a.get("master/items/" + std::to_string(jaggery)).body["data"]["total_stock"], 12);
  EXPECT_EQ(checkBooks().first, 0) << checkBooks().second;
}

}  // namespace

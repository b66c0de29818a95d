// Document rendering against a real (temporary) database: every type renders, values are escaped,
// settings reach the output, and receipt bytes keep to the roll width.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "core/app.h"
#include "print/document.h"
#include "print/escpos.h"

namespace tulvar::print {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh App on its own data folder, which TearDown removes.
class PrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test processes running in parallel from sharing one
    // database.
    dir_ = fs::temp_directory_path() / ("tulvar-print-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    Config cfg;
    cfg.dataDir = dir_.string();
    app_ = std::make_unique<App>(cfg);
  }
  void TearDown() override {
    // The App is destroyed before the folder is deleted, so its database is closed before its
    // files are removed.
    app_.reset();
    fs::remove_all(dir_);
  }
  // Renders for tenant 1 through the database's write path, with a default RenderRequest unless
  // the test passes one.
  std::string render(const std::vector<DocRef>& docs, const RenderRequest& req = {}) {
    return app_->db.write([&](db::Connection& c) { return renderHtml(c, 1, docs, req); });
  }
  fs::path dir_;
  std::unique_ptr<App> app_;
};

// Searching restarts one character past each match, so overlapping matches count: "aaa" contains
// "aa" twice.
int count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Each document type renders its own sample record, and the failure message names the type key.
TEST_F(PrintTest, EveryDocumentTypeRendersItsTitleAndNumber) {
  for (const auto& t : docTypes()) {
    std::string html = render({{&t, sampleRecord(t)}});
    EXPECT_NE(html.find(t.title), std::string::npos) << t.key;
    EXPECT_NE(html.find("SAMPLE/0001"), std::string::npos) << t.key;
    EXPECT_NE(html.find("Sample Customer Pvt Ltd"), std::string::npos) << t.key;
  }
}

// Hostile text goes into the customer name, an item name and the narration, while the accent
// colour tries to close the style block and open a script.
TEST_F(PrintTest, MarkupInValuesIsEscapedEverywhere) {
  const DocType& t = *docTypeByKey("invoice");
  json r = sampleRecord(t);
  r["customer"]["name"] = "<script>alert(1)</script> & Sons";
  r["items"][0]["item"]["name"] = "<img src=x onerror=alert(2)>";
  r["narration"] = "\"quoted\" <b>bold</b>";
  RenderRequest req;
  req.config = configDefaults();
  (*req.config)["color_accent"] = "red;}</style><script>alert(3)</script>";
  std::string html = render({{&t, r}}, req);
  // Both the customer name and the accent colour contain "<script>", so finding none shows that
  // neither reached the output raw.
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("<img src=x"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; Sons"), std::string::npos);
  EXPECT_NE(html.find("&quot;quoted&quot; &lt;b&gt;bold&lt;/b&gt;"), std::string::npos);

  // The same holds for the thermal layout.
  std::string slip = render({{docTypeByKey("pos-receipt"), r}}, RenderRequest{.size = "Thermal"});
  // The thermal receipt layout is checked on the same hostile record.
  EXPECT_EQ(slip.find("<script>"), std::string::npos);
  EXPECT_NE(slip.find("&lt;script&gt;"), std::string::npos);
}

TEST_F(PrintTest, SettingsReachTheOutput) {
  const DocType& t = *docTypeByKey("invoice");
  RenderRequest req;
  req.config = configDefaults();
  (*req.config)["color_accent"] = "#000000";
  (*req.config)["paper_size"] = "100mm 150mm";
  (*req.config)["page_margin"] = "6mm 8mm";
  (*req.config)["show_hsn"] = false;
  (*req.config)["copies_mode"] = "triplet";
  // The whitespace-only " " term is expected to be dropped, leaving one term.
  req.documentSettings = json{{"terms", {"Goods once sold", " "}}, {"notes", "Thanks"}, {"bank_name", "Union Bank"}};
  req.branding = Branding{.hideWatermark = true};
  std::string html = render({{&t, sampleRecord(t)}}, req);
  EXPECT_NE(html.find("--accent: #000000"), std::string::npos);
  EXPECT_NE(html.find("size: 100mm 150mm; margin: 6mm 8mm;"), std::string::npos);
  EXPECT_EQ(html.find("HSN/SAC"), std::string::npos);
  // The "triplet" copies mode yields three page blocks, and each block carries one translateZ.
  EXPECT_EQ(count(html, "translateZ"), 3);  // one page block per copy
  for (const char* label : {"Original", "Duplicate", "Triplicate"}) EXPECT_NE(html.find(label), std::string::npos);
  // One kept term repeated on three copies gives three list items.
  EXPECT_EQ(count(html, "<li>"), 3);  // one non-blank term on each copy
  EXPECT_NE(html.find("Bank: Union Bank"), std::string::npos);
  // With hideWatermark set, the site address must not appear.
  EXPECT_EQ(html.find("www.tulvar.example"), std::string::npos);
}

TEST_F(PrintTest, BulkPaperOverridesTheSheet) {
  const DocType& t = *docTypeByKey("invoice");
  RenderRequest req;
  // An explicit Paper overrides the configured sheet: A4 in landscape swaps to 297mm by 210mm.
  req.paper = Paper{.format = "A4", .landscape = true, .marginVMm = 5, .marginHMm = 7};
  std::string html = render({{&t, sampleRecord(t)}, {&t, sampleRecord(t)}}, req);
  EXPECT_NE(html.find("size: 297mm 210mm; margin: 5mm 7mm;"), std::string::npos);
  EXPECT_EQ(count(html, "translateZ"), 2);
}

// Long item and customer names must wrap to at most 32 or 48 characters per printed line.
TEST(Escpos, NarrowRollWrapsEveryLineWithinItsWidth) {
  json record = sampleRecord(*docTypeByKey("pos-receipt"));
  record["items"][0]["item"]["name"] = "Extra long premium basmati rice family pack with free steel container";
  record["customer"]["name"] = "A customer whose name is much longer than one receipt line";
  for (int width : {32, 48}) {
    std::string bytes = escposReceipt(record, {{"name", "Demo Traders"}}, width);
    // The receipt must begin with ESC @ (printer initialise) and end with GS V 1 (cut).
    ASSERT_EQ(bytes.rfind("\x1b@", 0), 0u);
    EXPECT_EQ(bytes.substr(bytes.size() - 3), std::string("\x1dV\x01"));
    // Drop the command sequences, then measure each printed line.
    std::string text = std::regex_replace(bytes, std::regex("\x1b[aE].|\x1d[!V].|\x1b@"), "");
    std::istringstream lines(text);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
      EXPECT_LE(static_cast<int>(line.size()), width) << line;
      ++n;
    }
    // More than 15 lines shows the receipt body was actually printed and wrapped, not empty.
    EXPECT_GT(n, 15);
    // Expects a dashed separator that spans exactly the full roll width.
    EXPECT_NE(text.find(std::string(static_cast<size_t>(width), '-')), std::string::npos);
  }
}

TEST(Escpos, IndianGrouping) {
  // Indian grouping puts a comma after the last three digits and then after every two: 1234567.5
  // becomes 12,34,567.50.
  EXPECT_EQ(indianAmount(1234567.5), "12,34,567.50");
  EXPECT_EQ(indianAmount(999), "999.00");
  EXPECT_EQ(indianAmount(-0.12), "-0.12");
  // Three input bytes encode to four base64 characters with no padding.
  EXPECT_EQ(base64("\x1b@A"), "G0BB");
}

}  // namespace
}  // namespace tulvar::print

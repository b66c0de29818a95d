/*
 * Tests lookup, decompression and content types of EmbeddedAssetTable. Two tests use the table
 * generated from the client build through the default constructor, checking the fallback to
 * /index.html, the cutting of query and fragment, and a decompressed script chunk. Two more build
 * a tiny table in the test with the Brotli encoder to show the order of the lookup rules, and
 * check contentType by file kind.
 */
#include "assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tulvar::host {
namespace {

// Runs against the real table generated from the client build.
class EmbeddedClient : public ::testing::Test {
 protected:
  EmbeddedAssetTable table;

  // Returns the first path in table order under /assets/ ending in ".js", or an empty string when
  // there is none, which the caller reports as a failed assertion.
  std::string firstScriptChunk() const {
    for (std::size_t i = 0; i < kAssetCount; ++i) {
      std::string path = kAssetEntries[i].path;
      if (path.starts_with("/assets/") && path.ends_with(".js")) return path;
    }
    return {};
  }
};

TEST_F(EmbeddedClient, ClientRoutesAndUnknownPathsGiveIndexHtml) {
  const Asset index = table.serve("tulvar://app/index.html");
  ASSERT_EQ(index.path, "/index.html");
  EXPECT_EQ(index.contentType, "text/html; charset=utf-8");
  EXPECT_NE(index.body.find("<div id=\"app\">"), std::string::npos) << "body must be decompressed";

  // None of these has an entry of its own, and neither do their ".html" or index.html variants, so
  // each must reach the root index. The cases include a host with no slash, a query with a
  // fragment, and a missing file with a known extension.
  for (const char* url : {"tulvar://app/print/bulk-preview", "tulvar://app/settings/printer?tab=2#x", "tulvar://app/",
                          "tulvar://app", "tulvar://app/no/such/file.js", "tulvar://app/_redirects"}) {
    SCOPED_TRACE(url);
    const Asset a = table.serve(url);
    EXPECT_EQ(a.path, "/index.html");
    EXPECT_EQ(a.body, index.body);
  }
}

TEST_F(EmbeddedClient, ScriptChunkIsServedDecompressedWithScriptType) {
  const std::string chunk = firstScriptChunk();
  ASSERT_FALSE(chunk.empty()) << "the client build has no script chunk under /assets/";
  const Asset a = table.serve("tulvar://app" + chunk + "?v=1#frag");
  EXPECT_EQ(a.path, chunk);
  EXPECT_EQ(a.contentType, "text/javascript; charset=utf-8");
  EXPECT_EQ(a.body.size(), table.find(chunk)->originalSize);
  // Finding a doctype here would mean the index page answered instead of the chunk.
  EXPECT_EQ(a.body.find("<!doctype"), std::string::npos);
}

TEST(AssetLookup, TriesHtmlThenIndexHtml) {
  // A tiny table compressed the way the generator does it shows the order of the rules.
  const std::pair<const char*, std::string> files[] = {
      {"/docs.html", "a"}, {"/docs/index.html", "b"}, {"/guide/index.html", "c"}, {"/index.html", "d"}};
  std::string blob;
  std::vector<AssetEntry> entries;
  for (const auto& [path, body] : files) {
    // The buffer gets the encoder's bound plus some slack. size goes in as the capacity and comes
    // back as the compressed length, which is used both for the entry and to append only those
    // bytes to the blob.
    std::string packed(BrotliEncoderMaxCompressedSize(body.size()) + 16, '\0');
    size_t size = packed.size();
    ASSERT_TRUE(BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                                      reinterpret_cast<const uint8_t*>(body.data()), &size,
                                      reinterpret_cast<uint8_t*>(packed.data())));
    // The offset is the blob's length before the append, so the slices lie end to end. The paths
    // are listed in sorted order, as find requires.
    entries.push_back({path, static_cast<std::uint32_t>(blob.size()), static_cast<std::uint32_t>(size),
                       static_cast<std::uint32_t>(body.size())});
    blob.append(packed, 0, size);
  }
  // t keeps raw pointers into entries and blob, so both must outlive it.
  EmbeddedAssetTable t(entries.data(), entries.size(), reinterpret_cast<const unsigned char*>(blob.data()));
  EXPECT_EQ(t.serve("tulvar://app/docs").body, "a");  // + ".html" comes before + "/index.html"
  // An exact match wins even though "/docs.html" also exists.
  EXPECT_EQ(t.serve("tulvar://app/docs/index.html").body, "b");
  EXPECT_EQ(t.serve("tulvar://app/guide").body, "c");          // + "/index.html"
  EXPECT_EQ(t.serve("tulvar://app/elsewhere?q=1").body, "d");  // fallback
}

TEST(AssetLookup, ContentTypeByFileKind) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a.css", "text/css; charset=utf-8"},
      {"/a.svg", "image/svg+xml"},
      {"/a.PNG", "image/png"},
      {"/manifest.webmanifest", "application/manifest+json"},
      {"/sw.js", "text/javascript; charset=utf-8"},
      {"/a.woff2", "font/woff2"},
      {"/noext", "application/octet-stream"},
      {"/dir.v1/file", "application/octet-stream"},
  };
  // Pins both the case folding of ".PNG" and the rule that a dot inside a directory name gives no
  // type.
  for (auto [path, type] : cases) EXPECT_EQ(EmbeddedAssetTable::contentType(path), type) << path;
}

}  // namespace
}  // namespace tulvar::host

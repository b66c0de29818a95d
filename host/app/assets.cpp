/*
 * Serves the client files packed into the executable from a table of entries sorted by path, each
 * naming a Brotli-compressed slice of one shared blob. serve first reduces a URL to a path with
 * requestPath. It then looks that path up with find under up to four candidate paths, decompresses
 * the chosen slice into a string of exactly the recorded size, and tags it with contentType from
 * the entry's own path. The second constructor lets tests build a table over their own entries and
 * blob.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

extern "C" const unsigned char tulvar_assets_blob[];

namespace tulvar::host {

EmbeddedAssetTable::EmbeddedAssetTable() : EmbeddedAssetTable(kAssetEntries, kAssetCount, tulvar_assets_blob) {}

EmbeddedAssetTable::EmbeddedAssetTable(const AssetEntry* entries, std::size_t count, const unsigned char* blob)
    : entries_(entries), count_(count), blob_(blob) {}

const AssetEntry* EmbeddedAssetTable::find(std::string_view path) const {
  const AssetEntry* end = entries_ + count_;
  // lower_bound relies on the entries being sorted by path in plain byte order; an unsorted table
  // makes lookups miss entries that are present.
  const AssetEntry* it =
      std::lower_bound(entries_, end, path, [](const AssetEntry& e, std::string_view p) { return std::string_view(e.path) < p; });
  return (it != end && std::string_view(it->path) == path) ? it : nullptr;
}

std::string requestPath(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
    auto slash = url.find('/');
    url = slash == std::string_view::npos ? std::string_view("/") : url.substr(slash);
  }
  if (auto cut = url.find_first_of("?#"); cut != std::string_view::npos) url = url.substr(0, cut);
  // A URL that starts with "?" or "#" is cut to nothing and maps to the root.
  if (url.empty()) return "/";
  return std::string(url);
}

std::string_view EmbeddedAssetTable::contentType(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml"},
      {".wasm", "application/wasm"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
  }};
  auto dot = path.rfind('.');
  // The dot counts only when no slash follows it, so "/dir.v1/file" falls through to the default
  // type.
  if (dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos) {
    std::string_view ext = path.substr(dot);
    for (const auto& [suffix, type] : kTypes) {
      // Only the path's letters are folded to lower case, which is enough because every suffix in
      // the table is written in lower case; ".PNG" therefore matches ".png".
      if (ext.size() == suffix.size() && std::equal(ext.begin(), ext.end(), suffix.begin(),
                                                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; }))
        return type;
    }
  }
  return "application/octet-stream";
}

Asset EmbeddedAssetTable::serve(std::string_view url) const {
  const std::string path = requestPath(url);
  const AssetEntry* entry = find(path);
  if (!entry) entry = find(path + ".html");
  // Candidates are tried in order: exact, then with ".html", then index.html under the path, then
  // the root index. A trailing slash avoids a doubled slash: "/docs/" tries "/docs/index.html",
  // and so does "/docs".
  if (!entry) entry = find(path + (path.ends_with('/') ? "index.html" : "/index.html"));
  if (!entry) entry = find("/index.html");
  if (!entry) throw std::runtime_error("the embedded client has no /index.html");

  // The body is sized to originalSize before decoding. decoded goes in as the capacity and comes
  // back as the length written, so output that is shorter than recorded also counts as damage.
  std::string body(entry->originalSize, '\0');
  size_t decoded = body.size();
  if (BrotliDecoderDecompress(entry->size, blob_ + entry->offset, &decoded, reinterpret_cast<uint8_t*>(body.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != body.size()) {
    throw std::runtime_error(std::string("embedded resource is damaged: ") + entry->path);
  }
  return Asset{entry->path, std::string(contentType(entry->path)), std::move(body)};
}

}  // namespace tulvar::host

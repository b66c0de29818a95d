#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tulvar::host {

// One file of the client build, Brotli-compressed inside the executable.
struct AssetEntry {
  const char* path;  // absolute from the site root, "/index.html"
  std::uint32_t offset;
  std::uint32_t size;
  std::uint32_t originalSize;
};

// Generated at build time from client/dist, sorted by path.
extern const AssetEntry kAssetEntries[];
extern const std::size_t kAssetCount;

struct Asset {
  std::string path;  // the table entry that answered
  std::string contentType;
  std::string body;  // decompressed
};

// The embedded resource table and the lookup rules of the host's private scheme.
class EmbeddedAssetTable {
 public:
  EmbeddedAssetTable();
  EmbeddedAssetTable(const AssetEntry* entries, std::size_t count, const unsigned char* blob);

  [[nodiscard]] std::size_t size() const { return count_; }
  [[nodiscard]] const AssetEntry* find(std::string_view path) const;
  // Resolves a request URL: scheme and host removed, query and fragment cut, then the path
  // unchanged, with ".html", with "/index.html", else "/index.html". Always answers.
  [[nodiscard]] Asset serve(std::string_view url) const;

  [[nodiscard]] static std::string_view contentType(std::string_view path);

 private:
  const AssetEntry* entries_;
  std::size_t count_;
  const unsigned char* blob_;
};

// Strips "<scheme>://<host>" and cuts at the first "?" or "#". Exposed for tests.
std::string requestPath(std::string_view url);

}  // namespace tulvar::host

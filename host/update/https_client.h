#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tulvar::host::update {

// HTTPS requests of the update service (libcurl). Only https:// is spoken, redirects included.
struct HttpsOptions {
  std::string accept;
  std::string caBundle;  // empty: the system's trusted authorities
  std::uint64_t maxBytes = 0;
};

struct HttpsAnswer {
  std::optional<std::string> error;  // the transfer failed; `status` is then meaningless
  long status = 0;
};

// GET into memory.
HttpsAnswer httpsGet(const std::string& url, const HttpsOptions& options, std::string& body);
// GET into an open file descriptor.
HttpsAnswer httpsDownload(const std::string& url, const HttpsOptions& options, int fd);

// Whether `url` parses as an absolute https:// URL.
bool isHttpsUrl(const std::string& url);

}  // namespace tulvar::host::update

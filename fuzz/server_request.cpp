// The stand-in server's readers of a request: the JSON body as handlers see it, and the query
// string and path captures.
#include "server/core/api.h"
#include "server/core/app.h"

#include <httplib.h>

#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Builds one App for the whole run over a fresh directory from mkdtemp, which fills the XXXXXX
// tail of pattern in place; that filled-in string then becomes dataDir. A failed mkdtemp aborts.
tulvar::App& app() {
  static tulvar::App* a = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tulvar-fuzz-server-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    tulvar::Config config;
    config.dataDir = pattern;
    return new tulvar::App(config);
  }();
  return *a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  tulvar::Request req;
  tulvar::Ctx ctx(app(), req);
  // The first byte only picks the reader: even values feed the rest as a body, odd values as a
  // query string and a path capture.
  if (data[0] % 2 == 0) {
    req.body = text;
    try {
      (void)ctx.body();
    } catch (const tulvar::HttpError& e) {
      // body may refuse the text, but only with status 400.
      if (e.status != 400) std::abort();
    }
  } else {
    httplib::Params params;
    httplib::detail::parse_query_text(text, params);
    for (const auto& [k, v] : params) req.query.emplace(k, v);
    for (const auto& [k, v] : req.query) {
      // A key that q reports as present must not come back as an empty string.
      if (ctx.q(k) && ctx.q(k)->empty()) std::abort();
    }
    req.params = {text};
    try {
      (void)ctx.idParam();
    } catch (const tulvar::HttpError& e) {
      // idParam may refuse the capture, but only with status 404.
      if (e.status != 404) std::abort();
    }
  }
  return 0;
}

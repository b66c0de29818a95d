/*
 * Accepts image uploads on the "master/media" route and stores them in a per-tenant folder under
 * the data directory, under a random name. checkedImage validates the "image" part and reports the
 * kind it detected by reading the content. storeImage writes the bytes and builds an absolute
 * address from the request's host. upload uses both, and it must raise the field errors before
 * storing, because checkedImage can return a null part.
 */
#include "media/media.h"

#include <filesystem>
#include <fstream>
#include <string_view>

namespace tulvar {

namespace fs = std::filesystem;

namespace {

// 5 MB counted in bytes (5 × 1024 × 1024). It is compared against the raw part length.
constexpr size_t kMaxImageBytes = size_t{5} * 1024 * 1024;
constexpr size_t kMaxTitle = 200;

// The image kind read from the file's first bytes; the name and the declared type are the
// sender's word and decide nothing.
const char* imageExtension(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return ".png";
  if (bytes.starts_with("\xff\xd8\xff")) return ".jpg";
  // The size check guards the substr at offset 8: with fewer than 8 bytes, substr would throw.
  // Content that matches no prefix gives null, which checkedImage turns into a field error.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return ".webp";
  return nullptr;
}

const FormPart* part(const Request& req, const std::string& name) {
  for (const auto& p : req.form)
    if (p.name == name) return &p;
  return nullptr;
}

// Where the caller reached this server, so the address works from a browser, the desktop's
// web view and the PDF renderer alike.
std::string origin(const Ctx& ctx) {
  auto host = ctx.req.headers.find("host");
  const std::string scheme = ctx.app.cfg.tlsCert.empty() ? "http" : "https";
  // A Host value that is empty or holds a slash, backslash, space, quote or angle bracket is not
  // used. The configured host and port are used instead.
  if (host != ctx.req.headers.end() && !host->second.empty() && host->second.find_first_of("/\\ \"'<>") == std::string::npos)
    return scheme + "://" + host->second;
  return scheme + "://" + ctx.app.cfg.host + ":" + std::to_string(ctx.app.cfg.port);
}

}  // namespace

// `extension` is written only when every check passes. On any error it keeps its incoming value,
// and the returned part may be null.
const FormPart* checkedImage(const Request& req, FieldErrors& errors, const char*& extension) {
  const FormPart* image = part(req, "image");
  if (!image || !image->isFile || image->content.empty()) {
    errors.add("image", "The image field is required.");
  } else if (image->content.size() > kMaxImageBytes) {
    errors.add("image", "The image may not be greater than 5 MB.");
  } else if (!(extension = imageExtension(image->content))) {
    errors.add("image", "The image must be a PNG, JPEG or WebP file.");
  }
  return image;
}

std::string storeImage(Ctx& ctx, const FormPart& image, const char* extension) {
  const std::string tenant = std::to_string(ctx.tenant());
  // The stored name never comes from the upload: 32 hex characters (from 16 random bytes) plus the
  // detected extension.
  const std::string name = util::randomHex(16) + extension;
  const fs::path dir = fs::path(ctx.app.cfg.dataDir) / "storage" / "media" / tenant;
  std::error_code ec;
  fs::create_directories(dir, ec);
  {
    std::ofstream out(dir / name, std::ios::binary);
    out.write(image.content.data(), static_cast<std::streamsize>(image.content.size()));
    // A directory error, a failed open or a failed write all end in a 500.
    if (ec || !out) fail(500, "The image could not be stored.");
  }
  // The stand-in keeps one size; every size's address names it.
  return origin(ctx) + "/storage/media/" + tenant + "/" + name;
}

namespace {

Response upload(Ctx& ctx) {
  ctx.require("admin.settings");
  FieldErrors errors;
  const char* extension = nullptr;
  const FormPart* image = checkedImage(ctx.req, errors, extension);
  const FormPart* titlePart = part(ctx.req, "title");
  const std::string title = titlePart ? titlePart->content : std::string();
  // The length is counted in bytes, so 200 multi-byte characters can exceed the limit.
  if (title.size() > kMaxTitle) errors.add("title", "The title may not be greater than 200 characters.");
  // Must run before storeImage, which dereferences `image` without checking it.
  errors.raiseIfAny();

  json tags = json::array();
  for (const auto& p : ctx.req.form)
    if (p.name == "tags[]" && !p.content.empty()) tags.push_back(p.content);

  const std::string url = storeImage(ctx, *image, extension);
  return Response::data(
      {{"title", title}, {"tags", tags}, {"size", image->content.size()}, {"urls", {{"lg", url}, {"md", url}, {"thumb", url}}}},
      201);
}

}  // namespace

void registerMediaRoutes(App& app) { app.router.post("master/media", upload); }

}  // namespace tulvar

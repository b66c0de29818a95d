/*
 * Reads release manifests and verifies minisign signatures for updates, using libsodium for Base64
 * and Ed25519. readManifest parses the offered version, compares it with the running one, and
 * yields either no release or the URL and signature for the target platform. The downloaded bytes
 * then go to verifySignature with a key from parsePublicKey, which also checks the trusted
 * comment. That comment is passed to checkReleaseComment to confirm its product and version match
 * the manifest. Versions follow semantic versioning precedence, and build metadata is validated
 * and then dropped.
 */
#include "release_checks.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <regex>

namespace tulvar::host::update {
namespace {

// The first line of a minisign file starts with the untrusted prefix and the third with the
// trusted one; the trusted prefix includes its space.
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// The function-local static runs sodium_init once and keeps its result for every later call.
bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view space = " \t\r\n";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The output buffer is sized to the input, which is always enough because decoded Base64 is
// shorter. Line breaks are skipped, and with no end pointer the whole text must decode.
std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text) {
  if (!sodiumReady()) return std::nullopt;
  // An empty view may carry no buffer at all, and libsodium takes none.
  if (text.empty()) return std::vector<std::uint8_t>{};
  std::vector<std::uint8_t> out(text.size());
  std::size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), "\r\n", &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// A trailing newline does not add an empty last line, but an empty line in the middle is kept, so
// line positions stay fixed.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// A numeric identifier: digits only, no leading zero unless it is "0".
std::optional<std::uint64_t> numeric(std::string_view text) {
  // from_chars rejects values that overflow 64 bits, and the end check rejects trailing non-digits
  // such as "1x".
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool identifierChars(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

bool allDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty parts are kept, so "1..2" gives an empty middle part, which identifierChars then rejects.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Digit-only identifiers have no leading zeros, so a shorter one is smaller, for example "9"
// before "10"; equal lengths compare as text.
int compareIdentifiers(std::string_view a, std::string_view b) {
  const bool aNum = allDigits(a);
  const bool bNum = allDigits(b);
  if (aNum && bNum) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;  // no leading zeros
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (aNum != bNum) return aNum ? -1 : 1;  // numeric identifiers sort first
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// The key is used as is; its length is fixed by PublicKey.
bool verifyEd25519(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message, const PublicKey& key) {
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.key.data()) == 0;
}

}  // namespace

// Example: "1.2.3-rc.1+build.5" gives 1, 2, 3 with pre-release ["rc", "1"]. The metadata "build.5"
// is only checked. A numeric pre-release part with a leading zero such as "01" is rejected, as is
// any core that does not have exactly three parts.
std::optional<Version> parseVersion(std::string_view text) {
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (const std::string_view id : split(text.substr(plus + 1), '.')) {
      if (!identifierChars(id)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  Version version;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    for (const std::string_view id : split(text.substr(dash + 1), '.')) {
      if (!identifierChars(id) || (allDigits(id) && !numeric(id))) return std::nullopt;
      version.preRelease.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  const std::vector<std::string_view> core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = numeric(core[0]);
  const auto minor = numeric(core[1]);
  const auto patch = numeric(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

// Returns -1, 0 or 1. For example, 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0, because a
// longer pre-release list wins only when all shared parts are equal.
int compareVersions(const Version& a, const Version& b) {
  for (const auto& [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // A release outranks its pre-releases.
  if (a.preRelease.empty() || b.preRelease.empty()) {
    if (a.preRelease.empty() && b.preRelease.empty()) return 0;
    return a.preRelease.empty() ? 1 : -1;
  }
  const std::size_t common = std::min(a.preRelease.size(), b.preRelease.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const int order = compareIdentifiers(a.preRelease[i], b.preRelease[i]); order != 0) return order;
  }
  if (a.preRelease.size() == b.preRelease.size()) return 0;
  return a.preRelease.size() < b.preRelease.size() ? -1 : 1;
}

// The regex checks the shape and the code checks the ranges. February 29 passes in 2000 but not in
// 1900, because years divisible by 100 must also be divisible by 400.
bool isRfc3339DateTime(std::string_view text) {
  static const std::regex shape(R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|([+-])(\d{2}):(\d{2}))$)");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(text.begin(), text.end(), m, shape)) return false;
  auto number = [&](int group) { return std::stoi(m[group].str()); };
  const int year = number(1);
  const int month = number(2);
  const int day = number(3);
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int limit = days.at(static_cast<std::size_t>(month - 1)) + (month == 2 && leap ? 1 : 0);
  if (day > limit) return false;
  if (number(4) > 23 || number(5) > 59 || number(6) > 60) return false;  // 60: a leap second
  // Group 9 is the sign of a numeric offset; it does not match when the zone is Z, so the offset
  // is checked only when present.
  if (m[9].matched && (number(10) > 23 || number(11) > 59)) return false;
  return true;
}

// The key may be the Base64 key itself or the Base64 of a whole key file; in the second case the
// file's second line is decoded again.
std::variant<PublicKey, std::string> parsePublicKey(std::string_view text) {
  const std::string invalid = "the update public key is not a minisign public key";
  text = trim(text);
  auto decoded = fromBase64(text);
  if (!decoded) return invalid;
  const std::string_view asText(reinterpret_cast<const char*>(decoded->data()), decoded->size());
  if (asText.starts_with(kUntrusted)) {
    // The Base64 of a key file: its second line is the key itself.
    const auto fileLines = lines(asText);
    if (fileLines.size() < 2) return invalid;
    decoded = fromBase64(trim(fileLines[1]));
    if (!decoded) return invalid;
  }
  // The decoded key has 2 algorithm bytes "Ed", an 8-byte key id and a 32-byte Ed25519 key, 42
  // bytes in total.
  if (decoded->size() != 42 || (*decoded)[0] != 'E' || (*decoded)[1] != 'd') return invalid;
  PublicKey key;
  std::copy_n(decoded->begin() + 2, 8, key.keyId.begin());
  std::copy_n(decoded->begin() + 10, 32, key.key.begin());
  return key;
}

// Accepts the signature file's text, or that text in Base64. Returns nullopt on success and
// otherwise a message. The trusted comment is handed out only after both signatures verify.
std::optional<std::string> verifySignature(std::span<const std::uint8_t> data, std::string_view signature, const PublicKey& key,
                                           std::string* trustedComment) {
  const std::string malformed = "the signature is not a minisign signature";
  if (!sodiumReady()) return "the signature library could not start";
  std::string text(trim(signature));
  if (!text.starts_with(kUntrusted)) {
    const auto decoded = fromBase64(text);
    if (!decoded) return malformed;
    text.assign(decoded->begin(), decoded->end());
  }
  const auto parts = lines(text);
  // The file needs four lines: untrusted comment, signature, trusted comment and global signature.
  if (parts.size() < 4 || !parts[0].starts_with(kUntrusted) || !parts[2].starts_with(kTrusted)) return malformed;
  const auto sig = fromBase64(trim(parts[1]));
  const auto globalSig = fromBase64(trim(parts[3]));
  // The signature holds 2 algorithm bytes, an 8-byte key id and a 64-byte Ed25519 signature, 74
  // bytes in total.
  if (!sig || sig->size() != 74 || !globalSig || globalSig->size() != crypto_sign_BYTES) return malformed;

  const std::span<const std::uint8_t> algorithm(sig->data(), 2);
  const std::span<const std::uint8_t> keyId(sig->data() + 2, 8);
  const std::span<const std::uint8_t> dataSig(sig->data() + 10, crypto_sign_BYTES);
  if (!std::equal(keyId.begin(), keyId.end(), key.keyId.begin())) return "the build was signed with a different key";

  bool verified = false;
  if (algorithm[0] == 'E' && algorithm[1] == 'D') {
    // Prehashed: the signature covers the BLAKE2b-512 hash of the file.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    verified = verifyEd25519(dataSig, digest, key);
  } else if (algorithm[0] == 'E' && algorithm[1] == 'd') {
    verified = verifyEd25519(dataSig, data, key);
  } else {
    return "the signature uses an unknown algorithm";
  }
  if (!verified) return "the signature does not match the downloaded build";

  // The trusted comment is signed together with the data signature.
  const std::string_view comment = parts[2].substr(kTrusted.size());
  std::vector<std::uint8_t> signedComment(dataSig.begin(), dataSig.end());
  signedComment.insert(signedComment.end(), comment.begin(), comment.end());
  if (!verifyEd25519(*globalSig, signedComment, key)) return "the signature's trusted comment does not verify";
  if (trustedComment) trustedComment->assign(comment);
  return std::nullopt;
}

// The comment is read as fields separated by spaces or tabs, such as "product:x version:1.2.0".
// Fields without a colon and unknown names are skipped.
std::optional<std::string> checkReleaseComment(std::string_view comment, std::string_view product, std::string_view version) {
  std::optional<std::string_view> signedProduct;
  std::optional<std::string_view> signedVersion;
  while (!comment.empty()) {
    const auto start = comment.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    comment.remove_prefix(start);
    const auto end = comment.find_first_of(" \t");
    const std::string_view field = comment.substr(0, end);
    comment.remove_prefix(end == std::string_view::npos ? comment.size() : end);
    const auto colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = field.substr(0, colon);
    std::optional<std::string_view>* slot = name == "product" ? &signedProduct : name == "version" ? &signedVersion : nullptr;
    if (!slot) continue;
    // Two values would leave it to the reader which one counts.
    if (slot->has_value()) return "the signed build names its " + std::string(name) + " twice";
    *slot = field.substr(colon + 1);
  }
  if (!signedProduct) return std::string("the signed build does not name its product");
  if (*signedProduct != product)
    return "the signed build is for " + std::string(*signedProduct) + ", not " + std::string(product);
  if (!signedVersion) return std::string("the signed build does not name its version");
  if (*signedVersion != version) {
    return "the signed build is version " + std::string(*signedVersion) + ", not the " + std::string(version) +
           " the release manifest offers";
  }
  return std::nullopt;
}

// Returns an error message, an empty optional when the offered version is not newer, or the
// release to install.
std::variant<std::optional<Release>, std::string> readManifest(std::string_view body, const Version& running,
                                                               const std::string& target) {
  // With exceptions off, invalid JSON yields a discarded value, which fails the object check
  // below.
  const nlohmann::json manifest = nlohmann::json::parse(body, nullptr, false);
  if (!manifest.is_object()) return std::string("the release manifest is not a JSON object");
  if (!manifest.contains("version") || !manifest["version"].is_string())
    return std::string("the release manifest has no version");
  const std::string version = manifest["version"].get<std::string>();
  const auto offered = parseVersion(version);
  if (!offered) return "the release manifest's version is not a semantic version: " + version;
  // pub_date may be missing or null; if it is present otherwise, it must be a valid date-time
  // string.
  if (manifest.contains("pub_date") && !manifest["pub_date"].is_null()) {
    const auto& date = manifest["pub_date"];
    if (!date.is_string() || !isRfc3339DateTime(date.get<std::string>())) {
      return "the release manifest's pub_date is not an RFC 3339 date-time: " + date.dump();
    }
  }
  // A version that is not newer returns before the platforms are read, so a manifest without a
  // build for this target is not an error then.
  if (compareVersions(*offered, running) <= 0) return std::optional<Release>();

  Release release;
  release.version = version;
  // Only the JSON value true makes an update required; "true" or 1 do not.
  release.critical = manifest.contains("critical") && manifest["critical"].is_boolean() && manifest["critical"].get<bool>();
  // A missing "platforms" key defaults to an empty object, which then reports that there is no
  // build for the target.
  const auto& platforms = manifest.value("platforms", nlohmann::json::object());
  if (!platforms.is_object() || !platforms.contains(target) || !platforms[target].is_object()) {
    return "the release manifest has no build for " + target;
  }
  const auto& build = platforms[target];
  if (!build.contains("url") || !build["url"].is_string() || !build.contains("signature") || !build["signature"].is_string()) {
    return "the release manifest's build for " + target + " lacks its url or signature";
  }
  release.url = build["url"].get<std::string>();
  release.signature = build["signature"].get<std::string>();
  return std::optional<Release>(std::move(release));
}

}  // namespace tulvar::host::update

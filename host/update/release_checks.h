#pragma once
// The pure checks of the update service: version order, publication dates and minisign
// signatures. No network and no files here.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tulvar::host::update {

// A semantic version (2.0.0): build metadata is kept out, as it plays no part in the order.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> preRelease;
};

std::optional<Version> parseVersion(std::string_view text);
// <0, 0, >0 like strcmp, by semantic-version precedence (1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0).
int compareVersions(const Version& a, const Version& b);

// An RFC 3339 date-time ("2026-03-01T10:00:00Z", "2026-03-01T10:00:00.5+05:30").
bool isRfc3339DateTime(std::string_view text);

// A minisign public key: its 8-byte key id and the Ed25519 key.
struct PublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
};

// Accepts the key line itself ("RWQ..."), or the Base64 text of a whole public key file
// (comment line and key line), which is how the setting is usually stored.
std::variant<PublicKey, std::string> parsePublicKey(std::string_view text);

// Checks `signature` (the text of a .minisig file, or that text in Base64) for `data` against
// `key`: the key id, the signature of the data (prehashed or legacy) and the signature of the
// trusted comment. Answers the failure's reason, or nothing when everything verifies; then
// `trustedComment`, when given, receives the comment the key vouches for.
std::optional<std::string> verifySignature(std::span<const std::uint8_t> data, std::string_view signature, const PublicKey& key,
                                           std::string* trustedComment = nullptr);

// A release build's trusted comment names what the build is, in fields "name:value" separated
// by spaces or tabs: "product:com.tulvar.desktop version:0.2.0" (other fields, such as
// minisign's own timestamp and file, may stand beside them). The build is only installed when
// both match: a manifest cannot offer an old signed build, or another product's, as this
// version. Answers the mismatch, or nothing.
std::optional<std::string> checkReleaseComment(std::string_view comment, std::string_view product, std::string_view version);

// What a release manifest offers for this build.
struct Release {
  std::string version;
  bool critical = false;
  std::string url;
  std::string signature;
};

// Reads the release manifest's JSON text: the release for `target` when it is newer than
// `running`, nothing when it is not, or the reason the manifest is refused.
std::variant<std::optional<Release>, std::string> readManifest(std::string_view body, const Version& running,
                                                               const std::string& target);

}  // namespace tulvar::host::update

// The update service's readers of what the update server sends: the release manifest, the
// minisign signature and public key texts, versions and publication dates.
#include "host/update/release_checks.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tulvar::host::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  static const Version running = *parseVersion("1.2.3");
  switch (data[0] % 4) {
    case 0: {
      const auto release = readManifest(text, running, "linux-x86_64");
      if (const auto* offered = std::get_if<std::optional<Release>>(&release); offered && *offered) {
        const auto version = parseVersion((*offered)->version);
        if (!version || compareVersions(*version, running) <= 0) std::abort();
      }
      break;
    }
    case 1: {
      // Any key: the parser must take it apart without reading past it.
      (void)parsePublicKey(text);
      break;
    }
    case 2: {
      static const PublicKey key = [] {
        PublicKey k;
        k.keyId.fill(7);
        k.key.fill(9);
        return k;
      }();
      static const std::uint8_t payload[] = {1, 2, 3};
      // Never verifies (the key is made up); must fail cleanly whatever the text.
      if (!verifySignature(payload, text, key)) std::abort();
      break;
    }
    default: {
      const auto a = parseVersion(text);
      if (a && compareVersions(*a, *a) != 0) std::abort();
      (void)isRfc3339DateTime(text);
      break;
    }
  }
  return 0;
}

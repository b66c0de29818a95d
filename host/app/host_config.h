#pragma once

#include <string_view>

namespace tulvar::host {

// Application identity, fixed at build time.
struct HostConfig {
  std::string_view productName = "Tulvar ERP";
  std::string_view version = TULVAR_VERSION;
  // Names the per-user application-data directory as well.
  std::string_view bundleId = "com.tulvar.desktop";
  std::string_view description = "Desktop shell for the Tulvar ERP admin panel";
  std::string_view executableName = "tulvar-desktop";
  std::string_view aboutComments = "Sales, purchase, inventory and POS for your business.";
  std::string_view legalNotice = "© 2026 Tulvar Software Pvt. Ltd.";
  std::string_view website = "https://tulvar.example";

  // The private scheme the embedded client is served from, and its origin.
  std::string_view scheme = "tulvar";
  std::string_view origin = "tulvar://app";

  struct Size {
    int width;
    int height;
  };
  Size mainSize{1440, 900};
  Size mainMinSize{1024, 640};
  Size previewSize{1024, 800};

  // Update settings: the release manifest and the minisign public key that signs builds.
  std::string_view updateEndpoint = TULVAR_UPDATE_ENDPOINT;
  std::string_view updatePublicKey = TULVAR_UPDATE_PUBKEY;
};

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kPreviewWindow = "preview";
inline constexpr std::string_view kRunFailure = "error while running Tulvar ERP";

}  // namespace tulvar::host

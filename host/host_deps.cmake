# Extra libraries of the host's services.

# Keychain: the freedesktop Secret Service through libsecret (host/platform/gtk/secret_keychain.cpp).
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(tulvar_host_core PUBLIC PkgConfig::LIBSECRET)

# Update service: HTTPS through libcurl, minisign signatures through libsodium.
pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBSODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(tulvar_host_core PUBLIC PkgConfig::LIBCURL PkgConfig::LIBSODIUM)

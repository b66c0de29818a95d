# Extra libraries of the host's services.

# Keychain: the freedesktop Secret Service through libsecret (host/platform/gtk/secret_keychain.cpp).
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(tulvar_host_core PUBLIC PkgConfig::LIBSECRET)

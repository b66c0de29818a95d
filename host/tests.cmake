# Host tests that need more than the default libraries, or a service started around them.

# The libsecret keychain and the store and token commands over it, against a private
# gnome-keyring-daemon on a private D-Bus session bus.
tulvar_test(host_secret_keychain_test
            SOURCES platform/gtk/secret_keychain_test.cpp platform/gtk/secret_keychain.cpp
            LIBS tulvar_host_core
            WRAPPER with-keyring.sh)

# The symbol check of the store looks at the real host binary too.
if(TARGET store_symbols_test AND TARGET tulvar-desktop)
  add_dependencies(store_symbols_test tulvar-desktop)
  target_compile_definitions(store_symbols_test PRIVATE TULVAR_DESKTOP_BINARY="$<TARGET_FILE:tulvar-desktop>")
endif()

# Printing against a private cupsd with a raw queue whose listener lives in the test.
set(HOST_TEST_WRAPPER_printing_commands_test with-cupsd.sh)

# The update service against an HTTPS server in the test (cpp-httplib over OpenSSL); the test
# makes its certificate authority with openssl and signs builds with the minisign tool.
pkg_check_modules(UPDATE_TEST_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
list(FILTER HOST_TESTS EXCLUDE REGEX "/update/update_flow_test\\.cpp$")
tulvar_test(host_update_flow_test SOURCES update/update_flow_test.cpp LIBS tulvar_host_core PkgConfig::UPDATE_TEST_HTTPLIB)

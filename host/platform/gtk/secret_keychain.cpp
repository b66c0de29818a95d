/*
 * Stores secrets through libsecret's synchronous password calls. Each operation first refuses
 * names containing a NUL, then passes service and account as the two attributes of one fixed
 * schema. A GError becomes the returned message, and an empty optional means success. read also
 * separates a missing item from a found one and accepts only UTF-8 text.
 */
#include "secret_keychain.h"

#include <glib.h>
#include <libsecret/secret.h>

#include <memory>

namespace tulvar::platform::gtk {
namespace {

// Items carry the service and account as attributes under our own schema name, so look-ups
// never pick up another program's items.
const SecretSchema* schema() {
  // The attribute list ends with an entry whose name is null, which libsecret reads as its
  // terminator.
  static const SecretSchema kSchema = {
      "com.tulvar.desktop.GenericPassword",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &kSchema;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};

// Attribute values travel as C strings: a NUL inside would address a different item.
std::optional<std::string> refuseName(const std::string& service, const std::string& account) {
  // std::string("a\0b", 3) has size 3, but read as a C string it would be just "a".
  if (service.find('\0') != std::string::npos || account.find('\0') != std::string::npos)
    return "The keychain does not accept a service or account name containing a NUL character.";
  return std::nullopt;
}

}  // namespace

KeychainRead SecretKeychain::read(const std::string& service, const std::string& account) {
  if (auto refused = refuseName(service, account)) return KeychainRead::failed(*refused);
  GError* raw = nullptr;
  std::unique_ptr<SecretValue, ValueUnref> value(secret_password_lookup_binary_sync(
      schema(), nullptr, &raw, "service", service.c_str(), "account", account.c_str(), nullptr));
  ErrorPtr error(raw);
  // The error is checked first; a null value without an error means no item matches.
  if (error) return KeychainRead::failed(error->message);
  if (!value) return KeychainRead::missing();
  gsize size = 0;
  const gchar* data = secret_value_get(value.get(), &size);
  // The size is explicit, so an empty secret reads back as found with an empty string.
  if (!g_utf8_validate(data, static_cast<gssize>(size), nullptr))
    return KeychainRead::failed("The keychain item holds a secret that is not valid UTF-8 text.");
  return KeychainRead::found(std::string(data, size));
}

std::optional<std::string> SecretKeychain::write(const std::string& service, const std::string& account,
                                                 const std::string& secret) {
  if (auto refused = refuseName(service, account)) return refused;
  // A display label only, such as "svc (user1)"; matching uses the attributes.
  const std::string label = service + " (" + account + ")";
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  GError* raw = nullptr;
  // Storing under attributes that match an existing item replaces its secret, as the keyring
  // test's second token_set shows.
  secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &raw, "service",
                                    service.c_str(), "account", account.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return std::string(error->message);
  return std::nullopt;
}

std::optional<std::string> SecretKeychain::remove(const std::string& service, const std::string& account) {
  if (auto refused = refuseName(service, account)) return refused;
  GError* raw = nullptr;
  secret_password_clear_sync(schema(), nullptr, &raw, "service", service.c_str(), "account", account.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return std::string(error->message);
  return std::nullopt;  // removed, or there was nothing to remove
}

}  // namespace tulvar::platform::gtk

#include "platform/secrets/linux/secret_service_store.h"

#include <libsecret/secret.h>

#include <fmt/format.h>

#include "platform/secrets/linux/file_secret_store.h"

namespace quorvil::platform {
namespace {

constexpr const char* kSecretsBusName = "org.freedesktop.secrets";

const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

// Takes ownership of a GError and turns it into an error value.
std::unexpected<core::Error> take_error(GError* error, std::string_view what) {
  std::string message = fmt::format("{}: {}", what, error && error->message ? error->message : "unknown error");
  if (error) g_error_free(error);
  return core::fail(std::move(message));
}

template <class T>
struct GUnref {
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};

bool call_answers(GDBusConnection* bus, const char* destination, const char* path, const char* interface,
                  const char* method, GVariant* arguments, int timeout_ms, GVariant** reply_out) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, destination, path, interface, method, arguments, nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, nullptr, &error);
  if (!reply) {
    if (error) g_error_free(error);
    return false;
  }
  if (reply_out) {
    *reply_out = reply;
  } else {
    g_variant_unref(reply);
  }
  return true;
}

}  // namespace

core::Result<std::optional<std::string>> SecretServiceStore::load(std::string_view service, std::string_view account) {
  std::string service_text(service), account_text(account);
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service_text.c_str(), "account",
                                              account_text.c_str(), nullptr);
  if (error) return take_error(error, "Secret Service lookup failed");
  if (!secret) return std::optional<std::string>();
  std::optional<std::string> found(secret);
  secret_password_free(secret);
  return found;
}

core::Status SecretServiceStore::save(std::string_view service, std::string_view account, std::string_view secret) {
  std::string service_text(service), account_text(account), secret_text(secret);
  std::string label = fmt::format("{} ({})", service_text, account_text);
  GError* error = nullptr;
  gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret_text.c_str(),
                                               nullptr, &error, "service", service_text.c_str(), "account",
                                               account_text.c_str(), nullptr);
  if (!stored || error) return take_error(error, "Secret Service store failed");
  return core::ok();
}

core::Status SecretServiceStore::remove(std::string_view service, std::string_view account) {
  std::string service_text(service), account_text(account);
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "service", service_text.c_str(), "account",
                             account_text.c_str(), nullptr);
  if (error) return take_error(error, "Secret Service removal failed");
  return core::ok();
}

bool secret_service_answers(std::chrono::milliseconds timeout) {
  GError* error = nullptr;
  // A private connection: the probe must not leave a shared one behind, and it only ever
  // talks to the bus itself and to the service.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) {
    if (error) g_error_free(error);
    return false;
  }
  std::unique_ptr<GDBusConnection, GUnref<GDBusConnection>> bus(g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  g_free(address);
  if (!bus) {
    if (error) g_error_free(error);
    return false;
  }
  int timeout_ms = static_cast<int>(timeout.count());
  GVariant* reply = nullptr;
  bool owned = false;
  if (call_answers(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                   g_variant_new("(s)", kSecretsBusName), timeout_ms, &reply)) {
    gboolean has_owner = FALSE;
    g_variant_get(reply, "(b)", &has_owner);
    g_variant_unref(reply);
    owned = has_owner;
  }
  bool answers = owned && call_answers(bus.get(), kSecretsBusName, "/org/freedesktop/secrets",
                                       "org.freedesktop.DBus.Peer", "Ping", nullptr, timeout_ms, nullptr);
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  return answers;
}

std::unique_ptr<SecretStore> open_secret_store(const std::filesystem::path& fallback_file) {
  if (secret_service_answers()) return std::make_unique<SecretServiceStore>();
  return std::make_unique<FileSecretStore>(fallback_file);
}

}  // namespace quorvil::platform

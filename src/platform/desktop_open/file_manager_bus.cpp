/*
 * Asks the desktop's file manager over D-Bus to show a file, blocking the caller until a reply, an
 * error or the timeout. Each request opens a private connection and closes it again, so the
 * process's shared bus connection is never touched.
 */
#include "platform/desktop_open/file_manager_bus.h"

#include <dbus/dbus.h>

#include <string>

namespace quorvil::platform {
namespace {

constexpr int kShowItemsTimeoutMs = 2000;

bool is_unreserved_uri_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string file_uri(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path.string()) {
    if (is_unreserved_uri_byte(c)) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 0xF]);
    }
  }
  return uri;
}

bool show_items_on_session_bus(const std::filesystem::path& path) {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
  dbus_error_free(&error);
  if (!bus) return false;
  // By default libdbus ends the whole process when a bus connection is lost.
  dbus_connection_set_exit_on_disconnect(bus, false);
  bool shown = false;
  if (DBusMessage* message = dbus_message_new_method_call("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                          "org.freedesktop.FileManager1", "ShowItems")) {
    const std::string uri = file_uri(path);
    const char* uri_text = uri.c_str();
    const char* startup_id = "";
    DBusMessageIter args, uris;
    dbus_message_iter_init_append(message, &args);
    // The arguments are an array of strings holding the one URI, then a string. The chain stops at
    // the first failed append, and the message is then released unsent.
    const bool built = dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &uris) &&
                       dbus_message_iter_append_basic(&uris, DBUS_TYPE_STRING, &uri_text) &&
                       dbus_message_iter_close_container(&args, &uris) &&
                       dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &startup_id);
    if (built) {
      dbus_error_init(&error);
      DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, message, kShowItemsTimeoutMs, &error);
      // An error reply and a timeout both come back as null, so either makes the caller fall back.
      shown = reply != nullptr;
      if (reply) dbus_message_unref(reply);
      dbus_error_free(&error);
    }
    dbus_message_unref(message);
  }
  // A private connection must be closed before its last reference is dropped.
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  return shown;
}

}  // namespace quorvil::platform

// The Linux power assertion over D-Bus. The screen-saver interface is what desktop sessions
// offer to keep the display on; logind's "idle" inhibitor is the fallback where no desktop
// service answers (it is held as long as its file descriptor stays open).
#include <dbus/dbus.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "core/environment.h"
#include "core/log.h"
#include "platform/power/power_assertion.h"

namespace quorvil::platform::power {
namespace {

constexpr const char* kTarget = "quorvil::platform::power";
// Bounds one method call. A take() that falls back to logind can spend this twice, 4000 ms, with
// the mutex held, and held() waits as long.
constexpr int kCallTimeoutMs = 2000;

// libdbus needs an error initialised before use and freed afterwards; this ties both to a scope.
// text() is empty when nothing was set, and falls back to the error's name when it has no message.
class BusError {
 public:
  BusError() { dbus_error_init(&m_error); }
  ~BusError() { dbus_error_free(&m_error); }
  DBusError* get() { return &m_error; }
  bool set() const { return dbus_error_is_set(&m_error); }
  std::string text() const { return set() ? std::string(m_error.message ? m_error.message : m_error.name) : ""; }

 private:
  DBusError m_error;
};

struct Connection {
  DBusConnection* bus = nullptr;
  ~Connection() {
    if (bus) dbus_connection_unref(bus);
  }
};

// A private connection, so that closing it never disturbs another user of the shared one.
core::Result<DBusConnection*> open_bus(DBusBusType type) {
  BusError error;
  DBusConnection* bus = dbus_bus_get_private(type, error.get());
  if (!bus) return core::fail(error.set() ? error.text() : "no bus");
  // libdbus ends the whole process by default when a bus connection obtained this way drops; this
  // turns that off.
  dbus_connection_set_exit_on_disconnect(bus, false);
  return bus;
}

// A private connection must be closed before its last reference goes. The caller's pointer is
// nulled, so a second call does nothing.
void close_bus(DBusConnection*& bus) {
  if (!bus) return;
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  bus = nullptr;
}

// Takes over the message and drops it on success and failure alike. A reply belongs to the caller,
// who must unref it; an error reply from the service comes back as a failure.
core::Result<DBusMessage*> call(DBusConnection* bus, DBusMessage* message) {
  BusError error;
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, message, kCallTimeoutMs, error.get());
  dbus_message_unref(message);
  if (!reply) return core::fail(error.set() ? error.text() : "no reply");
  return reply;
}

// Holds either a screen-saver cookie with its open connection, or a logind descriptor, or nothing.
// m_cookie and m_bus are set and cleared together under the mutex, and set() takes only when
// neither kind is held, so the two kinds never overlap.
class DbusPowerAssertion : public PowerAssertion {
 public:
  DbusPowerAssertion(std::string application, std::string reason)
      : m_application(std::move(application)), m_reason(std::move(reason)) {}
  ~DbusPowerAssertion() override { (void)set(false); }

  core::Status set(bool on) override {
    std::lock_guard lock(m_mutex);
    // A second Inhibit would overwrite the first cookie or descriptor, and the first could then no
    // longer be released on its own.
    if (on == held_locked()) return core::ok();
    return on ? take() : release();
  }

  bool held() const override {
    std::lock_guard lock(m_mutex);
    return held_locked();
  }

 private:
  bool held_locked() const { return m_cookie.has_value() || m_fd >= 0; }

  core::Status take() {
    auto screensaver = take_screensaver();
    if (screensaver) return core::ok();
    auto logind = take_logind();
    if (logind) return core::ok();
    return core::fail("no power inhibitor: screen saver: " + screensaver.error().message +
                      "; logind: " + logind.error().message);
  }

  core::Status take_screensaver() {
    // Without a session bus address libdbus would try to launch a bus of its own.
    const auto address = core::environment_variable("DBUS_SESSION_BUS_ADDRESS");
    if (!address || address->empty()) return core::fail("no session bus");
    auto bus = open_bus(DBUS_BUS_SESSION);
    if (!bus) return std::unexpected(bus.error());
    DBusMessage* message = dbus_message_new_method_call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                        "org.freedesktop.ScreenSaver", "Inhibit");
    // The append call wants the address of a char pointer for each string, hence these locals.
    const char* app = m_application.c_str();
    const char* reason = m_reason.c_str();
    dbus_message_append_args(message, DBUS_TYPE_STRING, &app, DBUS_TYPE_STRING, &reason, DBUS_TYPE_INVALID);
    auto reply = call(*bus, message);
    if (!reply) {
      close_bus(*bus);
      return std::unexpected(reply.error());
    }
    BusError error;
    dbus_uint32_t cookie = 0;
    // The cookie is copied out, so the reply can be dropped before the result is checked.
    bool read = dbus_message_get_args(*reply, error.get(), DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
    dbus_message_unref(*reply);
    if (!read) {
      close_bus(*bus);
      return core::fail("unexpected Inhibit reply: " + error.text());
    }
    // The desktop drops the inhibition when its client leaves the bus: keep the connection.
    m_bus = *bus;
    // Any number is a valid cookie, 0 included: being held is judged by the optional having a
    // value, not by the number.
    m_cookie = cookie;
    core::log::info(kTarget, "display kept awake", {{"via", "org.freedesktop.ScreenSaver"}});
    return core::ok();
  }

  core::Status take_logind() {
    auto bus = open_bus(DBUS_BUS_SYSTEM);
    if (!bus) return std::unexpected(bus.error());
    DBusMessage* message = dbus_message_new_method_call("org.freedesktop.login1", "/org/freedesktop/login1",
                                                        "org.freedesktop.login1.Manager", "Inhibit");
    const char* what = "idle";
    const char* who = m_application.c_str();
    const char* why = m_reason.c_str();
    const char* mode = "block";
    dbus_message_append_args(message, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who, DBUS_TYPE_STRING, &why,
                             DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID);
    auto reply = call(*bus, message);
    // Unlike the screen saver's, this inhibition hangs on the descriptor, not on the connection.
    // The reply has its own reference and outlives the close, so one close serves both outcomes.
    close_bus(*bus);
    if (!reply) return std::unexpected(reply.error());
    BusError error;
    int fd = -1;
    // libdbus hands out a duplicate of the descriptor, so it stays open after the reply is dropped
    // and is ours to close.
    bool read = dbus_message_get_args(*reply, error.get(), DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID);
    dbus_message_unref(*reply);
    if (!read || fd < 0) return core::fail("unexpected Inhibit reply: " + error.text());
    m_fd = fd;
    core::log::info(kTarget, "display kept awake", {{"via", "org.freedesktop.login1"}});
    return core::ok();
  }

  // For logind, closing the descriptor is the whole release. For the screen saver the state is
  // cleared before UnInhibit is sent, so even a failed call leaves the assertion not held and a
  // later set(true) starts afresh.
  core::Status release() {
    if (m_fd >= 0) {
      ::close(m_fd);
      m_fd = -1;
    }
    if (!m_cookie) return core::ok();
    const dbus_uint32_t cookie = *m_cookie;
    m_cookie.reset();
    DBusMessage* message = dbus_message_new_method_call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                        "org.freedesktop.ScreenSaver", "UnInhibit");
    dbus_message_append_args(message, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
    // The cookie belongs to the client that took it, so this goes over the kept connection, which
    // is closed only afterwards, whatever the answer.
    auto reply = call(m_bus, message);
    if (reply) dbus_message_unref(*reply);
    close_bus(m_bus);
    if (!reply) return core::fail("UnInhibit failed: " + reply.error().message);
    return core::ok();
  }

  std::string m_application;
  std::string m_reason;
  mutable std::mutex m_mutex;
  DBusConnection* m_bus = nullptr;
  std::optional<dbus_uint32_t> m_cookie;
  int m_fd = -1;
};

}  // namespace

std::shared_ptr<PowerAssertion> make_system_power_assertion(std::string application, std::string reason) {
  return std::make_shared<DbusPowerAssertion>(std::move(application), std::move(reason));
}

}  // namespace quorvil::platform::power

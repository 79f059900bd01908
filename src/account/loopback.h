// The loopback callback servers of the browser flows: a listener on 127.0.0.1 with a port the
// system chooses, and the two blocking waits for the one return visit of the browser (the
// sign-in on "/desktop-login/callback", a calendar authorisation on "/"). Each wait answers
// the browser with a short page, closes the listener (the port is free again) and hands back
// what the visit brought. Run them on a blocking worker thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace quorvil::account {

inline constexpr std::chrono::seconds kLoginCallbackWait{270};
inline constexpr std::chrono::seconds kCalendarCallbackWait{180};

inline constexpr std::string_view kLoginCallbackPath = "/desktop-login/callback";
inline constexpr std::string_view kSignedInPage =
    "<!doctype html><meta charset=utf-8><title>Signed in</title><body style='font-family:sans-serif;"
    "text-align:center;margin-top:20vh'><h1>Signed in</h1><p>You can close this window.</p></body>";

class LoopbackListener {
 public:
  LoopbackListener(int fd, std::uint16_t port) : m_fd(fd), m_port(port) {}
  LoopbackListener(LoopbackListener&& other) noexcept
      : m_fd(std::exchange(other.m_fd, -1)), m_port(other.m_port) {}
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener() { close(); }

  std::uint16_t port() const { return m_port; }
  int fd() const { return m_fd; }
  void close();

 private:
  int m_fd;
  std::uint16_t m_port;
};

struct LoginCallback {
  std::string code;
  std::string state;
};

// The authorisation code, or one of "denied", "callback", "timeout", "cancelled".
struct CalendarCallbackOutcome {
  std::optional<std::string> code;
  std::string reason;
};

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// Split at "&" (empty pieces skipped), each piece at its first "=", "+" as a blank and "%XX"
// as that byte; invalid UTF-8 becomes the replacement character.
QueryPairs decode_query(std::string_view query);
// The value of the first pair whose key is exactly `name`.
std::optional<std::string> find_query_value(const QueryPairs& pairs, std::string_view name);

// Binds 127.0.0.1:0; the error text as the system reports it.
core::Result<LoopbackListener> bind_loopback_listener();

// Waits for a visit to "/desktop-login/callback" (other paths: 404 "not found", the wait goes
// on), answers the sign-in page and decides: "sign-in failed: {error} ({description})",
// the callback, or "missing code or state"; "timeout" after `wait`.
core::Result<LoginCallback> wait_for_login_callback(LoopbackListener listener,
                                                    std::chrono::milliseconds wait = kLoginCallbackWait);

// Waits for a GET of "/" whose first `state` is `expected_state` (wrong method or path: empty
// 404; no or another state: empty 400); `cancel` is looked at every 200 ms at most.
CalendarCallbackOutcome wait_for_calendar_callback(LoopbackListener listener, std::string expected_state,
                                                   std::shared_ptr<std::atomic<bool>> cancel,
                                                   std::chrono::milliseconds wait = kCalendarCallbackWait);

// The calendar page with its heading in both places.
std::string calendar_page(std::string_view heading);

}  // namespace quorvil::account

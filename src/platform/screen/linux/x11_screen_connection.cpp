#include "platform/screen/linux/x11_screen_connection.h"

#include <poll.h>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <string_view>

namespace quorvil::platform::x11_screen {
namespace {

using namespace std::chrono_literals;

constexpr std::array<std::string_view, kAtomCount> kAtomNames = {
    "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING", "_NET_ACTIVE_WINDOW", "_NET_CURRENT_DESKTOP",
    "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_STICKY", "_NET_WM_DESKTOP", "_NET_WM_NAME",
    "_NET_WM_ICON", "UTF8_STRING", "_QUORVIL_WINDOW_LEVEL"};

ScreenFailure unavailable(std::string detail) { return {ScreenFailureKind::ContentUnavailable, std::move(detail)}; }

}  // namespace

ScreenFailureKind failure_kind(std::uint8_t error_code) {
  switch (error_code) {
    case XCB_ACCESS:
      return ScreenFailureKind::PermissionDenied;
    case XCB_MATCH:
    case XCB_VALUE:
    case XCB_WINDOW:
    case XCB_DRAWABLE:
      return ScreenFailureKind::InvalidConfiguration;
    default:
      return ScreenFailureKind::Other;
  }
}

ScreenResult<std::unique_ptr<Connection>> Connection::open(const std::optional<std::string>& display) {
  std::unique_ptr<Connection> connection(new Connection());
  int screen_number = 0;
  connection->m_c = xcb_connect(display ? display->c_str() : nullptr, &screen_number);
  if (xcb_connection_has_error(connection->m_c) != 0) return std::unexpected(unavailable("no display"));
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection->m_c));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return std::unexpected(unavailable("no screen"));
  connection->m_root = screens.data->root;
  connection->m_root_depth = screens.data->root_depth;
  if (auto set_up = connection->set_up(std::chrono::steady_clock::now() + 3s); !set_up) {
    return std::unexpected(set_up.error());
  }
  return connection;
}

ScreenResult<void> Connection::set_up(ScreenDeadline deadline) {
  auto atoms = x11::intern_atoms(m_c, kAtomNames);
  if (!atoms) return std::unexpected(unavailable("atoms"));
  std::copy(atoms->begin(), atoms->end(), m_atoms.begin());
  // RandR 1.5 lists the monitors; without it there is nothing to capture.
  const auto* randr = xcb_get_extension_data(m_c, &xcb_randr_id);
  if (!randr || !randr->present) return std::unexpected(unavailable("no RandR"));
  auto version = reply<xcb_randr_query_version_reply_t>(xcb_randr_query_version(m_c, 1, 5), deadline);
  if (!version) return std::unexpected(version.error());
  if ((*version)->major_version < 1 || ((*version)->major_version == 1 && (*version)->minor_version < 5)) {
    return std::unexpected(unavailable("RandR older than 1.5"));
  }
  const auto* shm = xcb_get_extension_data(m_c, &xcb_shm_id);
  m_shm = shm && shm->present;
  const auto* xfixes = xcb_get_extension_data(m_c, &xcb_xfixes_id);
  if (xfixes && xfixes->present) {
    auto fixes = reply<xcb_xfixes_query_version_reply_t>(xcb_xfixes_query_version(m_c, 4, 0), deadline);
    m_xfixes = fixes && (*fixes)->major_version >= 1;
  }
  // The windows' own pixels stay readable while others cover them: every top-level window
  // draws into a pixmap of its own, which the server still shows as usual.
  const auto* composite = xcb_get_extension_data(m_c, &xcb_composite_id);
  if (composite && composite->present) {
    auto composite_version =
        reply<xcb_composite_query_version_reply_t>(xcb_composite_query_version(m_c, 0, 4), deadline);
    if (composite_version && ((*composite_version)->major_version > 0 || (*composite_version)->minor_version >= 2)) {
      m_composite = check(xcb_composite_redirect_subwindows_checked(m_c, m_root, XCB_COMPOSITE_REDIRECT_AUTOMATIC),
                          deadline)
                        .has_value();
    }
  }
  if (broken()) return std::unexpected(unavailable("connection lost"));
  return {};
}

Connection::~Connection() {
  if (m_c) xcb_disconnect(m_c);
}

ScreenResult<void*> Connection::await(unsigned int sequence, ScreenDeadline deadline) {
  xcb_flush(m_c);
  for (;;) {
    void* answer = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(m_c, sequence, &answer, &error) != 0) {
      if (error) {
        const auto code = error->error_code;
        std::free(error);
        std::free(answer);
        return std::unexpected(ScreenFailure{failure_kind(code), "X error " + std::to_string(code)});
      }
      if (!answer) return std::unexpected(ScreenFailure{ScreenFailureKind::Other, "no answer"});
      return answer;
    }
    if (xcb_connection_has_error(m_c) != 0) return std::unexpected(unavailable("connection lost"));
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= 0s) {
      // Later answers would arrive out of turn: the connection is not used again.
      m_dropped = true;
      return std::unexpected(ScreenFailure{ScreenFailureKind::Timeout, "no answer in time"});
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
    pollfd pfd{xcb_get_file_descriptor(m_c), POLLIN, 0};
    ::poll(&pfd, 1, static_cast<int>(std::min<long long>(ms, 1000)));
  }
}

ScreenResult<void> Connection::check(xcb_void_cookie_t cookie, ScreenDeadline deadline) {
  // A round trip after the request: its error, if any, has come by the time the answer does.
  auto sync = reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus(m_c), deadline);
  if (!sync) return std::unexpected(sync.error());
  return outcome(cookie);
}

ScreenResult<void> Connection::outcome(xcb_void_cookie_t cookie) {
  if (auto* error = xcb_request_check(m_c, cookie)) {
    const auto code = error->error_code;
    std::free(error);
    return std::unexpected(ScreenFailure{failure_kind(code), "X error " + std::to_string(code)});
  }
  return {};
}

}  // namespace quorvil::platform::x11_screen

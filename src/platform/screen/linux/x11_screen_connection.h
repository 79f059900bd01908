// One connection of the X11 screen backend: the display's root, its atoms and extensions,
// and the answers of its requests awaited until a deadline (a passed one drops the
// connection). Not thread-safe: the screen source holds it under its lock.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/screen/screen_source.h"
#include "platform/x11/x11_replies.h"

namespace quorvil::platform::x11_screen {

enum Atom {
  ClientList,
  ClientListStacking,
  ActiveWindow,
  CurrentDesktop,
  WmPid,
  WindowType,
  TypeNormal,
  WmState,
  StateHidden,
  StateSticky,
  WmDesktop,
  WmName,
  WmIcon,
  Utf8String,
  WindowLevel,
  kAtomCount
};

class Connection {
 public:
  // Connects to `display` (none: DISPLAY); failures as ContentUnavailable.
  static ScreenResult<std::unique_ptr<Connection>> open(const std::optional<std::string>& display);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  xcb_connection_t* c() const { return m_c; }
  xcb_window_t root() const { return m_root; }
  std::uint8_t root_depth() const { return m_root_depth; }
  xcb_atom_t atom(Atom atom) const { return m_atoms[atom]; }
  bool has_shm() const { return m_shm; }
  bool has_composite() const { return m_composite; }
  bool has_xfixes() const { return m_xfixes; }
  bool broken() const { return m_dropped || xcb_connection_has_error(m_c) != 0; }

  // Waits for the answer to request `sequence`; an X error comes back as its failure kind.
  ScreenResult<void*> await(unsigned int sequence, ScreenDeadline deadline);
  template <class Reply, class Cookie>
  ScreenResult<x11::Owned<Reply>> reply(Cookie cookie, ScreenDeadline deadline) {
    auto answer = await(cookie.sequence, deadline);
    if (!answer) return std::unexpected(answer.error());
    return x11::Owned<Reply>(static_cast<Reply*>(*answer));
  }
  // A request without an answer, checked: waits for the server to have done it.
  ScreenResult<void> check(xcb_void_cookie_t cookie, ScreenDeadline deadline);
  // The same for a request that a later one has answered since: nothing more is asked.
  ScreenResult<void> outcome(xcb_void_cookie_t cookie);

 private:
  Connection() = default;
  ScreenResult<void> set_up(ScreenDeadline deadline);

  xcb_connection_t* m_c = nullptr;
  xcb_window_t m_root = 0;
  std::uint8_t m_root_depth = 0;
  std::array<xcb_atom_t, kAtomCount> m_atoms{};
  bool m_shm = false;
  bool m_composite = false;
  bool m_xfixes = false;
  bool m_dropped = false;
};

// The failure kind of an X error code.
ScreenFailureKind failure_kind(std::uint8_t error_code);

}  // namespace quorvil::platform::x11_screen

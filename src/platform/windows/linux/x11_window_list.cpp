#include "platform/windows/linux/x11_window_list.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/x11/x11_replies.h"

namespace quorvil::platform {
namespace {

using x11::Owned;
using x11::property_reply;
using x11::take;

enum Atom { ClientList, WmPid, WindowType, TypeNormal, WmName, Utf8String, kAtomCount };

constexpr std::array<std::string_view, kAtomCount> kAtomNames = {
    "_NET_CLIENT_LIST", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_NAME",
    "UTF8_STRING"};

class X11WindowList : public WindowList {
 public:
  explicit X11WindowList(std::optional<std::string> display) : m_display(std::move(display)) {}
  ~X11WindowList() override { disconnect(); }

  bool access() override {
    if (m_connection && xcb_connection_has_error(m_connection) == 0) return true;
    disconnect();
    return connect();
  }

  std::optional<std::vector<ClientWindow>> client_windows(const std::unordered_set<std::int32_t>& pids) override {
    if (!access()) return std::nullopt;
    auto* c = m_connection;
    auto list = property_reply(c, xcb_get_property(c, 0, m_root, m_atoms[ClientList], XCB_ATOM_WINDOW, 0,
                                                   kMaxClientWindows + 1));
    if (!list || list->type != XCB_ATOM_WINDOW || list->format != 32) return std::nullopt;
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(list.reply)) / 4;
    if (count > kMaxClientWindows || list->bytes_after != 0) return std::nullopt;
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.reply));

    // Every question of a round goes out before the first answer is read.
    std::vector<xcb_get_window_attributes_cookie_t> attributes(count);
    std::vector<xcb_get_property_cookie_t> owners(count);
    for (std::size_t i = 0; i < count; ++i) {
      attributes[i] = xcb_get_window_attributes(c, windows[i]);
      owners[i] = xcb_get_property(c, 0, windows[i], m_atoms[WmPid], XCB_ATOM_CARDINAL, 0, 1);
    }
    struct Candidate {
      xcb_window_t window;
      std::int32_t pid;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < count; ++i) {
      xcb_generic_error_t* error = nullptr;
      auto state = take(xcb_get_window_attributes_reply(c, attributes[i], &error), error);
      auto owner = property_reply(c, owners[i]);
      if (!state || state->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      if (!owner || owner->format != 32 || xcb_get_property_value_length(owner.reply) != 4) continue;
      std::uint32_t pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(owner.reply));
      if (pid == 0 || pid > 0x7fffffffu || !pids.contains(static_cast<std::int32_t>(pid))) continue;
      candidates.push_back({windows[i], static_cast<std::int32_t>(pid)});
    }
    return describe(candidates);
  }

 private:
  template <class Candidates>
  std::vector<ClientWindow> describe(const Candidates& candidates) {
    auto* c = m_connection;
    std::vector<xcb_get_property_cookie_t> types(candidates.size());
    std::vector<xcb_get_property_cookie_t> names(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      types[i] = xcb_get_property(c, 0, candidates[i].window, m_atoms[WindowType], XCB_ATOM_ATOM, 0, 1);
      names[i] = xcb_get_property(c, 0, candidates[i].window, m_atoms[WmName], m_atoms[Utf8String], 0,
                                  kMaxTitleBytes / 4);
    }
    std::vector<ClientWindow> found;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      auto type = property_reply(c, types[i]);
      auto name = property_reply(c, names[i]);
      // A window that names no type is a normal one; otherwise its first (preferred) type.
      if (type && type->format == 32 && xcb_get_property_value_length(type.reply) >= 4 &&
          *static_cast<const xcb_atom_t*>(xcb_get_property_value(type.reply)) != m_atoms[TypeNormal]) {
        continue;
      }
      std::string title;
      if (name && name->format == 8) {
        title.assign(static_cast<const char*>(xcb_get_property_value(name.reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(name.reply)));
      }
      found.push_back({candidates[i].pid, std::move(title)});
    }
    return found;
  }

  bool connect() {
    int screen_number = 0;
    m_connection = xcb_connect(m_display ? m_display->c_str() : nullptr, &screen_number);
    if (xcb_connection_has_error(m_connection) != 0) {
      disconnect();
      return false;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) {
      disconnect();
      return false;
    }
    m_root = screens.data->root;
    auto atoms = x11::intern_atoms(m_connection, kAtomNames);
    if (!atoms) {
      disconnect();
      return false;
    }
    std::copy(atoms->begin(), atoms->end(), m_atoms.begin());
    return true;
  }

  void disconnect() {
    if (m_connection) xcb_disconnect(m_connection);
    m_connection = nullptr;
  }

  std::optional<std::string> m_display;
  xcb_connection_t* m_connection = nullptr;
  xcb_window_t m_root = 0;
  std::array<xcb_atom_t, kAtomCount> m_atoms{};
};

}  // namespace

std::unique_ptr<WindowList> make_x11_window_list(std::optional<std::string> display) {
  return std::make_unique<X11WindowList>(std::move(display));
}

}  // namespace quorvil::platform

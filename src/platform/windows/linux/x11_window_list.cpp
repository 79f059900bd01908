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

using x11::property_reply;
using x11::take;

enum Atom { ClientList, WmPid, WindowType, TypeNormal, WmName, Utf8String, kAtomCount };

constexpr std::array<std::string_view, kAtomCount> kAtomNames = {
    "_NET_CLIENT_LIST", "_NET_WM_PID", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_NAME",
    "UTF8_STRING"};

// Events that say something a listing shows may have changed: on the root, its properties
// (the client list among them) and the mapping, moving and stacking of its children; on each
// window between the root and a client, the same of its children; on a client, its properties.
constexpr std::uint32_t kRootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
constexpr std::uint32_t kFrameEvents = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
constexpr std::uint32_t kClientEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;

// The list is read once and kept while the display sends no event about the windows: a sample
// in between asks the display nothing. The events are asked for before the answers they keep
// current, so a change after an answer always comes as an event; any event (or error) drops the
// kept list, which is read whole again at the next question. A caller may wait for such an
// event on the connection's socket instead of asking again.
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
    auto listed = listing();
    if (!listed) return std::nullopt;
    std::vector<ClientWindow> found;
    for (const auto& window : *listed) {
      if (window.shown && pids.contains(window.window.pid)) found.push_back(window.window);
    }
    return found;
  }

  std::optional<std::unordered_set<std::int32_t>> window_owners() override {
    auto listed = listing();
    if (!listed) return std::nullopt;
    std::unordered_set<std::int32_t> owners;
    for (const auto& window : *listed) owners.insert(window.window.pid);
    return owners;
  }

  // The events read so far are taken off the connection first: once none is left, the
  // connection's socket stays unreadable until the display sends another.
  ChangeWatch watch_changes() override {
    if (!m_connection || !m_kept) return {};
    const bool changed = drain_events();
    if (xcb_connection_has_error(m_connection) != 0) return {.changed = true};
    if (changed) m_kept.reset();
    return {changed, xcb_get_file_descriptor(m_connection)};
  }

  void close() override { disconnect(); }

 private:
  // A client window of the list with an owner; `shown` when it is a viewable normal window.
  struct Listed {
    ClientWindow window;
    bool shown = false;
  };
  using Listing = std::vector<Listed>;

  // Takes every event read so far off the connection; whether any came.
  bool drain_events() {
    bool any = false;
    while (auto* event = xcb_poll_for_event(m_connection)) {
      std::free(event);
      any = true;
    }
    return any;
  }

  // The kept list, read again when the display told of a change; none when it cannot be read.
  // A list that events do not keep current is read at every question (`m_unwatched`).
  const Listing* listing() {
    if (!access()) return nullptr;
    if (drain_events()) m_kept.reset();
    if (!m_kept) {
      bool watched = false;
      auto listed = read_windows(watched);
      if (!listed) return nullptr;
      if (!watched) {
        m_unwatched = std::move(*listed);
        return &m_unwatched;
      }
      m_kept = std::move(listed);
    }
    return &*m_kept;
  }

  // Every client window that names its process, in the window manager's order; `watched`
  // tells whether events now keep them current.
  std::optional<Listing> read_windows(bool& watched) {
    auto* c = m_connection;
    auto list = property_reply(c, xcb_get_property(c, 0, m_root, m_atoms[ClientList], XCB_ATOM_WINDOW, 0,
                                                   kMaxClientWindows + 1));
    if (!list || list->type != XCB_ATOM_WINDOW || list->format != 32) return std::nullopt;
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(list.reply)) / 4;
    if (count > kMaxClientWindows || list->bytes_after != 0) return std::nullopt;
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.reply));

    // Every question of a round goes out before the first answer is read.
    struct Questions {
      xcb_query_tree_cookie_t tree;
      xcb_get_window_attributes_cookie_t attributes;
      xcb_get_property_cookie_t owner, type, name;
    };
    std::vector<Questions> questions(count);
    for (std::size_t i = 0; i < count; ++i) {
      xcb_change_window_attributes(c, windows[i], XCB_CW_EVENT_MASK, &kClientEvents);
      questions[i] = {xcb_query_tree(c, windows[i]), xcb_get_window_attributes(c, windows[i]),
                      xcb_get_property(c, 0, windows[i], m_atoms[WmPid], XCB_ATOM_CARDINAL, 0, 1),
                      xcb_get_property(c, 0, windows[i], m_atoms[WindowType], XCB_ATOM_ATOM, 0, 1),
                      xcb_get_property(c, 0, windows[i], m_atoms[WmName], m_atoms[Utf8String], 0, kMaxTitleBytes / 4)};
    }
    Listing found;
    std::vector<xcb_window_t> parents;
    for (std::size_t i = 0; i < count; ++i) {
      xcb_generic_error_t* error = nullptr;
      auto tree = take(xcb_query_tree_reply(c, questions[i].tree, &error), error);
      auto state = take(xcb_get_window_attributes_reply(c, questions[i].attributes, &error), error);
      auto owner = property_reply(c, questions[i].owner);
      auto type = property_reply(c, questions[i].type);
      auto name = property_reply(c, questions[i].name);
      if (tree && tree->parent != m_root && tree->parent != XCB_WINDOW_NONE) parents.push_back(tree->parent);
      if (!owner || owner->format != 32 || xcb_get_property_value_length(owner.reply) != 4) continue;
      std::uint32_t pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(owner.reply));
      if (pid == 0 || pid > 0x7fffffffu) continue;
      const bool viewable = state && state->map_state == XCB_MAP_STATE_VIEWABLE;
      // A window that names no type is a normal one; otherwise its first (preferred) type.
      const bool normal = !(type && type->format == 32 && xcb_get_property_value_length(type.reply) >= 4 &&
                            *static_cast<const xcb_atom_t*>(xcb_get_property_value(type.reply)) != m_atoms[TypeNormal]);
      std::string title;
      if (viewable && normal && name && name->format == 8) {
        title.assign(static_cast<const char*>(xcb_get_property_value(name.reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(name.reply)));
      }
      found.push_back({{static_cast<std::int32_t>(pid), std::move(title)}, viewable && normal});
    }
    watched = watch_ancestors(std::move(parents));
    return found;
  }

  // The windows between the root and the clients (the window manager's frames): a client
  // mapped, unmapped or moved inside one of them is told by its events. False when the windows
  // nest deeper than any window manager makes them, which are then read at each question.
  bool watch_ancestors(std::vector<xcb_window_t> level) {
    auto* c = m_connection;
    std::unordered_set<xcb_window_t> watched;
    for (std::size_t depth = 0; depth < kMaxAncestorLevels && !level.empty(); ++depth) {
      std::vector<xcb_query_tree_cookie_t> trees;
      for (auto window : level) {
        if (!watched.insert(window).second) continue;
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &kFrameEvents);
        trees.push_back(xcb_query_tree(c, window));
      }
      level.clear();
      for (auto cookie : trees) {
        xcb_generic_error_t* error = nullptr;
        auto tree = take(xcb_query_tree_reply(c, cookie, &error), error);
        if (tree && tree->parent != m_root && tree->parent != XCB_WINDOW_NONE) level.push_back(tree->parent);
      }
    }
    return level.empty();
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
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &kRootEvents);
    return true;
  }

  void disconnect() {
    if (m_connection) xcb_disconnect(m_connection);
    m_connection = nullptr;
    m_kept.reset();
    m_unwatched.clear();
  }

  static constexpr std::size_t kMaxAncestorLevels = 8;

  std::optional<std::string> m_display;
  xcb_connection_t* m_connection = nullptr;
  xcb_window_t m_root = 0;
  std::array<xcb_atom_t, kAtomCount> m_atoms{};
  std::optional<Listing> m_kept;
  Listing m_unwatched;
};

}  // namespace

std::unique_ptr<WindowList> make_x11_window_list(std::optional<std::string> display) {
  return std::make_unique<X11WindowList>(std::move(display));
}

}  // namespace quorvil::platform

#include "platform/screen/linux/x11_screen_listing.h"

#include <xcb/randr.h>

#include <algorithm>

#include "platform/processes/executable_name.h"
#include "platform/windows/window_list.h"

namespace quorvil::platform::x11_screen {
namespace {

using x11::Owned;

constexpr std::uint32_t kAllDesktops = 0xffffffffu;

xcb_get_property_cookie_t ask(Connection& connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                              std::uint32_t words) {
  return xcb_get_property(connection.c(), 0, window, property, type, 0, words);
}

ScreenResult<std::optional<std::vector<std::uint32_t>>> words(Connection& connection, xcb_get_property_cookie_t cookie,
                                                               ScreenDeadline deadline) {
  auto reply = connection.reply<xcb_get_property_reply_t>(cookie, deadline);
  if (!reply) return std::unexpected(reply.error());
  return x11::property_words(*reply);
}

// The questions about one client window, all sent before the first answer is read.
struct WindowQuestions {
  xcb_window_t window;
  xcb_get_window_attributes_cookie_t attributes;
  xcb_get_geometry_cookie_t geometry;
  xcb_translate_coordinates_cookie_t origin;
  xcb_get_property_cookie_t pid, type, state, desktop, net_name, name, wm_class, level;
};

WindowQuestions ask_window(Connection& connection, xcb_window_t window) {
  auto* c = connection.c();
  return {window,
          xcb_get_window_attributes(c, window),
          xcb_get_geometry(c, window),
          xcb_translate_coordinates(c, window, connection.root(), 0, 0),
          ask(connection, window, connection.atom(WmPid), XCB_ATOM_CARDINAL, 1),
          ask(connection, window, connection.atom(WindowType), XCB_ATOM_ATOM, 1),
          ask(connection, window, connection.atom(WmState), XCB_ATOM_ATOM, 64),
          ask(connection, window, connection.atom(WmDesktop), XCB_ATOM_CARDINAL, 1),
          ask(connection, window, connection.atom(WmName), connection.atom(Utf8String), kMaxTitleBytes / 4),
          ask(connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, kMaxTitleBytes / 4),
          ask(connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256),
          ask(connection, window, connection.atom(WindowLevel), XCB_ATOM_CARDINAL, 1)};
}

// WM_CLASS holds the instance and then the class, each ended by a zero byte.
std::string window_class(const std::optional<std::string>& wm_class) {
  if (!wm_class) return {};
  auto first = wm_class->find('\0');
  if (first == std::string::npos) return {};
  auto rest = wm_class->substr(first + 1);
  return rest.substr(0, rest.find('\0'));
}

// A window gone meanwhile answers errors: it is left out, and only a lost connection or a
// passed deadline fails the listing.
ScreenResult<std::optional<ScreenWindow>> answer_window(Connection& connection, WindowQuestions& q,
                                                        std::optional<std::uint32_t> current_desktop,
                                                        ScreenDeadline deadline) {
  auto lost = [&](const ScreenFailure& failure) {
    return failure.kind == ScreenFailureKind::Timeout || connection.broken();
  };
  auto attributes = connection.reply<xcb_get_window_attributes_reply_t>(q.attributes, deadline);
  auto geometry = connection.reply<xcb_get_geometry_reply_t>(q.geometry, deadline);
  auto origin = connection.reply<xcb_translate_coordinates_reply_t>(q.origin, deadline);
  auto pid = words(connection, q.pid, deadline);
  auto type = words(connection, q.type, deadline);
  auto state = words(connection, q.state, deadline);
  auto desktop = words(connection, q.desktop, deadline);
  auto net_name = connection.reply<xcb_get_property_reply_t>(q.net_name, deadline);
  auto name = connection.reply<xcb_get_property_reply_t>(q.name, deadline);
  auto wm_class = connection.reply<xcb_get_property_reply_t>(q.wm_class, deadline);
  auto level = words(connection, q.level, deadline);
  for (const ScreenFailure* failure :
       {attributes ? nullptr : &attributes.error(), geometry ? nullptr : &geometry.error(),
        origin ? nullptr : &origin.error(), wm_class ? nullptr : &wm_class.error()}) {
    if (failure) return lost(*failure) ? ScreenResult<std::optional<ScreenWindow>>(std::unexpected(*failure))
                                       : ScreenResult<std::optional<ScreenWindow>>(std::nullopt);
  }
  ScreenWindow window{.id = q.window};
  const bool normal = !type || !*type || type->value().empty() || type->value()[0] == connection.atom(TypeNormal);
  window.layer = normal ? 0 : 1;
  if (level && *level && (*level)->size() == 1 && (**level)[0] <= 0x7fffffffu) {
    window.level = static_cast<std::int32_t>((**level)[0]);
  }
  const auto& states = state && *state ? state->value() : std::vector<std::uint32_t>{};
  const bool hidden = std::ranges::find(states, connection.atom(StateHidden)) != states.end();
  const bool sticky = std::ranges::find(states, connection.atom(StateSticky)) != states.end();
  std::optional<std::uint32_t> on_desktop;
  if (desktop && *desktop && !desktop->value().empty()) on_desktop = desktop->value()[0];
  const bool here = sticky || !on_desktop || *on_desktop == kAllDesktops || !current_desktop ||
                    *on_desktop == *current_desktop;
  window.on_screen = (*attributes)->map_state == XCB_MAP_STATE_VIEWABLE && !hidden && here;
  window.frame = {static_cast<double>((*origin)->dst_x), static_cast<double>((*origin)->dst_y),
                  static_cast<double>((*geometry)->width), static_cast<double>((*geometry)->height)};
  if (pid && *pid && (*pid)->size() == 1 && (**pid)[0] > 0 && (**pid)[0] <= 0x7fffffffu) {
    const auto owner = static_cast<std::int32_t>((**pid)[0]);
    window.owner = ScreenWindowOwner{.pid = owner,
                                     .bundle_id = executable_name(owner),
                                     .app_name = window_class(x11::property_bytes(*wm_class))};
  }
  std::optional<std::string> title = net_name ? x11::property_bytes(*net_name) : std::nullopt;
  if (!title && name) title = x11::property_bytes(*name);
  window.title = std::move(title);
  return window;
}

}  // namespace

ScreenResult<std::vector<ScreenDisplay>> read_displays(Connection& connection, ScreenDeadline deadline) {
  auto monitors = connection.reply<xcb_randr_get_monitors_reply_t>(
      xcb_randr_get_monitors(connection.c(), connection.root(), 1), deadline);
  if (!monitors) return std::unexpected(monitors.error());
  std::vector<ScreenDisplay> displays;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors->reply); it.rem > 0;
       xcb_randr_monitor_info_next(&it)) {
    displays.push_back({.id = it.data->name,
                        .x = static_cast<double>(it.data->x),
                        .y = static_cast<double>(it.data->y),
                        .width = it.data->width,
                        .height = it.data->height});
  }
  return displays;
}

ScreenResult<ScreenContent> read_content(Connection& connection, ScreenDeadline deadline,
                                         std::optional<std::uint64_t> only) {
  const auto root = connection.root();
  auto client_list = ask(connection, root, connection.atom(ClientList), XCB_ATOM_WINDOW, kMaxClientWindows);
  auto stacking = ask(connection, root, connection.atom(ClientListStacking), XCB_ATOM_WINDOW, kMaxClientWindows + 1);
  auto active = ask(connection, root, connection.atom(ActiveWindow), XCB_ATOM_WINDOW, 1);
  auto desktop = ask(connection, root, connection.atom(CurrentDesktop), XCB_ATOM_CARDINAL, 1);
  auto displays = read_displays(connection, deadline);
  if (!displays) return std::unexpected(displays.error());
  auto clients = words(connection, client_list, deadline);
  auto order = words(connection, stacking, deadline);
  auto focus = words(connection, active, deadline);
  auto current = words(connection, desktop, deadline);
  for (const auto* answer : {&clients, &order, &focus, &current}) {
    if (!*answer) return std::unexpected(answer->error());
  }
  ScreenContent content{.displays = std::move(*displays)};
  std::optional<std::uint32_t> current_desktop;
  if (*current && !(*current)->empty()) current_desktop = (**current)[0];
  std::vector<WindowQuestions> questions;
  for (auto window : clients->value_or(std::vector<std::uint32_t>{})) {
    if (!only || window == *only) questions.push_back(ask_window(connection, window));
  }
  xcb_window_t focused = *focus && !(*focus)->empty() ? (**focus)[0] : 0;
  for (auto& q : questions) {
    auto window = answer_window(connection, q, current_desktop, deadline);
    if (!window) return std::unexpected(window.error());
    if (!*window) continue;
    if (q.window == focused && (*window)->owner) content.frontmost_pid = (*window)->owner->pid;
    content.windows.push_back(std::move(**window));
  }
  if (*order && (*order)->size() <= kMaxClientWindows) content.front_to_back.assign((*order)->rbegin(), (*order)->rend());
  return content;
}

ScreenResult<xcb_window_t> top_level_of(Connection& connection, xcb_window_t window, ScreenDeadline deadline) {
  for (int depth = 0; depth < 64; ++depth) {
    auto tree = connection.reply<xcb_query_tree_reply_t>(xcb_query_tree(connection.c(), window), deadline);
    if (!tree) return std::unexpected(tree.error());
    if ((*tree)->parent == connection.root() || (*tree)->parent == XCB_WINDOW_NONE) return window;
    window = (*tree)->parent;
  }
  return std::unexpected(ScreenFailure{ScreenFailureKind::InvalidConfiguration, "window nested too deep"});
}

}  // namespace quorvil::platform::x11_screen

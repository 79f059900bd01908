#include "platform/screen/linux/x11_own_windows.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/screen/linux/x11_screen_listing.h"
#include "platform/windows/window_list.h"

namespace quorvil::platform::x11_screen {
namespace {

// One child of the root, bottom to top, as the server shows it.
struct Frame {
  xcb_window_t window = 0;
  PixelRect outer;
  std::uint8_t depth = 0;
  bool own = false;
};

std::optional<std::int32_t> pid_of(const x11::Owned<xcb_get_property_reply_t>& reply) {
  auto words = x11::property_words(reply);
  if (!words || words->size() != 1 || (*words)[0] == 0 || (*words)[0] > 0x7fffffffu) return std::nullopt;
  return static_cast<std::int32_t>((*words)[0]);
}

// The frames holding a window of `own_pid`: top-level windows that name the process
// themselves (override-redirect ones) and the window manager's frames of its clients.
ScreenResult<std::unordered_set<xcb_window_t>> own_frames(Connection& connection, const std::vector<xcb_window_t>& tops,
                                                          std::int32_t own_pid, ScreenDeadline deadline) {
  auto* c = connection.c();
  auto list = connection.reply<xcb_get_property_reply_t>(
      xcb_get_property(c, 0, connection.root(), connection.atom(ClientList), XCB_ATOM_WINDOW, 0, kMaxClientWindows),
      deadline);
  if (!list) return std::unexpected(list.error());
  auto clients = x11::property_words(*list).value_or(std::vector<std::uint32_t>{});
  std::vector<xcb_window_t> candidates(tops.begin(), tops.end());
  candidates.insert(candidates.end(), clients.begin(), clients.end());
  std::vector<xcb_get_property_cookie_t> cookies;
  for (auto window : candidates) {
    cookies.push_back(xcb_get_property(c, 0, window, connection.atom(WmPid), XCB_ATOM_CARDINAL, 0, 1));
  }
  std::unordered_set<xcb_window_t> own;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    auto reply = connection.reply<xcb_get_property_reply_t>(cookies[i], deadline);
    if (!reply) {
      if (reply.error().kind == ScreenFailureKind::Timeout || connection.broken()) return std::unexpected(reply.error());
      continue;  // gone meanwhile
    }
    if (pid_of(*reply) != own_pid) continue;
    if (i < tops.size()) {
      own.insert(candidates[i]);
    } else if (auto top = top_level_of(connection, candidates[i], deadline)) {
      own.insert(*top);
    }
  }
  return own;
}

ScreenResult<std::vector<Frame>> viewable_frames(Connection& connection, std::int32_t own_pid,
                                                 ScreenDeadline deadline) {
  auto* c = connection.c();
  auto tree = connection.reply<xcb_query_tree_reply_t>(xcb_query_tree(c, connection.root()), deadline);
  if (!tree) return std::unexpected(tree.error());
  const auto* children = xcb_query_tree_children(tree->reply);
  std::vector<xcb_window_t> tops(children, children + xcb_query_tree_children_length(tree->reply));
  std::vector<xcb_get_window_attributes_cookie_t> attributes;
  std::vector<xcb_get_geometry_cookie_t> geometries;
  for (auto window : tops) {
    attributes.push_back(xcb_get_window_attributes(c, window));
    geometries.push_back(xcb_get_geometry(c, window));
  }
  std::vector<Frame> frames;
  for (std::size_t i = 0; i < tops.size(); ++i) {
    auto state = connection.reply<xcb_get_window_attributes_reply_t>(attributes[i], deadline);
    auto geometry = connection.reply<xcb_get_geometry_reply_t>(geometries[i], deadline);
    if (!state || !geometry) {
      if (connection.broken()) return std::unexpected(state ? geometry.error() : state.error());
      continue;
    }
    if ((*state)->map_state != XCB_MAP_STATE_VIEWABLE || (*state)->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
    const auto border = (*geometry)->border_width;
    frames.push_back({tops[i],
                      {(*geometry)->x, (*geometry)->y, static_cast<std::uint32_t>((*geometry)->width + 2 * border),
                       static_cast<std::uint32_t>((*geometry)->height + 2 * border)},
                      (*geometry)->depth});
  }
  auto own = own_frames(connection, tops, own_pid, deadline);
  if (!own) return std::unexpected(own.error());
  for (auto& frame : frames) frame.own = own->contains(frame.window);
  return frames;
}

// Copies the pixels of `frame` inside `box` (root coordinates) where `mask` is set.
ScreenResult<void> paint_from(Connection& connection, SharedSegment& segment, const Frame& frame, PixelRect box,
                              PixelRect area, const std::vector<bool>& mask, std::vector<std::uint8_t>& bgra,
                              ScreenDeadline deadline) {
  auto pixels = read_window_pixels(connection, segment, frame.window, frame.depth,
                                   {box.x - frame.outer.x, box.y - frame.outer.y, box.width, box.height}, deadline, {});
  // Unmapped meanwhile: nothing of it shows.
  if (!pixels) {
    const bool lost = pixels.error().kind == ScreenFailureKind::Timeout || connection.broken();
    return lost ? std::unexpected(pixels.error()) : ScreenResult<void>{};
  }
  const auto left = static_cast<std::size_t>(box.x - area.x);
  for (std::uint32_t row = 0; row < box.height; ++row) {
    const auto y = static_cast<std::size_t>(box.y - area.y) + row;
    const auto line = y * area.width + left;
    // Each run of masked pixels of the row is copied at once.
    for (std::size_t column = 0; column < box.width;) {
      if (!mask[line + column]) {
        ++column;
        continue;
      }
      auto end = column + 1;
      while (end < box.width && mask[line + end]) ++end;
      std::memcpy(&bgra[(line + column) * 4], &(*pixels)[(row * std::size_t{box.width} + column) * 4],
                  (end - column) * 4);
      column = end;
    }
  }
  return {};
}

PixelRect enclosing(PixelRect a, PixelRect b) {
  const auto left = std::min(a.x, b.x);
  const auto top = std::min(a.y, b.y);
  const auto right = std::max<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  const auto bottom = std::max<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  return {left, top, static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
}

}  // namespace

ScreenResult<void> cut_out_own_windows(Connection& connection, SharedSegment& segment, std::vector<std::uint8_t>& bgra,
                                       PixelRect area, std::int32_t own_pid, ScreenDeadline deadline) {
  auto frames = viewable_frames(connection, own_pid, deadline);
  if (!frames) return std::unexpected(frames.error());
  std::vector<bool> mask;
  std::optional<PixelRect> bounds;
  for (const auto& frame : *frames) {
    if (!frame.own) continue;
    auto part = intersect(frame.outer, area);
    if (!part) continue;
    if (!connection.has_composite()) {
      return std::unexpected(ScreenFailure{ScreenFailureKind::OwnWindowsShown, "no Composite"});
    }
    if (mask.empty()) mask.assign(static_cast<std::size_t>(area.width) * area.height, false);
    for (std::uint32_t row = 0; row < part->height; ++row) {
      const auto y = static_cast<std::size_t>(part->y - area.y) + row;
      const auto x = static_cast<std::size_t>(part->x - area.x);
      std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(y * area.width + x), part->width, true);
      std::memset(&bgra[(y * area.width + x) * 4], 0, static_cast<std::size_t>(part->width) * 4);
    }
    bounds = bounds ? enclosing(*bounds, *part) : *part;
  }
  if (mask.empty()) return {};
  for (const auto& frame : *frames) {
    if (frame.own) continue;
    // Only what lies under the program's windows is read.
    auto box = intersect(frame.outer, *bounds);
    if (!box) continue;
    if (auto painted = paint_from(connection, segment, frame, *box, area, mask, bgra, deadline); !painted) return painted;
  }
  return {};
}

}  // namespace quorvil::platform::x11_screen

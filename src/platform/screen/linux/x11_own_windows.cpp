#include "platform/screen/linux/x11_own_windows.h"

#include <xcb/composite.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <utility>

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

// A failure after which the connection is not asked again.
bool lost(const Connection& connection, const ScreenFailure& failure) {
  return failure.kind == ScreenFailureKind::Timeout || connection.broken();
}

std::optional<std::int32_t> pid_of(const x11::Owned<xcb_get_property_reply_t>& reply) {
  auto words = x11::property_words(reply);
  if (!words || words->size() != 1 || (*words)[0] == 0 || (*words)[0] > 0x7fffffffu) return std::nullopt;
  return static_cast<std::int32_t>((*words)[0]);
}

// The top-level frame holding each of `windows`: its ancestor that is a child of the root
// (one of `tops`, the root's children), asked a level at a time for all of them at once. A
// window gone meanwhile has none.
ScreenResult<std::vector<xcb_window_t>> frames_holding(Connection& connection, std::vector<xcb_window_t> windows,
                                                       const std::unordered_set<xcb_window_t>& tops,
                                                       ScreenDeadline deadline) {
  auto* c = connection.c();
  std::vector<xcb_window_t> holding;
  for (int depth = 0; depth < 64 && !windows.empty(); ++depth) {
    std::vector<xcb_query_tree_cookie_t> cookies;
    for (auto window : windows) cookies.push_back(xcb_query_tree(c, window));
    std::vector<xcb_window_t> parents;
    for (std::size_t i = 0; i < windows.size(); ++i) {
      auto tree = connection.reply<xcb_query_tree_reply_t>(cookies[i], deadline);
      if (!tree) {
        if (lost(connection, tree.error())) return std::unexpected(tree.error());
        continue;
      }
      const auto parent = (*tree)->parent;
      if (parent == connection.root() || parent == XCB_WINDOW_NONE) {
        holding.push_back(windows[i]);
      } else if (tops.contains(parent)) {
        holding.push_back(parent);
      } else {
        parents.push_back(parent);
      }
    }
    windows = std::move(parents);
  }
  return holding;
}

// The root's viewable children, each marked when it holds a window of `own_pid`: a top-level
// window that names the process itself (an override-redirect one) or the window manager's
// frame of such a client. Besides the stacking and the window manager's clients asked ahead,
// two round trips: every child's state, place and process with every client's process, and
// the frames of the process's clients.
ScreenResult<std::vector<Frame>> viewable_frames(Connection& connection, std::int32_t own_pid, OwnWindowsAsked asked,
                                                 ScreenDeadline deadline) {
  auto* c = connection.c();
  auto tree = connection.reply<xcb_query_tree_reply_t>(asked.tree, deadline);
  auto list = connection.reply<xcb_get_property_reply_t>(asked.clients, deadline);
  if (!tree) return std::unexpected(tree.error());
  if (!list) return std::unexpected(list.error());
  const auto* children = xcb_query_tree_children(tree->reply);
  const std::vector<xcb_window_t> tops(children, children + xcb_query_tree_children_length(tree->reply));
  const auto clients = x11::property_words(*list).value_or(std::vector<std::uint32_t>{});

  std::vector<xcb_get_window_attributes_cookie_t> attributes;
  std::vector<xcb_get_geometry_cookie_t> geometries;
  std::vector<xcb_get_property_cookie_t> pids;
  for (auto window : tops) {
    attributes.push_back(xcb_get_window_attributes(c, window));
    geometries.push_back(xcb_get_geometry(c, window));
  }
  const auto ask_pid = [&](xcb_window_t window) {
    pids.push_back(xcb_get_property(c, 0, window, connection.atom(WmPid), XCB_ATOM_CARDINAL, 0, 1));
  };
  std::ranges::for_each(tops, ask_pid);
  std::ranges::for_each(clients, ask_pid);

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
  std::unordered_set<xcb_window_t> own;
  std::vector<xcb_window_t> own_clients;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    auto reply = connection.reply<xcb_get_property_reply_t>(pids[i], deadline);
    if (!reply) {
      if (lost(connection, reply.error())) return std::unexpected(reply.error());
      continue;  // gone meanwhile
    }
    if (pid_of(*reply) != own_pid) continue;
    if (i < tops.size()) {
      own.insert(tops[i]);
    } else {
      own_clients.push_back(clients[i - tops.size()]);
    }
  }
  if (!own_clients.empty()) {
    const std::unordered_set<xcb_window_t> top_set(tops.begin(), tops.end());
    auto holding = frames_holding(connection, std::move(own_clients), top_set, deadline);
    if (!holding) return std::unexpected(holding.error());
    own.insert(holding->begin(), holding->end());
  }
  for (auto& frame : frames) frame.own = own.contains(frame.window);
  return frames;
}

std::size_t bytes_of(PixelRect rect) { return std::size_t{rect.width} * rect.height * 4; }

// The first of the rows of `rect` (root coordinates) in `bgra`, the picture of `area`.
std::uint8_t* row_of(std::vector<std::uint8_t>& bgra, PixelRect area, PixelRect rect, std::uint32_t row) {
  const auto y = static_cast<std::size_t>(rect.y - area.y) + row;
  return &bgra[(y * area.width + static_cast<std::size_t>(rect.x - area.x)) * 4];
}

// Copies the rows of `rect` from `pixels` into `bgra`, the picture of `area`.
void copy_rect(const std::uint8_t* pixels, PixelRect rect, bool opaque, PixelRect area,
               std::vector<std::uint8_t>& bgra) {
  const auto row_bytes = std::size_t{rect.width} * 4;
  for (std::uint32_t row = 0; row < rect.height; ++row) {
    auto* line = row_of(bgra, area, rect, row);
    if (opaque) {
      copy_opaque(line, pixels + row * row_bytes, row_bytes);
    } else {
      std::memcpy(line, pixels + row * row_bytes, row_bytes);
    }
  }
}

// Reads every piece from its frame's Composite pixmap, all asked at once (through `segment`,
// each piece at its own offset, when shared memory can be had), and copies it into `bgra`.
// The frames whose pixels could not be read come back: unmapped or resized meanwhile.
ScreenResult<std::vector<std::size_t>> paint_pieces(Connection& connection, SharedSegment& segment,
                                                    const std::vector<Frame>& frames,
                                                    const std::vector<CoverPiece>& pieces, PixelRect area,
                                                    std::vector<std::uint8_t>& bgra, ScreenDeadline deadline) {
  auto* c = connection.c();
  std::size_t total = 0;
  for (const auto& piece : pieces) total += bytes_of(piece.rect);
  auto* shared = connection.has_shm() && total > 0 ? segment.prepare(connection, total, deadline) : nullptr;
  struct Named {
    std::size_t frame;
    xcb_pixmap_t pixmap;
    xcb_void_cookie_t cookie;
    bool failed = false;
  };
  std::vector<Named> named;
  std::vector<unsigned int> reads;
  std::size_t offset = 0;
  for (const auto& piece : pieces) {
    const auto& frame = frames[piece.frame];
    if (named.empty() || named.back().frame != piece.frame) {
      const auto pixmap = xcb_generate_id(c);
      named.push_back({piece.frame, pixmap, xcb_composite_name_window_pixmap_checked(c, frame.window, pixmap)});
    }
    const auto x = static_cast<std::int16_t>(piece.rect.x - frame.outer.x);
    const auto y = static_cast<std::int16_t>(piece.rect.y - frame.outer.y);
    const auto width = static_cast<std::uint16_t>(piece.rect.width);
    const auto height = static_cast<std::uint16_t>(piece.rect.height);
    const auto pixmap = named.back().pixmap;
    reads.push_back(shared ? xcb_shm_get_image(c, pixmap, x, y, width, height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                               segment.id(), static_cast<std::uint32_t>(offset))
                                 .sequence
                           : xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, x, y, width, height, ~0u).sequence);
    offset += bytes_of(piece.rect);
  }
  std::size_t at = 0;
  offset = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto& piece = pieces[i];
    if (i > 0 && pieces[i - 1].frame != piece.frame) ++at;
    const auto bytes = bytes_of(piece.rect);
    const auto piece_offset = std::exchange(offset, offset + bytes);
    auto answer = connection.await(reads[i], deadline);
    if (!answer) {
      if (lost(connection, answer.error())) return std::unexpected(answer.error());
      named[at].failed = true;
      continue;
    }
    // The piece's pixels lie in the shared segment, or else in the plain image's answer.
    const std::uint8_t* pixels = nullptr;
    std::size_t size = 0;
    x11::Owned<xcb_get_image_reply_t> plain;
    if (shared) {
      x11::Owned<xcb_shm_get_image_reply_t> image(static_cast<xcb_shm_get_image_reply_t*>(*answer));
      size = image->size;
      pixels = shared + piece_offset;
    } else {
      plain = x11::Owned<xcb_get_image_reply_t>(static_cast<xcb_get_image_reply_t*>(*answer));
      size = static_cast<std::size_t>(xcb_get_image_data_length(plain.reply));
      pixels = xcb_get_image_data(plain.reply);
    }
    if (size != bytes) {
      named[at].failed = true;
      continue;
    }
    copy_rect(pixels, piece.rect, frames[piece.frame].depth != 32, area, bgra);
  }
  std::vector<std::size_t> failed;
  for (auto& pixmap : named) {
    // The images' answers came after the namings': whether one failed is known without
    // another round trip.
    if (connection.outcome(pixmap.cookie)) {
      xcb_free_pixmap(c, pixmap.pixmap);
    } else {
      pixmap.failed = true;
    }
    if (pixmap.failed) failed.push_back(pixmap.frame);
  }
  return failed;
}

// `a` less `b`: the bands above and below their overlap, and what lies left and right of it.
void subtract_into(PixelRect a, PixelRect b, std::vector<PixelRect>& out) {
  const auto overlap = intersect(a, b);
  if (!overlap) {
    out.push_back(a);
    return;
  }
  const auto right = std::int64_t{a.x} + a.width;
  const auto bottom = std::int64_t{a.y} + a.height;
  const auto overlap_right = std::int64_t{overlap->x} + overlap->width;
  const auto overlap_bottom = std::int64_t{overlap->y} + overlap->height;
  if (overlap->y > a.y) out.push_back({a.x, a.y, a.width, static_cast<std::uint32_t>(overlap->y - a.y)});
  if (overlap_bottom < bottom) {
    out.push_back({a.x, static_cast<std::int32_t>(overlap_bottom), a.width,
                   static_cast<std::uint32_t>(bottom - overlap_bottom)});
  }
  if (overlap->x > a.x) out.push_back({a.x, overlap->y, static_cast<std::uint32_t>(overlap->x - a.x), overlap->height});
  if (overlap_right < right) {
    out.push_back({static_cast<std::int32_t>(overlap_right), overlap->y,
                   static_cast<std::uint32_t>(right - overlap_right), overlap->height});
  }
}

}  // namespace

std::vector<PixelRect> subtract(const std::vector<PixelRect>& region, PixelRect cut) {
  std::vector<PixelRect> left;
  left.reserve(region.size() + 3);
  for (const auto& rect : region) subtract_into(rect, cut, left);
  return left;
}

CoverPlan plan_cover(const std::vector<CoverFrame>& frames, PixelRect area) {
  // What the own frames hide of the monitor, each part once.
  std::vector<PixelRect> hidden;
  for (const auto& frame : frames) {
    if (!frame.own) continue;
    const auto part = intersect(frame.outer, area);
    if (!part) continue;
    std::vector<PixelRect> fresh{*part};
    for (const auto& earlier : hidden) fresh = subtract(fresh, earlier);
    hidden.insert(hidden.end(), fresh.begin(), fresh.end());
  }
  CoverPlan plan;
  // From the top down, each other frame takes what it holds of the hidden parts still open.
  for (auto index = frames.size(); index-- > 0 && !hidden.empty();) {
    const auto& frame = frames[index];
    if (frame.own || !frame.readable) continue;
    bool holds = false;
    for (const auto& rect : hidden) {
      if (const auto piece = intersect(rect, frame.outer)) {
        plan.pieces.push_back({index, *piece});
        holds = true;
      }
    }
    if (holds) hidden = subtract(hidden, frame.outer);
  }
  plan.bare = std::move(hidden);
  return plan;
}

OwnWindowsAsked ask_own_windows(Connection& connection) {
  auto* c = connection.c();
  const auto root = connection.root();
  return {xcb_query_tree(c, root),
          xcb_get_property(c, 0, root, connection.atom(ClientList), XCB_ATOM_WINDOW, 0, kMaxClientWindows)};
}

void let_go(Connection& connection, OwnWindowsAsked asked) {
  xcb_discard_reply(connection.c(), asked.tree.sequence);
  xcb_discard_reply(connection.c(), asked.clients.sequence);
}

ScreenResult<void> cut_out_own_windows(Connection& connection, SharedSegment& segment, std::vector<std::uint8_t>& bgra,
                                       PixelRect area, std::int32_t own_pid, OwnWindowsAsked asked,
                                       ScreenDeadline deadline) {
  auto frames = viewable_frames(connection, own_pid, asked, deadline);
  if (!frames) return std::unexpected(frames.error());
  std::vector<CoverFrame> cover;
  bool shown = false;
  for (const auto& frame : *frames) {
    cover.push_back({frame.outer, frame.own, readable_depth(connection, frame.depth)});
    shown = shown || (frame.own && intersect(frame.outer, area));
  }
  if (!shown) return {};
  if (!connection.has_composite()) {
    return std::unexpected(ScreenFailure{ScreenFailureKind::OwnWindowsShown, "no Composite"});
  }
  // A frame that could not be read leaves its place to those below it: planned again
  // without it, every hidden pixel is painted anew.
  for (;;) {
    const auto plan = plan_cover(cover, area);
    auto failed = paint_pieces(connection, segment, *frames, plan.pieces, area, bgra, deadline);
    if (!failed) return std::unexpected(failed.error());
    if (failed->empty()) {
      for (const auto& rect : plan.bare) {
        for (std::uint32_t row = 0; row < rect.height; ++row) {
          std::memset(row_of(bgra, area, rect, row), 0, std::size_t{rect.width} * 4);
        }
      }
      return {};
    }
    for (auto index : *failed) cover[index].readable = false;
  }
}

}  // namespace quorvil::platform::x11_screen

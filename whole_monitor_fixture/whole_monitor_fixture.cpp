// Fixed foreign-process scene for unchanged whole-display capture acceptance.
//
// A program of its own that covers the one monitor of an X display with a known black and
// white scene, for the whole-monitor check to measure its captures against. Usage:
//   WholeMonitorFixture --state DIR
// DIR must be absolute, canonical, marked as a UI self-check root and hold no manifest yet (nor
// its parent). The program shows two borderless managed windows, sticky and kept off the
// taskbar and pager: the background over the whole monitor (level 25) and the foreground from
// (W div 4, H div 3) to (3W div 4, 2H div 3) (level 26), the level in the window property
// _QUORVIL_WINDOW_LEVEL. Over them it sets an opaque 16 x 16 arrow cursor of its own. It asks
// for the foreground to be the active window, again every second until the window manager
// made it so and stacks it above the background, and then, its cursor set, writes the receipt
// "whole-monitor-fixture-own-activation.json" and then the manifest
// "whole-monitor-fixture.json" in DIR. "whole-monitor-fixture-cursor.json" tells that its
// cursor is set; "whole-monitor-fixture-cursor-activation.json" that another window became
// active after it. Every file is created exclusively under a ".pending" name with mode 0600,
// flushed and linked into place, so that a reader never sees half of one. The program ends
// when DIR holds "whole-monitor-fixture-stop" (looked for every second) and after 1800 s in any
// case. A broken requirement prints "whole_monitor_fixture_requirement_<line>" and ends with
// status 2.
//
// The scene: the background pixel at (x, y) is white when ((x div 32)·13 + (y div 32)·7 + 5)
// mod 17 < 8; the foreground pixel at (c, r) inside its window is white when (c div 16 + r div
// 16) is even; every other pixel is black.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kManifest = "whole-monitor-fixture.json";
constexpr const char* kMarker = ".quorvil-standalone-ui-v1";
constexpr const char* kMarkerContent = "quorvil-disposable-standalone-ui-v1\n";
constexpr std::uint64_t kMostPixels = 16777216;
constexpr int kLifetimeSeconds = 1800;
constexpr std::uint32_t kBackgroundLevel = 25;
constexpr std::uint32_t kForegroundLevel = 26;

[[noreturn]] void broken(int line) {
  std::printf("whole_monitor_fixture_requirement_%d\n", line);
  std::fflush(stdout);
  std::_Exit(2);
}
#define REQUIRE(condition) \
  if (!(condition)) broken(__LINE__)

xcb_connection_t* c = nullptr;
xcb_window_t root = 0;
xcb_visualid_t visual = 0;
std::string state;

xcb_atom_t atom(const char* name) {
  auto* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  REQUIRE(reply != nullptr);
  const xcb_atom_t value = reply->atom;
  std::free(reply);
  return value;
}

std::string in_state(const char* name) { return state + "/" + name; }

bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

std::string read_small(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  REQUIRE(fd >= 0);
  char buffer[256];
  const auto n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  REQUIRE(n >= 0);
  return std::string(buffer, static_cast<std::size_t>(n));
}

// Created exclusively under ".<name>.pending", written, flushed, linked to its name.
void publish(const char* name, const std::string& text) {
  const std::string pending = state + "/." + name + ".pending";
  const int fd = ::open(pending.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  REQUIRE(fd >= 0);
  std::size_t written = 0;
  while (written < text.size()) {
    const auto n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    REQUIRE(n > 0);
    written += static_cast<std::size_t>(n);
  }
  REQUIRE(::fsync(fd) == 0);
  REQUIRE(::close(fd) == 0);
  REQUIRE(::link(pending.c_str(), in_state(name).c_str()) == 0);
  REQUIRE(::unlink(pending.c_str()) == 0);
  const int folder = ::open(state.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  REQUIRE(folder >= 0);
  ::fsync(folder);
  ::close(folder);
}

void check_state_folder() {
  REQUIRE(!state.empty() && state.front() == '/');
  char resolved[PATH_MAX];
  REQUIRE(::realpath(state.c_str(), resolved) != nullptr);
  REQUIRE(state == resolved);
  REQUIRE(read_small(in_state(kMarker)) == kMarkerContent);
  REQUIRE(!exists(in_state(kManifest)));
  const auto slash = state.rfind('/');
  const std::string parent = slash == 0 ? "/" : state.substr(0, slash);
  REQUIRE(!exists(parent + "/" + kManifest));
}

struct Monitor {
  xcb_atom_t name = 0;
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

Monitor the_one_monitor() {
  auto* reply = xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr);
  REQUIRE(reply != nullptr);
  REQUIRE(xcb_randr_get_monitors_monitors_length(reply) == 1);
  const auto* info = xcb_randr_get_monitors_monitors_iterator(reply).data;
  const Monitor monitor{info->name, info->x, info->y, info->width, info->height};
  std::free(reply);
  REQUIRE(monitor.name != 0 && monitor.width > 0 && monitor.height > 0);
  REQUIRE(std::uint64_t{monitor.width} * monitor.height <= kMostPixels);
  return monitor;
}

bool background_white(std::uint32_t x, std::uint32_t y) { return ((x / 32) * 13 + (y / 32) * 7 + 5) % 17 < 8; }
bool foreground_white(std::uint32_t column, std::uint32_t row) { return (column / 16 + row / 16) % 2 == 0; }

// The window's picture in a pixmap of its own, which the server paints the window with on
// every exposure. Put in strips of rows that each fit one request.
xcb_pixmap_t scene_pixmap(std::uint16_t width, std::uint16_t height, bool foreground) {
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_create_pixmap(c, 24, pixmap, root, width, height);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, pixmap, 0, nullptr);
  const std::size_t row_bytes = std::size_t{width} * 4;
  const std::size_t most = std::size_t{xcb_get_maximum_request_length(c)} * 4 - 64;
  const auto rows_per_strip = static_cast<std::uint32_t>(std::max<std::size_t>(1, most / row_bytes));
  std::vector<std::uint8_t> strip;
  for (std::uint32_t top = 0; top < height; top += rows_per_strip) {
    const std::uint32_t rows = std::min<std::uint32_t>(rows_per_strip, height - top);
    strip.assign(row_bytes * rows, 0);
    for (std::uint32_t r = 0; r < rows; ++r) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const bool white = foreground ? foreground_white(x, top + r) : background_white(x, top + r);
        if (white) std::memset(&strip[r * row_bytes + std::size_t{x} * 4], 0xff, 4);
      }
    }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width, static_cast<std::uint16_t>(rows), 0,
                  static_cast<std::int16_t>(top), 0, 24, static_cast<std::uint32_t>(strip.size()), strip.data());
  }
  xcb_free_gc(c, gc);
  return pixmap;
}

// 16 x 16: a red arrow with a black edge, its tip at the hot spot (0, 0). Bitmap rows are
// padded to 32 bits, least significant bit first.
xcb_cursor_t arrow_cursor() {
  const auto* setup = xcb_get_setup(c);
  REQUIRE(setup->bitmap_format_scanline_pad == 32 && setup->bitmap_format_bit_order == XCB_IMAGE_ORDER_LSB_FIRST);
  constexpr int kStride = 4;
  std::uint8_t source[16 * kStride] = {};
  std::uint8_t mask[16 * kStride] = {};
  for (int row = 0; row < 16; ++row) {
    const int span = row < 12 ? row + 1 : 12 - (row - 12) * 3;
    for (int column = 0; column < span && column < 16; ++column) {
      mask[row * kStride + column / 8] |= static_cast<std::uint8_t>(1u << (column % 8));
      const bool edge = column == 0 || column == span - 1 || row == 11;
      if (!edge) source[row * kStride + column / 8] |= static_cast<std::uint8_t>(1u << (column % 8));
    }
  }
  auto bitmap = [](const std::uint8_t* bits) {
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, 1, pixmap, root, 16, 16);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    auto put = xcb_put_image_checked(c, XCB_IMAGE_FORMAT_XY_BITMAP, pixmap, gc, 16, 16, 0, 0, 0, 1, 16 * kStride, bits);
    REQUIRE(xcb_request_check(c, put) == nullptr);
    xcb_free_gc(c, gc);
    return pixmap;
  };
  const xcb_pixmap_t source_bits = bitmap(source);
  const xcb_pixmap_t mask_bits = bitmap(mask);
  const xcb_cursor_t cursor = xcb_generate_id(c);
  xcb_create_cursor(c, cursor, source_bits, mask_bits, 0xffff, 0, 0, 0, 0, 0, 0, 0);
  xcb_free_pixmap(c, source_bits);
  xcb_free_pixmap(c, mask_bits);
  return cursor;
}

xcb_window_t scene_window(const Monitor& monitor, std::int16_t x, std::int16_t y, std::uint16_t width,
                          std::uint16_t height, bool foreground) {
  const xcb_window_t window = xcb_generate_id(c);
  const xcb_pixmap_t picture = scene_pixmap(width, height, foreground);
  const std::uint32_t values[] = {picture, 0, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, 24, window, root, static_cast<std::int16_t>(monitor.x + x),
                    static_cast<std::int16_t>(monitor.y + y), width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                    XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK, values);
  xcb_free_pixmap(c, picture);
  // Placed and sized as asked (ICCCM WM_NORMAL_HINTS: user position and size, fixed size).
  std::uint32_t hints[18] = {};
  hints[0] = 1 | 2 | 4 | 8 | 16 | 32;
  hints[1] = static_cast<std::uint32_t>(monitor.x + x);
  hints[2] = static_cast<std::uint32_t>(monitor.y + y);
  hints[3] = hints[5] = hints[7] = width;
  hints[4] = hints[6] = hints[8] = height;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  // No decorations (the Motif hints' decorations flag, none set).
  const std::uint32_t motif[5] = {2, 0, 0, 0, 0};
  const xcb_atom_t motif_atom = atom("_MOTIF_WM_HINTS");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, motif_atom, motif_atom, 32, 5, motif);
  const xcb_atom_t states[] = {atom("_NET_WM_STATE_STICKY"), atom("_NET_WM_STATE_SKIP_TASKBAR"),
                               atom("_NET_WM_STATE_SKIP_PAGER")};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 3, states);
  const std::uint32_t all_desktops = 0xffffffffu;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                      &all_desktops);
  const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  const std::uint32_t level = foreground ? kForegroundLevel : kBackgroundLevel;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_QUORVIL_WINDOW_LEVEL"), XCB_ATOM_CARDINAL, 32, 1,
                      &level);
  const char* title = foreground ? "Whole Monitor Fixture Foreground" : "Whole Monitor Fixture Background";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                      static_cast<std::uint32_t>(std::strlen(title)), title);
  const char wm_class[] = "WholeMonitorFixture\0WholeMonitorFixture";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wm_class,
                      wm_class);
  xcb_map_window(c, window);
  return window;
}

xcb_window_t active_window(xcb_atom_t net_active) {
  auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, root, net_active, XCB_ATOM_WINDOW, 0, 1), nullptr);
  xcb_window_t window = 0;
  if (reply && xcb_get_property_value_length(reply) == 4) {
    window = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
  }
  std::free(reply);
  return window;
}

// Whether the window manager stacks `upper` above `lower` (_NET_CLIENT_LIST_STACKING lists its
// windows bottom to top).
bool stacked_above(xcb_atom_t net_stacking, xcb_window_t upper, xcb_window_t lower) {
  auto* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, net_stacking, XCB_ATOM_WINDOW, 0, 4096), nullptr);
  int upper_at = -1;
  int lower_at = -1;
  if (reply && reply->format == 32) {
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    for (int i = 0; i < count; ++i) {
      if (windows[i] == upper) upper_at = i;
      if (windows[i] == lower) lower_at = i;
    }
  }
  std::free(reply);
  return lower_at >= 0 && upper_at > lower_at;
}

void ask_activation(xcb_window_t window, xcb_atom_t net_active) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = net_active;
  message.data.data32[0] = 2;  // a pager's request: the window manager grants it at once
  message.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
}

}  // namespace

int main(int argc, char** argv) {
  REQUIRE(argc == 3 && std::strcmp(argv[1], "--state") == 0);
  state = argv[2];
  check_state_folder();
  int screen_number = 0;
  c = xcb_connect(nullptr, &screen_number);
  REQUIRE(c != nullptr && xcb_connection_has_error(c) == 0);
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&screens);
  root = screens.data->root;
  visual = screens.data->root_visual;
  REQUIRE(screens.data->root_depth == 24);
  const Monitor monitor = the_one_monitor();
  const std::uint16_t w = monitor.width;
  const std::uint16_t h = monitor.height;
  const xcb_atom_t net_active = atom("_NET_ACTIVE_WINDOW");
  const xcb_atom_t net_stacking = atom("_NET_CLIENT_LIST_STACKING");
  const std::uint32_t root_events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &root_events);
  const xcb_window_t background = scene_window(monitor, 0, 0, w, h, false);
  const auto fx = static_cast<std::int16_t>(w / 4);
  const auto fy = static_cast<std::int16_t>(h / 3);
  const xcb_window_t foreground = scene_window(monitor, fx, fy, static_cast<std::uint16_t>(3 * w / 4 - w / 4),
                                               static_cast<std::uint16_t>(2 * h / 3 - h / 3), true);
  const xcb_cursor_t cursor = arrow_cursor();
  for (const xcb_window_t window : {background, foreground}) {
    auto cookie = xcb_change_window_attributes_checked(c, window, XCB_CW_CURSOR, &cursor);
    REQUIRE(xcb_request_check(c, cookie) == nullptr);
  }
  publish("whole-monitor-fixture-cursor.json", "{\"ready\":true}");

  const auto started = std::chrono::steady_clock::now();
  int mapped = 0;
  std::optional<std::chrono::steady_clock::time_point> asked;
  bool published = false;
  bool others_seen = false;
  for (;;) {
    xcb_flush(c);
    pollfd wait{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&wait, 1, 1000);
    REQUIRE(xcb_connection_has_error(c) == 0);
    while (auto* event = xcb_poll_for_event(c)) {
      const auto type = event->response_type & 0x7f;
      if (type == XCB_MAP_NOTIFY) {
        const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
        if (map->window == background || map->window == foreground) ++mapped;
      }
      std::free(event);
    }
    const xcb_window_t active = active_window(net_active);
    // The scene is shown once the foreground, asked to be active, is active and above the
    // background; until then the activation, which raises it, is asked for again every second.
    // A window manager may take a borderless window that fills the monitor for a full-screen
    // one while nothing has the focus, and stack it over every other: the background is over
    // the foreground from the moment it is mapped. When another program's window takes the
    // focus before the foreground does, the background may drop back above the foreground.
    const bool shown = asked && active == foreground && stacked_above(net_stacking, foreground, background);
    const auto now = std::chrono::steady_clock::now();
    if (mapped >= 2 && !published && !shown && (!asked || now - *asked >= std::chrono::seconds(1))) {
      ask_activation(foreground, net_active);
      asked = now;
    }
    if (!published && shown) {
      publish("whole-monitor-fixture-own-activation.json", "{\"active\":true}");
      // The manifest with its keys in byte order; the reader takes them in any order.
      const std::string manifest =
          "{\"displayId\":" + std::to_string(monitor.name) + ",\"foregroundWindowId\":" +
          std::to_string(foreground) + ",\"generation\":1,\"height\":" + std::to_string(h) +
          ",\"pid\":" + std::to_string(::getpid()) + ",\"pointHeight\":" + std::to_string(h) +
          ",\"pointWidth\":" + std::to_string(w) + ",\"pointX\":" + std::to_string(monitor.x) +
          ",\"pointY\":" + std::to_string(monitor.y) + ",\"version\":1,\"width\":" + std::to_string(w) +
          ",\"windowId\":" + std::to_string(background) + "}";
      publish(kManifest, manifest);
      published = true;
    }
    if (published && !others_seen && active != 0 && active != foreground && active != background) {
      publish("whole-monitor-fixture-cursor-activation.json", "{\"active\":true}");
      others_seen = true;
    }
    if (exists(in_state("whole-monitor-fixture-stop"))) break;
    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(kLifetimeSeconds)) break;
  }
  xcb_disconnect(c);
  return 0;
}

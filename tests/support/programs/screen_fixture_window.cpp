// A top-level window of another program for the screen capture's tests, drawn over plain
// xcb: its class, title, process id and icons set as a desktop program sets them, and a
// numbered picture (its top half and bottom half in colours of the number) it paints again
// on every exposure.
// Usage: screen_fixture_window CLASS TITLE X Y WIDTH HEIGHT; prints "ready <window id>" once
// the window is shown and painted. Lines on its standard input:
//   picture N   paints picture N, then prints "painted N"
//   move X Y    moves the window, then prints "moved"
//   hide / show unmaps or maps the window again, then prints "hidden" or "shown"
//   title T     sets another title, then prints "titled"
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

xcb_connection_t* c = nullptr;
xcb_window_t window = 0;
xcb_gcontext_t gc = 0;
int picture = 1;
std::uint16_t width = 0;
std::uint16_t height = 0;

xcb_atom_t atom(const char* name) {
  auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                      nullptr);
  xcb_atom_t value = reply ? reply->atom : 0;
  std::free(reply);
  return value;
}

// The colours of a picture, as the tests compute them too.
std::uint32_t top_colour(int n) { return 0x100000u * static_cast<std::uint32_t>(n % 16) + 0x2040u; }
std::uint32_t bottom_colour(int n) { return 0x1000u * static_cast<std::uint32_t>(n % 16) + 0x800010u; }

void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

void paint() {
  const std::uint16_t half = static_cast<std::uint16_t>(height / 2);
  xcb_rectangle_t top{0, 0, width, half};
  xcb_rectangle_t bottom{0, static_cast<std::int16_t>(half), width, static_cast<std::uint16_t>(height - half)};
  std::uint32_t colour = top_colour(picture);
  xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
  xcb_poly_fill_rectangle(c, window, gc, 1, &top);
  colour = bottom_colour(picture);
  xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
  xcb_poly_fill_rectangle(c, window, gc, 1, &bottom);
  sync();
}

void set_title(const std::string& title) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                      static_cast<std::uint32_t>(title.size()), title.data());
}

// Two sizes, 16 and 48, opaque in the colour of picture 1, with a transparent corner pixel.
void set_icons() {
  std::vector<std::uint32_t> icon;
  for (std::uint32_t size : {16u, 48u}) {
    icon.push_back(size);
    icon.push_back(size);
    for (std::uint32_t i = 0; i < size * size; ++i) icon.push_back(i == 0 ? 0u : 0xff000000u | top_colour(1));
  }
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 32,
                      static_cast<std::uint32_t>(icon.size()), icon.data());
}

// Whether the window manager lists the window among its clients.
bool listed() {
  auto* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  auto* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, root->root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096), nullptr);
  bool found = false;
  if (reply && reply->format == 32) {
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) found = found || windows[i] == window;
  }
  std::free(reply);
  return found;
}

// Waits for the window to be viewable and managed, then paints it. A window manager that is
// still starting drops a request to map a window now and then: it is asked again.
void wait_mapped() {
  for (int round = 1;; ++round) {
    auto* reply = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    if (viewable && listed()) break;
    if (round % 20 == 0) xcb_map_window(c, window);
    ::usleep(10000);
  }
  paint();
}

void command(const std::string& line) {
  std::istringstream words(line);
  std::string verb;
  words >> verb;
  if (verb == "picture") {
    words >> picture;
    paint();
    std::printf("painted %d\n", picture);
  } else if (verb == "move") {
    std::int32_t at[2] = {0, 0};
    words >> at[0] >> at[1];
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
    sync();
    std::printf("moved\n");
  } else if (verb == "hide") {
    xcb_unmap_window(c, window);
    sync();
    std::printf("hidden\n");
  } else if (verb == "show") {
    xcb_map_window(c, window);
    wait_mapped();
    std::printf("shown\n");
  } else if (verb == "title") {
    std::string title;
    std::getline(words >> std::ws, title);
    set_title(title);
    sync();
    std::printf("titled\n");
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  const std::string wm_class = std::string(argv[1]) + '\0' + argv[1] + '\0';
  const auto x = static_cast<std::int16_t>(std::atoi(argv[3]));
  const auto y = static_cast<std::int16_t>(std::atoi(argv[4]));
  width = static_cast<std::uint16_t>(std::atoi(argv[5]));
  height = static_cast<std::uint16_t>(std::atoi(argv[6]));
  c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  window = xcb_generate_id(c);
  const std::uint32_t events = XCB_EVENT_MASK_EXPOSURE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, x, y, width, height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
  gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, window, 0, nullptr);
  const auto pid = static_cast<std::uint32_t>(::getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(wm_class.size()), wm_class.data());
  set_title(argv[2]);
  set_icons();
  // The window manager places the window where it was asked to be.
  std::uint32_t hints[18] = {};
  hints[0] = 1 | 2;  // USPosition, USSize
  hints[1] = static_cast<std::uint32_t>(x);
  hints[2] = static_cast<std::uint32_t>(y);
  hints[3] = width;
  hints[4] = height;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                      hints);
  xcb_map_window(c, window);
  wait_mapped();
  std::printf("ready %u\n", window);
  std::fflush(stdout);

  std::string pending;
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {xcb_get_file_descriptor(c), POLLIN, 0}};
    while (auto* event = xcb_poll_for_event(c)) {
      if ((event->response_type & 0x7f) == XCB_EXPOSE) paint();
      std::free(event);
    }
    if (::poll(fds, 2, -1) < 0) return 1;
    if (xcb_connection_has_error(c)) return 1;
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char buffer[256];
      const auto n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) return 0;
      pending.append(buffer, static_cast<std::size_t>(n));
      for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        command(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
  }
}

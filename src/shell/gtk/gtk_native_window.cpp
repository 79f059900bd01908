// A window's X window id and its stacking level, and the windows another client destroys.
// Compiled on its own (CMakeLists.txt): Xlib's macros (Status, None, Bool) would break the
// files compiled after it.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "core/log.h"
#include "shell/close_requests.h"
#include "shell/gtk/gtk_shell_internal.h"
#include "shell/gtk/gtk_stacking_watch.h"
#include "shell/window_level.h"

// Last: Xlib's macros would rename what the headers above declare.
// (Status among them: core::Status is spelled core::Result<void> below.)
#include <X11/Xatom.h>
#include <X11/Xlibint.h>  // XESetWireToError, and the display's range of resource ids
#include <gdk/gdkx.h>

namespace quorvil::shell {

namespace {

constexpr const char* kLevelProperty = "_QUORVIL_WINDOW_LEVEL";
constexpr std::string_view kGoneWindowsLog = "quorvil::shell::gtk";

GdkWindow* x11_window(const NativeWindow& w) {
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  return gdk && GDK_IS_X11_WINDOW(gdk) ? gdk : nullptr;
}

// Level 0 is the property's absence, as readers of the window list take it.
void write_level(const NativeWindow& w) {
  GdkWindow* gdk = x11_window(w);
  if (!gdk) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  Atom property = gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(gdk), kLevelProperty);
  if (w.level > 0) {
    long value = w.level;  // format 32 properties travel as longs through Xlib
    XChangeProperty(display, GDK_WINDOW_XID(gdk), property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
  } else {
    XDeleteProperty(display, GDK_WINDOW_XID(gdk), property);
  }
}

void on_realize(GtkWidget*, gpointer data) { write_level(*static_cast<NativeWindow*>(data)); }

constexpr int kRenderBadPicture = 1;

// The display's conversions of the errors the program drops, as they were before (Xlib's own
// takes every error as it is).
using WireToError = Bool (*)(Display*, XErrorEvent*, xError*);
std::array<WireToError, 256> g_converters{};

// Whether the error says only that one of the program's own windows no longer exists, or a
// pixmap, graphics context or picture that was to be made on it (the request that made it
// failed, and so does the one that frees it): the requests GTK and the web view make on a window
// from the moment another client destroys it until the program reads of it all fail so.
bool of_a_gone_window(const Display& display, const XErrorEvent& error, int render_errors) {
  const int code = error.error_code;
  const bool gone = code == BadWindow || code == BadDrawable || code == BadPixmap || code == BadGC ||
                    (render_errors >= 0 && code == render_errors + kRenderBadPicture);
  return gone && (error.resourceid & ~display.resource_mask) == display.resource_base;
}

// Each kind of error dropped is logged the first time it comes. (No request may be made from
// here: Xlib is reading the server's answers.)
void tell_dropped(const XErrorEvent& error) {
  static std::mutex mutex;
  static std::set<std::tuple<int, int, int>> told;
  {
    std::lock_guard lock(mutex);
    if (!told.emplace(error.error_code, error.request_code, error.minor_code).second) return;
  }
  core::log::warn(kGoneWindowsLog, "a request on a window already gone failed, and its error is dropped",
                  {{"error_code", int(error.error_code)},
                   {"request_code", int(error.request_code)},
                   {"minor_code", int(error.minor_code)},
                   {"resource", fmt::format("{:#x}", error.resourceid)}});
}

int g_render_errors = -1;

Bool convert_error(Display* display, XErrorEvent* error, xError* wire) {
  if (WireToError before = g_converters[wire->errorCode]; before && !before(display, error, wire)) return False;
  if (!of_a_gone_window(*display, *error, g_render_errors)) return True;
  tell_dropped(*error);
  return False;
}

}  // namespace

// Dropped as Xlib converts them, before any handler sees them: GDK puts its own handler in
// place for each of its error traps, and that one ends the program on an error a trap does
// not cover, as one read during a trap for a request made before it.
void drop_errors_of_gone_windows() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  static std::once_flag once;
  std::call_once(once, [display] {
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    int opcode = 0, first_event = 0, first_error = 0;
    std::vector<int> codes{BadWindow, BadDrawable, BadPixmap, BadGC};
    if (XQueryExtension(xdisplay, "RENDER", &opcode, &first_event, &first_error)) {
      g_render_errors = first_error;
      codes.push_back(first_error + kRenderBadPicture);
    }
    for (int code : codes) g_converters[code] = XESetWireToError(xdisplay, code, convert_error);
  });
}

// Another client destroyed the window's X window: the application hears of it as of the
// person's close, and GTK destroys the window after this whatever the answer. A window the
// application keeps is made anew, hidden, for it to show again.
gboolean GtkShell::on_destroy_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<NativeWindow*>(data);
  GtkShell* shell = w->shell;
  const std::string label = w->config.label;  // the handler may close the window
  core::log::info(kGoneWindowsLog, "a window was destroyed by another client", {{"window", label}});
  const bool kept = notify_close_requested(label) == CloseAnswer::Keep;
  if (auto it = shell->m_windows.find(label); kept && it != shell->m_windows.end()) it->second->kept_when_gone = true;
  return FALSE;
}

void GtkShell::make_anew(const NativeWindow& w) {
  WindowConfig config = w.config;
  config.visible = false;
  (void)run_on_main_thread([this, config = std::move(config), level = w.level] {
    if (auto made = create_window_now(config); !made) {
      core::log::warn(kGoneWindowsLog, "could not make anew a window another client destroyed",
                      {{"window", config.label}, {"error", made.error().message}});
    } else if (level != 0) {
      (void)set_window_level(config.label, level);
    }
  });
}

void GtkShell::keep_window_level(NativeWindow& w) {
  g_signal_connect_after(w.window, "realize", G_CALLBACK(on_realize), &w);
}

void GtkShell::raise_levelled_windows() {
  std::vector<NativeWindow*> levelled;
  for (auto& [label, w] : m_windows) {
    if (w->level > 0) levelled.push_back(w.get());
  }
  std::ranges::stable_sort(levelled, {}, &NativeWindow::level);
  for (NativeWindow* w : levelled) {
    if (GdkWindow* gdk = x11_window(*w)) gdk_window_raise(gdk);
  }
}

core::Result<void> GtkShell::set_window_level(std::string_view label, std::int32_t level) {
  if (auto valid = check_window_level(level); !valid) return valid;
  return with_window(label, [this, level](NativeWindow& w) {
    w.level = level;
    gtk_window_set_keep_above(GTK_WINDOW(w.window), w.config.always_on_top || level > 0);
    write_level(w);
    raise_levelled_windows();
  });
}

// Read from the X window itself once there is one, so the answer is what others see.
core::Result<std::int32_t> GtkShell::window_level(std::string_view label) const {
  return const_cast<GtkShell*>(this)->on_main<core::Result<std::int32_t>>(
      [this, label = std::string(label)]() -> core::Result<std::int32_t> {
        auto it = m_windows.find(label);
        if (it == m_windows.end()) return std::unexpected(missing_window(label).error());
        GdkWindow* gdk = x11_window(*it->second);
        if (!gdk) return it->second->level;
        Atom property = gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(gdk), kLevelProperty);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        int read = XGetWindowProperty(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), property, 0, 1, False,
                                      XA_CARDINAL, &type, &format, &count, &after, &data);
        std::int32_t level = 0;
        bool readable = read == Success && (type == 0 || (type == XA_CARDINAL && format == 32 && count == 1));
        if (readable && count == 1) level = static_cast<std::int32_t>(*reinterpret_cast<long*>(data));
        if (data) XFree(data);
        if (!readable) return core::fail(fmt::format("window {} has an unreadable level", label));
        return level;
      });
}

core::Result<std::uint64_t> GtkShell::native_window_id(std::string_view label) const {
  return const_cast<GtkShell*>(this)->on_main<core::Result<std::uint64_t>>(
      [this, label = std::string(label)]() -> core::Result<std::uint64_t> {
        auto it = m_windows.find(label);
        if (it == m_windows.end()) return std::unexpected(missing_window(label).error());
        GdkWindow* gdk = gtk_widget_get_window(it->second->window);
        if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return core::fail(fmt::format("window {} has no X window", label));
        return static_cast<std::uint64_t>(gdk_x11_window_get_xid(gdk));
      });
}

core::Result<std::vector<std::string>> GtkShell::window_stacking() const {
  return const_cast<GtkShell*>(this)->on_main<core::Result<std::vector<std::string>>>(
      [this]() -> core::Result<std::vector<std::string>> {
        auto stacking = read_stacking();
        if (!stacking) return std::unexpected(stacking.error());
        std::vector<std::string> labels;
        for (const std::uint64_t id : *stacking) {
          for (const auto& [label, window] : m_windows) {
            GdkWindow* gdk = x11_window(*window);
            if (gdk && static_cast<std::uint64_t>(gdk_x11_window_get_xid(gdk)) == id) labels.push_back(label);
          }
        }
        return labels;
      });
}

}  // namespace quorvil::shell

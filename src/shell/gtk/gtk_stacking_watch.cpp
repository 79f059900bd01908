// Compiled on its own (CMakeLists.txt): Xlib's macros (Status, None, Bool) would break the files
// compiled after it.
#include "shell/gtk/gtk_stacking_watch.h"

#include <fmt/format.h>

#include "shell/window_events.h"

// Last: Xlib's macros would rename what the headers above declare.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace quorvil::shell {
namespace {

constexpr const char* kStackingProperty = "_NET_CLIENT_LIST_STACKING";

// The property's atom while the stacking is watched, 0 otherwise; the report waiting to run, 0
// for none. Main thread only.
Atom g_stacking = 0;
guint g_report = 0;

::Display* x_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

// One report for the changes that come together (the window manager rewrites the property for
// each window it moves), once GDK has handled the events queued with them.
gboolean report_stacking(gpointer) {
  g_report = 0;
  notify_window_event("", WindowEvent::StackingChanged);
  return G_SOURCE_REMOVE;
}

GdkFilterReturn on_x_event(GdkXEvent* native, GdkEvent*, gpointer) {
  const auto* event = static_cast<const XEvent*>(native);
  if (event->type == PropertyNotify && event->xproperty.atom == g_stacking && g_stacking != 0 &&
      event->xproperty.window == DefaultRootWindow(event->xproperty.display) && g_report == 0) {
    g_report = g_idle_add(report_stacking, nullptr);
  }
  // GDK reads the root window's other properties from the same events.
  return GDK_FILTER_CONTINUE;
}

}  // namespace

core::Result<void> watch_stacking() {
  if (g_stacking != 0) return core::ok();
  if (!x_display()) return core::fail("the display is no X11 display");
  // Added to the events GDK selects on the root window itself, which a selection of our own
  // would replace.
  GdkWindow* root = gdk_get_default_root_window();
  gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
  g_stacking = gdk_x11_get_xatom_by_name_for_display(gdk_display_get_default(), kStackingProperty);
  gdk_window_add_filter(nullptr, on_x_event, nullptr);
  return core::ok();
}

void stop_watching_stacking() {
  if (g_stacking == 0) return;
  gdk_window_remove_filter(nullptr, on_x_event, nullptr);
  if (g_report != 0) g_source_remove(g_report);
  g_report = 0;
  g_stacking = 0;
}

core::Result<std::vector<std::uint64_t>> read_stacking() {
  ::Display* x = x_display();
  if (!x) return core::fail("the display is no X11 display");
  GdkDisplay* display = gdk_display_get_default();
  const Atom property = gdk_x11_get_xatom_by_name_for_display(display, kStackingProperty);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  const int read = XGetWindowProperty(x, DefaultRootWindow(x), property, 0, 65536, False, XA_WINDOW, &type, &format,
                                      &count, &after, &data);
  const int error = gdk_x11_display_error_trap_pop(display);
  std::vector<std::uint64_t> windows;
  const bool readable = read == Success && error == 0 && type == XA_WINDOW && format == 32;
  if (readable) {
    const auto* ids = reinterpret_cast<const unsigned long*>(data);
    windows.assign(ids, ids + count);
  }
  if (data) XFree(data);
  if (!readable) return core::fail(fmt::format("the window manager publishes no {}", kStackingProperty));
  return windows;
}

}  // namespace quorvil::shell

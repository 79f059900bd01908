// A window's X window id and its stacking level. Compiled on its own (CMakeLists.txt): Xlib's
// macros (Status, None, Bool) would break the files compiled after it.
#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "shell/gtk/gtk_shell_internal.h"
#include "shell/gtk/gtk_stacking_watch.h"
#include "shell/window_level.h"

// Last: Xlib's macros would rename what the headers above declare.
// (Status among them: core::Status is spelled core::Result<void> below.)
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace quorvil::shell {

namespace {

constexpr const char* kLevelProperty = "_QUORVIL_WINDOW_LEVEL";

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

}  // namespace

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

// A window's X window id. Compiled on its own (CMakeLists.txt): Xlib's macros (Status, None,
// Bool) would break the files compiled after it.
#include <fmt/format.h>

#include "shell/gtk/gtk_shell_internal.h"

// Last: Xlib's macros would rename what the headers above declare.
#include <gdk/gdkx.h>

namespace quorvil::shell {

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

}  // namespace quorvil::shell

// The GTK shell's status-area icons and the windows' taskbar and pager hints.
#include <fmt/format.h>

#include "shell/gtk/gtk_shell_internal.h"

namespace quorvil::shell {

// Trays are recorded twice. m_trays owns the items and is used inside on_main; m_tray_ids repeats
// the ids under m_registry_mutex for tray_exists(). The id is added to both only after the item
// has started, so a failed start leaves no trace.
core::Status GtkShell::create_tray(TraySetup setup) {
  return on_main<core::Status>([this, setup = std::move(setup)]() mutable -> core::Status {
    if (m_trays.contains(setup.id)) return core::fail(fmt::format("a tray with the id `{}` already exists", setup.id));
    // The handlers run on this thread; a tray removed meanwhile is no longer asked for.
    std::string id = setup.id;
    auto item = QV_TRY(StatusNotifierItem::create(std::move(setup)));
    m_trays.emplace(id, std::move(item));
    std::lock_guard lock(m_registry_mutex);
    m_tray_ids.insert(id);
    return core::ok();
  });
}

// Reads the guarded id set rather than m_trays, so it needs no trip through on_main.
bool GtkShell::tray_exists(std::string_view id) const {
  std::lock_guard lock(m_registry_mutex);
  return m_tray_ids.contains(id);
}

core::Status GtkShell::remove_tray(std::string_view id) {
  return on_main<core::Status>([this, id = std::string(id)]() -> core::Status {
    auto it = m_trays.find(id);
    if (it == m_trays.end()) return core::fail(fmt::format("tray not found: {}", id));
    {
      // The lock covers just the id set and is released before the item is destroyed, whose
      // destructor waits for a D-Bus reply.
      std::lock_guard lock(m_registry_mutex);
      m_tray_ids.erase(id);
    }
    m_trays.erase(it);
    return core::ok();
  });
}

// Looks the tray up and changes it within one on_main call, so the reference is valid only while
// `change` runs.
core::Status GtkShell::with_tray(std::string_view id, std::function<void(StatusNotifierItem&)> change) {
  return on_main<core::Status>([this, id = std::string(id), change = std::move(change)]() -> core::Status {
    auto it = m_trays.find(id);
    if (it == m_trays.end()) return core::fail(fmt::format("tray not found: {}", id));
    change(*it->second);
    return core::ok();
  });
}

core::Status GtkShell::set_tray_icon(std::string_view id, std::optional<TrayPicture> icon) {
  // Moves the picture out of the closure, which therefore suits a single run.
  return with_tray(id, [icon = std::move(icon)](StatusNotifierItem& item) mutable { item.set_icon(std::move(icon)); });
}

core::Status GtkShell::set_tray_tooltip(std::string_view id, std::string_view tooltip) {
  return with_tray(id, [tooltip = std::string(tooltip)](StatusNotifierItem& item) { item.set_tooltip(tooltip); });
}

core::Status GtkShell::set_tray_menu(std::string_view id, std::vector<TrayMenuItem> items) {
  return with_tray(id, [items = std::move(items)](StatusNotifierItem& item) { item.set_menu(items); });
}

void GtkShell::apply_taskbar_hints(NativeWindow& w) const {
  // Either flag is enough. After set_windows_skip_taskbar(false), a window whose own
  // config.skip_taskbar is true still stays off the taskbar.
  const bool skip = m_skip_taskbar || w.config.skip_taskbar;
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w.window), skip);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(w.window), skip);
}

core::Status GtkShell::set_windows_skip_taskbar(bool skip) {
  return on_main<core::Status>([this, skip]() -> core::Status {
    // Set before the loop, because apply_taskbar_hints() reads it.
    m_skip_taskbar = skip;
    for (auto& [label, window] : m_windows) apply_taskbar_hints(*window);
    return core::ok();
  });
}

core::Result<bool> GtkShell::windows_skip_taskbar() const {
  return const_cast<GtkShell*>(this)->on_main<core::Result<bool>>([this]() -> core::Result<bool> {
    // Having no windows counts as false, which the loop alone would report as true. The answer
    // comes from the hints on the GTK windows, not from m_skip_taskbar, and one window lacking
    // either hint makes it false.
    if (m_windows.empty()) return false;
    for (const auto& [label, window] : m_windows) {
      GtkWindow* native = GTK_WINDOW(window->window);
      if (!gtk_window_get_skip_taskbar_hint(native) || !gtk_window_get_skip_pager_hint(native)) return false;
    }
    return true;
  });
}

}  // namespace quorvil::shell

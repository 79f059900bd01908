// The headless shell's trays and taskbar hints: records that tests read and drive.
#include <fmt/format.h>

#include "shell/headless/headless_shell.h"

namespace quorvil::shell {
namespace {

core::Status missing_tray(std::string_view id) { return core::fail(fmt::format("tray not found: {}", id)); }

}  // namespace

core::Status HeadlessShell::create_tray(TraySetup setup) {
  std::lock_guard lock(m_mutex);
  // Availability is checked only here: trays that already exist stay and can still be changed when
  // the desktop stops showing icons.
  if (!m_tray_available) return core::fail(std::string(kNoTrayHost));
  if (m_trays.contains(setup.id)) return core::fail(fmt::format("a tray with the id `{}` already exists", setup.id));
  // The id is copied first because the setup is moved within the same call; a key taken from
  // setup.id there could be read after the move. The icon history starts empty, so the icon given
  // at creation is not in it.
  std::string id = setup.id;
  m_trays.emplace(std::move(id), TrayRecord{std::move(setup), {}});
  return core::ok();
}

bool HeadlessShell::tray_exists(std::string_view id) const {
  std::lock_guard lock(m_mutex);
  return m_trays.contains(id);
}

core::Status HeadlessShell::remove_tray(std::string_view id) {
  std::lock_guard lock(m_mutex);
  auto it = m_trays.find(id);
  if (it == m_trays.end()) return missing_tray(id);
  m_trays.erase(it);
  return core::ok();
}

core::Status HeadlessShell::set_tray_icon(std::string_view id, std::optional<TrayPicture> icon) {
  std::lock_guard lock(m_mutex);
  auto it = m_trays.find(id);
  if (it == m_trays.end()) return missing_tray(id);
  // Copied into the setup before the history takes it by move; the other way round the setup would
  // keep a moved-from picture.
  it->second.setup.icon = icon;
  it->second.icon_updates.push_back(std::move(icon));
  return core::ok();
}

core::Status HeadlessShell::set_tray_tooltip(std::string_view id, std::string_view tooltip) {
  std::lock_guard lock(m_mutex);
  auto it = m_trays.find(id);
  if (it == m_trays.end()) return missing_tray(id);
  it->second.setup.tooltip = std::string(tooltip);
  return core::ok();
}

core::Status HeadlessShell::set_tray_menu(std::string_view id, std::vector<TrayMenuItem> items) {
  std::lock_guard lock(m_mutex);
  auto it = m_trays.find(id);
  if (it == m_trays.end()) return missing_tray(id);
  it->second.setup.menu = std::move(items);
  return core::ok();
}

std::optional<HeadlessShell::TrayRecord> HeadlessShell::tray(std::string_view id) const {
  std::lock_guard lock(m_mutex);
  auto it = m_trays.find(id);
  if (it == m_trays.end()) return std::nullopt;
  return it->second;
}

void HeadlessShell::set_tray_available(bool available) {
  std::lock_guard lock(m_mutex);
  m_tray_available = available;
}

void HeadlessShell::click_tray(std::string_view id) {
  // tray() returns a copy and releases the mutex, which run_on_main_thread then takes again. The
  // queued handler is a copy too, so it still runs if the tray is removed first. An unknown id or
  // an unset handler does nothing.
  if (auto record = tray(id); record && record->setup.on_activate) {
    (void)run_on_main_thread(record->setup.on_activate);
  }
}

void HeadlessShell::choose_tray_item(std::string_view id, std::string item_id) {
  // The item id is passed on without a look at the menu, so a test can also choose an id the menu
  // does not hold.
  if (auto record = tray(id); record && record->setup.on_menu) {
    (void)run_on_main_thread([handler = record->setup.on_menu, item_id = std::move(item_id)] { handler(item_id); });
  }
}

void HeadlessShell::lose_tray_host(std::string_view id) {
  // Only reports the loss: the tray's record stays, and new trays can still be created unless
  // set_tray_available says otherwise.
  if (auto record = tray(id); record && record->setup.on_host_lost) {
    (void)run_on_main_thread(record->setup.on_host_lost);
  }
}

core::Status HeadlessShell::set_windows_skip_taskbar(bool skip) {
  std::lock_guard lock(m_mutex);
  // Remembered for windows created later, which combine it with their own setting in the same way.
  m_windows_skip_taskbar = skip;
  // Turning the hint off does not override a window's own wish: one configured with skip_taskbar
  // stays off the taskbar after a call with false.
  for (auto& [label, window] : m_windows) window.skips_taskbar = skip || window.config.skip_taskbar;
  return core::ok();
}

core::Result<bool> HeadlessShell::windows_skip_taskbar() const {
  std::lock_guard lock(m_mutex);
  // With no windows the answer is false even if skipping was just turned on. Otherwise one window
  // that shows in the taskbar is enough for false.
  if (m_windows.empty()) return false;
  for (const auto& [label, window] : m_windows) {
    if (!window.skips_taskbar) return false;
  }
  return true;
}

}  // namespace quorvil::shell

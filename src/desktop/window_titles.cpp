#include "desktop/window_titles.h"

namespace quorvil::desktop {
namespace {

std::optional<std::string> title_text(const host::AppHandle& app, std::string_view label) {
  auto titles = app.states ? app.states->try_state<WindowTitles>() : nullptr;
  if (!titles || !titles->text) return std::nullopt;
  return titles->text(label);
}

}  // namespace

std::string window_title(const host::AppHandle& app, std::string_view label, std::string_view declared) {
  return title_text(app, label).value_or(std::string(declared));
}

void retitle_windows(const host::AppHandle& app) {
  if (!app.shell) return;
  (void)app.shell->run_on_main_thread([app] {
    for (const auto& label : app.shell->window_labels()) {
      if (auto title = title_text(app, label)) (void)app.shell->set_window_title(label, *title);
    }
  });
}

}  // namespace quorvil::desktop

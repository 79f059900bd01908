#include "selfcheck/whole_monitor/whole_monitor_presentation.h"

#include <string>
#include <utility>

namespace quorvil::selfcheck {

namespace {

constexpr double kMarkerWidth = 640;
constexpr double kMarkerHeight = 480;
// The marker ends 24 points from the display's right and bottom edges.
constexpr double kMarkerFromRight = kMarkerWidth + 24;
constexpr double kMarkerFromBottom = kMarkerHeight + 24;
constexpr double kChatInset = 24;

// A failure past the marker's opening leaves every window as it is then.
std::unexpected<core::Error> kept_as_is(WholeMonitorPresentation& presentation, std::string_view code) {
  presentation.keep_windows();
  return core::fail(std::string(code));
}

}  // namespace

core::Result<WholeMonitorLayout> whole_monitor_layout(const shell::Rect& bounds) {
  // Written so that a NaN fails as well.
  if (!(bounds.size.width >= 1150) || !(bounds.size.height >= 540)) {
    return core::fail("whole_monitor_layout_too_small");
  }
  const auto& at = bounds.position;
  return WholeMonitorLayout{
      .marker = {at.x + bounds.size.width - kMarkerFromRight, at.y + bounds.size.height - kMarkerFromBottom},
      .chat = {at.x + kChatInset, at.y + kChatInset}};
}

bool marker_navigation_allowed(std::string_view url) { return url == kWholeMonitorMarkerPage; }

WholeMonitorPresentation::WholeMonitorPresentation(WholeMonitorPresentation&& other) noexcept
    : changed_levels(std::move(other.changed_levels)),
      chat_position(other.chat_position),
      m_app(other.m_app),
      m_owns(std::exchange(other.m_owns, false)) {}

WholeMonitorPresentation::~WholeMonitorPresentation() {
  if (!m_owns || !m_app.shell) return;
  if (m_app.shell->is_main_thread()) {
    desktop::restore_window_levels(m_app, changed_levels, chat_position);
    return;
  }
  // Once the loop has ended there is no window left to put back.
  (void)m_app.shell->run_on_main_thread([app = m_app, levels = std::move(changed_levels), chat = chat_position] {
    desktop::restore_window_levels(app, levels, chat);
  });
}

core::Result<WholeMonitorPresentation> present_whole_monitor_layout(const host::AppHandle& app,
                                                                    const shell::Rect& bounds) {
  auto layout = whole_monitor_layout(bounds);
  if (!layout) return std::unexpected(layout.error());
  shell::Shell& shell = *app.shell;
  const std::string marker(kWholeMonitorMarkerLabel);
  shell::WindowConfig config{.label = marker,
                             .title = std::string(kWholeMonitorMarkerTitle),
                             .url = std::string(kWholeMonitorMarkerPage),
                             .width = kMarkerWidth,
                             .height = kMarkerHeight,
                             .decorations = false,
                             .resizable = false,
                             .skip_taskbar = true,
                             .shadow = false,
                             .focus_when_shown = false,
                             .navigation_filter = marker_navigation_allowed};
  // Placed before it is shown, so it never appears elsewhere first.
  if (!shell.create_window(config) || !shell.set_window_position(marker, layout->marker) || !shell.show_window(marker)) {
    return core::fail("whole_monitor_marker_build");
  }

  WholeMonitorPresentation presentation(app);
  if (shell.window_exists("chatbot")) {
    presentation.chat_position = shell::window_outer_position(shell, "chatbot");
    if (!shell.set_window_position("chatbot", layout->chat)) return kept_as_is(presentation, "whole_monitor_layout_failed");
  }
  for (auto [label, level] : {std::pair<std::string_view, std::int32_t>{"main", kWholeMonitorOwnLevel},
                              {"chatbot", kWholeMonitorOwnLevel},
                              {kWholeMonitorMarkerLabel, kWholeMonitorMarkerLevel}}) {
    if (!shell.window_exists(label)) continue;
    auto before = shell.window_level(label);
    if (!before) return kept_as_is(presentation, "whole_monitor_native_window");
    presentation.changed_levels.push_back({std::string(label), *before});
    if (!shell.set_window_level(label, level)) return kept_as_is(presentation, "whole_monitor_native_window");
  }
  return presentation;
}

}  // namespace quorvil::selfcheck

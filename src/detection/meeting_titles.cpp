/*
 * Recognises meeting pages by fixed patterns in the lower-cased title, and builds the
 * meeting-window test and the sort order on them.
 */
#include "detection/meeting_titles.h"

#include "core/text.h"
#include "detection/meeting_apps.h"

namespace quorvil::detection {

std::optional<std::string_view> meeting_app_for_window_title(std::string_view title) {
  const std::string lower = core::to_lower_ascii(title);
  const std::string_view text = lower;
  // "Meet - " counts only at the start: "Let's meet - agenda" does not match.
  if (text.ends_with(" - google meet") || text.starts_with("meet - ")) return "google-meet";
  if (text.find(" | microsoft teams") != std::string_view::npos || text.starts_with("microsoft teams |")) {
    return "teams";
  }
  if (text.starts_with("zoom meeting") || text.find(" - zoom meeting") != std::string_view::npos) return "zoom";
  if (text.find("webex meeting") != std::string_view::npos) return "webex";
  return std::nullopt;
}

bool is_meeting_window(std::string_view owner, std::string_view title) {
  const auto* app = meeting_app_for_process(owner);
  if (app == nullptr) return false;
  if (app->kind == MeetingAppKind::Meeting) return true;
  // A communication app's window is never a meeting window, whatever its title.
  return app->kind == MeetingAppKind::Browser && meeting_app_for_window_title(title).has_value();
}

bool meeting_windows_first(const WindowIdentity& a, const WindowIdentity& b) {
  // False when both or neither are meeting windows, so a stable sort leaves such pairs in their
  // order.
  return is_meeting_window(a.owner, a.title) && !is_meeting_window(b.owner, b.title);
}

}  // namespace quorvil::detection

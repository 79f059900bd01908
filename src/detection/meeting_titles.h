// What a window's title tells about a meeting: the meeting page a browser shows, whether a
// window belongs to a meeting, and the order that lists meeting windows first.
#pragma once

#include <optional>
#include <string_view>

namespace quorvil::detection {

// "google-meet", "teams", "zoom" or "webex" from a title such as "Weekly sync - Google Meet";
// ASCII letters compared without case, the rules tried in that order.
std::optional<std::string_view> meeting_app_for_window_title(std::string_view title);

// A window of a meeting app, or of a browser whose title shows a meeting page. `owner` is
// the name the owning process goes by (see `meeting_app_for_process`).
bool is_meeting_window(std::string_view owner, std::string_view title);

struct WindowIdentity {
  std::string_view owner;
  std::string_view title;
};

// The less-than of a stable sort that puts meeting windows first and keeps every other order.
bool meeting_windows_first(const WindowIdentity& a, const WindowIdentity& b);

}  // namespace quorvil::detection

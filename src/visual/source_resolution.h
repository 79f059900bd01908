// A chosen capture source made capturable now: a window still listed, a display still
// attached unchanged, or for "auto-window" the meeting or presentation window on screen.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.h"
#include "visual/capture_sources.h"

namespace quorvil::visual {

// A window (its icon filled in) or a display as the current listing shows it.
using CaptureTarget = std::variant<CaptureMonitor, CaptureWindow>;

// What the capture loop knows of the meeting: an app of the meeting-app table, or none.
struct MeetingAppHint {
  std::optional<std::string> app_id;
};

// A title (lower-cased in full Unicode) holding "meeting", " call", "call with" or one of
// their Chinese and Japanese words.
bool title_has_meeting_words(std::string_view title);
// A window of a program that shows slides, sheets or documents to a meeting.
bool is_presentation_window(const CaptureWindow& window);

// The target, none when "auto-window" finds no suitable window, or the error text. Lists
// windows or displays afresh and may wait up to 500 ms for an icon: a worker's call.
core::Result<std::optional<CaptureTarget>> resolve_capture_source(const CaptureContext& context,
                                                                 std::string_view source,
                                                                 const std::optional<MeetingAppHint>& hint = std::nullopt);

}  // namespace quorvil::visual

/*
 * Turns a source string into the display or window to capture. The automatic source lets
 * choose_window pick from the shareable windows, a "window:" id is looked up in the same kind of
 * list, and other strings are taken as monitor ids. Finding no automatic window is a success
 * without a value, while a named source that is gone is a failure. Only the window finally
 * returned gets its icon.
 */
#include "visual/source_resolution.h"

#include <array>

#include "core/text.h"
#include "core/unicode_case.h"
#include "detection/meeting_apps.h"
#include "visual/app_icon.h"
#include "visual/capture_texts.h"

namespace quorvil::visual {
namespace {

// Searched for in a lower-cased title, so entries must be lower case. The space in " call" lets
// "Video call" match but not "Recall"; "call with" catches titles that begin with the word.
constexpr std::array<std::string_view, 8> kMeetingWords = {
    "meeting", " call", "call with", "\u4f1a\u8bae", "\u6703\u8b70", "\u901a\u8a71", "\u901a\u8bdd",
    "\u30df\u30fc\u30c6\u30a3\u30f3\u30b0"};

// Compared with the bundle id in ASCII lower case; the Linux programs by their executables.
constexpr std::array<std::string_view, 10> kPresentationApps = {
    "excel.exe",           "acrobat.exe",           "powerpnt.exe",           "acrord32.exe",
    "com.adobe.reader",    "com.microsoft.excel",   "com.adobe.acrobat.pro",  "com.apple.iwork.keynote",
    "com.microsoft.powerpoint", "soffice.bin"};

// The meeting-category entry of the window's program, or null.
const detection::MeetingAppDefinition* meeting_app(const CaptureWindow& window) {
  const auto* app = detection::meeting_app_for_process(window.bundle_id);
  return app && app->kind == detection::MeetingAppKind::Meeting ? app : nullptr;
}

// One member gives it; several give the one marked frontmost when exactly one is.
std::optional<CaptureWindow> single_or_frontmost(const std::vector<const CaptureWindow*>& set) {
  if (set.size() == 1) return *set.front();
  const CaptureWindow* marked = nullptr;
  for (const auto* window : set) {
    if (!window->frontmost) continue;
    // A second marked window makes the choice ambiguous, so the result is none and not the first
    // found. An empty set also ends in none.
    if (marked) return std::nullopt;
    marked = window;
  }
  if (!marked) return std::nullopt;
  return *marked;
}

// The pointers refer into `windows`, which must outlive the result and stay unchanged while it is
// used.
template <class Keep>
std::vector<const CaptureWindow*> windows_where(const std::vector<CaptureWindow>& windows, Keep keep) {
  std::vector<const CaptureWindow*> kept;
  for (const auto& window : windows) {
    if (keep(window)) kept.push_back(&window);
  }
  return kept;
}

// No value: nothing chosen yet; a value holding none: the no-window result.
std::optional<std::optional<CaptureWindow>> choose_for_app(const std::vector<CaptureWindow>& windows,
                                                           const std::string& app_id) {
  auto of_app = [&](const CaptureWindow& w) {
    const auto* app = meeting_app(w);
    return app && app->id == app_id;
  };
  auto in_meeting = windows_where(windows, [&](const CaptureWindow& w) { return of_app(w) && title_has_meeting_words(w.title); });
  // An undecided set holds at least two windows, so the count of all the app's windows below is
  // also above one and the answer becomes the no-window result.
  if (!in_meeting.empty()) {
    if (auto chosen = single_or_frontmost(in_meeting)) return std::optional<CaptureWindow>(*chosen);
  }
  auto any = windows_where(windows, of_app);
  // A lone window of the app is taken even when its title has no meeting words.
  if (any.size() == 1) return std::optional<CaptureWindow>(*any.front());
  if (any.size() > 1) return std::optional<CaptureWindow>();
  return std::nullopt;
}

std::optional<CaptureWindow> choose_window(const std::vector<CaptureWindow>& windows,
                                           const std::optional<MeetingAppHint>& hint) {
  // A hint without an app id ends the search at once, whereas no hint at all lets every window
  // compete.
  if (hint && !hint->app_id) return std::nullopt;
  if (hint) {
    // `decided` may hold an empty inner value, which is returned as it is; the general search runs
    // only when the hinted app has no window.
    if (auto decided = choose_for_app(windows, *hint->app_id)) return *decided;
  }
  auto in_meeting = windows_where(
      windows, [](const CaptureWindow& w) { return meeting_app(w) && title_has_meeting_words(w.title); });
  // Final even when ambiguous: presentation windows are considered only if no meeting window was
  // found.
  if (!in_meeting.empty()) return single_or_frontmost(in_meeting);
  for (const auto& window : windows) {
    if (window.frontmost && is_presentation_window(window)) return window;
  }
  return std::nullopt;
}

CaptureWindow with_icon(const CaptureContext& context, CaptureWindow window) {
  window.icon = app_icon_data_url(context, window);
  return window;
}

}  // namespace

bool title_has_meeting_words(std::string_view title) {
  const auto lower = core::to_lower_unicode(title);
  for (auto word : kMeetingWords) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

bool is_presentation_window(const CaptureWindow& window) {
  const auto bundle = core::to_lower_ascii(window.bundle_id);
  for (auto app : kPresentationApps) {
    if (bundle == app) return true;
  }
  // Preview also shows images, so it counts only when the title ends in ".pdf", in upper or lower
  // case.
  return bundle == "com.apple.preview" && core::to_lower_ascii(window.title).ends_with(".pdf");
}

core::Result<std::optional<CaptureTarget>> resolve_capture_source(const CaptureContext& context,
                                                                 std::string_view source,
                                                                 const std::optional<MeetingAppHint>& hint) {
  if (source == kAutoWindow) {
    auto windows = QV_TRY(list_shareable_windows(context));
    auto chosen = choose_window(windows, hint);
    if (!chosen) return std::nullopt;
    return CaptureTarget(with_icon(context, std::move(*chosen)));
  }
  if (source.starts_with("window:")) {
    auto windows = QV_TRY(list_shareable_windows(context));
    for (auto& window : windows) {
      // The id is built anew by window_source_entry for each listed window, so a match needs the
      // window to be listed now.
      if (window_source_entry(window).id == source) return CaptureTarget(with_icon(context, std::move(window)));
    }
    return core::fail(std::string(kWindowUnavailable));
  }
  auto monitors = QV_TRY(list_capture_monitors(context));
  for (auto& monitor : monitors) {
    if (monitor.id == source) return CaptureTarget(std::move(monitor));
  }
  return core::fail(std::string(kMonitorUnavailable));
}

}  // namespace quorvil::visual

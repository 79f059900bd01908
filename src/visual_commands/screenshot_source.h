// The capture source a recording's screen context uses: the meeting window found when the
// capture starts, a display, a window, or none chosen yet.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.h"
#include "host/app_handle.h"
#include "platform/screen/screen_source.h"
#include "visual/capture_preconditions.h"
#include "visual/capture_sources.h"

namespace quorvil::visual_commands {

inline constexpr std::string_view kAutomaticSourceId = "auto-window";

struct AutomaticSource {
  std::optional<std::string> text;
  bool operator==(const AutomaticSource&) const = default;
};
struct NoSource {
  bool operator==(const NoSource&) const = default;
};

using ScreenshotSource = std::variant<AutomaticSource, visual::CaptureMonitor, visual::CaptureWindow, NoSource>;

// The screen the program captures, registered at start-up.
struct ManagedScreen {
  std::shared_ptr<platform::ScreenSource> screen;
};

// What a capture of this program needs: its shell, the managed screen (none when not
// registered) and its own process id.
visual::CaptureContext capture_context(const host::AppHandle& app);

// "auto-window" as the automatic source with `text`; any other id resolved now (a worker's
// call): its error passes through, nothing found is "The selected window is unavailable. …".
core::Result<ScreenshotSource> resolve_screenshot_source(const visual::CaptureContext& context, std::string_view id,
                                                         std::optional<std::string> text = std::nullopt);

}  // namespace quorvil::visual_commands

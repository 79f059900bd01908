/*
 * Translates a source id into the variant a recording keeps, and assembles the context which that
 * lookup needs.
 */
#include "visual_commands/screenshot_source.h"

#include <unistd.h>

#include "visual/capture_texts.h"
#include "visual/source_resolution.h"

namespace quorvil::visual_commands {

visual::CaptureContext capture_context(const host::AppHandle& app) {
  auto managed = app.states ? app.states->try_state<ManagedScreen>() : nullptr;
  // The screen is a borrowed pointer, so the managed screen must outlive the context.
  return {.app = app, .screen = managed ? managed->screen.get() : nullptr, .own_pid = static_cast<std::int32_t>(::getpid())};
}

core::Result<ScreenshotSource> resolve_screenshot_source(const visual::CaptureContext& context, std::string_view id,
                                                         std::optional<std::string> text) {
  // Settled without a lookup, so this id succeeds even when the context has no screen.
  if (id == kAutomaticSourceId) return AutomaticSource{std::move(text)};
  auto resolved = visual::resolve_capture_source(context, id);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return core::fail(std::string(visual::kWindowUnavailable));
  // Widens the lookup's variant to ScreenshotSource by moving out whichever alternative it holds.
  return std::visit([](auto& target) -> ScreenshotSource { return std::move(target); }, **resolved);
}

}  // namespace quorvil::visual_commands

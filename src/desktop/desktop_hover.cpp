#include "desktop/desktop_hover.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/log.h"
#include "desktop/main_thread_call.h"
#include "shell/pointer_crossings.h"

namespace quorvil::desktop {
namespace {

constexpr std::string_view kDesktopHoverLog = "quorvil::desktop::desktop_hover";
constexpr auto kHoverStepDeadline = std::chrono::seconds(3);

using Clock = std::chrono::steady_clock;

// One tracked window: the last state sent (none before the first crossing).
struct HoverEntry {
  std::optional<bool> last_entered;
};

// Touched on the main thread only; the lock is never held across an emit.
struct HoverRegistry {
  std::mutex mutex;
  std::map<std::string, HoverEntry, std::less<>> entries;
};

HoverRegistry& hover_registry() {
  static HoverRegistry registry;
  return registry;
}

bool usable_length(double value) { return std::isnormal(value) && value > 0; }

core::Status emit_hover_state(const host::AppHandle& app, std::string_view label, bool entered, bool forced) {
  {
    auto& registry = hover_registry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.entries.find(label);
    if (it == registry.entries.end()) return core::fail("Native hover receiver is no longer installed.");
    if (!forced && it->second.last_entered == entered) return core::ok();
    it->second.last_entered = entered;
  }
  core::Json payload = core::Json::object();
  payload["entered"] = entered;
  if (!app.shell->emit_to(label, kDesktopHoverEvent, payload)) return core::fail("Could not deliver native hover state.");
  return core::ok();
}

bool installed(std::string_view label) {
  auto& registry = hover_registry();
  std::lock_guard lock(registry.mutex);
  return registry.entries.contains(label);
}

core::Status hover_ready_on_main_thread(const host::AppHandle& app, std::string_view label, Clock::time_point deadline) {
  if (Clock::now() > deadline) return core::fail("Native hover setup timed out.");
  QV_TRY(install_hover_view(app, label));
  if (!app.shell->is_main_thread()) return core::fail("Native hover readiness requires the UI thread.");
  if (!installed(label)) return core::fail("Native hover tracking is not installed.");
  auto pointer = app.shell->view_pointer(label);
  if (!pointer) return core::fail("Native hover view is unavailable.");
  auto strip = hover_strip(label, pointer->view);
  if (!strip) return std::unexpected(strip.error());
  return emit_hover_state(app, label, pointer->over && pointer_in_strip(*strip, *pointer), true);
}

core::Status run_hover_ready(const host::AppHandle& app, const std::string& label, Clock::time_point deadline) {
  return ask_main_thread<void>(app, deadline, [app, label, deadline] { return hover_ready_on_main_thread(app, label, deadline); },
                               {.not_scheduled = "Could not schedule native hover setup.",
                                .timed_out = "Native hover setup timed out.",
                                .ended = "Native hover setup ended unexpectedly."});
}

}  // namespace

core::Result<HoverStrip> hover_strip(std::string_view label, shell::Size view) {
  if (!usable_length(view.width) || !usable_length(view.height)) return core::fail("Hover surface has invalid bounds.");
  if (label == "chatbot") return HoverStrip{0, view.width};
  if (label == "main" && view.width > 16) return HoverStrip{8, 8 + std::min(view.width - 16, 64.0)};
  return core::fail("Only the widget and chat can request native hover.");
}

bool pointer_in_strip(const HoverStrip& strip, const shell::ViewPointer& pointer) {
  const auto& p = pointer.position;
  return strip.left <= p.x && p.x < strip.right && 0 <= p.y && p.y < pointer.view.height;
}

void track_pointer(const host::AppHandle& app, std::string_view label, const shell::ViewPointer& pointer) {
  if (!installed(label)) return;
  auto strip = hover_strip(label, pointer.view);
  if (!strip) return;
  (void)emit_hover_state(app, label, pointer.over && pointer_in_strip(*strip, pointer), false);
}

core::Status install_hover_view(const host::AppHandle& app, std::string_view label) {
  if (!app.shell->is_main_thread()) return core::fail("Native hover setup requires the UI thread.");
  auto pointer = app.shell->view_pointer(label);
  if (!pointer) return core::fail("Native hover view is unavailable.");
  if (installed(label)) return core::ok();
  QV_TRY(hover_strip(label, pointer->view));
  {
    auto& registry = hover_registry();
    std::lock_guard lock(registry.mutex);
    registry.entries.emplace(std::string(label), HoverEntry{});
  }
  core::log::info(kDesktopHoverLog, "native-hover progress", {{"surface", std::string(label)}, {"phase", "installed"}});
  return core::ok();
}

core::Status install_desktop_hover(const host::AppHandle& app) {
  if (!app.shell->is_main_thread()) return core::fail("Native hover setup requires the UI thread.");
  shell::set_pointer_handler(
      [app](std::string_view label, const shell::ViewPointer& pointer) { track_pointer(app, label, pointer); });
  for (std::string_view label : {"main", "chatbot"}) QV_TRY(install_hover_view(app, label));
  return core::ok();
}

void remove_desktop_hover() {
  shell::set_pointer_handler({});
  auto& registry = hover_registry();
  std::lock_guard lock(registry.mutex);
  registry.entries.clear();
}

core::Task<core::Status> desktop_hover_ready(host::CallingWindow window, host::AppHandle app) {
  if (window.label != "main" && window.label != "chatbot") {
    co_return core::fail("Only the widget and chat can request native hover.");
  }
  const auto deadline = Clock::now() + kHoverStepDeadline;
  auto step = [app, label = window.label, deadline] { return run_hover_ready(app, label, deadline); };
  co_return co_await core::Runtime::global().run_blocking(std::move(step));
}

}  // namespace quorvil::desktop

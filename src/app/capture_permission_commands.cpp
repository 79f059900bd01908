/*
 * Reports the capture permissions, asks for one again and starts the installed copy. Reading and
 * requesting both build their sources from the app's registered states and end in the same
 * serialized reading, so a request answers with the states as they are afterwards.
 */
#include "app/capture_permission_commands.h"

#include "app/relaunch.h"
#include "capture/microphone_permission.h"
#include "desktop/install_location.h"
#include "desktop/main_thread_call.h"
#include "platform/accessibility/linux/atspi_tree.h"
#include "recording/capture_services_state.h"
#include "visual_commands/screenshot_source.h"

namespace quorvil::app {
namespace {

using platform::audio::MicrophoneAccess;

// Added to the current time at each request, so the limit covers that one main-thread step.
constexpr auto kRequestStepDeadline = std::chrono::seconds(3);

}  // namespace

// The audio and screen sources are raw pointers borrowed from the registered states, so they hold
// only while those states keep their objects. A state that is not registered leaves its source
// unset.
desktop::CapturePermissionSources capture_permission_sources(const host::AppHandle& app) {
  desktop::CapturePermissionSources sources;
  if (auto services = app.states->try_state<recording::CaptureServicesState>()) {
    sources.audio = services->services.audio.get();
  }
  if (auto screen = app.states->try_state<visual_commands::ManagedScreen>()) sources.screen = screen->screen.get();
  sources.accessibility_granted = &platform::accessibility_bus_answers;
  return sources;
}

core::Result<core::Json> get_capture_permissions(host::AppHandle app) {
  return desktop::serialize_capture_permissions(desktop::read_capture_permissions(capture_permission_sources(app)));
}

core::Task<core::Result<core::Json>> request_capture_permission(host::AppHandle app,
                                                                 desktop::CapturePermissionKind kind) {
  auto sources = capture_permission_sources(app);
  // Only an undecided microphone leads to a question; one already granted or denied skips straight
  // to the fresh reading.
  if (kind == desktop::CapturePermissionKind::Microphone) {
    auto services = app.states->try_state<recording::CaptureServicesState>();
    if (services && services->services.audio &&
        services->services.audio->microphone_access() == MicrophoneAccess::NotDetermined) {
      // The local services pointer stays in the coroutine frame and holds the state across this
      // wait.
      auto asked = co_await capture::check_microphone_permission(*services->services.audio, services->services.limits);
      if (!asked) co_return core::fail(asked.error().display());
    }
  } else {
    // The step itself does nothing but return true. What counts is whether the main thread ran it
    // before the deadline; if not, one of the given errors ends the command.
    auto stepped = desktop::ask_main_thread<bool>(
        app, std::chrono::steady_clock::now() + kRequestStepDeadline, [] { return core::Result<bool>(true); },
        {desktop::kCaptureRequestNotQueued, desktop::kCaptureRequestInterrupted, desktop::kCaptureRequestInterrupted});
    QV_CO_TRY(std::move(stepped));
  }
  co_return desktop::serialize_capture_permissions(desktop::read_capture_permissions(sources));
}

// The install target is passed as a function, leaving it to the relaunch to resolve it.
core::Task<core::Result<core::Json>> open_installed_quorvil(host::AppHandle app) {
  auto relaunched = co_await relaunch_application(std::move(app), [] { return desktop::resolve_installed_copy_target(); });
  QV_CO_TRY(std::move(relaunched));
  co_return core::Json(nullptr);
}

}  // namespace quorvil::app

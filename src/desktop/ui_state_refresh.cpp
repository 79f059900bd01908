// The refresh of the UI state: the main thread does the window work; the waits between
// attempts run on the asynchronous run time so that the main thread never blocks.
#include <atomic>
#include <chrono>
#include <memory>

#include "core/log.h"
#include "core/runtime.h"
#include "host/app_spawn.h"
#include "desktop/ui_state.h"

namespace quorvil::desktop {
namespace {

constexpr std::string_view kUiStateRefreshLog = "quorvil::app::ui_state";

std::atomic<int> g_in_flight{0};

// Counts one refresh from its start until its last attempt is done or dropped, wherever the
// token ends up being released (a task, a queued closure the shell discarded).
struct InFlight {
  InFlight() { g_in_flight.fetch_add(1); }
  ~InFlight() { g_in_flight.fetch_sub(1); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
};
using Token = std::shared_ptr<InFlight>;

void start_attempt(host::AppHandle app, WindowSync sync, int attempt, Token token);

core::Task<void> retry_later(host::AppHandle app, WindowSync sync, int attempt, Token token) {
  co_await core::sleep_for(std::chrono::milliseconds(1));
  start_attempt(app, sync, attempt, std::move(token));
}

void run_attempt(host::AppHandle app, WindowSync sync, int attempt, Token token) {
  if (emit_ui_state_changed(app, sync)) return;
  if (attempt + 1 >= kUiRefreshAttempts) {
    core::log::warn(kUiStateRefreshLog, "UI state refresh gave up",
                    {{"attempts", attempt + 1}, {"apply_windows", sync == WindowSync::ApplyWindows}});
    return;
  }
  host::spawn_for_app(app, retry_later(app, sync, attempt + 1, std::move(token)));
}

core::Task<void> hand_to_main_thread(host::AppHandle app, WindowSync sync, int attempt, Token token) {
  // A refused closure (the loop has ended) is dropped without a word: nothing is left to show.
  (void)app.shell->run_on_main_thread([app, sync, attempt, token = std::move(token)]() mutable {
    run_attempt(app, sync, attempt, std::move(token));
  });
  co_return;
}

void start_attempt(host::AppHandle app, WindowSync sync, int attempt, Token token) {
  host::spawn_for_app(app, hand_to_main_thread(app, sync, attempt, std::move(token)));
}

}  // namespace

void sync_ui_state(const host::AppHandle& app, WindowSync sync) {
  // Without a shell there is no window to bring in line (a program that only runs the work).
  if (!app.shell) return;
  start_attempt(app, sync, 0, std::make_shared<InFlight>());
}

int ui_refreshes_in_flight() { return g_in_flight.load(); }

}  // namespace quorvil::desktop

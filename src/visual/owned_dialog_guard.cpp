#include "visual/owned_dialog_guard.h"

#include <future>
#include <memory>

#include "visual/capture_texts.h"

namespace quorvil::visual {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// On the main thread; never blocks.
core::Status probe_owned_dialog(const host::AppHandle& app, Clock::time_point deadline) {
  if (Clock::now() >= deadline) return core::fail(std::string(kDialogCheckTimedOut));
  if (!app.shell->is_main_thread()) return core::fail(std::string(kDialogCheckUnavailable));
  if (app.shell->shows_own_dialog()) return core::fail(std::string(kCloseDialog));
  return core::ok();
}

}  // namespace

core::Status check_owned_dialog(const host::AppHandle& app) { return check_owned_dialog_until(app, Clock::now() + 3s); }

core::Status check_owned_dialog_until(const host::AppHandle& app, Clock::time_point deadline) {
  if (!app.shell) return core::fail(std::string(kDialogCheckUnavailable));
  auto answer = std::make_shared<std::promise<core::Status>>();
  auto future = answer->get_future();
  // A late answer goes into a promise nobody waits on any more.
  auto posted = app.shell->run_on_main_thread([app, deadline, answer] {
    answer->set_value(probe_owned_dialog(app, deadline));
  });
  if (!posted) return core::fail(std::string(kDialogCheckUnavailable));
  answer.reset();
  if (future.wait_until(deadline) != std::future_status::ready) return core::fail(std::string(kDialogCheckTimedOut));
  try {
    return future.get();
  } catch (const std::future_error&) {
    // The task was dropped without running.
    return core::fail(std::string(kDialogCheckTimedOut));
  }
}

}  // namespace quorvil::visual

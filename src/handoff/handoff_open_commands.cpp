/*
 * Runs the two hand-off commands as coroutines that move disk work to the blocking pool and
 * desktop work to the shell's main thread. on_main_thread is the bridge: it queues a step, then
 * waits on a slot that the step's result is put into. Opening in an agent waits twice, first for
 * the step to hand over the link and then for the launch's confirmation, and both waits draw on
 * the same deadline. Steps own what they use, because a step may still run after its command has
 * given up.
 */
#include "handoff/handoff_open_commands.h"

#include <functional>

#include "handoff/handoff_destinations.h"
#include "handoff/handoff_lookup.h"
#include "handoff/slot_answer.h"
#include "platform/desktop_open/desktop_open.h"
#include "storage/account_switch_lock.h"

namespace quorvil::handoff {
namespace {

namespace fs = std::filesystem;

std::chrono::steady_clock::duration left_until(Deadline deadline) {
  // Clamped at zero, so a deadline already past gives an empty wait and not a negative one.
  return std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
}

// Hands `step` to the main thread and waits for its answer until `deadline`.
template <class T>
core::Task<core::Result<T>> on_main_thread(host::AppHandle app, Deadline deadline,
                                           std::function<core::Result<T>()> step) {
  // Steps dereference the shell without a check of their own; this test is what protects them from
  // a null one.
  if (!app.shell) co_return core::fail(std::string(kHandoffUiUnavailable));
  auto slot = std::make_shared<core::CompletionSlot<T>>();
  auto answer = std::make_shared<SlotAnswer<T>>(slot, kHandoffUiUnavailable);
  auto run = [answer, step = std::move(step)] { answer->answer(step()); };
  if (!app.shell->run_on_main_thread(std::move(run))) co_return core::fail(std::string(kHandoffUiUnavailable));
  // Gives up the coroutine's own hold, so that during the wait the answer lives only as long as
  // the closure handed to the shell.
  answer.reset();
  auto answered = co_await slot->wait_for(left_until(deadline));
  // Timing out does not withdraw the queued step. The steps in this file carry the same deadline
  // and refuse to act once it has passed.
  if (!answered) co_return core::fail(std::string(kHandoffTimedOut));
  co_return std::move(*answered);
}

}  // namespace

core::Task<core::Result<core::Json>> get_agent_handoff_availability(std::shared_ptr<HandoffDesktopState> desktop,
                                                                    host::AppHandle app) {
  const Deadline deadline = std::chrono::steady_clock::now() + desktop->deadline;
  std::function<core::Result<core::Json>()> probe = [desktop, shell = app.shell, deadline] {
    return probe_handoff_destinations(*shell, deadline, *desktop->apps, desktop->settings);
  };
  co_return co_await on_main_thread<core::Json>(app, deadline, std::move(probe));
}

core::Task<core::Status> open_agent_handoff(std::string session_id, std::string handoff_id, std::string destination,
                                            std::shared_ptr<sessions::SessionManagerState> state,
                                            std::shared_ptr<HandoffDesktopState> desktop, host::AppHandle app) {
  // Stays in the coroutine frame across each wait below, so the account cannot be switched between
  // finding the package and the launch's answer.
  const auto account = co_await storage::acquire_account_switch_read_guard();
  auto& manager = *state->manager;
  // Capturing by reference works because the call is awaited at once, while the frame holding
  // these variables stays alive. The main-thread step below copies its captures instead, as it may
  // outlive the command.
  auto find = [&] { return find_prepared_handoff(manager.store(), session_id, handoff_id); };
  const auto folder = co_await manager.runtime().run_blocking(std::move(find));
  if (!folder) co_return std::unexpected(folder.error());
  if (destination == "folder") {
    auto show = [&] { return platform::open_with_default_application(*folder); };
    co_return co_await manager.runtime().run_blocking(std::move(show));
  }
  // The clock starts after the folder lookup, so a slow disk takes nothing from the time allowed
  // for the desktop.
  const Deadline deadline = std::chrono::steady_clock::now() + desktop->deadline;
  auto confirmation = std::make_shared<core::CompletionSlot<bool>>();
  std::function<core::Result<bool>()> open = [desktop, shell = app.shell, deadline, destination, path = *folder,
                                              confirmation]() -> core::Result<bool> {
    QV_TRY(open_in_desktop_agent(*shell, deadline, *desktop->apps, desktop->settings, destination, path, confirmation));
    return true;
  };
  const auto handed = co_await on_main_thread<bool>(app, deadline, std::move(open));
  if (!handed) co_return std::unexpected(handed.error());
  // Gets only what the first wait left: if handing over took 3 of 10 seconds, 7 remain.
  auto confirmed = co_await confirmation->wait_for(left_until(deadline));
  if (!confirmed) co_return core::fail(std::string(kConfirmationTimedOut));
  // The outer value tells whether an answer came in time, the inner one whether the launch
  // succeeded.
  if (!*confirmed) co_return std::unexpected(confirmed->error());
  co_return core::ok();
}

}  // namespace quorvil::handoff

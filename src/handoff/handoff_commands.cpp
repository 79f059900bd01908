/*
 * Runs each hand-off command as a coroutine: it takes the session-files lock, moves the file work
 * to a blocking worker and returns that worker's result. The arguments are taken by value, so the
 * coroutine frame owns them across both suspensions.
 */
#include "handoff/handoff_commands.h"

#include "handoff/handoff_preparation.h"

namespace quorvil::handoff {

core::Task<core::Result<core::Json>> preview_agent_handoff(HandoffSelection selection,
                                                           std::shared_ptr<sessions::SessionManagerState> state) {
  auto& manager = *state->manager;
  auto files_lock = co_await manager.session_files_lock().lock();
  // The lambda can capture by reference because this frame, with the selection and the held lock,
  // stays alive until the worker has answered.
  co_return co_await manager.runtime().run_blocking(
      [&]() -> core::Result<core::Json> { return preview_handoff(manager.store(), selection); });
}

core::Task<core::Result<core::Json>> prepare_agent_handoff(HandoffSelection selection, std::string reviewToken,
                                                           std::shared_ptr<sessions::SessionManagerState> state) {
  auto& manager = *state->manager;
  auto files_lock = co_await manager.session_files_lock().lock();
  co_return co_await manager.runtime().run_blocking([&]() -> core::Result<core::Json> {
    // The time is read on the worker, after the wait for the lock, so it marks the preparation and
    // not the request.
    return prepare_handoff(manager.store(), selection, reviewToken, core::now_utc());
  });
}

}  // namespace quorvil::handoff

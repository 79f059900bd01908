#include "visual_commands/storage_step.h"

#include <utility>

#include "visual/decision_commit.h"

namespace quorvil::visual_commands {
namespace {

StorageAnswer store(StorageStep& step) {
  core::PoisonableMutex::Guard guard(step.session->lock);
  if (guard.poisoned()) return core::fail(std::string(kStateUnavailable));
  auto& session = step.session->session;
  if (step.evaluate) step.evaluate(session, step.request, step.outcome, step.decision_at_ms, step.byte_cap);
  if (!folder_still_matches(step.session_id, step.visual_dir)) {
    session.halted = true;
    visual::pause_visual_frame_buffer(session);
    session.stopped = true;
    return core::fail(std::string(kDestinationChanged));
  }
  return visual::commit_visual_reference(session, std::move(step.request), step.outcome);
}

core::Task<void> run_on_blocking_worker(std::shared_ptr<StorageStep> step) {
  auto job = [step] { deferred_encoding_task(std::move(*step)); };
  co_await core::Runtime::global().run_blocking(std::move(job));
}

}  // namespace

void deferred_encoding_task(StorageStep step) {
  auto answer = store(step);
  step.permit.release();
  *step.answer = std::move(answer);
  step.sent.send();
}

bool start_storage_step(BlockingTaskList& list, StorageStep step) {
  core::PoisonableMutex::Guard guard(list.lock);
  if (list.closed) return false;
  std::erase_if(list.handles, [](const core::JoinHandle<void>& handle) { return handle.is_finished(); });
  list.handles.push_back(
      core::JoinHandle<void>::spawn(run_on_blocking_worker(std::make_shared<StorageStep>(std::move(step)))));
  return true;
}

}  // namespace quorvil::visual_commands

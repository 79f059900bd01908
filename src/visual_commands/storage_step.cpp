#include "visual_commands/storage_step.h"

#include <utility>

#include "visual/decision_commit.h"
#include "visual/visual_store.h"

namespace quorvil::visual_commands {
namespace {

// Halts the session when its meeting's folder is no longer the one it writes to.
bool destination_changed(const StorageStep& step, visual::VisualContextSession& session) {
  if (folder_still_matches(step.session_id, step.visual_dir)) return false;
  session.halted = true;
  visual::pause_visual_frame_buffer(session);
  session.stopped = true;
  return true;
}

StorageAnswer store(StorageStep& step) {
  core::PoisonableMutex::Guard guard(step.session->lock);
  if (guard.poisoned()) return core::fail(std::string(kStateUnavailable));
  auto& session = step.session->session;
  // Checked before the evaluation writes its lines into the folder, and again after the
  // encodings it may have taken time for.
  if (destination_changed(step, session)) return core::fail(std::string(kDestinationChanged));
  if (step.evaluate) step.evaluate(session, step.request, step.outcome, step.decision_at_ms, step.byte_cap);
  if (destination_changed(step, session)) return core::fail(std::string(kDestinationChanged));
  return visual::commit_visual_reference(session, std::move(step.request), step.outcome);
}

core::Task<void> run_on_blocking_worker(std::shared_ptr<StorageStep> step) {
  auto job = [step] { deferred_encoding_task(std::move(*step)); };
  co_await core::Runtime::global().run_blocking(std::move(job));
}

}  // namespace

bool folder_still_matches(std::string_view session_id, const std::filesystem::path& visual_dir) {
  auto resolved = visual::visual_context_dir_again(visual_dir, session_id);
  return resolved && *resolved == visual_dir;
}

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

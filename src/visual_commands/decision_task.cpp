/*
 * Carries one prepared screenshot decision from admission to storage. The worker waits for a
 * permit, asks the decision client, then moves the request, the outcome and the permit into a
 * storage step on a blocking worker and awaits its answer. The recording's folder is checked
 * before asking and again before storing, and a mismatch halts the session. A refused admission is
 * committed as a failed decision instead. The spawner builds the worker's state from the runtime
 * and files its handle with the other decision tasks.
 */
#include "visual_commands/decision_task.h"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <utility>

#include "diagnostics/diagnostics_log.h"
#include "host/app_spawn.h"
#include "host/check_seam.h"
#include "visual/decision_commit.h"
#include "visual/visual_status.h"
#include "visual/visual_store.h"
#include "visual_commands/storage_step.h"

namespace quorvil::visual_commands {
namespace {

// Sends the refusal through the same commit as a real answer, with a failure in place of the
// outcome. The request is moved out, so the state's copy must not be used afterwards.
void commit_admission_refusal(DecisionTaskState& state) {
  core::PoisonableMutex::Guard guard(state.session->lock);
  if (guard.poisoned()) return;
  (void)visual::commit_visual_reference(state.session->session, std::move(state.request),
                                        core::fail(std::string(kAdmissionClosed)));
}

// The answer has three shapes: empty when the storage worker left nothing, an error when storing
// failed, or the list of saved references. Two saved references log a count of 2 and a null error;
// both failures log a null count with their reason.
void record_storage_completed(const DecisionTaskState& state, std::chrono::milliseconds duration,
                              const std::optional<StorageAnswer>& answer) {
  core::Json details = core::Json::object();
  details["transcriptId"] = state.transcript_id;
  details["duration"] = duration.count();
  details["savedReferences"] = answer && *answer ? core::Json((*answer)->size()) : core::Json(nullptr);
  if (!answer) {
    details["error"] = "storage_worker_failed";
  } else if (!*answer) {
    details["error"] = answer->error().message;
  } else {
    details["error"] = nullptr;
  }
  diagnostics::append_diagnostics_event(state.visual_dir, "storage_task_completed", std::move(details));
}

// A successful answer with an empty list publishes nothing: nothing was added that a view would
// need to reload.
void report(const DecisionTaskState& state, const std::optional<StorageAnswer>& answer) {
  if (!answer) {
    visual::publish_visual_context_status(state.app, state.session_id, kCouldNotSave);
  } else if (!*answer) {
    visual::publish_visual_context_status(state.app, state.session_id, answer->error().message);
  } else if (!(*answer)->empty()) {
    visual::emit_visual_context_updated(state.app, state.session_id);
  }
}

// A request that will never be decided gives back what its preparation reserved.
void release_pending(visual::LockedVisualSession& locked, const visual::PreparedDecision& request) {
  core::PoisonableMutex::Guard guard(locked.lock);
  if (guard.poisoned()) return;
  // Reservations count only for the run and generation they were made in. If the session has moved
  // from generation 3 to 4, say, an entry under the same transcript id may belong to a newer
  // request and has to stay.
  if (request.run_id != locked.session.run_id || request.generation != locked.session.generation) return;
  locked.session.pending_decisions.erase(request.transcript_id);
  locked.session.reserved_image_keys.erase(request.reserved_image_key);
}

// A decision whose references were stored is shown to the seam with its references' lines.
void note_stored_decision(const DecisionTaskState& state, const std::optional<StorageAnswer>& answer) {
  if (!answer || !*answer) return;
  std::vector<std::string> transcript_ids;
  for (const auto& reference : **answer) transcript_ids.push_back(reference.transcript_id);
  host::check_seam().observe_screen_decision(state.session_id, state.zav, transcript_ids);
}

}  // namespace

// Takes the session's lock itself, so the caller must not hold it. A poisoned session is left as
// it is.
void halt_visual_session(visual::LockedVisualSession& locked) {
  core::PoisonableMutex::Guard guard(locked.lock);
  if (guard.poisoned()) return;
  locked.session.halted = true;
  visual::pause_visual_frame_buffer(locked.session);
  locked.session.stopped = true;
}

core::Task<void> run_visual_context_worker(DecisionTaskState state) {
  // Spawned by a step that holds the screen-context lock, which a pause or a stop takes too:
  // the task would otherwise take its first steps inside that step, an answer that is already
  // there and its handling included. It goes on once the spawning step has ended.
  const auto executor = co_await boost::asio::this_coro::executor;
  co_await boost::asio::post(executor, boost::asio::use_awaitable);
  // Waits here without blocking a thread while other decisions hold the permits. The permit then
  // covers both the question and the storage, which bounds the decisions in progress and not just
  // the requests sent.
  auto permit = co_await state.admission->acquire();
  if (!permit) {
    commit_admission_refusal(state);
    co_return;
  }
  if (!folder_still_matches(state.session_id, state.visual_dir)) {
    halt_visual_session(*state.session);
    co_return;
  }
  // Built from the request without consuming it, because the storage step still needs the whole
  // request later.
  auto inputs = decision_inputs(state.request, state.visual_dir);
  auto asked = state.client->request_screen_context_decision(std::move(inputs));
  visual::DecisionOutcome outcome = co_await std::move(asked);
  // Read as soon as the answer arrives, so time spent storing does not shift the decision's
  // recorded moment.
  const std::uint64_t decision_at_ms = state.clock->unix_millis_now();
  // The question may have taken long enough for the folder to change, so the earlier check no
  // longer holds; without this one the outcome would go to storage for a folder that no longer
  // matches.
  if (!folder_still_matches(state.session_id, state.visual_dir)) {
    halt_visual_session(*state.session);
    co_return;
  }

  const auto started = state.clock->now();
  auto channel = core::one_shot();
  // Shared with the storage step, which fills it before this task reads it. It starts empty, and
  // if it is still empty after the wait, the logging and status code below treat that as a failed
  // worker.
  auto answer = std::make_shared<std::optional<StorageAnswer>>();
  StorageStep step{.session = state.session,
                   .request = std::move(state.request),
                   .outcome = std::move(outcome),
                   .session_id = state.session_id,
                   .visual_dir = state.visual_dir,
                   .byte_cap = state.byte_cap,
                   .evaluate = state.evaluate,
                   .permit = std::move(*permit),
                   .decision_at_ms = decision_at_ms,
                   .answer = answer,
                   .sent = std::move(channel.first)};
  (void)start_storage_step(*state.blocking_tasks, std::move(step));
  co_await channel.second.wait();

  if (folder_still_matches(state.session_id, state.visual_dir)) {
    const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(state.clock->now() - started);
    record_storage_completed(state, duration, *answer);
  }
  note_stored_decision(state, *answer);
  report(state, *answer);
}

void spawn_decision_task(const host::AppHandle& app, ScreenContextRuntime& runtime, visual::PreparedDecision request) {
  // Without a client no worker will ever commit this request, so its reservations are undone at
  // once.
  if (!runtime.decision_client) {
    release_pending(*runtime.session, request);
    return;
  }
  auto& shared = app.states->state<VisualContextState>();
  DecisionTaskState state{.app = app,
                          .client = runtime.decision_client,
                          .request = std::move(request),
                          .transcript_id = {},
                          .session_id = runtime.session_id,
                          .visual_dir = runtime.visual_dir,
                          .session = runtime.session,
                          .admission = shared.admission,
                          .blocking_tasks = runtime.blocking_tasks,
                          .byte_cap = runtime.screenshot_byte_cap,
                          .evaluate = runtime.evaluate,
                          .clock = runtime.clock,
                          .zav = runtime.options && runtime.options->provider == commands::DecisionProvider::Zav};
  // Copied after the request has been moved into the state, and kept apart from it because the
  // storage step takes the request away before the completion event needs the id.
  state.transcript_id = state.request.transcript_id;
  auto task = host::join_for_app(app, run_visual_context_worker(std::move(state)), host::TaskLength::UntilStopped);
  core::PoisonableMutex::Guard guard(runtime.decision_tasks->lock);
  // A handle that cannot be listed would be out of reach for whoever later stops the decision
  // tasks, so the new task is aborted rather than left running.
  if (guard.poisoned()) {
    task.abort();
    return;
  }
  std::erase_if(runtime.decision_tasks->handles, [](const core::JoinHandle<void>& handle) { return handle.is_finished(); });
  runtime.decision_tasks->handles.push_back(std::move(task));
}

}  // namespace quorvil::visual_commands

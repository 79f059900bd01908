/*
 * Carries out one summary attempt and words the progress lines shown around it. An attempt
 * collects the request from the meeting's store, runs the unified job with callbacks for retries
 * and for whether the attempt is still current, and turns the outcome into an answer. Collecting
 * and composing run as blocking work on the runtime, while the coroutine waits. How often attempts
 * are made is decided by the caller, which passes in the attempt's number.
 */
#include "recording/summary_job.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "agent/turn_guard.h"
#include "host/error_event.h"
#include "sessions/session_manager.h"
#include "storage/batch_attempt.h"
#include "storage/session_record.h"
#include "vocabulary/correction_notes.h"
#include "workstream/prompt_blocks.h"
#include "workstream/summary_composition.h"
#include "workstream/unified_run.h"
#include "workstream/parsed_context_store.h"

namespace quorvil::recording {
namespace {

// What the request is given besides the transcript; files that cannot be read are named in
// the prompt as unparsed, notes that cannot be read are left out.
workstream::UnifiedRequestInput request_input(const storage::StorageRoot& root, const ModelStageInput& input) {
  workstream::UnifiedRequestInput request;
  request.session_id = input.session_id;
  // The transcript is copied, so the request owns its lines; the input's pointer must not be null.
  request.lines = *input.transcript;
  // When the metadata cannot be loaded, the request goes on with an empty list of context files.
  if (auto record = storage::load_session_metadata(root, input.session_id)) {
    request.context_paths = std::move(record->context_files);
  }
  // Needs the paths filled in just above, so it has to come after the metadata is read.
  request.parsed_files = workstream::meeting_prompt_context_files(root, input.session_id, request.context_paths);
  if (auto notes = vocabulary::load_merged_correction_notes(root, input.session_id)) {
    request.correction_notes_text = workstream::render_correction_notes_section(*notes);
  }
  return request;
}

// The answer to publish: the summary with its action items written from the final to-dos and
// human-only items, and the citations bound through the index the prompt was built with.
core::Result<SummaryAnswer> ready_to_publish(const storage::StorageRoot& root, const ModelStageInput& input,
                                             workstream::UnifiedSummaryOutcome outcome) {
  // Runs while the outcome is still whole: it and the composition below read the to-dos and
  // human-only items that are then moved into the answer.
  auto context = workstream::prepare_summary_context(root, input.session_id, *input.transcript, outcome.response_text,
                                                     outcome.todos, outcome.human_only);
  if (!context) return std::unexpected(context.error());
  SummaryAnswer answer;
  answer.summary_markdown = workstream::compose_summary_markdown(outcome.summary, outcome.todos, outcome.human_only,
                                                                 outcome.language, outcome.action_items);
  answer.todos = std::move(outcome.todos);
  answer.suggested_title = std::move(outcome.title);
  answer.human_only = std::move(outcome.human_only);
  answer.citations = std::move(context->citations);
  return answer;
}

// The store of the meeting being finished or imported.
core::Result<storage::StorageRoot> meeting_store(const host::AppHandle& app) {
  // Covers an app without a state table, a table without the session manager, and a state whose
  // manager is null.
  auto state = app.states ? app.states->try_state<sessions::SessionManagerState>() : nullptr;
  if (!state || !state->manager) return core::fail("the meeting store is not available");
  return state->manager->store();
}

}  // namespace

std::string summary_retry_progress(const agent::TurnRetry& retry, const SummaryRetryStanding& standing) {
  const auto seconds = standing.left.count();
  // Below a minute the seconds are shown, from there on minutes rounded up: 59 gives "59 s", 60
  // gives "1 min" and 61 gives "2 min".
  const auto left = seconds < 60 ? fmt::format("{} s", seconds) : fmt::format("{} min", (seconds + 59) / 60);
  return fmt::format("The model service failed: {}. Trying again (attempt {} of {}, retry {}; at most {} more if it "
                     "keeps failing)",
                     retry.message, standing.attempt, standing.max_attempts, retry.attempt, left);
}

std::chrono::seconds summary_time_left(int attempt, int max_attempts, std::chrono::milliseconds elapsed,
                                       std::chrono::milliseconds no_progress) {
  // An attempt that has outrun its limit adds nothing instead of a negative time. With a limit of
  // 300 s, attempt 1 of 3 after 120 s has 180 s left, and the two later attempts add 600 s, so the
  // answer is 780 s.
  const auto this_attempt = std::max(no_progress - elapsed, std::chrono::milliseconds::zero());
  const auto later = no_progress * std::max(max_attempts - attempt, 0);
  // Rounded up to whole seconds, so that a remainder of 1 ms still shows as 1 s and not as nothing
  // left.
  return std::chrono::ceil<std::chrono::seconds>(this_attempt + later);
}

// Names the next attempt as attempt + 1, so it fits only while the attempt is below the maximum: 1
// of 3 announces "attempt 2 of 3".
std::string summary_attempt_failed_progress(int attempt, int max_attempts, const std::string& error) {
  return fmt::format("Summary attempt {} of {} failed: {}. Trying again (attempt {} of {})", attempt, max_attempts,
                     error, attempt + 1, max_attempts);
}

core::Task<core::Status> check_meeting_model_credentials(ModelStageInput input) {
  const auto config = QV_CO_TRY(workstream::resolve_meeting_model_config(input.app));
  // A refusal is the text of the reason and becomes the error of the status.
  if (auto refusal = workstream::meeting_model_refusal(config)) co_return core::fail(std::move(*refusal));
  co_return core::ok();
}

core::Task<core::Result<SummaryAnswer>> run_meeting_summary_job(ModelStageInput input, int attempt) {
  auto& runtime = core::Runtime::global();
  // Taken before the request is gathered, so the time spent reading files counts as elapsed in the
  // retry line.
  const auto started = std::chrono::steady_clock::now();
  const storage::StorageRoot root = QV_CO_TRY(meeting_store(input.app));
  auto gather = [&root, &input] { return request_input(root, input); };
  auto request = co_await runtime.run_blocking(std::move(gather));

  workstream::UnifiedRunSeams seams;
  seams.app = input.app;
  // The callbacks are moved into the job and hold copies instead of references to this frame. The
  // start time is among them, so each retry computes the time left afresh.
  seams.begin_job = [session_id = input.session_id, app = input.app, attempt, started] {
    auto on_retry = [app, attempt, started](const agent::TurnRetry& retry) {
      // Both limits come from default-constructed structs, so the line matches the real attempts
      // only while the caller's loop runs with those defaults.
      const int max_attempts = workstream::SummaryAttemptLimits{}.max_attempts;
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      const SummaryRetryStanding standing{
          attempt, max_attempts,
          summary_time_left(attempt, max_attempts, elapsed, agent::TurnGuardLimits{}.no_progress_timeout)};
      emit_pipeline_progress(app, "task_extraction", 30, summary_retry_progress(retry, standing));
    };
    return workstream::begin_meeting_summary_job(session_id, app, {}, std::move(on_retry));
  };
  // Without an origin the callback stays unset, and the job gets no check of whether the attempt
  // is still current.
  if (input.origin) {
    seams.attempt_current = [origin = *input.origin, root] {
      return storage::batch_attempt_is_current(origin, root, origin.session_id);
    };
  }
  auto run = workstream::run_summary_todos_job(root, std::move(request), std::move(seams));
  auto outcome = co_await std::move(run);
  auto finished = QV_CO_TRY(std::move(outcome));
  // Moves the finished outcome out, so this closure can be run only once.
  auto publishable = [&root, &input, &finished] { return ready_to_publish(root, input, std::move(finished)); };
  co_return co_await runtime.run_blocking(std::move(publishable));
}

}  // namespace quorvil::recording

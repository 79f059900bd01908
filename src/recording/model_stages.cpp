/*
 * Runs the model work of a finished meeting in two calls: run_model_stages leads from the
 * transcript check to a published summary, and complete_ready_meeting takes the to-dos and the
 * summary from there. The models are reached through the seams, while the order of the stages and
 * the handling of their failures are decided here. One optional preview guard is created in
 * run_model_stages and lent to summarize, which fails it, completes it or replaces it for a retry.
 * A failed stage becomes a log line, an event for the open view or a field of the result.
 */
#include "recording/model_stages.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/utc_stamp.h"
#include "core/text.h"
#include "host/error_event.h"
#include "meeting_vocabulary/learn_meeting_vocabulary.h"
#include "recording/correction_stage.h"
#include "memory/account_memory.h"
#include "recording/provisional_summary_guard.h"
#include "recording/screen_context.h"
#include "recording/summary_job.h"
#include "sessions/summary_announcements.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/account_scope.h"
#include "templates/finish_template_window.h"
#include "todos/todo_events.h"
#include "visual_commands/screenshot_review.h"
#include "workstream/action_items_store.h"
#include "workstream/meeting_artifacts.h"

namespace quorvil::recording {
namespace {

constexpr std::string_view kStagesTarget = "quorvil::recording";
constexpr std::string_view kInsufficientCredit = "INSUFFICIENT_CREDIT";
// Covers three cases: inputs that changed during generation, attempts or a save that failed, and a
// summary that was never started.
constexpr std::string_view kSummaryFinalizationFailed = "SUMMARY_FINALIZATION_FAILED";

// The meeting's three artifacts in the active account's artifacts folder.
core::Task<core::Result<std::string>> create_account_meeting_artifacts(ModelStageInput input,
                                                                       std::vector<todos::IpcTodoItem> todos,
                                                                       std::string summary) {
  // The job owns its data, moved in, so nothing on the blocking pool points back into this
  // coroutine.
  auto make = [input = std::move(input), todos = std::move(todos), summary = std::move(summary)] {
    return workstream::create_meeting_artifacts(storage::account_artifacts_dir(), storage::resolve_sessions_root(),
                                                input.session_id, *input.transcript, todos, summary);
  };
  auto made = co_await core::Runtime::global().run_blocking(std::move(make));
  const auto artifacts = QV_CO_TRY(std::move(made));
  co_return artifacts.stage;
}

// The meeting's strong terms into the account memory, on the blocking pool, with the finish's
// memory context and attempt.
core::Task<core::Status> learn_meeting_vocabulary_stage(ModelStageInput input) {
  // The memory context is read while the closure is built, not when the pool gets round to running
  // it, so the learning keeps the context that was current at this call.
  auto learn = [input = std::move(input), context = memory::current_memory_job_context()] {
    // A transcript that came from a batch attempt is looked up under that attempt's own root, any
    // other under the general sessions root.
    const auto root = input.origin ? storage::batch_attempt_storage_root(*input.origin) : storage::resolve_sessions_root();
    meeting_vocabulary::learn_meeting_vocabulary(input.app, root, input.session_id, input.origin, context);
  };
  co_await core::Runtime::global().run_blocking(std::move(learn));
  co_return core::Status{};
}

// An empty list and lines of nothing but whitespace both count as blank; a single line with text
// is enough to go on.
bool blank_transcript(const std::vector<storage::TranscriptLine>& lines) {
  for (const auto& line : lines) {
    if (!core::trim(line.text).empty()) return false;
  }
  return true;
}

// What the summary was generated from; it is published only while all of it still holds.
core::Task<storage::StorageResult<sessions::SummaryExpectation>> read_summary_expectation(
    sessions::SessionManager& manager, std::string session_id) {
  const auto& root = manager.store();
  // The closure may refer to the parameters because the coroutine waits for the job below, which
  // keeps its frame alive until the read is done.
  auto read = [&root, &session_id]() -> storage::StorageResult<sessions::SummaryExpectation> {
    auto state = speaker_evidence::load_speaker_state(root, session_id);
    if (!state) return std::unexpected(state.error());
    return sessions::SummaryExpectation{state->names.revision, std::move(state->summary_text), std::move(state->notes),
                                        std::move(state->lines)};
  };
  co_return co_await manager.runtime().run_blocking(std::move(read));
}

// How the summary stage ended, for the one event the open view receives.
struct SummaryOutcome {
  // With all three fields at their defaults the outcome counts as a success, and the view's error
  // is cleared.
  bool credit_exhausted = false;
  bool inputs_changed = false;
  std::string last_error;
};

// The first matching case wins, so exactly one event is sent even when several fields are set:
// exhausted credit goes before changed inputs, and those before the last error.
void report_summary_outcome(const host::AppHandle& app, const std::string& session_id, const SummaryOutcome& outcome,
                            int max_attempts) {
  if (outcome.credit_exhausted) {
    emit_session_error(app, session_id, std::string(kInsufficientCredit), std::string(kSummaryCreditMessage));
  } else if (outcome.inputs_changed) {
    emit_session_error(app, session_id, std::string(kSummaryFinalizationFailed), std::string(kSummaryInputsChanged));
  } else if (!outcome.last_error.empty()) {
    emit_session_error(app, session_id, std::string(kSummaryFinalizationFailed),
                       "Summary extraction failed after " + std::to_string(max_attempts) +
                           " attempts: " + outcome.last_error);
  } else {
    emit_error_cleared(app);
  }
}

// The summary attempts, the title and the checked publication. `preview` holds the first
// attempt's preview, started before correction.
core::Task<ModelStagesResult> summarize(const ModelStageInput& input, const ModelStageSeams& seams,
                                        sessions::SessionManager& manager, diagnostics::ProcessingTimer& timer,
                                        std::optional<ProvisionalSummaryGuard>& preview,
                                        std::int64_t recording_stopped_at_ms, const ModelStageFlow& flow) {
  ModelStagesResult result;
  SummaryOutcome outcome;
  // Read before the first attempt, so that the publication at the end can tell whether names,
  // summary, notes or lines changed while the model was working.
  auto expected = co_await read_summary_expectation(manager, input.session_id);

  workstream::SummaryAttemptsResult attempts;
  // Here the flow ends at once and sends no outcome event; the caller learns the reason from
  // `failure`.
  if (!expected && flow.changed_inputs_fail) {
    result.failure = std::string(kImportSummaryUnreadablePrefix) + expected.error().message();
    co_return result;
  }
  // Without an expectation there is nothing to check a publication against, so no attempt is made.
  // `attempts` stays empty, the answer block is skipped, and the error is reported at the end.
  if (!expected) {
    outcome.last_error = std::string(kSummarySaveFailedPrefix) + expected.error().message();
    if (preview) preview->fail();
  } else {
    workstream::SummaryAttemptCalls calls;
    calls.trace = flow.trace;
    // Links the two callbacks: `ended` stores why attempt n failed, and `run` shows it when
    // attempt n + 1 begins. Both capture by reference, which holds because the attempts are
    // awaited inside this block.
    std::string last_failure;
    calls.run = [&](int attempt) {
      // At attempt 2 the progress text names attempt 1 and its failure; the first attempt has no
      // earlier one to name.
      if (attempt > 1) {
        emit_pipeline_progress(input.app, "task_extraction", 30,
                               summary_attempt_failed_progress(attempt - 1, seams.summary_limits.max_attempts,
                                                               last_failure));
      }
      // The first attempt normally finds the preview started before correction. A retry finds
      // none, since the failed attempt dropped it, and starts a new one here.
      if (!preview && flow.summary_preview) {
        preview.emplace(input.app, manager.store(), input.session_id, input.origin, recording_stopped_at_ms);
      }
      return seams.run_summary_job(input, attempt);
    };
    calls.ended = [&](int attempt, std::uint64_t elapsed_ms, workstream::AttemptEnd end, const std::string& error) {
      const bool success = end == workstream::AttemptEnd::Answered;
      // A timeout is given a fixed text, while any other end keeps the error it came with.
      last_failure = end == workstream::AttemptEnd::TimedOut ? std::string(workstream::kSummaryTimedOut) : error;
      core::Json details = core::Json::object();
      details["attempt"] = attempt;
      details["elapsed_ms"] = elapsed_ms;
      details["success"] = success;
      diagnostics::record_processing_event(timer, "summary_attempt", std::move(details));
      // The reset matters as much as the failure: an empty `preview` is what makes the next `run`
      // create a fresh one.
      if (!success && preview) {
        preview->fail();
        preview.reset();
      }
    };
    attempts = co_await workstream::run_summary_attempts(std::move(calls), seams.summary_limits, input.transcript->size());
    outcome.last_error = attempts.last_error;
    outcome.credit_exhausted = attempts.credit_exhausted;
  }

  if (attempts.answer) {
    auto& answer = *attempts.answer;
    const auto& store = manager.store();
    // The action items and the title are handled before the publication check, so they stay even
    // when the summary itself is then refused. Losing the action items costs a warning, not the
    // summary.
    auto keep_action_items = [&store, &input, &answer] {
      return workstream::write_all_action_items(store, input.session_id, answer.human_only);
    };
    if (auto kept = co_await manager.runtime().run_blocking(std::move(keep_action_items)); !kept) {
      core::log::warn(kStagesTarget, "the human-only action items were not saved", {{"error", kept.error().message}});
    }
    if (answer.suggested_title) {
      auto renamed = co_await manager.apply_suggested_session_name(input.session_id, *answer.suggested_title);
      // Two layers are checked: the call may fail, or succeed without renaming. The view is told
      // only of a name that was really applied.
      if (renamed && *renamed) {
        emit_session_metadata_updated(input.app, input.session_id, (*renamed)->name, "auto");
      }
    }
    const auto& root = manager.store();
    // The answer has three forms: an error when the save failed, an empty value when the inputs no
    // longer match `expected`, and otherwise the published text.
    auto publish = [&root, &input, &expected, &answer] {
      return sessions::publish_summary_if_unchanged(root, input.session_id, *expected, answer.summary_markdown,
                                                    answer.citations);
    };
    auto published = co_await manager.runtime().run_blocking(std::move(publish));
    if (!published) {
      outcome.last_error = std::string(kSummarySaveFailedPrefix) + published.error().message();
      if (preview) preview->fail();
    } else if (!*published) {
      outcome.inputs_changed = true;
      if (preview) preview->fail();
      // This early return leaves the to-dos out of the result and skips the outcome event, as the
      // caller is to fail the whole flow.
      if (flow.changed_inputs_fail) {
        result.failure = std::string(kSummaryInputsChanged);
        co_return result;
      }
    } else {
      // Failed attempts may have left an error behind; it is dropped so that a summary published
      // after a retry is not reported with the failure before it.
      outcome.last_error.clear();
      result.published_summary = std::move(**published);
      if (preview) preview->complete_summary_preview();
      diagnostics::record_processing_event(timer, "first_readable_summary", core::Json::object());
      diagnostics::record_processing_event(timer, "final_summary_saved", core::Json::object());
    }
    // Reached also when the save failed or, in the finish flow, the inputs had changed, so the
    // to-dos survive a summary that was not published.
    result.todos = std::move(answer.todos);
  }
  // The guard belongs to the caller's frame; releasing it here ends the preview before the outcome
  // event goes out.
  preview.reset();

  // By now another meeting may be the current one, and it must not show this meeting's outcome.
  if (co_await manager.is_current_session(input.session_id)) {
    report_summary_outcome(input.app, input.session_id, outcome, seams.summary_limits.max_attempts);
  }
  co_return result;
}

// Both places for the review call this, so the journal gets the same stage name whichever order
// the flow chose.
core::Task<void> review_stage(const ModelStageInput& input, const ModelStageSeams& seams,
                             diagnostics::ProcessingTimer& timer) {
  diagnostics::record_processing_stage_started(timer, "screenshot_group_preparation_and_review");
  co_await seams.review_screenshots(input);
}

}  // namespace

// The summary limits keep their defaults. The review needs a wrapper because it takes the app, the
// session and the transcript instead of the whole input.
ModelStageSeams product_model_stage_seams() {
  ModelStageSeams seams;
  seams.prepare_model_jobs = check_meeting_model_credentials;
  seams.correct_transcript = correct_meeting_transcript;
  seams.review_screenshots = [](ModelStageInput input) -> core::Task<void> {
    co_await visual_commands::review_session_screenshots(input.app, input.session_id, input.transcript);
  };
  seams.run_summary_job = run_meeting_summary_job;
  seams.create_artifacts = create_account_meeting_artifacts;
  seams.learn_vocabulary = learn_meeting_vocabulary_stage;
  return seams;
}

core::Task<ModelStagesResult> run_model_stages(ModelStageInput input, const ModelStageSeams& seams,
                                               sessions::SessionManager& manager, diagnostics::ProcessingTimer& timer,
                                               std::int64_t recording_stopped_at_ms, ModelStageFlow flow) {
  // A caller that has already entered this stage says so in the flow, which keeps the journal from
  // recording its start twice.
  if (!flow.validation_entered) {
    diagnostics::record_processing_stage_started(timer, "transcript_validation_and_agent_setup");
  }
  // The result is empty here, with no summary, to-dos or failure, and no progress or error event
  // is sent.
  if (blank_transcript(*input.transcript)) co_return ModelStagesResult{};
  emit_pipeline_progress(input.app, "task_extraction", 30, "extracting tasks from transcript");
  auto prepared = co_await seams.prepare_model_jobs(input);

  // The summary is under way from here on: its first preview is shown through correction.
  std::optional<ProvisionalSummaryGuard> preview;
  if (prepared && flow.summary_preview) {
    preview.emplace(input.app, manager.store(), input.session_id, input.origin, recording_stopped_at_ms);
  }

  // This stands before the check of `prepared`, so the pending screenshots are settled even for a
  // meeting that gets no summary.
  if (flow.settle_pending_screenshots) {
    diagnostics::record_processing_stage_started(timer, "pending_screenshot_decisions_and_saves");
    // Each wait is finished before the next stage may start, so the review does not run ahead of
    // decisions and saves still under way.
    for (auto& drain : start_finish_drain(input.app)) co_await drain.wait();
  }

  if (!prepared) {
    core::log::info(kStagesTarget, "no summary for this meeting", {{"reason", prepared.error().message}});
    core::Json details = core::Json::object();
    details["reason"] = prepared.error().message;
    // These are the names the three stages record when they do start; a stage renamed below must
    // be renamed here too, or the journal will not match.
    details["skipped"] = core::Json::array({"terminology_and_transcript_correction",
                                            "screenshot_group_preparation_and_review",
                                            "summary_tasks_and_citations_including_retries"});
    diagnostics::record_processing_event(timer, "model_stages_skipped", std::move(details));
    if (co_await manager.is_current_session(input.session_id)) {
      emit_session_error(input.app, input.session_id, std::string(kSummaryFinalizationFailed),
                         std::string(kSummaryNotStartedPrefix) + prepared.error().message);
    }
    co_return ModelStagesResult{};
  }

  // In this order the review sees the lines as they came in, since no corrected ones exist yet.
  if (flow.review_before_correction) co_await review_stage(input, seams, timer);
  diagnostics::record_processing_stage_started(timer, "terminology_and_transcript_correction");
  auto corrected = co_await seams.correct_transcript(input);
  // The screenshots are reviewed over the corrected lines; the summary is made from the stored
  // ones, which its citations point into and its request checks against the meeting's speaker
  // state (the stored notes bring the corrections to its prompt and its rendering).
  ModelStageInput reviewed = input;
  if (corrected) {
    reviewed.transcript = std::make_shared<const std::vector<storage::TranscriptLine>>(std::move(*corrected));
  } else {
    core::log::warn(kStagesTarget, "transcript correction failed; the run goes on",
                    {{"error", corrected.error().message}});
  }
  // After a failed correction `reviewed` still holds the transcript it was copied with, so the
  // review runs in either case.
  if (!flow.review_before_correction) co_await review_stage(reviewed, seams, timer);

  diagnostics::record_processing_stage_started(timer, "summary_tasks_and_citations_including_retries");
  templates::lock_finish_template_window(input.app);
  // The preview, the input and the flow are lent by reference from this frame, so summarize has to
  // be awaited here and cannot be started and left to run.
  co_return co_await summarize(input, seams, manager, timer, preview, recording_stopped_at_ms, flow);
}

// Only the to-do list depends on the meeting still being the current one. The note, the artifacts
// and the learning go on after a switch to another meeting.
core::Task<void> complete_ready_meeting(ModelStageInput input, const ModelStageSeams& seams,
                                        sessions::SessionManager& manager, std::vector<todos::IpcTodoItem> todos,
                                        std::optional<std::string> published_summary) {
  if (co_await manager.is_current_session(input.session_id)) (void)todos::emit_todo_list(input.app, todos);
  // The note and the artifacts are made from the published text, so without one both are left out
  // and the vocabulary is still learned.
  if (published_summary) {
    const auto& root = manager.store();
    auto note = [&] {
      return sessions::announce_produced_summary_note(input.app, root, input.session_id, input.origin,
                                                      *published_summary, core::format_utc_stamp(core::now_utc()));
    };
    if (auto noted = co_await manager.runtime().run_blocking(std::move(note)); !noted) {
      core::log::warn(kStagesTarget, "the summary note was not published", {{"error", noted.error().message()}});
    }
    emit_pipeline_progress(input.app, "artifact_pipeline", 50, "Tasks extracted, running artifact pipeline");
    auto artifacts = co_await seams.create_artifacts(input, todos, *published_summary);
    // A failure is shown to the user but does not end the function, because the learning below
    // needs nothing from the artifacts.
    if (!artifacts) {
      emit_generic_error(input.app, std::string(kArtifactPipelineErrorPrefix) + artifacts.error().message);
    } else {
      emit_pipeline_progress(input.app, "artifact_pipeline", 100, "pipeline complete: " + *artifacts);
    }
  }
  if (auto learned = co_await seams.learn_vocabulary(input); !learned) {
    core::log::info(kStagesTarget, "no vocabulary learned from this meeting", {{"error", learned.error().message}});
  }
}

}  // namespace quorvil::recording

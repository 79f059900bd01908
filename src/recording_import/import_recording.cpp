/*
 * Takes a picked file through checks, a meeting, transcription and the model stages.
 * `import_recording` claims the transition lock and the process-wide flag, then awaits
 * `run_import` inside the model-job and memory scopes. `run_import` refuses bad input before a
 * meeting exists, makes the meeting under the account guard, moves it to processing and hands an
 * `ImportRun` to `run_import_pipeline`. From there a failed copy, transcription or model stage
 * goes through `fail_with` or `fail_run`, which leave the meeting in error, while failed writes of
 * the imported mark or the duration are logged and the import goes on.
 */
#include "recording_import/import_recording.h"

#include <atomic>
#include <chrono>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "capture/live_encoder.h"
#include "core/log.h"
#include "core/text.h"
#include "diagnostics/processing_timing.h"
#include "host/control_lock.h"
#include "host/error_event.h"
#include "host/transition_lock.h"
#include "memory/account_memory.h"
#include "model_jobs/model_job_scope.h"
#include "diagnostics/console_trace.h"
#include "recording/credit_preflight.h"
#include "recording/finish_recording.h"
#include "recording/finish_stages.h"
#include "recording_import/import_discard.h"
#include "recording_import/import_failure.h"
#include "recording_import/import_media.h"
#include "recording_import/import_record.h"
#include "recording_import/import_support.h"
#include "recording_import/import_transcription.h"
#include "recording_import/media_probe.h"
#include "recording_import/screenshot_test_import.h"
#include "recording/model_stages.h"
#include "recording/ui_sync.h"
#include "sessions/session_preparation.h"
#include "sessions/session_state_publication.h"
#include "sessions/session_updates.h"
#include "settings/meeting_locale.h"
#include "storage/account_scope.h"
#include "storage/account_switch_lock.h"
#include "storage/import_mark.h"
#include "storage/session_record.h"

namespace quorvil::recording_import {
namespace {

namespace fs = std::filesystem;
using Envelope = host::CommandEnvelope<core::Json>;
using storage::SessionState;

constexpr std::string_view kImportTarget = "quorvil::recording::import";

std::atomic<bool>& import_running() {
  static std::atomic<bool> running{false};
  return running;
}

// Clears the process-wide import flag on every way out of the command.
struct ImportRunning {
  ImportRunning() = default;
  // Not copyable, because the destructor of a copy would clear the flag while the import is still
  // running.
  ImportRunning(const ImportRunning&) = delete;
  ImportRunning& operator=(const ImportRunning&) = delete;
  ~ImportRunning() { import_running().store(false); }
};

void trace_import(std::string_view text) { diagnostics::trace_line(std::string("[import_recording] ") + std::string(text)); }

// The event and the answer are separate texts: for a missing file the event names the path while
// the answer is a fixed text.
Envelope refuse_with_event(const host::AppHandle& app, std::string event_text, std::string answer) {
  emit_generic_error(app, std::move(event_text));
  return Envelope::failure(std::move(answer));
}

// Loads the record again instead of using values held in memory, so the answer shows what was
// really stored. If that load fails, the command answers with a failure although the meeting's
// state is not changed here.
core::Task<Envelope> session_answer(sessions::SessionManager& manager, std::string session_id) {
  const auto& root = manager.store();
  auto load = [&root, &session_id] { return storage::load_session_metadata(root, session_id); };
  auto record = co_await manager.runtime().run_blocking(std::move(load));
  if (!record) co_return Envelope::failure(record.error().message());
  trace_import(fmt::format("DONE, state={}", storage::session_state_text(record->state)));
  co_return Envelope::ok(sessions::session_to_json(sessions::session_from_metadata(*record)));
}

// Everything the import knows once its meeting exists.
struct ImportRun {
  host::AppHandle app;
  std::shared_ptr<sessions::SessionManager> manager;
  std::string session_id;
  fs::path source;
  ImportNames names;
  std::string mime_type;
  std::optional<ScreenshotTest> screenshot_test;
};

core::Task<Envelope> fail_run(const ImportRun& run, ImportFailure failure) {
  auto message = co_await fail_import(run.app, *run.manager, run.session_id, std::move(failure));
  co_return Envelope::failure(std::move(message));
}

// The failure is built here, outside the caller's co_await: GCC 12 copies a braced aggregate
// written inside a co_await expression bytewise.
core::Task<Envelope> fail_with(const ImportRun& run, std::string message) {
  ImportFailure failure{std::move(message), false};
  co_return co_await fail_run(run, std::move(failure));
}

// The meeting marked ready with `todos`; a failure ends the import through fail_import.
core::Task<std::optional<Envelope>> mark_import_ready(const ImportRun& run, std::vector<todos::IpcTodoItem> todos) {
  // There are two ways to fail: an error, or a plain false when the transcription changed in the
  // meantime. Both end in `fail_with`; an empty optional tells the caller to go on.
  auto ready = co_await run.manager->finalize_session_ready(run.session_id, std::move(todos), std::nullopt);
  if (ready && *ready) co_return std::nullopt;
  const std::string error = ready ? std::string("the meeting's transcription changed") : ready.error().message();
  trace_import("mark_ready ERROR: " + error);
  co_return co_await fail_with(run, std::string(recording::kMarkReadyFailedPrefix) + error);
}

// No speech in the file: a fresh import is discarded, any other meeting kept and made ready. A
// screenshot test keeps its meeting and has its replayed screenshots reviewed first.
core::Task<Envelope> finish_empty_import(const ImportRun& run, diagnostics::ProcessingTimer& timer,
                                         recording::ModelStageInput input) {
  auto& manager = *run.manager;
  const std::string no_speech = "No speech detected in " + run.names.display_name;
  if (run.screenshot_test) {
    co_await recording::registered_finish_stages(run.app).model.review_screenshots(std::move(input));
  } else {
    // Held from the active check to the end of the discard, so a move to processing, which takes
    // the same lock, cannot come between the check for added content and the deletion.
    auto control = co_await host::lock_recording_control();
    // Asked before the deletion, because the events below need to know whether the meeting was the
    // active one until then.
    const bool active = co_await manager.is_current_session(run.session_id);
    diagnostics::record_processing_finished(timer);
    const auto& root = manager.store();
    auto check = [&root, &run] { return empty_import_may_be_discarded(root, run.session_id); };
    // The check runs at the last moment, so a note or to-do added while the file was being
    // transcribed keeps the meeting.
    if (co_await manager.runtime().run_blocking(std::move(check))) {
      auto deleted = co_await manager.delete_session_record(run.session_id);
      if (!deleted) {
        // Released by hand so that the failure steps, which wait on the session manager and the
        // disk, do not run under the control lock.
        control.unlock();
        co_return co_await fail_with(run, "Failed to discard empty import: " + deleted.error().message());
      }
      // The active view goes back to idle with an empty meeting id, since the meeting it showed is
      // gone. The discard event after it is sent for an inactive meeting too.
      if (active) sessions::publish_session_state(run.app, "", SessionState::Idle);
      sessions::publish_session_discarded(run.app, run.session_id);
      if (run.app.shell) (void)run.app.shell->emit_all("calendar:refresh", core::Json());
      if (active) emit_error_with_code(run.app, std::string(kImportNoSpeechCode), no_speech);
      // Null data tells the caller that the import succeeded but left no meeting.
      co_return Envelope::ok(core::Json());
    }
  }
  trace_import("transcript empty, marking ready");
  // Asked again, since the control lock has been given up by now and another meeting may have
  // become the active one.
  const bool active = co_await manager.is_current_session(run.session_id);
  if (active) emit_error_with_code(run.app, std::string(kImportNoSpeechCode), no_speech);
  std::vector<todos::IpcTodoItem> no_todos;
  // Awaited into a named local, then tested: GCC 12 miscompiles a co_await inside an if condition.
  if (auto failed = co_await mark_import_ready(run, std::move(no_todos)); failed) co_return std::move(*failed);
  // The meeting list follows every meeting's state, the one opened meanwhile or not.
  sessions::publish_session_state(run.app, run.session_id, SessionState::Ready);
  co_return co_await session_answer(manager, run.session_id);
}

// Puts a line break between lines and none at the ends: "a" and "b" give "a\nb", and no lines give
// an empty text.
std::string joined_text(const std::vector<storage::TranscriptLine>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i].text;
  }
  return text;
}

// From the meeting in processing to its end.
core::Task<Envelope> run_import_pipeline(ImportRun run, diagnostics::ProcessingTimer& timer) {
  // `run` is held by value in this coroutine's frame, and the blocking jobs below borrow from it.
  // Each job is awaited before the next step, so the references last as long as the jobs need
  // them.
  auto& manager = *run.manager;
  const auto& root = manager.store();
  const fs::path audio_dir = storage::session_dir_path(root, run.session_id) / "audio";
  // The copy is the first step and must succeed: the duration, the transcription and the
  // screenshot replay all read the copy, not the picked file.
  auto copy = [&run, &audio_dir] { return copy_import_media(run.source, audio_dir, run.names.display_name); };
  auto copied = co_await manager.runtime().run_blocking(std::move(copy));
  if (!copied) co_return co_await fail_with(run, "Failed to copy audio file: " + copied.error().message);
  trace_import("copied audio to " + copied->string());

  // Must come before the duration, which is stored only on a record that carries the imported
  // mark. If this write fails, the import goes on, and the duration is then skipped without a
  // warning.
  auto mark = [&root, &run] { return storage::mark_session_imported(root, run.session_id, core::now_utc()); };
  if (auto marked = co_await manager.runtime().run_blocking(std::move(mark)); !marked) {
    core::log::warn(kImportTarget, "Could not persist imported meeting metadata", {{"error", marked.error().message()}});
  }
  auto measure = [&root, &run, media = *copied]() -> storage::StorageStatus {
    // The screenshot test probed the file already.
    std::optional<std::uint64_t> duration;
    if (run.screenshot_test) {
      duration = run.screenshot_test->duration_ms;
    } else if (const auto ffmpeg = capture::resolve_ffmpeg_binary()) {
      // ffmpeg is optional here: without the binary, or with output that holds no readable
      // duration, `duration` stays empty.
      auto described = inspect_media_file(*ffmpeg, media);
      duration = described ? parse_media_duration_ms(*described) : std::nullopt;
    }
    // An unknown duration counts as success, so the warning below is kept for a record that could
    // not be read or written.
    if (!duration) return {};
    auto stored = persist_imported_media_duration(root, run.session_id, *duration);
    if (!stored) return std::unexpected(stored.error());
    return {};
  };
  if (auto measured = co_await manager.runtime().run_blocking(std::move(measure)); !measured) {
    core::log::warn(kImportTarget, "Could not persist imported media duration", {{"error", measured.error().message()}});
  }

  diagnostics::record_processing_stage_started(timer, "context_parsing_and_keyterms");
  const auto context_files = co_await manager.current_context_files();
  // Parsing the files' content is the context subsystem's; its terms join once it exists.
  trace_import(fmt::format("parsed {} context files (0 OK)", context_files.size()));
  auto keyterms = file_name_keyterms(context_files);
  // The trace lists at most ten terms next to the full count: with 14 terms it shows 14 as the
  // total and the first 10 by name. The request below still gets all of them.
  const std::vector<std::string> shown(keyterms.begin(), keyterms.begin() + std::min<std::size_t>(keyterms.size(), 10));
  trace_import(fmt::format("current-context keyterms ({} total): {}", keyterms.size(), fmt::join(shown, ", ")));

  ImportTranscriptionRequest request{run.app, run.manager, run.session_id, *copied, run.names.display_name,
                                     run.mime_type, std::move(keyterms), run.screenshot_test.has_value()};
  auto transcript = co_await transcribe_imported_media(std::move(request), timer);
  // Passed to `fail_run` whole, because the error carries the transport flag that picks the event
  // code; `fail_with` would set it to false.
  if (!transcript) co_return co_await fail_run(run, std::move(transcript.error()));

  diagnostics::record_processing_stage_started(timer, "screenshot_replay_if_enabled");
  if (run.screenshot_test) {
    // The replay runs before the transcript's lines are moved out below, as it still reads them.
    auto replay = replay_screenshot_test(run.app, root, run.session_id, *copied, run.names.display_name,
                                         *run.screenshot_test, *transcript);
    auto replayed = co_await std::move(replay);
    if (!replayed) co_return co_await fail_with(run, std::move(replayed.error().message));
  }
  diagnostics::record_processing_stage_started(timer, "transcript_validation_and_agent_setup");
  // The joined text serves the length trace, which counts bytes, and the test for speech; the
  // stages get the lines themselves.
  const std::string text = joined_text(transcript->lines);
  trace_import(fmt::format("transcript length={}", text.size()));
  // From here the lines belong to a shared, read-only vector, so handing `input` on does not copy
  // the transcript, and `transcript->lines` must not be used again.
  recording::ModelStageInput input{run.app, run.session_id,
                        std::make_shared<const std::vector<storage::TranscriptLine>>(std::move(transcript->lines)),
                        std::nullopt};
  // Decided before the model stages, so a file without speech never reaches `run_model_stages`.
  if (core::trim(text).empty()) co_return co_await finish_empty_import(run, timer, std::move(input));

  const recording::FinishStages stages = recording::registered_finish_stages(run.app);
  recording::ModelStageFlow flow;
  flow.summary_preview = false;
  flow.settle_pending_screenshots = false;
  flow.review_before_correction = true;
  flow.changed_inputs_fail = true;
  flow.validation_entered = true;
  flow.trace = [](std::string line) { trace_import(line); };
  // `input` is not moved here, because `complete_ready_meeting` needs it once the meeting is
  // ready.
  auto produced = co_await run_model_stages(input, stages.model, manager, timer, 0, std::move(flow));
  if (produced.failure) co_return co_await fail_with(run, std::move(*produced.failure));

  diagnostics::record_processing_stage_started(timer, "result_merge_persistence_and_ui");
  trace_import(fmt::format("marking ready with {} todos", produced.todos.size()));
  // The to-dos are copied here and moved in the call after it. The order matters: a meeting that
  // could not be made ready returns at this point and is not completed or published as ready.
  if (auto failed = co_await mark_import_ready(run, produced.todos); failed) co_return std::move(*failed);
  co_await complete_ready_meeting(std::move(input), stages.model, manager, std::move(produced.todos),
                                  std::move(produced.published_summary));
  // The meeting list follows every meeting's state, the one opened meanwhile or not.
  sessions::publish_session_state(run.app, run.session_id, SessionState::Ready);
  // Set just before the last step, so the early returns above, failures among them, leave the
  // timer without this mark.
  timer.reached_end = true;
  co_return co_await session_answer(manager, run.session_id);
}

// Up to the meeting in processing, under the control lock: "Failed to transition to
// processing: {}" leaves the meeting as it was made.
core::Task<core::Status> move_to_processing(const host::AppHandle& app, sessions::SessionManager& manager,
                                            const std::string& session_id) {
  auto control = co_await host::lock_recording_control();
  const auto current = co_await manager.current_session_id();
  // Another meeting may have become the current one between the creation of this one and the lock.
  // The run state belongs to the current meeting, so the change would otherwise hit the wrong one.
  if (current != session_id) co_return core::fail(sessions::SessionManagerError::no_active_session().message());
  // Memory changes first and the record second. If the record cannot be written, the run state is
  // reset, and the processing state is published only after both have succeeded.
  auto changed = co_await manager.change_run_state(sessions::RunStateChange::Import);
  if (!changed) co_return core::fail(changed.error().message());
  const auto& root = manager.store();
  auto store = [&root, &session_id] { return sessions::update_session_state(root, session_id, SessionState::Processing); };
  auto stored = co_await manager.runtime().run_blocking(std::move(store));
  if (!stored) {
    (void)co_await manager.change_run_state(sessions::RunStateChange::Reset);
    co_return core::fail(sessions::SessionManagerError::storage_error(stored.error()).message());
  }
  sessions::publish_session_state(app, session_id, SessionState::Processing);
  co_return core::ok();
}

core::Task<Envelope> run_import(std::string file_path, std::vector<std::string> context_files,
                                std::optional<commands::DecisionOptions> screenshot_test_options,
                                std::shared_ptr<sessions::SessionManager> manager, host::AppHandle app,
                                host::TransitionLock::Guard transition) {
  // Taken before the credit check, so the timer started further down also covers the time spent on
  // checks and on making the meeting.
  const auto started = std::chrono::steady_clock::now();
  trace_import("START file_path=" + file_path);

  // The checks from here to the screenshot test all come before the meeting is made, so a refusal
  // has no meeting to clean up or mark as failed.
  if (auto refusal = co_await recording::preflight_recording_credit(app); refusal) {
    recording::sync_recording_ui(app);
    emit_error_with_code(app, refusal->code, refusal->message);
    co_return Envelope::failure(refusal->message);
  }
  const fs::path source(file_path);
  std::error_code ec;
  // With `ec` a path that cannot be examined gives false instead of an exception, so it is
  // answered like a missing file. A folder is refused here too.
  if (!fs::is_regular_file(source, ec)) {
    co_return refuse_with_event(app, "Audio file not found: " + file_path, std::string(kImportFileNotFound));
  }
  ImportRun run{app, manager, {}, source, import_names(source), {}};
  const auto mime = audio_media_type(run.names.extension);
  // An unknown type and a name that is not plain share one answer: "clip.txt" gives "Unsupported
  // audio format: .txt", and a file without an extension ends in the bare dot.
  if (!mime || !is_plain_file_name(run.names.display_name)) {
    std::string text = "Unsupported audio format: ." + run.names.extension;
    co_return refuse_with_event(app, text, text);
  }
  run.mime_type = std::string(*mime);
  auto test = co_await prepare_screenshot_test(app, source, std::move(screenshot_test_options));
  if (!test) co_return Envelope::failure(std::move(test.error().message));
  run.screenshot_test = std::move(*test);

  // The account stays put while its meeting is made and named. It is not held for the whole
  // import: later steps take the account's read side themselves (the title suggestion), and a
  // second read behind a waiting account switch would never be granted.
  auto account = co_await storage::acquire_account_switch_read_guard();
  // The test's meeting is always a new one, never an empty current one taken over.
  sessions::ManagerResult<sessions::Session> created = std::unexpected(sessions::SessionManagerError::no_active_session());
  if (run.screenshot_test) {
    created = co_await manager->create_session_record(screenshot_test_meeting_name(run.names.base_name));
  } else {
    created = co_await sessions::create_import_session(*manager, run.names.base_name);
  }
  if (!created) {
    std::string text = "Failed to create session: " + created.error().message();
    co_return refuse_with_event(app, text, text);
  }
  run.session_id = created->id;
  // A missing language setting does not stop the import: the failure is logged and the meeting
  // goes on without it.
  if (auto saved = settings::save_session_meeting_locale(app, run.session_id); !saved) {
    core::log::warn(kImportTarget, "Could not save imported meeting language: " + saved.error().message);
  }
  diagnostics::ProcessingTimer timer = diagnostics::start_processing_timing(run.session_id, kImportKind, started);
  diagnostics::record_processing_stage_started(timer, "file_copy_and_session_setup");
  const auto& root = manager->store();
  // Done while the account guard is still held, so the record is changed under the same account
  // that the meeting was made in.
  auto provisional = [&root, &run] { return mark_session_name_provisional(root, run.session_id); };
  if (auto marked = co_await manager->runtime().run_blocking(std::move(provisional)); !marked) {
    trace_import("failed to mark name provisional: " + marked.error().message());
  }
  account.unlock();
  trace_import("session prepared: " + run.session_id);
  if (!context_files.empty()) {
    (void)co_await manager->add_session_context_files(context_files);
    trace_import(fmt::format("registered {} context files", context_files.size()));
  }
  // Context files are registered before this point, because the pipeline reads the current
  // meeting's list when it collects its key terms.
  if (auto processing = co_await move_to_processing(app, *manager, run.session_id); !processing) {
    std::string text = "Failed to transition to processing: " + processing.error().message;
    co_return refuse_with_event(app, text, text);
  }
  // Given up as soon as the meeting is processing, so the long transcription does not block other
  // transitions. A second import is still refused by the process-wide flag.
  transition.release();
  // The pipeline borrows `timer` from this frame, so it has to be awaited here and cannot be left
  // to run on its own.
  co_return co_await run_import_pipeline(std::move(run), timer);
}

}  // namespace

core::Task<Envelope> import_recording(std::string file_path, std::optional<std::vector<std::string>> context_file_paths,
                                      std::optional<commands::DecisionOptions> screenshot_test_options,
                                      sessions::SessionManagerState& state, host::AppHandle app) {
  // Does not wait: when another transition holds the lock, the command answers at once.
  auto transition = host::recording_transition_lock().try_acquire();
  if (!transition) co_return Envelope::failure(std::string(host::kTransitionInProgress));
  // `exchange` sets the flag and gives its old value in one step, so of two calls at once only one
  // sees false. The refused call returns before `running` exists and so does not clear the flag of
  // the import that owns it.
  if (import_running().exchange(true)) co_return Envelope::failure(std::string(kImportAlreadyRunning));
  const ImportRunning running;
  std::optional<std::string> storage_scope;
  // Fixed once at the start, so an account switch during the import does not change the scope its
  // model jobs run in. Without an active account the scope stays empty.
  if (const auto user = storage::active_account_scope()) storage_scope = storage::account_scope_for_user(*user);
  auto body = run_import(std::move(file_path), context_file_paths.value_or(std::vector<std::string>{}),
                         std::move(screenshot_test_options), state.manager, std::move(app), std::move(*transition));
  auto scoped = model_jobs::run_in_model_job_scope(std::move(storage_scope), std::move(body));
  auto remembered = memory::with_memory_scope(std::move(scoped));
  // Awaited inside this function so that `running` lives until the whole import has ended and
  // clears the flag only then.
  co_return co_await std::move(remembered);
}

}  // namespace quorvil::recording_import

/*
 * Runs one summary generation from reading the meeting to announcing the result. generate_summary
 * reads the inputs on the blocking runner, races the model attempts against the cancellation, and
 * goes on to the writes only with an answer in hand. The inputs read at the start serve twice: as
 * the request, and as the state the save is checked against. save_results needs the to-do lock
 * held by its caller, and its steps build on one merged to-do list. Announcements come last, after
 * the lock is released.
 */
#include "workstream/summary_generation.h"

#include <fmt/format.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <cstdio>
#include <set>
#include <utility>

#include "core/clock.h"
#include "core/log.h"
#include "core/text.h"
#include "core/utc_stamp.h"
#include "diagnostics/console_trace.h"
#include "host/error_event.h"
#include "sessions/summary_announcements.h"
#include "settings/meeting_locale.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "summary/transcript_language.h"
#include "templates/account_template_store.h"
#include "templates/meeting_template.h"
#include "todos/todo_list_artifact.h"
#include "todos/todo_lock.h"
#include "todos/todo_merge.h"
#include "todos/todo_store.h"
#include "vocabulary/correction_notes.h"
#include "workstream/action_items_store.h"
#include "workstream/context_files.h"
#include "workstream/prompt_blocks.h"
#include "workstream/summary_composition.h"
#include "workstream/parsed_context_store.h"

namespace quorvil::workstream {
namespace {

constexpr std::string_view kGenerationTarget = "quorvil::workstream";
using BeginJob = std::function<core::Task<core::Result<UnifiedExchange>>(std::string session_id)>;
using todos::IpcTodoItem;

void print_line(const std::string& line) {
  diagnostics::trace_line("[generate_summary] " + line);
}

GeneratedSummary generation_error(std::string message) {
  return GeneratedSummary{GeneratedSummary::Kind::Error, std::move(message)};
}

// What the generation read before it asked the model: the request, and what the summary is
// saved against.
struct GenerationInputs {
  UnifiedRequestInput request;
  // The speaker names' revision, summary text, notes and lines as they stood before the model was
  // asked. save_generated_summary receives them and can refuse the save.
  sessions::SummaryExpectation expected;
};

// Lines that hold nothing but whitespace do not count, so a transcript made only of them is
// treated as having nothing to summarise.
bool has_spoken_line(const std::vector<storage::TranscriptLine>& lines) {
  for (const auto& line : lines) {
    if (!core::trim(line.text).empty()) return true;
  }
  return false;
}

core::Result<GenerationInputs> read_generation_inputs(const storage::StorageRoot& root, const std::string& session_id) {
  auto metadata = storage::load_session_metadata(root, session_id);
  if (!metadata) return core::fail("session not found: " + session_id);
  auto state = speaker_evidence::load_speaker_state(root, session_id);
  if (!state) {
    // Without its speaker state the meeting has no lines to summarise; a summary that cannot
    // be read is told first.
    auto summary = storage::read_session_summary(root, session_id);
    if (!summary) return core::fail(summary.error().message());
    return core::fail(std::string(kNoTranscriptToSummarize));
  }
  if (!has_spoken_line(state->lines)) return core::fail(std::string(kNoTranscriptToSummarize));
  auto notes = vocabulary::load_merged_correction_notes(root, session_id);
  GenerationInputs inputs;
  inputs.request.session_id = session_id;
  // Copied, not moved, because the same lines are moved into the expectation below.
  inputs.request.lines = state->lines;
  inputs.request.context_paths = metadata->context_files;
  inputs.request.parsed_files = meeting_prompt_context_files(root, session_id, metadata->context_files);
  // Notes that cannot be read do not stop the request; the section is rendered from an empty list.
  // prepare_summary_context reads them again after the answer and does fail on an error.
  inputs.request.correction_notes_text =
      render_correction_notes_section(notes ? *notes : std::vector<vocabulary::CorrectionNote>{});
  inputs.expected = sessions::SummaryExpectation{state->names.revision, std::move(state->summary_text),
                                                 std::move(state->notes), std::move(state->lines)};
  return inputs;
}

// One attempt; everything it needs is its own, since an abandoned attempt may outlive the
// generation until its abort reaches it.
core::Task<core::Result<SummaryAnswer>> run_attempt(storage::StorageRoot root, UnifiedRequestInput request,
                                                    host::AppHandle app, BeginJob begin_job) {
  UnifiedRunSeams run_seams;
  // The session id is copied into the callback before the request is moved into the run on the
  // following lines.
  run_seams.begin_job = [begin_job, session_id = request.session_id] { return begin_job(session_id); };
  run_seams.app = app;
  auto ran = co_await run_summary_todos_job(std::move(root), std::move(request), std::move(run_seams));
  auto outcome = QV_CO_TRY(std::move(ran));
  // The values follow the field order of SummaryAnswer. The empty braces are the citations, which
  // stay unbound here; save_results binds them later from the response text.
  co_return SummaryAnswer{std::move(outcome.summary), std::move(outcome.todos), std::move(outcome.title),
                          std::move(outcome.human_only), {}, std::move(outcome.response_text)};
}

struct MergedResult {
  std::vector<IpcTodoItem> todos;
  std::string summary_markdown;
};

// The stored to-dos, the chat's list and the answer's to-dos as one list, with the run state
// the stored ones have now, and the summary composed from it.
MergedResult merge_results(const storage::StorageRoot& root, const std::string& session_id,
                           const SummaryAnswer& answer, const std::vector<storage::TranscriptLine>& lines) {
  auto stored = todos::read_session_todos(root, session_id);
  std::vector<IpcTodoItem> merged = stored ? std::move(*stored) : std::vector<IpcTodoItem>{};
  // Taken before the other lists are merged in, so that the refresh at the end touches only items
  // that were already stored.
  std::set<std::string> stored_ids;
  for (const auto& item : merged) stored_ids.insert(item.id);
  if (auto listed = todos::load_todo_list_artifact(storage::account_artifacts_dir(), session_id)) {
    todos::merge_stored_todos(merged, *listed);
  }
  for (const auto& generated : answer.todos) todos::merge_generated_todo(merged, generated);

  MergedResult result;
  result.summary_markdown =
      compose_summary_markdown(answer.summary_markdown, merged, answer.human_only,
                               meeting_summary_language(root, session_id, lines), meeting_wants_action_items(root, session_id));
  // A second read supplies the latest status, error, response and completion time of the stored
  // items; their other fields stay as merged. An item whose response was empty at the first read
  // and filled at the second is saved with the filled one. Items that came from the chat's list or
  // the answer alone are skipped, and if this read fails the merged values stand.
  if (auto now = todos::read_session_todos(root, session_id)) {
    for (auto& item : merged) {
      if (!stored_ids.contains(item.id)) continue;
      for (const auto& current : *now) {
        if (current.id != item.id) continue;
        item.status = current.status;
        item.error = current.error;
        item.response = current.response;
        item.completed_at = current.completed_at;
        break;
      }
    }
  }
  result.todos = std::move(merged);
  return result;
}

// With the to-do mutation lock held: the merge, the to-do list artifact, the action items, the
// to-dos and the summary, in this order. Answers the saved summary.md and the saved list.
core::Task<core::Result<std::pair<std::string, std::vector<IpcTodoItem>>>> save_results(
    const host::AppHandle& app, sessions::SessionManager& manager, const std::string& session_id,
    const GenerationInputs& inputs, const SummaryAnswer& answer) {
  const auto& root = manager.store();
  auto& runtime = manager.runtime();
  // This and the later callbacks refer to the coroutine's own variables and parameters, so each
  // has to be awaited before the function goes on or returns.
  auto merge = [&root, &session_id, &answer, &inputs] {
    return merge_results(root, session_id, answer, inputs.request.lines);
  };
  MergedResult merged = co_await runtime.run_blocking(std::move(merge));

  core::Json payload = core::Json::object();
  payload["todos"] = todos::todo_items_to_json(merged.todos);
  auto publish = [&session_id, &payload, &app] {
    return todos::publish_todo_list_artifact(session_id, payload, app, kTodoListSource);
  };
  auto published = co_await runtime.run_blocking(std::move(publish));
  // Stopping here leaves the stored action items, to-dos and summary as they were. The steps after
  // this one do not undo the writes before them when they fail.
  if (!published) co_return core::fail(std::string(kTodoArtifactNotWritten));

  auto write_items = [&root, &session_id, &answer] { return write_all_action_items(root, session_id, answer.human_only); };
  auto written = co_await runtime.run_blocking(std::move(write_items));
  if (!written) co_return core::fail("failed to persist human-only action items: " + written.error().message);
  // The list is passed without a move, since the citation binding and the returned pair still need
  // it.
  auto saved_todos = co_await manager.update_session_todos(session_id, merged.todos);
  if (!saved_todos) co_return core::fail("failed to persist todos: " + saved_todos.error().message());

  // Uses the merged to-dos, not the answer's own, so the citations belong to the same list that
  // was just saved.
  auto bind = [&root, &session_id, &inputs, &answer, &merged] {
    return prepare_summary_context(root, session_id, inputs.request.lines, answer.response_text, merged.todos,
                                   answer.human_only);
  };
  auto context = co_await runtime.run_blocking(std::move(bind));
  if (!context) co_return core::fail("the summary could not be saved: " + context.error().message);
  auto saved = co_await manager.save_generated_summary(session_id, inputs.expected, merged.summary_markdown,
                                                       std::move(context->citations));
  if (!saved) co_return core::fail("the summary could not be saved: " + saved.error().message());
  // Two outcomes are told apart: an error in the outer result means the save failed, while an
  // empty inner value means it was refused because the meeting no longer matched what was
  // expected.
  if (!*saved) co_return core::fail(std::string(kSummaryRefreshRefused));
  co_return std::pair{std::move(**saved), std::move(merged.todos)};
}

// The attempts, or none when the cancellation came first.
core::Task<std::optional<SummaryAttemptsResult>> attempts_unless_cancelled(
    SummaryAttemptCalls calls, SummaryAttemptLimits limits, std::size_t lines,
    const std::optional<core::OneShotReceiver>& cancel) {
  auto attempts = run_summary_attempts(std::move(calls), std::move(limits), lines);
  // Without a receiver there is nothing to race, and the attempts run to their own end.
  if (!cancel) co_return co_await std::move(attempts);
  using namespace boost::asio::experimental::awaitable_operators;
  // The operator takes the side that finishes first and cancels the other. Index 0 holds the
  // attempts' result and index 1 stands for the cancellation, so swapping the operands would swap
  // the meaning of the checks below.
  auto race = std::move(attempts) || cancel->wait();
  auto first = co_await std::move(race);
  if (first.index() == 1) co_return std::nullopt;
  co_return std::move(std::get<0>(first));
}

}  // namespace

core::Task<GeneratedSummary> generate_summary(host::AppHandle app, sessions::SessionManager& manager,
                                              std::string session_id, std::optional<core::OneShotReceiver> cancel,
                                              SummaryGenerationSeams seams) {
  const auto& root = manager.store();
  auto& runtime = manager.runtime();
  auto read = [&root, &session_id] { return read_generation_inputs(root, session_id); };
  auto inputs = co_await runtime.run_blocking(std::move(read));
  if (!inputs) co_return generation_error(inputs.error().message);

  BeginJob begin_job = seams.begin_job ? seams.begin_job : BeginJob([app](std::string id) {
    return begin_meeting_summary_job(std::move(id), app);
  });
  SummaryAttemptCalls calls;
  // The request is held by value and copied again for each call, because run_attempt moves its
  // copy away; a retry therefore starts from the full request.
  calls.run = [root, request = inputs->request, app, begin_job](int) {
    return run_attempt(root, request, app, begin_job);
  };
  std::string last_error;
  // Writes to a variable of generate_summary, so it may only be called while that coroutine is
  // waiting for the attempts. An answered attempt leaves the text alone, and a time-out gets its
  // own wording because it brings no failure text of its own.
  calls.ended = [&last_error](int attempt, std::uint64_t, AttemptEnd end, const std::string& failure) {
    if (end == AttemptEnd::TimedOut) {
      print_line(fmt::format("extraction TIMED OUT (attempt {})", attempt));
      last_error = "extraction timed out";
    } else if (end == AttemptEnd::Failed) {
      print_line(fmt::format("extraction FAILED (attempt {}): {}", attempt, failure));
      last_error = failure;
    }
  };
  // Kept aside because the limits are moved into the next call, while the error message still
  // needs the number. Three time-outs under the default limits give "summary generation failed
  // after 3 attempts: extraction timed out".
  const int max_attempts = seams.limits.max_attempts;
  auto attempts = co_await attempts_unless_cancelled(std::move(calls), std::move(seams.limits),
                                                     inputs->request.lines.size(), cancel);
  if (!attempts) {
    print_line("cancelled before any write for session=" + session_id);
    co_return GeneratedSummary{GeneratedSummary::Kind::Cancelled, {}};
  }
  // Checked before the missing answer: a quota failure ends the attempts early, so the message
  // that counts them all would be untrue, and the app is sent an error event as well.
  if (attempts->credit_exhausted) {
    (void)host::emit_error_event(app, host::new_error_payload(std::string(kInsufficientCreditCode),
                                                                        std::string(kInsufficientCreditMessage)));
    co_return generation_error(std::string(kInsufficientCredit));
  }
  if (!attempts->answer) {
    co_return generation_error(fmt::format("summary generation failed after {} attempts: {}", max_attempts, last_error));
  }
  const SummaryAnswer& answer = *attempts->answer;

  // The session may have been deleted during the long wait for the model. Looking again before the
  // title and the other results are written keeps an answer from being saved for a meeting that is
  // gone.
  auto exists = [&root, &session_id] { return storage::load_session_metadata(root, session_id).has_value(); };
  const bool still_there = co_await runtime.run_blocking(std::move(exists));
  if (!still_there) {
    co_return generation_error(fmt::format("session {} no longer exists; discarding the generated summary", session_id));
  }
  if (answer.suggested_title) {
    auto renamed = co_await manager.apply_suggested_session_name(session_id, *answer.suggested_title);
    // The event is sent only when the call succeeded and also returned a record; an empty inner
    // value means there is no new name to show.
    if (renamed && *renamed) host::emit_session_metadata_updated(app, session_id, (*renamed)->name, "auto");
  }

  // Taken only after the model has answered, so other holders of this lock are not kept waiting
  // through the attempts. It covers both the merge's reads and the writes based on them; releasing
  // it between the two would let another change be overwritten.
  auto todo_guard = co_await todos::acquire_todo_command_lock();
  auto saved = co_await save_results(app, manager, session_id, *inputs, answer);
  // Released before the result is examined, so success and failure both go on without the lock.
  todo_guard.unlock();
  if (!saved) co_return generation_error(saved.error().message);
  auto& [summary_text, saved_todos] = *saved;

  auto note = [&app, &root, &session_id, &summary_text] {
    return sessions::announce_produced_summary_note(app, root, session_id, std::nullopt, summary_text,
                                                    core::format_utc_stamp(core::now_utc()));
  };
  auto noted = co_await runtime.run_blocking(std::move(note));
  // The summary and to-dos are already saved at this point, so a failed announcement is logged and
  // the result remains Saved.
  if (!noted) {
    core::log::warn(kGenerationTarget, "Could not verify speaker names for notes publication; reopen the meeting before retrying",
                    {{"session_id", session_id}, {"error", noted.error().message()}});
  }
  const bool current = co_await manager.is_current_session(session_id);
  // The event carries the item list without naming the session beside it, so it is sent only while
  // this session is the current one, and not at all when the app has no shell.
  if (current && app.shell) {
    (void)app.shell->emit_all("todo:list", todos::todo_items_to_json(saved_todos));
  }
  // The text is moved out only here, after the announcement has finished reading it.
  co_return GeneratedSummary{GeneratedSummary::Kind::Saved, std::move(summary_text)};
}

}  // namespace quorvil::workstream

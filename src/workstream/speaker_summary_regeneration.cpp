/*
 * Regenerates a saved summary in four stages: read and check the meeting, ask the model, compose
 * the new document, commit it. run_speaker_summary_regeneration leads through them and keeps one
 * RegenerationInputs value from the first stage to the last; the prompt, the composition and the
 * final comparison all work from that snapshot. No speaker lock is held during the model call, so
 * the meeting may change meanwhile, and the commit compares the snapshot with the current state
 * under the locks before it publishes. A difference found there is passed up as an empty optional,
 * apart from storage errors, and becomes its own message at the end.
 */
#include "workstream/speaker_summary_regeneration.h"

#include <fmt/format.h>

#include <filesystem>

#include "core/json_tree.h"
#include "core/text.h"
#include "sessions/summary_announcements.h"
#include "storage/file_replace.h"
#include "storage/session_metadata.h"
#include "storage/session_record.h"
#include "storage/speaker_names.h"
#include "summary/summary_corrections.h"
#include "summary/summary_publication.h"
#include "todos/todo_lock.h"
#include "todos/todo_store.h"
#include "vocabulary/correction_notes.h"
#include "workstream/action_items_store.h"
#include "workstream/citation_binding.h"
#include "workstream/context_files.h"
#include "workstream/prompt_blocks.h"
#include "workstream/speaker_summary_model_job.h"
#include "workstream/summary_composition.h"
#include "workstream/summary_fingerprint.h"
#include "workstream/todo_entries.h"
#include "workstream/unified_prompt.h"
#include "workstream/parsed_context_store.h"

namespace quorvil::workstream {
namespace {

namespace fs = std::filesystem;
using storage::SessionStorageError;
using storage::StorageResult;

// What the job read before the model call, all of it from one moment.
struct RegenerationInputs {
  std::vector<std::string> context_paths;
  // Names, lines, notes and summary text as first read. It supplies the prompt and the citation
  // index, and is later the expectation that the locked state must still match.
  speaker_evidence::SpeakerState before;
  // Compared again just before publishing, to notice changes in the summary's inputs that the
  // speaker state does not show.
  std::string fingerprint;
  std::vector<vocabulary::CorrectionNote> notes;
  std::vector<todos::IpcTodoItem> todos;
  std::vector<LlmTodoEntry> action_items;
  std::vector<summary::SummaryCitationItem> citations;
};

core::Error storage_error(const SessionStorageError& error) { return error.to_error(); }

// A missing file is no action items; an unreadable one its I/O error's text.
core::Result<std::vector<LlmTodoEntry>> read_saved_action_items(const storage::StorageRoot& root,
                                                                std::string_view session_id) {
  auto scoped = storage::scoped_storage_root(root);
  if (!scoped) return std::unexpected(storage_error(scoped.error()));
  const fs::path path = all_action_items_path(*scoped / session_id);
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link whose target is gone does not count as a
  // missing file: it goes on to the read and fails there. Any other status error also falls
  // through to the read, which then reports the problem instead of passing it off as an empty
  // list.
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return std::vector<LlmTodoEntry>{};
  auto text = core::read_text_file(path);
  if (!text) return std::unexpected(text.error());
  auto tree = core::parse_json_tree(*text);
  // Text that does not parse and JSON of the wrong shape both get the "could not be read" prefix;
  // a failed read above returns its own text without it.
  if (!tree) return core::fail(std::string(kSavedActionItemsUnreadable) + tree.error().message);
  auto entries = read_llm_todo_entries(*tree);
  if (!entries) return core::fail(std::string(kSavedActionItemsUnreadable) + entries.error().message);
  return std::move(*entries);
}

core::Result<RegenerationInputs> read_regeneration_inputs(const SpeakerSummaryJob& job) {
  const auto& root = job.root;
  const auto& id = job.session_id;
  auto record = storage::load_session_metadata(root, id);
  if (!record) return std::unexpected(storage_error(record.error()));
  // Refused before anything else is loaded, since a running operation may still be changing the
  // transcript or the summary.
  if (storage::is_busy_session_state(record->state)) return core::fail(std::string(kMeetingOperationRunning));
  auto before = speaker_evidence::load_speaker_state(root, id);
  if (!before) return std::unexpected(storage_error(before.error()));
  // The request holds for exactly what the person saw. If they saw revision 4 and a rename has
  // since made it 5, or the stored summary is absent or differs by one character, the job stops
  // before the model is asked.
  if (before->names.revision != job.expected_revision || !before->summary_text ||
      *before->summary_text != job.expected_summary) {
    return core::fail(std::string(kSummaryOrNamesChanged));
  }
  // The stored summary equals the expected one by now, so testing the expected text covers both.
  if (core::trim(job.expected_summary).empty() || before->lines.empty()) {
    return core::fail(std::string(kNeedsSummaryAndTranscript));
  }
  RegenerationInputs inputs;
  // Taken before the notes, to-dos, action items and citations are loaded. If something it covers
  // changes during those loads, the commit's comparison differs and nothing is published; taken
  // afterwards, it would match the newer state while older values were in use.
  auto fingerprint = summary_inputs_fingerprint(root, id);
  if (!fingerprint) return std::unexpected(storage_error(fingerprint.error()));
  auto notes = vocabulary::load_merged_correction_notes(root, id);
  if (!notes) return std::unexpected(storage_error(notes.error()));
  auto todo_items = todos::read_session_todos(root, id);
  if (!todo_items) return std::unexpected(storage_error(todo_items.error()));
  inputs.action_items = QV_TRY(read_saved_action_items(root, id));
  auto citations = summary::load_summary_citations(root, id);
  if (!citations) return std::unexpected(storage_error(citations.error()));
  // Values are moved out of the loaded results after the last check has passed, so record and
  // before must not be read below this point.
  inputs.context_paths = std::move(record->context_files);
  inputs.before = std::move(*before);
  inputs.fingerprint = std::move(*fingerprint);
  inputs.notes = std::move(*notes);
  inputs.todos = std::move(*todo_items);
  inputs.citations = std::move(*citations);
  return inputs;
}

// The finished document and its citations, built before any lock is taken and published together.
struct ComposedRegeneration {
  std::string markdown;
  std::vector<summary::SummaryCitationItem> citations;
};

ComposedRegeneration compose_regeneration(const SpeakerSummaryJob& job, const RegenerationInputs& inputs,
                                          const RegeneratedSummaryAnswer& answer) {
  std::string corrected = answer.summary;
  // Corrections go into a copy, and the model's own wording stays in the answer. The citation
  // binding below needs that wording and receives the correction notes separately.
  summary::apply_correction_notes_outside_references(corrected, inputs.notes);
  // A template chosen with this request decides whether action items appear, because it is not
  // stored until the commit; asking the meeting here would still give the setting of its former
  // template.
  const bool action_items = job.template_choice ? job.template_choice->action_items
                                                : meeting_wants_action_items(job.root, job.session_id);
  const auto& language = meeting_summary_language(job.root, job.session_id, inputs.before.lines);
  ComposedRegeneration composed;
  composed.markdown = compose_summary_markdown(corrected, inputs.todos, inputs.action_items, language, action_items);
  // The index is rebuilt from the snapshot's lines, the same ones the prompt was made from, so
  // references in the answer point to the lines the model was shown. The citations saved with the
  // former summary are passed along as well.
  composed.citations = bind_summary_citations(unified_prompt_index(inputs.before.lines),
                                              answer.summary + "\n" + answer.citations_block,
                                              todos_to_llm_entries(inputs.todos, inputs.action_items), inputs.notes,
                                              inputs.citations);
  return composed;
}

// Under the speaker lock: none when the meeting changed since the job read it.
StorageResult<std::optional<summary::MeetingNote>> commit_regenerated_summary(
    const storage::StorageRoot& root, const SpeakerSummaryJob& job, const RegenerationInputs& inputs,
    const speaker_evidence::SpeakerState& after, const ComposedRegeneration& composed,
    sessions::SessionManager::SummaryCopies& copies) {
  using Outcome = std::optional<summary::MeetingNote>;
  const sessions::SummaryExpectation expected{inputs.before.names.revision, inputs.before.summary_text,
                                              inputs.before.notes, inputs.before.lines};
  // This comparison and the fingerprint below have three outcomes: an error is returned as such, a
  // difference returns an empty Outcome, and a match goes on to publish. Both run under the
  // speaker lock, so that names and transcript lines cannot move between the check and the write.
  auto same = sessions::summary_expectation_holds(after, expected);
  if (!same) return std::unexpected(same.error());
  if (!*same) return Outcome{};
  auto unchanged = summary_inputs_unchanged(inputs.fingerprint, root, job.session_id);
  if (!unchanged) return std::unexpected(unchanged.error());
  if (!*unchanged) return Outcome{};
  auto note = publish_regenerated_summary(root, job.session_id, after, composed.markdown, composed.citations,
                                          job.template_choice);
  if (!note) return std::unexpected(note.error());
  // The session manager's in-memory copies belong to the active meeting, so they are replaced when
  // that is the meeting just published. For another meeting, writing them would show this summary
  // under the wrong one. The update follows the successful publication, so a failed write leaves
  // the copies as they were.
  if (copies.active_meeting == job.session_id) {
    copies.summary = note->content;
    copies.notes = {*note};
  }
  return Outcome{std::move(*note)};
}

// The commit under the session manager's locks: the to-do mutation lock, the active meeting
// (shared), its notes and its summary text, then the speaker lock. None: changed.
core::Task<StorageResult<std::optional<summary::MeetingNote>>> commit_under_locks(const SpeakerSummaryJob& job,
                                                                                  const RegenerationInputs& inputs,
                                                                                  const ComposedRegeneration& composed) {
  // The inner callback can return just success or an error, so the note leaves through this
  // variable. It stays empty when the callback succeeds but finds the meeting changed.
  std::optional<summary::MeetingNote> committed;
  auto publish = [&](sessions::SessionManager::SummaryCopies& copies) -> StorageResult<std::optional<std::string>> {
    // The state is loaded afresh for the callback, which also gets its own root; the commit uses
    // that root rather than the job's.
    auto done = speaker_evidence::with_consistent_speaker_state(
        job.root, job.session_id,
        [&](const speaker_evidence::SpeakerState& after, const storage::StorageRoot& pinned) -> storage::StorageStatus {
          auto outcome = commit_regenerated_summary(pinned, job, inputs, after, composed, copies);
          if (!outcome) return std::unexpected(outcome.error());
          committed = std::move(*outcome);
          return {};
        });
    if (!done) return std::unexpected(done.error());
    return std::optional<std::string>{};
  };
  auto published = co_await job.manager.publish_with_summary_copies(std::move(publish));
  if (!published) co_return std::unexpected(published.error());
  co_return committed;
}

core::Result<RegeneratedSpeakerSummary> answer_after_commit(const SpeakerSummaryJob& job, summary::MeetingNote note) {
  auto view = speakers::load_speaker_names_view(job.root, job.session_id);
  if (!view) return std::unexpected(storage_error(view.error()));
  view->summary_preview.reset();
  // The view carries the meeting's citations as read with it.
  auto citations = view->citations;
  // The citations were copied out before this line, since the view is moved into the answer here.
  return RegeneratedSpeakerSummary{std::move(*view), {std::move(note)}, std::move(citations)};
}

}  // namespace

StorageResult<summary::MeetingNote> publish_regenerated_summary(
    const storage::StorageRoot& root, std::string_view session_id, const speaker_evidence::SpeakerState& after,
    std::string_view summary_markdown, const std::vector<summary::SummaryCitationItem>& citations,
    const std::optional<templates::MeetingTemplate>& template_choice) {
  auto record = storage::load_session_metadata(root, session_id);
  if (!record) return std::unexpected(record.error());
  auto names = storage::load_speaker_names(root, session_id);
  if (!names) return std::unexpected(names.error());
  // The names are read once more and must still carry the revision the caller validated, because
  // the document is rendered with after.names. With 7 on disk and 6 in after, it stops before
  // anything is staged.
  if (names->revision != after.names.revision) {
    return std::unexpected(SessionStorageError::invalid_path(std::string(kNamesChangedBeforeCommit)));
  }
  auto staged = summary::stage_created_summary_document(root, session_id, summary_markdown, citations, after.names,
                                                        after.lines);
  if (!staged) return std::unexpected(staged.error());
  // The template joins the staged entries instead of being written on its own, so the summary and
  // the structure it follows are published in the same step.
  if (template_choice) {
    staged->entries.push_back({storage::session_data_dir(root, session_id) / templates::kMeetingTemplateFileName,
                               templates::meeting_template_text(*template_choice)});
  }
  const auto folder = storage::session_dir_path(root, session_id);
  if (auto published = storage::publish_session_files(staged->entries, folder); !published) {
    return std::unexpected(published.error());
  }
  if (staged->rendered.notes.empty()) {
    return std::unexpected(SessionStorageError::json("the summary publication holds no note"));
  }
  return std::move(staged->rendered.notes.front());
}

core::Task<core::Result<RegeneratedSpeakerSummary>> run_speaker_summary_regeneration(SpeakerSummaryJob job) {
  auto& runtime = core::Runtime::global();
  auto read = co_await runtime.run_blocking([&job] { return read_regeneration_inputs(job); });
  auto inputs = QV_CO_TRY(std::move(read));

  // Positional initialization follows the field order of SummaryRegenerationModelInput, so
  // reordering those fields changes what is passed here. The lines are copied, not moved, because
  // composing and committing still need the snapshot.
  SummaryRegenerationModelInput model{job.app, job.root, job.session_id, inputs.before.lines,
                                      inputs.before.names.revision, inputs.context_paths};
  model.current_summary = job.expected_summary;
  model.template_choice = job.template_choice;
  model.account_hold = job.account_hold;
  model.correction_notes_text = render_correction_notes_section(inputs.notes);
  model.parsed_files = co_await runtime.run_blocking(
      [&job, &inputs] { return meeting_prompt_context_files(job.root, job.session_id, inputs.context_paths); });
  auto asked = co_await regenerate_summary_model_job(std::move(model));
  auto answer = QV_CO_TRY(std::move(asked));
  if (answer.speaker_revision != job.expected_revision) co_return core::fail(std::string(kNamesChangedRegenerate));
  // A summary section can be present and yet blank. Without this stop, the composition would
  // replace the saved summary with a document that has no summary text.
  if (core::trim(answer.summary).empty()) co_return core::fail(std::string(kSummaryGenerationNoText));

  // Composed before the locks are requested, which keeps this work out of the time they are held.
  auto composed = co_await runtime.run_blocking([&] { return compose_regeneration(job, inputs, answer); });
  // Acquired before the commit's comparison and held until the coroutine ends, so a to-do command
  // that waits for this lock cannot change the list between the comparison and the publication.
  auto todo_guard = co_await todos::acquire_todo_command_lock();
  auto committed = co_await commit_under_locks(job, inputs, composed);
  if (!committed) co_return std::unexpected(storage_error(committed.error()));
  // The outer result has already been checked for errors; the inner optional is empty when the
  // meeting changed during generation.
  if (!*committed) co_return core::fail(std::string(kMeetingChangedWhileGenerating));
  co_return co_await runtime.run_blocking([&] { return answer_after_commit(job, std::move(**committed)); });
}

}  // namespace quorvil::workstream

#include "chat_commands/chat_reply.h"

#include <set>

#include <fmt/format.h>

#include "chat/approval_phrases.h"
#include "chat/artifact_update.h"
#include "chat/files_modified.h"
#include "chat/turn_files.h"
#include "chat_commands/chat_title.h"
#include "chat_commands/todo_correction.h"
#include "core/text.h"
#include "host/app_spawn.h"
#include "sessions/edited_file_recording.h"
#include "sessions/edited_files.h"
#include "sessions/meeting_export.h"
#include "storage/storage_root.h"
#include "todo_commands/todo_ops_apply.h"
#include "todos/todo_ops.h"
#include "workstream/summary_generation.h"
#include "workstream/unified_run.h"

namespace quorvil::chat_commands {

namespace {

constexpr std::string_view kNeedsInput = "<!-- needs_user_input -->";
constexpr std::string_view kChatOnly = "<!-- chat_only -->";
constexpr std::string_view kTodoOpsOpener = "```todo_ops";
constexpr std::string_view kArtifactUpdateOpener = "```artifact_update";

// The search goes on at the erased position, where the following text has moved up, so adjacent
// markers both go. The marker must not be empty: find would match at once and erase nothing,
// without end.
void remove_all(std::string& text, std::string_view marker) {
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) text.erase(at, marker.size());
}

// The cast is needed because isspace is undefined for negative values, which bytes of UTF-8 text
// have where char is signed.
std::string trimmed_end(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

// What the to-do block of the reply did to the list and the text shown.
struct TodoOutcome {
  std::string display;
  bool applied = false;
  // Absent means no note. The functions below never set it together with `applied`.
  std::optional<std::string> note_reason;
  // True gives the note that says the list is unchanged; false gives the bare reason, for a partly
  // applied batch or when the correction asks for a short note.
  bool long_note = true;
};

// The one corrective run for a block the agent can mend, or for the retired artifact_update
// block (`legacy`), which is never applied itself.
core::Task<TodoOutcome> corrected(const ReplyTurn& turn, TodoOutcome out, std::string reason, bool legacy = false) {
  if (!legacy) print_turn_line(fmt::format("[todo_ops] batch rejected, retrying once: {}", reason));
  // Named first: GCC 12 copies an aggregate written inside a co_await expression bytewise.
  CorrectionRequest request{turn.context, turn.events.session_id, turn.events.run_id, turn.agent, std::move(reason)};
  auto outcome = co_await correct_todo_block(std::move(request));
  if (outcome.applied) {
    print_turn_line(legacy ? fmt::format("[todo_ops] legacy block converted; {} operation(s) applied", *outcome.applied)
                           : fmt::format("[todo_ops] retry applied {} operation(s)", *outcome.applied));
    // The display stays as the caller left it: the corrective run changes the list, not the text
    // shown.
    out.applied = true;
    co_return out;
  }
  print_turn_line(legacy ? fmt::format("[todo_ops] legacy block could not be converted: {}", outcome.text)
                         : fmt::format("[todo_ops] retry failed: {}", outcome.text));
  out.note_reason = outcome.text;
  out.long_note = !outcome.short_note;
  co_return out;
}

// Applies a block directly only when the reply holds exactly one. More blocks, a legacy block or a
// rejected batch go to the corrective run; a cut-off block alone or another error only leaves a
// note.
core::Task<TodoOutcome> apply_todo_block(const ReplyTurn& turn, const std::string& reply) {
  TodoOutcome out{reply, false, std::nullopt, true};
  auto first = todos::extract_todo_ops(reply);
  if (!first) {
    if (auto legacy = chat::extract_artifact_update(out.display)) {
      if (legacy->remaining_reply) out.display = std::move(*legacy->remaining_reply);
      co_return co_await corrected(turn, std::move(out), std::string(kLegacyBlockReason), true);
    }
    // npos is the largest size_t, so min gives the earlier opener, and npos only when neither is
    // there. With one opener at 40 and the other absent, the text is cut to its first 40 bytes,
    // less trailing whitespace.
    const auto cut = std::min(out.display.find(kTodoOpsOpener), out.display.find(kArtifactUpdateOpener));
    if (cut != std::string::npos) {
      out.display = trimmed_end(std::string_view(out.display).substr(0, cut));
      out.note_reason = std::string(kCutOffReason);
    }
    co_return out;
  }
  out.display = first->visible_text;
  std::size_t blocks = 1;
  // Each pass searches the text left by the one before, so every extractable block is both counted
  // and taken out of the display.
  for (auto next = todos::extract_todo_ops(out.display); next; next = todos::extract_todo_ops(out.display)) {
    out.display = next->visible_text;
    ++blocks;
  }
  // An opener still left belongs to a block that could not be extracted. It counts as well: one
  // whole block and one cut-off block make 2.
  if (const auto opener = out.display.find(kTodoOpsOpener); opener != std::string::npos) {
    out.display = trimmed_end(std::string_view(out.display).substr(0, opener));
    ++blocks;
  }
  // Stands before the apply, so the first of several blocks is not applied on its own and then
  // sent again with the rest by the corrective run.
  if (blocks > 1) co_return co_await corrected(turn, std::move(out), std::string(kMoreThanOneBlock));
  auto applied = co_await todo_commands::apply_todo_ops(turn.context.manager, turn.context.app, turn.events.session_id,
                                                        first->ops_text, turn.signatures);
  if (applied) {
    print_turn_line(fmt::format("[todo_ops] applied {} operation(s)", *applied));
    out.applied = true;
    co_return out;
  }
  // Only a rejected batch is worth a corrective run; the other kinds of error go straight into the
  // note.
  if (applied.error().kind == todo_commands::TodoOpsError::Kind::Rejected) {
    co_return co_await corrected(turn, std::move(out), applied.error().message);
  }
  print_turn_line(fmt::format("[todo_ops] batch not applied: {}", applied.error().message));
  out.note_reason = applied.error().message;
  // After a partly applied batch the long note would wrongly say that the list is unchanged.
  out.long_note = applied.error().kind != todo_commands::TodoOpsError::Kind::PartlyApplied;
  co_return out;
}

// The note stands alone when the display is blank, else it follows after an empty line. An applied
// block that was the whole reply would leave nothing to show, so a fixed sentence takes its place.
std::string with_note(std::string display, const TodoOutcome& outcome) {
  if (outcome.applied && display.empty()) display = std::string(kTodoListUpdated);
  if (!outcome.note_reason) return display;
  const std::string note =
      outcome.long_note
          ? fmt::format("Note: the to-do list was not updated because {}. The list is unchanged — please ask again.",
                        *outcome.note_reason)
          : fmt::format("Note: {}.", *outcome.note_reason);
  if (core::trim(display).empty()) return note;
  return display + "\n\n" + note;
}

// The record is stored before the two events go out. All three results are dropped, so a failure
// in one stops neither the others nor the turn.
core::Task<void> announce_file(const ReplyTurn& turn, sessions::EditedFile record) {
  (void)co_await sessions::record_edited_file_for_session(turn.context.manager, storage::resolve_sessions_root(),
                                                          turn.events.session_id, record);
  (void)sessions::emit_file_edited(turn.context.app, record);
  (void)sessions::emit_run_file_edited(turn.context.app, turn.events.run_id, turn.events.session_id, record);
}

// The files the reply names and those the agent wrote into the output folder, each once.
core::Task<void> announce_changed_files(const ReplyTurn& turn, const std::string& reply) {
  // Holds bare file names because the folder scan compares directory entries: a reply that names
  // output/report.docx puts in report.docx, and the scan then passes over it.
  std::set<std::string, std::less<>> named;
  for (const auto& entry : chat::parse_files_modified_block(reply)) {
    if (chat::is_office_package_part(entry.path)) continue;
    auto record = sessions::new_edited_file_record(entry.path, entry.backup_path, "chat");
    record.edit_summary = entry.summary;
    named.insert(std::filesystem::path(entry.path).filename().string());
    co_await announce_file(turn, std::move(record));
  }
  const auto folder = storage::session_dir_path(storage::resolve_sessions_root(), turn.events.session_id);
  for (const auto& path : chat::output_files_written_since(folder / "output", named, turn.started)) {
    const auto name = path.filename().string();
    // A working copy staged in this turn can be new enough to pass the time test, so its bytes
    // decide. When the backup of the same name is missing or unreadable the comparison gives
    // false, and the file is announced.
    if (turn.fresh_copies.contains(name) && chat::same_file_bytes(path, folder / "backup" / name)) continue;
    co_await announce_file(turn, sessions::new_edited_file_record(path.string(), "", "chat"));
  }
}

void finish(const ReplyTurn& turn, const std::string& text) {
  finish_assistant_reply(turn.context.app, storage::resolve_sessions_root(), turn.events.session_id, turn.events.run_id,
                         text);
}

// The summary the agent asked for, under the run's registration again; none when the run was
// superseded or stopped before anything was written.
core::Task<std::optional<std::string>> summary_reply(const ReplyTurn& turn) {
  auto& cancel = turn.context.cancel;
  const auto& meeting = turn.events.session_id;
  // No registered run, or this run's own id, lets the summary go ahead. Another id means a newer
  // run holds the meeting; the empty result then reaches the user as "cancelled".
  if (auto running = cancel.running_run(meeting); running && *running != turn.events.run_id) {
    print_turn_line(
        fmt::format("[send_message] superseded by a newer run; skipping summary generation for session={}", meeting));
    co_return std::nullopt;
  }
  auto run = cancel.register_run(meeting, turn.events.run_id);
  workstream::SummaryGenerationSeams seams;
  // The callable captures copies of the app handle and the account hold, so it does not depend on
  // the turn's lifetime.
  seams.begin_job = [app = turn.context.app, hold = turn.context.account](std::string id) {
    return workstream::begin_meeting_summary_job(std::move(id), app, hold);
  };
  auto generated = co_await workstream::generate_summary(turn.context.app, turn.context.manager, meeting,
                                                         run.cancelled(), std::move(seams));
  // Released before the result is looked at, so saved, failed and cancelled generations all give
  // up the registration.
  run.release();
  if (generated.kind == workstream::GeneratedSummary::Kind::Saved) co_return std::string(kSummaryGeneratedReply);
  if (generated.kind == workstream::GeneratedSummary::Kind::Error) {
    co_return fmt::format("Summary generation failed: {}", generated.text);
  }
  co_return std::nullopt;
}

// The reply of the action the agent asked for; none when the run ends cancelled.
core::Task<std::optional<std::string>> action_reply(const ReplyTurn& turn, const std::string& action) {
  const auto& meeting = turn.events.session_id;
  if (action == "generate_summary") co_return co_await summary_reply(turn);
  if (action == "approve_and_execute") {
    // Read from the stored list at this point, and judged together with the user's own message:
    // the agent's request alone is not enough to reach the start.
    const bool runnable = session_has_runnable_todos(storage::resolve_sessions_root(), meeting);
    if (auto refused = refuse_agent_approval(turn.user_message, runnable)) co_return refused;
    co_return co_await approve_and_execute_from_chat(meeting, approver(turn.context));
  }
  // Whatever is not one of the two actions above is handled as an export, the transcript being the
  // choice for each kind other than Summary.
  const auto kind = chat::export_kind(action);
  const bool summary = kind == chat::ExportKind::Summary;
  auto exported = co_await sessions::export_meeting(turn.context.app, turn.context.manager, meeting,
                                                    summary ? "summary" : "transcript", turn.events.run_id);
  if (!exported) co_return exported.error().message;
  co_return std::string(summary ? "[[exported_summary_docx]]" : "[[exported_transcript_docx]]");
}

}  // namespace

ReplyMarkers read_reply_markers(std::string_view text) {
  // The flag is taken from the untouched input; the removal below would erase what it looks for.
  ReplyMarkers out{std::string(text), text.find(kNeedsInput) != std::string_view::npos};
  remove_all(out.text, kChatOnly);
  remove_all(out.text, kNeedsInput);
  out.text = std::string(core::trim(out.text));
  return out;
}

// The turn and the reply are taken by value, so the coroutine's frame owns them and the references
// given to the helpers stay good across each co_await. turn.context is itself a reference, and
// what it refers to must outlive this task.
core::Task<void> finish_chat_reply(ReplyTurn turn, std::string reply) {
  if (auto action = chat::parse_agent_action(reply)) {
    auto text = co_await action_reply(turn, *action);
    if (text) {
      finish(turn, *text);
    } else {
      // An empty result means the action ended without text to store, so no assistant message is
      // written and the run ends with an error event instead.
      turn.events.error("cancelled");
    }
    co_return;
  }
  auto todo = co_await apply_todo_block(turn, reply);
  auto markers = read_reply_markers(todo.display);
  std::string display = with_note(std::move(markers.text), todo);
  // Reads the original reply, not the display, which may have been cut at an unfinished to-do
  // block and lost a files block that came after it.
  co_await announce_changed_files(turn, reply);
  display = chat::strip_files_modified_block(display);
  if (wants_chat_title(storage::resolve_sessions_root(), turn.events.session_id)) {
    // Works on copies of the text and the agent, so clearing the hold below leaves turn.agent as
    // it was.
    ChatTitleRequest title{turn.events.session_id, turn.user_message, display, turn.agent};
    // The title task outlives the run: it holds nothing of the run's account hold.
    title.agent.account_hold.reset();
    host::spawn_for_app(turn.context.app, generate_chat_title(std::move(title), turn.context.manager, turn.context.app));
  }
  finish(turn, display);
  // The marker is already gone from the stored text, so this event, sent after the final message,
  // is what tells the front end that the agent waits for an answer.
  if (markers.awaiting_input) turn.events.awaiting_input();
}

}  // namespace quorvil::chat_commands

/*
 * Renders transcript lines and to-dos as Markdown text and writes each result to a file in the
 * session's folder. The render functions work only on their arguments, while the write functions
 * load the correction notes, render with them and hand the text to an atomic write. The notes are
 * loaded again at each write, so a rendering reflects the notes as stored at that moment.
 */
#include "todos/meeting_markdown.h"

#include "storage/file_replace.h"
#include "vocabulary/correction_text.h"

namespace quorvil::todos {
namespace {

std::string_view status_mark(todos::TodoStatus status) {
  switch (status) {
    case todos::TodoStatus::Pending: return " ";
    case todos::TodoStatus::Executing: return "\u25B8";
    case todos::TodoStatus::Completed: return "\u2713";
    case todos::TodoStatus::Failed: return "!";
    case todos::TodoStatus::Skipped: return "-";
  }
  // A value outside the enumerators gets the blank mark, the same as a pending to-do.
  return " ";
}

std::string_view priority_word(todos::TodoPriority priority) {
  switch (priority) {
    case todos::TodoPriority::Low: return "low";
    case todos::TodoPriority::Medium: return "medium";
    case todos::TodoPriority::High: return "high";
  }
  return "medium";
}

// A failed load becomes an empty list, so a problem with the notes does not stop the file from
// being written.
std::vector<vocabulary::CorrectionNote> notes_or_none(const storage::StorageRoot& root, std::string_view session_id) {
  auto notes = vocabulary::load_merged_correction_notes(root, session_id);
  return notes ? std::move(*notes) : std::vector<vocabulary::CorrectionNote>{};
}

}  // namespace

// Corrections are applied to the spoken text only; the speaker's label goes out as stored, or as
// "unknown" when there is none. No lines give an empty string.
std::string render_transcript_markdown(const std::vector<storage::TranscriptLine>& lines,
                                       const std::vector<vocabulary::CorrectionNote>& notes) {
  std::string out;
  for (const auto& line : lines) {
    out += line.speaker ? *line.speaker : std::string("unknown");
    out += ": ";
    out += apply_correction_notes_to_text(line.text, notes);
    out += "\n";
  }
  return out;
}

std::string render_todos_markdown(const std::vector<todos::IpcTodoItem>& items, const std::vector<vocabulary::CorrectionNote>& notes) {
  std::string out = "<!-- Generated from todos.json \u2014 manual edits will be overwritten -->\n\n# Todos\n\n";
  // An empty list ends here, with the heading but without the legend.
  if (items.empty()) return out + "_No todos yet._\n";
  for (const auto& item : items) {
    out += "- [";
    out += status_mark(item.status);
    out += "] ";
    out += apply_correction_notes_to_text(item.description, notes);
    out += "  (priority: ";
    out += priority_word(item.priority);
    out += ")\n";
    // The error goes on an indented line of its own below the to-do, with the same corrections
    // applied as to the description.
    if (item.error) {
      out += "      error: ";
      out += apply_correction_notes_to_text(*item.error, notes);
      out += "\n";
    }
  }
  out += "\nLegend: [ ] pending  [\u25B8] executing  [\u2713] completed  [!] failed  [-] skipped\n";
  return out;
}

storage::StorageStatus write_transcript_markdown(const storage::StorageRoot& root, std::string_view session_id,
                                                  const std::vector<storage::TranscriptLine>& lines) {
  auto target = storage::session_dir_path(root, session_id) / "transcript.md";
  return storage::write_file_atomic(target, render_transcript_markdown(lines, notes_or_none(root, session_id)));
}

storage::StorageStatus write_todos_markdown(const storage::StorageRoot& root, std::string_view session_id,
                                             const std::vector<todos::IpcTodoItem>& items) {
  auto target = storage::session_dir_path(root, session_id) / "todos.md";
  return storage::write_file_atomic(target, render_todos_markdown(items, notes_or_none(root, session_id)));
}

}  // namespace quorvil::todos

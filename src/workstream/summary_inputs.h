// What the summary of a stored meeting is written from: its transcript, its to-dos with the
// items of its to-do list artifact, its attached files and correction notes, and the speaker
// state the summary must still match when it is committed. Read only; nothing is written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "sessions/summary_announcements.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "todos/todo_item.h"
#include "workstream/context_files.h"

namespace quorvil::workstream {

inline constexpr std::string_view kTranscriptEmpty = "Transcript is empty; run ASR first";

struct SummaryInputs {
  std::vector<storage::TranscriptLine> lines;  // the final lines (all of them when none is final)
  std::vector<todos::IpcTodoItem> todos;        // the stored ones, then the artifact's new ones
  std::vector<std::string> context_paths;
  std::vector<ParsedFile> parsed_files;
  std::string correction_notes;  // the prompt section, may be empty
  // The speaker state as it was read, over the stored lines the run began from.
  sessions::SummaryExpectation expected;
};

// The artifact's items whose description, in lower case, matches no item of the list so far,
// appended in artifact order.
std::vector<todos::IpcTodoItem> merge_artifact_todos(std::vector<todos::IpcTodoItem> todos,
                                                     const std::vector<todos::IpcTodoItem>& artifact_items);

// Blocking. Fails with "Failed to load transcript: <error>", "Failed to load todos: <error>",
// the correction notes' or the speaker state's error text, or kTranscriptEmpty. An unreadable
// meeting record gives no context paths; unreadable parsed files are skipped.
core::Result<SummaryInputs> read_summary_inputs(const storage::StorageRoot& root, std::string_view session_id);

}  // namespace quorvil::workstream

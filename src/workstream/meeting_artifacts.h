// The artifacts of a processed meeting: its transcript, and its summary and to-do list, each
// made from that transcript; and the result record of the pipeline step that makes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "todos/todo_item.h"

namespace quorvil::workstream {

struct PipelineRunResult {
  std::string session_id;
  std::string stage;
  std::uint64_t tasks_found = 0;
  std::uint64_t tasks_executed = 0;
  bool success = false;

  friend bool operator==(const PipelineRunResult&, const PipelineRunResult&) = default;
};

// {"sessionId","stage","tasksFound","tasksExecuted","success"} in this order.
core::Json pipeline_run_result_to_json(const PipelineRunResult& result);

// The lines a transcript artifact holds: those not marked as not final, else all of them.
std::vector<storage::TranscriptLine> artifact_transcript_lines(const std::vector<storage::TranscriptLine>& lines);

// Three new artifacts of the meeting in `artifacts_dir`: the transcript, then the summary and
// the to-do list, both citing the transcript's version as "source_transcript". Fails with
// "Summary projection is incomplete" (nothing made) while the summary still holds a speaker
// reference, "Failed to create transcript artifact: {}" or "Failed to create todo artifact:
// {}"; a summary artifact that cannot be stored is only logged.
core::Result<PipelineRunResult> create_meeting_artifacts(const std::filesystem::path& artifacts_dir,
                                                         const storage::StorageRoot& sessions_root,
                                                         std::string_view session_id,
                                                         const std::vector<storage::TranscriptLine>& lines,
                                                         const std::vector<todos::IpcTodoItem>& todo_items,
                                                         std::string_view summary_markdown);

}  // namespace quorvil::workstream

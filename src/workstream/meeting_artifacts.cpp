/*
 * Turns a processed meeting into three stored artifacts. The transcript is stored first because
 * the summary and the to-do list cite the id and version it receives. Each payload is a small
 * record converted to JSON and wrapped in a request by one shared helper. A failed transcript or
 * to-do list ends the run with an error, while a failed summary is logged and the run goes on.
 */
#include "workstream/meeting_artifacts.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "artifacts/artifact_store.h"
#include "core/json_write.h"
#include "core/log.h"
#include "core/record.h"
#include "summary/transcript_prompt.h"

namespace quorvil::workstream {
namespace {

constexpr std::string_view kMeetingArtifactsLog = "meeting_artifacts";

// Put on the summary and the to-do list only; the transcript is created with null metadata.
core::Json auto_metadata() { return core::Json::object({{"auto", true}}); }

// The lines of a transcript artifact and the text a prompt shows of them.
struct TranscriptArtifactPayload {
  // Both fields are built from the same selected lines, so the stored lines and the prompt text
  // agree.
  core::Json lines;
  std::string full_text;
  static constexpr auto fields() {
    return core::record<TranscriptArtifactPayload>("TranscriptArtifactPayload",
                                                   core::field("lines", &TranscriptArtifactPayload::lines),
                                                   core::field("fullText", &TranscriptArtifactPayload::full_text));
  }
};

// A meeting summary artifact: the summary, no highlights picked out, and where its document
// goes.
struct SummaryArtifactPayload {
  // The JSON keys are the camelCase names given in the field list, not the member names, so
  // renaming a member leaves the stored form unchanged.
  std::string summary_markdown;
  std::vector<std::string> highlights;
  std::string output_file_path;
  static constexpr auto fields() {
    return core::record<SummaryArtifactPayload>(
        "SummaryArtifactPayload", core::field("summaryMarkdown", &SummaryArtifactPayload::summary_markdown),
        core::field("highlights", &SummaryArtifactPayload::highlights),
        core::field("outputFilePath", &SummaryArtifactPayload::output_file_path));
  }
};

struct TodoListArtifactPayload {
  core::Json todos;
  static constexpr auto fields() {
    return core::record<TodoListArtifactPayload>("TodoListArtifactPayload",
                                                 core::field("todos", &TodoListArtifactPayload::todos));
  }
};

// Sets what the three requests share: the session id serves as the workspace id and the creator is
// the system. The JSON values and the inputs are taken by value and moved on.
artifacts::NewArtifact system_artifact(std::string_view session_id, artifacts::ArtifactType type,
                                       std::vector<artifacts::ArtifactRef> inputs, core::Json payload,
                                       core::Json metadata) {
  artifacts::NewArtifact request;
  request.workspace_id = std::string(session_id);
  request.type = type;
  request.created_by = artifacts::ArtifactCreator::System;
  request.inputs = std::move(inputs);
  request.payload = std::move(payload);
  request.metadata = std::move(metadata);
  return request;
}

}  // namespace

core::Json pipeline_run_result_to_json(const PipelineRunResult& result) {
  core::Json object = core::Json::object();
  object["sessionId"] = result.session_id;
  object["stage"] = result.stage;
  object["tasksFound"] = result.tasks_found;
  object["tasksExecuted"] = result.tasks_executed;
  object["success"] = result.success;
  return object;
}

std::vector<storage::TranscriptLine> artifact_transcript_lines(const std::vector<storage::TranscriptLine>& lines) {
  std::vector<storage::TranscriptLine> selected;
  for (const auto& line : lines) {
    // The comparison is with false, so only a line explicitly marked as not final is left out.
    if (line.is_final != false) selected.push_back(line);
  }
  // A transcript with nothing but unfinished lines would otherwise give an empty artifact. Three
  // lines of which one is marked not final give two; if all three are marked, all three are kept.
  return selected.empty() ? lines : selected;
}

core::Result<PipelineRunResult> create_meeting_artifacts(const std::filesystem::path& artifacts_dir,
                                                         const storage::StorageRoot& sessions_root,
                                                         std::string_view session_id,
                                                         const std::vector<storage::TranscriptLine>& lines,
                                                         const std::vector<todos::IpcTodoItem>& todo_items,
                                                         std::string_view summary_markdown) {
  // This check comes before anything is stored, so a summary with an unresolved speaker reference
  // leaves no artifact behind.
  if (summary_markdown.find("<@speaker:") != std::string_view::npos) {
    return core::fail("Summary projection is incomplete");
  }
  const auto selected = artifact_transcript_lines(lines);
  const TranscriptArtifactPayload transcript_payload{storage::transcript_lines_to_json(selected),
                                                     summary::render_transcript_for_prompt(selected)};
  auto transcript = artifacts::create_artifact(
      artifacts_dir, system_artifact(session_id, artifacts::ArtifactType::Transcript, {},
                                     core::to_json_value(transcript_payload), nullptr));
  // Without a stored transcript there is no id or version to cite, so nothing else is attempted.
  if (!transcript) return core::fail(fmt::format("Failed to create transcript artifact: {}", transcript.error().display()));
  // The version is cited along with the id, which ties the later artifacts to this exact
  // transcript.
  const std::vector<artifacts::ArtifactRef> source = {{transcript->id, transcript->version, "source_transcript"}};

  // Only the path is recorded in the payload; no document is written here.
  const auto output_path = storage::session_dir_path(sessions_root, session_id) / "output" / "meeting_summary.docx";
  // The empty braces are the highlights, in the order of the record's members.
  const SummaryArtifactPayload summary_payload{std::string(summary_markdown), {}, output_path.string()};
  auto summary = artifacts::create_artifact(
      artifacts_dir, system_artifact(session_id, artifacts::ArtifactType::MeetingSummary, source,
                                     core::to_json_value(summary_payload), auto_metadata()));
  // The meeting's own summary files are the record; the artifact only mirrors them.
  if (!summary) {
    core::log::warn(kMeetingArtifactsLog, "Could not create the meeting summary artifact",
                    {{"session_id", std::string(session_id)}, {"error", summary.error().display()}});
  }

  // An empty to-do list is stored too, as an artifact with no items.
  const TodoListArtifactPayload todo_payload{todos::todo_items_to_json(todo_items)};
  auto todo_list = artifacts::create_artifact(
      artifacts_dir, system_artifact(session_id, artifacts::ArtifactType::TodoList, source,
                                     core::to_json_value(todo_payload), auto_metadata()));
  // The transcript, and the summary if it was stored, stay in place when this fails.
  if (!todo_list) return core::fail(fmt::format("Failed to create todo artifact: {}", todo_list.error().display()));
  // The count is of the items passed in, and executed is 0 because no task is run here: 3 to-dos
  // give 3 found and 0 executed.
  return PipelineRunResult{std::string(session_id), "ready", todo_items.size(), 0, true};
}

}  // namespace quorvil::workstream

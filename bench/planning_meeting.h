// The large meeting the chat benchmarks ask about: its spoken lines, summary, to-dos (two in
// three aimed at one of its context files) and context files, written into a scratch data root
// whose artifact folder the environment names.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "artifacts/artifact_store.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "stored_meeting.h"
#include "todos/todo_item.h"

namespace quorvil::bench {

// Every field left at zero still gives a complete meeting: a transcript without lines, a summary
// of just its headings and first sentence, an empty to-do list and no context files.
struct PlanningMeetingSize {
  int lines = 0;
  int todos = 0;
  std::size_t summary_bytes = 0;
  int files = 0;
};

// Creates missing parent folders first, so callers can name a path in a folder that does not exist
// yet; an existing file is replaced.
inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// `bytes` is a lower bound: whole bullet lines are added until it is reached, so the text can run
// over by less than one line, and a small value still gets both headings.
inline std::string planning_summary(std::size_t bytes) {
  std::string summary = "## Executive Summary\nThe team agreed the launch plan and the budget of 40,000 euros.\n\n";
  summary += "## Discussion\n";
  while (summary.size() < bytes) summary += "- Ana walked through the quarterly figures and the open risks.\n";
  return summary;
}

// The meeting `id` under the sessions folder, its context files in `docs`; answers the files.
inline std::vector<std::string> make_planning_meeting(const std::filesystem::path& sessions, const std::filesystem::path& docs,
                                                      const std::string& id, const PlanningMeetingSize& size) {
  const auto root = storage::StorageRoot::active_account(sessions);
  const std::filesystem::path folder = *storage::scoped_storage_root(root) / id;
  std::filesystem::create_directories(folder / "data");
  std::vector<std::string> files;
  for (int f = 0; f < size.files; ++f) {
    // These strings go unchanged into the meeting record and the to-dos' targets, so both name a
    // file by the same path.
    files.push_back((docs / ("report-" + std::to_string(f) + ".docx")).string());
    write_text(files.back(), "document");
  }
  if (!store_meeting_record(root,
                            {.id = id, .name = "Planning", .created_at = "2026-03-09T10:00:00+00:00", .files = files})) {
    // A failed setup step ends the process, so no benchmark measures a half-written meeting.
    std::abort();
  }

  std::vector<storage::TranscriptLine> lines;
  for (int i = 0; i < size.lines; ++i) {
    storage::TranscriptLine line;
    line.id = "l" + std::to_string(i);
    line.text = "We went through item " + std::to_string(i) + " of the launch plan and its costs.";
    line.speaker = i % 2 == 0 ? "Ana" : "Ben";
    lines.push_back(std::move(line));
  }
  write_text(folder / "data" / "realtime_transcript.json", *storage::serialize_transcript_lines_pretty(lines));
  // One string feeds both summary.md and the summary artifact below, which keeps the two
  // identical.
  const std::string summary = planning_summary(size.summary_bytes);
  write_text(folder / "summary.md", summary);

  std::vector<todos::IpcTodoItem> items;
  for (int i = 0; i < size.todos; ++i) {
    auto item = todos::new_todo_item("t" + std::to_string(i + 1), "Rework the section on the quarterly figures");
    // With two files, to-dos 0 and 1 aim at files 0 and 1, 2 at none, 3 at file 1 and 4 at file 0.
    // The empty check also keeps the modulo below from dividing by zero.
    if (i % 3 != 2 && !files.empty()) {
      item.attribution = todos::TodoAttribution::File;
      item.target_files = std::vector<std::string>{files[static_cast<std::size_t>(i) % files.size()]};
    }
    items.push_back(std::move(item));
  }
  // This folder does not derive from `sessions`, so the environment has to be set before the call.
  const auto artifacts_root = storage::account_artifacts_dir();
  if (!artifacts::create_artifact(artifacts_root, {id, artifacts::ArtifactType::MeetingSummary, {}, {},
                                                   core::Json{{"summaryMarkdown", summary}}, nullptr})) {
    std::abort();
  }
  if (!artifacts::create_artifact(artifacts_root, {id, artifacts::ArtifactType::TodoList, {}, {},
                                                   core::Json{{"todos", todos::todo_items_to_json(items)}}, nullptr})) {
    std::abort();
  }
  return files;
}

}  // namespace quorvil::bench

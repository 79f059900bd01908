// A stored meeting to pack for sharing, written through the store's own writers: its record,
// final transcript, summary with citations, notes, the user's correction notes, to-dos and, on
// request, the chat's to-do list artifact and the record an import leaves.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "artifacts/artifact_store.h"
#include "core/file_io.h"
#include "storage/account_scope.h"
#include "storage/file_replace.h"
#include "storage/session_record.h"
#include "storage/speaker_names.h"
#include "storage/transcript_store.h"
#include "summary/meeting_notes.h"
#include "summary/summary_publication.h"
#include "todos/todo_store.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::sharing_commands {

// Describes a stored meeting and writes it to disk, so a test can set just the parts it cares
// about. The small builders make lines, speaker names and to-dos with fixed times, and
// seed_shareable_meeting turns the whole description into files. It writes in a set order: the
// record and transcript first, then speaker names, the summary that uses both, and after that the
// notes, corrections, to-dos and extras. Empty or absent parts are mostly skipped, but the
// transcript and the to-do list are written even when empty.
struct ShareableMeeting {
  std::string id = "2026-03-04_10-00-00_budget";
  std::string name = "Budget review";
  storage::SessionState state = storage::SessionState::Completed;
  std::vector<storage::TranscriptLine> lines;
  std::vector<storage::SpeakerAssignment> names;  // speaker_names.json, before the summary
  std::optional<std::string> summary;  // summary.md
  // Used only together with a summary; without one these are not written.
  std::vector<summary::SummaryCitationItem> citations;
  // Replaces the notes the summary made; an empty list stands, none removes the notes file.
  std::optional<std::optional<std::vector<summary::MeetingNote>>> notes;
  std::vector<vocabulary::CorrectionNote> corrections;
  std::vector<todos::IpcTodoItem> todos;
  std::optional<core::Json> todo_artifact_payload;
  std::optional<std::string> imported_meeting_date;
};

// Every line gets the same start and end time, so tests tell lines apart by id and position and
// not by time.
inline storage::TranscriptLine spoken(std::string id, std::string text, std::optional<storage::SpeakerIdentity> who = {},
                                      std::optional<std::string> speaker = {}) {
  storage::TranscriptLine line;
  line.id = std::move(id);
  line.timestamp = 1000;
  line.end_timestamp = 2000;
  line.text = std::move(text);
  line.is_final = true;
  line.speaker_identity = std::move(who);
  line.speaker = std::move(speaker);
  return line;
}

// The decision is marked Manual, as if the user had typed the name.
inline storage::SpeakerAssignment named(storage::SpeakerIdentity who, std::string name) {
  return {std::move(who), storage::DecisionKind::Manual, std::move(name), std::nullopt};
}

inline todos::IpcTodoItem todo_item(std::string id, std::vector<std::string> utterances = {}) {
  todos::IpcTodoItem item;
  item.id = std::move(id);
  // Reads item.id because the parameter was moved from just above. For "t1" the text is "Send the
  // budget to t1".
  item.description = "Send the budget to " + item.id;
  item.utterances = std::move(utterances);
  item.created_at = "2026-03-04T10:05:00Z";
  return item;
}

// Returns nothing because the fatal assertions inside need a void function. A failed one leaves
// the remaining files unwritten and returns to the caller, which carries on.
inline void seed_shareable_meeting(const storage::StorageRoot& root, const ShareableMeeting& meeting) {
  const auto folder = storage::session_dir_path(root, meeting.id);
  // The data folder has to exist before the files that are placed in it directly below.
  std::filesystem::create_directories(folder / "data");
  storage::SessionMetadata record;
  record.id = meeting.id;
  record.name = meeting.name;
  record.state = meeting.state;
  record.created_at = "2026-03-04T10:00:00+00:00";
  record.updated_at = "2026-03-04T11:00:00+00:00";
  ASSERT_TRUE(storage::save_session_metadata(root, record));
  ASSERT_TRUE(storage::save_final_transcript(root, meeting.id, meeting.lines));
  // Built even when there are no names, since the summary step takes it as an argument; the file
  // itself is written only for a non-empty list.
  const storage::SpeakerNames names{1, meeting.names.empty() ? 0u : 1u, meeting.names};
  if (!meeting.names.empty()) {
    ASSERT_TRUE(storage::write_file_atomic(folder / "data" / "speaker_names.json", storage::serialize_speaker_names(names)));
  }
  if (meeting.summary) {
    ASSERT_TRUE(summary::create_summary_document(root, meeting.id, *meeting.summary, meeting.citations, names,
                                                 meeting.lines));
  }
  // The outer optional asks whether to touch the notes at all, the inner one whether to write a
  // list or remove the file. This must follow the summary step, which would otherwise put its own
  // notes back.
  if (meeting.notes) {
    const auto path = folder / "data" / "notes.json";
    if (*meeting.notes) {
      ASSERT_TRUE(storage::write_file_atomic(path, summary::meeting_notes_file_text(**meeting.notes, meeting.summary.value_or(""))));
    } else {
      // Removing a file that does not exist is no error, so this also works for a meeting without
      // a summary.
      std::filesystem::remove(path);
    }
  }
  if (!meeting.corrections.empty()) {
    ASSERT_TRUE(storage::write_file_atomic(vocabulary::user_correction_notes_path(root, meeting.id),
                                           *vocabulary::serialize_correction_notes(meeting.corrections)));
  }
  // Has no condition, unlike its neighbours, so a meeting without to-dos still stores an empty
  // list.
  ASSERT_TRUE(todos::save_todos(root, meeting.id, meeting.todos));
  if (meeting.todo_artifact_payload) {
    // The artifact goes to the account's artifact folder and not into the meeting's, so
    // workspace_id is what ties it to this meeting.
    artifacts::NewArtifact request{.workspace_id = meeting.id,
                                   .type = artifacts::ArtifactType::TodoList,
                                   .created_by = artifacts::ArtifactCreator::Agent,
                                   .inputs = {},
                                   .payload = *meeting.todo_artifact_payload,
                                   .metadata = core::Json{{"source", "seed"}}};
    ASSERT_TRUE(artifacts::create_artifact(storage::account_artifacts_dir(), request));
  }
  // Makes the meeting look like one that was itself received from someone else, with a fixed
  // delivery id.
  if (meeting.imported_meeting_date) {
    core::Json imported{{"deliveryId", "d1"}, {"meetingDate", *meeting.imported_meeting_date}};
    ASSERT_TRUE(storage::write_file_atomic(folder / "data" / "shared_import.json", imported.dump()));
  }
}

}  // namespace quorvil::sharing_commands

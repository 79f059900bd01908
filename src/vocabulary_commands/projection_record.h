// What a vocabulary change records of the meeting files it rewrites, so that an undo or a removal
// can put them back: the spelling projection a correction carried into the files, and the
// undo's snapshot of every file's content before the first change and digest after the last.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meeting_vocabulary/vocabulary_edits.h"
#include "storage/storage_error.h"
#include "vocabulary_commands/projection_check.h"

namespace quorvil::vocabulary_commands {

// One file of a change: its path in the meeting folder and its complete new content.
struct FileReplacement {
  std::filesystem::path target;
  std::string content;
};

// The meeting-relative path of `target` with "/" between its parts; none when it does not lie
// inside `folder`.
std::optional<std::string> meeting_relative_path(const std::filesystem::path& folder,
                                                 const std::filesystem::path& target);

// The files put back together or not at all.
inline constexpr std::array<std::string_view, 5> kSummaryGroup = {
    "summary.md", "data/notes.json", "data/summary_document.json", "data/summary_citations.json",
    "data/summary_speaker_revision.json"};
inline constexpr std::array<std::string_view, 2> kTodoGroup = {"todos.md", "data/todos.json"};
inline constexpr std::array<std::string_view, 1> kActionItemGroup = {"data/all_action_items.json"};

// Sets the edits' spelling projection to `pairs` with, for the summary group and (when their
// texts were left alone by the meeting's own notes) the to-do and action-item groups, each
// replaced file's content now and digest to come; a group with a missing file or with nothing
// really changed records nothing, and with nothing recorded the edits stay as they were. A
// file that exists but cannot be read is the error.
storage::StorageStatus record_spelling_projection(const std::filesystem::path& folder,
                                                  const std::vector<meeting_vocabulary::SpellingPair>& pairs,
                                                  const std::vector<FileReplacement>& replacements,
                                                  meeting_vocabulary::VocabularyEdits& edits, bool todos_unchanged,
                                                  bool action_items_unchanged);

// Adds the replacements to the undo's snapshot (started from `transcript` when it has none) once
// the snapshot is checked current; a file recorded before keeps its first content. A target
// outside the folder or not projectable gives the stale code; nothing happens without an undo.
storage::StorageStatus record_projection_undo(const std::filesystem::path& folder, std::string_view session_id,
                                              const storage::StorageRoot& root, const TranscriptState& transcript,
                                              const std::vector<FileReplacement>& replacements,
                                              meeting_vocabulary::VocabularyEdits& edits);

}  // namespace quorvil::vocabulary_commands

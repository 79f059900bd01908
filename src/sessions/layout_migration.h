// Moving a meeting folder of the older layout (its JSON files directly in the folder) into the
// current one (those files in its "data" folder), then regenerating the derived Markdown files.
// Idempotent: a folder in the current layout costs a few existence checks and prints nothing.
// Messages go to standard error.
#pragma once

#include <filesystem>
#include <string_view>

#include "speaker_evidence/speaker_state.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"

namespace quorvil::sessions {

// Every failure is reported on standard error and otherwise swallowed.
void migrate_session_layout(const storage::StorageRoot& root, const std::filesystem::path& session_folder);

// Regenerates todos.md from data/todos.json when todos.md is missing.
storage::StorageStatus restore_todos_markdown(const storage::StorageRoot& root, std::string_view session_id);
// Regenerates transcript.md from the consistent speaker state.
storage::StorageStatus restore_transcript_markdown(const storage::StorageRoot& root, std::string_view session_id);
// transcript.md from the state's lines when the saved evidence allows; a transcript.md that can
// no longer be verified is refused.
storage::StorageStatus write_derived_transcript_markdown(const storage::StorageRoot& root, std::string_view session_id,
                                                const speaker_evidence::SpeakerState& state);

}  // namespace quorvil::sessions

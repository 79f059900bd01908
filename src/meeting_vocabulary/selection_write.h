// The meeting's vocabulary selection, `data/vocabulary_selection.json`, made from the final
// answer's scores: written once per meeting, and only while the transcript and correction
// notes are still those the model was shown.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "meeting_vocabulary/scoring_context.h"
#include "memory/vocabulary_selection.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"

namespace quorvil::meeting_vocabulary {

inline constexpr std::string_view kSelectionLogTarget = "memory_selection";
inline constexpr std::string_view kSelectionSkipped =
    "Automatic vocabulary selection was skipped; meeting output is preserved";

enum class SelectionWrite { Written, Unchanged };

// <sessions root of the account>/<id>/data/vocabulary_selection.json, or the storage error's text.
core::Result<std::filesystem::path> vocabulary_selection_path(const storage::StorageRoot& root,
                                                              std::string_view session_id);

// Unchanged when the fingerprint of `lines` (with display names) and the meeting's correction
// notes is no longer the selection's, or when the meeting already has a valid selection for
// them. The origins get the meeting's title; the file is replaced atomically. Fails with the
// notes' read error, the path's or the write's text. The caller holds speaker_storage_lock.
core::Result<SelectionWrite> write_vocabulary_selection(const storage::StorageRoot& root, std::string_view session_id,
                                                        const std::vector<storage::TranscriptLine>& lines,
                                                        const memory::Selection& selection);

// The whole step after a final answer: only while the account's memory is on and is the
// request's account; the answer evaluated, the speaker state confirmed and the selection
// written under the lock. Any failure is one warning (kSelectionSkipped with `error`); the
// meeting's output is never affected. Blocking.
void apply_vocabulary_scores(const storage::StorageRoot& root, const VocabularyScoringContext& context,
                             std::string_view session_id, std::string_view answer);

}  // namespace quorvil::meeting_vocabulary

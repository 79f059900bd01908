// A meeting's vocabulary as the memory panel shows it: the names and terms the meeting uses,
// where each spelling came from, whether a change of it waits for review, how often its
// respelling was applied, the corrected places of the meeting's text and the undo token of its
// last vocabulary change. Built by reading only.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "memory/memory_entry.h"
#include "memory/vocabulary_selection.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/storage_root.h"
#include "vocabulary/correction_notes.h"

namespace quorvil::vocabulary_commands {

inline constexpr std::string_view kMemoryCommandsLogTarget = "quorvil_lib::commands::memory";
inline constexpr std::string_view kSelectionUnreadableLog = "Automatic vocabulary selection could not be read";
inline constexpr std::string_view kUndoCheckFailedLog = "Could not check vocabulary undo availability";

struct MemoryViewEntry {
  memory::MemoryEntry entry;  // the spelling in force, its kind, source and provenance
  std::string original;
  bool from_memory = false;
  bool pending = false;
  std::string previous;
  std::uint64_t occurrences = 0;
  bool operator==(const MemoryViewEntry&) const = default;
};

struct MeetingVocabularyView {
  std::string session_id;
  std::int64_t account_id = 0;
  std::vector<MemoryViewEntry> entries;
  std::uint64_t corrected_occurrences = 0;
  std::optional<std::string> undo_token;
};

// The notes whose two spellings differ and of which neither is a listed spelling (Unicode case
// ignored), in order.
std::vector<vocabulary::CorrectionNote> find_unlisted_note(const std::vector<vocabulary::CorrectionNote>& notes,
                                                           const std::vector<std::string>& spellings);
// Whole-word places of the notes' corrected spellings (each spelling once, case ignored).
std::uint64_t count_vocabulary_occurrences(std::string_view text, const std::vector<vocabulary::CorrectionNote>& notes);
// Whether `token` is the signed-in account memory's current undo token; kSignInForMemory,
// kAccountChanged or the memory's code as the error.
core::Result<bool> memory_undo_available(std::int64_t expected_user, const std::string& token);

// The rows kept and ordered for the panel: from memory, the user's own, or learned ones that
// the selection names (ASCII case ignored); at most ten not from memory, the user's own latest
// first, then the learned in selection order; then every row from memory.
void keep_selected_entries(std::vector<MemoryViewEntry>& rows, const std::optional<memory::Selection>& selection);
void order_memory_view_entries(std::vector<MemoryViewEntry>& rows, const std::optional<memory::Selection>& selection);

// The view of one meeting for the expected user; the error is a memory code.
core::Result<MeetingVocabularyView> build_meeting_vocabulary_view(const storage::StorageRoot& root,
                                                                  std::int64_t expected_user,
                                                                  std::string_view session_id,
                                                                  const speaker_evidence::SpeakerState& snapshot);

// The command's answer: its keys and each entry's in the panel's order, `provenance` only where
// there is one, `undoToken` null without a token.
core::Json meeting_memory_view_json(const MeetingVocabularyView& view);

}  // namespace quorvil::vocabulary_commands

/*
 * Decides whether a recorded projection still matches its meeting, with the helpers that the
 * recording side shares. The check compares the transcript's fingerprint first and then reads and
 * hashes the recorded files one by one; the first mismatch ends it.
 */
#include "vocabulary_commands/projection_check.h"

#include <algorithm>

#include "core/sha256.h"
#include "storage/session_record.h"
#include "vocabulary_commands/meeting_files.h"

namespace quorvil::vocabulary_commands {

storage::SessionStorageError memory_code_error(std::string_view code) {
  return storage::SessionStorageError::invalid_path(std::string(code));
}

bool is_projectable_path(std::string_view relative) {
  return std::ranges::find(kProjectablePaths, relative) != kProjectablePaths.end();
}

TranscriptState transcript_state_of(const speaker_evidence::SpeakerStateSnapshot& snapshot) {
  TranscriptState state;
  state.speaker_revision = snapshot.names.revision;
  switch (snapshot.transcript_source) {
    case storage::TranscriptFile::Final: state.transcript_source = 1; break;
    case storage::TranscriptFile::Realtime: state.transcript_source = 2; break;
    case storage::TranscriptFile::None: state.transcript_source = 0; break;
  }
  // Hashes the text the snapshot already holds, so the digest belongs to the same load as the
  // revision above.
  state.raw_transcript = core::sha256_hex(snapshot.transcript_text);
  return state;
}

storage::StorageStatus check_projection_current(const storage::StorageRoot& root, std::string_view session_id,
                                                const TranscriptState& state,
                                                const meeting_vocabulary::VocabularyProjectionUndo& projection) {
  auto folder = QV_TRY(meeting_folder(root, session_id));
  // A projection without a recorded source is compared as source 1, so a meeting now at 2 or 0
  // does not match it.
  const bool same_transcript = state.speaker_revision == projection.speaker_revision &&
                               state.transcript_source == projection.transcript_source.value_or(1) &&
                               state.raw_transcript == projection.raw_transcript;
  if (!same_transcript) return std::unexpected(memory_code_error(kStaleCorrection));
  for (const auto& file : projection.files) {
    if (!is_projectable_path(file.path)) return std::unexpected(memory_code_error(kStaleCorrection));
    auto content = read_meeting_file(folder, file.path);
    // The order matters: a failed read and an absent file are ruled out before the double
    // dereference reaches the text.
    if (!content || !*content || core::sha256_hex(**content) != file.expected) {
      return std::unexpected(memory_code_error(kStaleCorrection));
    }
  }
  return {};
}

}  // namespace quorvil::vocabulary_commands

/*
 * Provides the file paths, the removal and the summary steps a batch commit puts together. The
 * summary is handled in two stages: preparing loads the document and renders it with the given
 * names and lines, and republishing runs that stage and then publishes the files it produced.
 * Storage errors from either stage go back to the caller unchanged.
 */
#include "speaker_evidence/batch_commit_steps.h"

#include "summary/summary_document_loader.h"

namespace quorvil::speaker_evidence {

std::filesystem::path batch_words_path(const storage::StorageRoot& root, std::string_view session_id) {
  return storage::session_data_dir(root, session_id) / "batch_words.json";
}

std::filesystem::path batch_failures_path(const storage::StorageRoot& root, std::string_view session_id) {
  return storage::session_data_dir(root, session_id) / "batch_failures.json";
}

void remove_file_ignoring_errors(const std::filesystem::path& path) {
  // With an error_code, remove reports a file system failure there instead of throwing, so a file
  // that cannot be deleted does not stop the caller.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

storage::SessionStorageError speaker_revision_exhausted_error() {
  return storage::SessionStorageError::invalid_path(std::string(kSpeakerRevisionExhaustedText));
}

storage::StorageResult<std::optional<summary::SummaryPublication>> prepare_summary_after_speaker_commit(
    const storage::StorageRoot& root, std::string_view session_id, const storage::SpeakerNames& names,
    const std::vector<storage::TranscriptLine>& lines) {
  auto document = summary::load_summary_document(root, session_id);
  if (!document) return std::unexpected(document.error());
  // Two levels are checked: the outer result holds a loading error, the inner optional is empty
  // when the meeting has no document. The latter is a success with nothing to publish.
  if (!*document) return std::optional<summary::SummaryPublication>{};
  // The evidence digest is taken from the same lines the summary is prepared with, so the two
  // cannot differ.
  auto prepared = summary::prepare_summary_publication(root, session_id, std::move(**document), names, lines,
                                                       summary::transcript_evidence_digest(lines));
  if (!prepared) return std::unexpected(prepared.error());
  return std::optional(std::move(*prepared));
}

storage::StorageResult<SummaryRepublication> republish_summary_after_speaker_commit(
    const storage::StorageRoot& root, std::string_view session_id, const storage::SpeakerNames& names,
    const std::vector<storage::TranscriptLine>& lines) {
  auto prepared = prepare_summary_after_speaker_commit(root, session_id, names, lines);
  if (!prepared) return std::unexpected(prepared.error());
  if (!*prepared) return SummaryRepublication{NoSummaryDocument{}};
  if (auto published = storage::publish_session_files((*prepared)->entries, storage::session_dir_path(root, session_id));
      !published) {
    return std::unexpected(published.error());
  }
  // The rendered summary is handed out only after its files were published; a failed publication
  // returns the error instead.
  return SummaryRepublication{std::move((*prepared)->rendered)};
}

}  // namespace quorvil::speaker_evidence

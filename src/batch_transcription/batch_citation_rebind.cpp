/*
 * Moves references to transcript lines from an old transcript to the one that replaced it, first
 * in the summary's citations and then in the to-dos. The caller supplies the old lines, because by
 * then storage holds only the new ones, which are read back here. One lock spans the check that
 * the attempt is current, the reads and the writes. The first error stops the sequence, so a
 * failed citation remap leaves the to-dos untouched.
 */
#include "batch_transcription/batch_citation_rebind.h"

#include <mutex>

#include "storage/speaker_names.h"
#include "storage/transcript_store.h"
#include "summary/citation_remap.h"
#include "summary/summary_citations.h"
#include "todos/todo_store.h"

namespace quorvil::batch_transcription {
namespace {

using storage::StorageResult;
using storage::TranscriptLine;

StorageResult<std::vector<TranscriptLine>> stored_transcript_lines(const storage::StorageRoot& root,
                                                                   std::string_view session_id) {
  auto source = storage::read_session_transcript_source(root, session_id);
  if (!source) return std::unexpected(source.error());
  auto lines = storage::parse_transcript_lines(source->text);
  // A parse failure is wrapped as a storage error so that callers handle one error type for both
  // reading and parsing.
  if (!lines) return std::unexpected(storage::SessionStorageError::json(lines.error().message));
  return std::move(*lines);
}

// Runs under the lock its caller holds and takes none itself. All to-dos are remapped in memory
// and then saved together; if no to-do's cited lines moved, nothing is written.
storage::StorageStatus rebind_todo_utterances(const storage::StorageRoot& root, std::string_view session_id,
                                               const std::vector<TranscriptLine>& old_lines,
                                               const std::vector<TranscriptLine>& new_lines) {
  auto todos = todos::read_session_todos(root, session_id);
  if (!todos) return std::unexpected(todos.error());
  bool changed = false;
  for (auto& todo : *todos) {
    if (todo.utterances.empty()) continue;
    auto moved = summary::remap_cited_ids(todo.utterances, old_lines, new_lines);
    if (moved == todo.utterances) continue;
    todo.utterances = std::move(moved);
    changed = true;
  }
  if (!changed) return {};
  return todos::save_todos(root, session_id, *todos);
}

}  // namespace

storage::StorageStatus rebind_citations_after_retry(const storage::StorageRoot& root,
                                                     const storage::BatchAttemptRef& attempt,
                                                     const std::vector<TranscriptLine>& old_lines) {
  const std::string& session_id = attempt.session_id;
  std::lock_guard storage(storage::speaker_storage_lock());
  // A superseded attempt returns success, not an error: its old-to-new mapping no longer describes
  // the stored transcript. The test must stay under the lock, or the current attempt could change
  // between it and the writes.
  if (!storage::batch_attempt_is_current(attempt, root, session_id)) return {};
  auto names = storage::load_speaker_names(root, session_id);
  if (!names) return std::unexpected(names.error());
  auto new_lines = stored_transcript_lines(root, session_id);
  if (!new_lines) return std::unexpected(new_lines.error());
  auto citations = summary::load_summary_citations(root, session_id);
  if (!citations) return std::unexpected(citations.error());
  auto remapped =
      summary::remap_summary_citations(root, session_id, attempt, *citations, old_lines, *new_lines, *names);
  if (!remapped) return std::unexpected(remapped.error());
  return rebind_todo_utterances(root, session_id, old_lines, *new_lines);
}

}  // namespace quorvil::batch_transcription

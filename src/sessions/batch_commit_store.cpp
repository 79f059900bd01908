/*
 * Stores a finished attempt in three phases: checks that can turn it away, one publication of the
 * files that must agree, and follow-up work. The checks set the names on disk against the state
 * the caller read earlier and the revision the attempt began from. Speaker names, transcript and
 * summary are then gathered in one list and handed over in a single call. After that call, a
 * detected language, word cache or transcript.md that cannot be written is only logged, while a
 * failed read of the summary, notes or citations still returns an error although the files are
 * already published.
 */
#include <limits>

#include "core/log.h"
#include "sessions/batch_commit.h"
#include "sessions/speaker_state_commit.h"
#include "settings/meeting_locale.h"
#include "speaker_evidence/batch_commit_steps.h"
#include "speaker_evidence/speaker_snapshot.h"
#include "storage/file_replace.h"
#include "storage/session_record.h"
#include "storage/speaker_assignment_lists.h"
#include "storage/transcript_store.h"
#include "summary/transcript_evidence.h"
#include "todos/meeting_markdown.h"

namespace quorvil::sessions {
namespace {

constexpr const char* kCommitTarget = "quorvil::sessions::batch_commit";

// A line with a speaker label but no identity fails just as an identity from another attempt does.
// A line with neither passes, and so does an empty list.
bool identities_belong_to(const std::vector<storage::TranscriptLine>& lines, const std::string& attempt_id) {
  for (const auto& line : lines) {
    if (line.speaker_identity && line.speaker_identity->attempt_id != attempt_id) return false;
    if (line.speaker && !line.speaker_identity) return false;
  }
  return true;
}

// Asked of the lines stored before the commit: one match is enough to show that this attempt was
// already committed to the transcript.
bool names_attempt(const std::vector<storage::TranscriptLine>& lines, const std::string& attempt_id) {
  for (const auto& line : lines) {
    if (line.speaker_identity && line.speaker_identity->attempt_id == attempt_id) return true;
  }
  return false;
}

storage::SessionStorageError invalid(std::string_view text) { return storage::SessionStorageError::invalid_path(std::string(text)); }

// Automatic names are taken only from evidence of this attempt, recorded for this account
// and meeting.
bool names_this_commit(const speaker_evidence::NamingResult& automatic, const std::string& attempt_id,
                       const storage::StorageRoot& root, std::string_view session_id) {
  // A root without a user id fails here, so automatic names are never merged in such a root.
  return automatic.binding && automatic.binding->attempt_id == attempt_id && root.user_id() &&
         automatic.binding->account_id == *root.user_id() && automatic.binding->session_id == session_id;
}

}  // namespace

storage::BatchAttemptRef FinishedBatchAttempt::ref() const {
  storage::BatchAttemptRef ref;
  ref.attempt_id = record.id;
  ref.speaker_revision = base_speaker_revision;
  if (origin) {
    ref.session_id = origin->session_id;
    ref.session_dir = origin->session_dir;
    // An account's root lies in the sessions root, one folder per account.
    ref.account_id = origin->root.user_id();
    // For an account root at base/acc this gives base; a root without an account is kept as it is.
    ref.storage_root = ref.account_id ? origin->root.path().parent_path() : origin->root.path();
  }
  return ref;
}

std::optional<speaker_evidence::NamingResult> FinishedBatchAttempt::own_naming() const {
  // A missing binding also means no naming, since the binding is what ties names to an attempt,
  // account and meeting later on.
  if (!own_attribution || own_attribution->outcome == attribution::AttributionOutcome::Abstain || !own_attribution->binding) {
    return std::nullopt;
  }
  return speaker_evidence::NamingResult{own_attribution->assignments, own_attribution->binding, true};
}

storage::StorageResult<std::optional<BatchCommitRecord>> store_batch_commit(
    const storage::StorageRoot& root, std::string_view session_id, const FinishedBatchAttempt& attempt,
    const std::vector<storage::TranscriptLine>& lines, const speaker_evidence::SpeakerState& expected, bool live_fallback,
    const std::optional<speaker_evidence::NamingResult>& automatic) {
  using Out = std::optional<BatchCommitRecord>;
  auto loaded = storage::load_speaker_names(root, session_id);
  if (!loaded) return std::unexpected(loaded.error());
  // Comparing the serialized forms catches a changed assignment even under an equal revision. The
  // second test looks back to the attempt's own start: begun at revision 4, it is turned away once
  // the file says 5, even if the caller has just read that 5. Both tests also hold for the live
  // fallback, and the empty answer is not an error.
  if (storage::serialize_speaker_names(*loaded) != storage::serialize_speaker_names(expected.names) ||
      loaded->revision != attempt.base_speaker_revision) {
    return Out{};
  }
  const std::string& attempt_id = attempt.record.id;
  const bool checked = !live_fallback;
  if (checked && !identities_belong_to(lines, attempt_id)) return std::unexpected(invalid(kBatchMismatchedIdentity));
  const bool evidence_changed = !same_speaker_evidence(expected.lines, lines);
  // The same attempt may be committed again with the same evidence, but not with different lines
  // once the stored transcript carries its id. Replacing lines of another attempt passes.
  if (evidence_changed && checked && names_attempt(expected.lines, attempt_id)) {
    return std::unexpected(invalid(kChangedEvidenceNeedsNewAttempt));
  }
  // The state read at the start carries what the meeting's speaker history verified.
  storage::SpeakerNames names = expected.names;
  if (checked && automatic && names_this_commit(*automatic, attempt_id, root, session_id)) {
    speaker_evidence::merge_automatic_assignments(names.assignments, *automatic);
  }
  // The speaker names, the transcript and the summary agree with each other: they are published
  // as one step, which the next start completes when a kill cuts it short.
  std::vector<storage::PublicationItem> items;
  // Changed evidence or changed assignments raise the revision, say from 4 to 5, and add
  // speaker_names.json to the publication. With both unchanged it stays 4 and that file is left
  // out, while the transcript is still published.
  if (evidence_changed || !storage::same_speaker_assignments(names.assignments, expected.names.assignments)) {
    // A revision that cannot grow is refused before anything is written.
    if (names.revision == std::numeric_limits<std::uint64_t>::max()) {
      return std::unexpected(speaker_evidence::speaker_revision_exhausted_error());
    }
    // Raised before serializing, so that the file and the summary step below both get the new
    // revision.
    ++names.revision;
    items.push_back({session_data_dir(root, session_id) / "speaker_names.json", storage::serialize_speaker_names_pretty(names)});
  }
  auto transcript = storage::final_transcript_item(root, session_id, lines);
  if (!transcript) return std::unexpected(transcript.error());
  items.push_back(std::move(*transcript));

  BatchCommitRecord record;
  record.session_id = std::string(session_id);
  record.lines = lines;
  // Display names go onto the record's copy; the transcript item above was built from the lines as
  // given.
  speaker_evidence::apply_speaker_display_names(names.assignments, record.lines);
  auto summary = speaker_evidence::prepare_summary_after_speaker_commit(root, session_id, names, record.lines);
  if (!summary) return std::unexpected(summary.error());
  if (*summary) {
    // The entries are moved out here, but the rendered text stays in place because it is read
    // again after the publication.
    for (auto& entry : (*summary)->entries) items.push_back(std::move(entry));
  } else if (evidence_changed) {
    // Without a document the summary keeps the evidence of the transcript it was made from.
    auto kept = summary_source_evidence_item(root, session_id, expected.lines);
    if (!kept) return std::unexpected(kept.error());
    // Goes ahead of the names and transcript already gathered; an empty result adds nothing.
    if (*kept) items.insert(items.begin(), std::move(**kept));
  }
  if (auto published = storage::publish_session_files(items, storage::session_dir_path(root, session_id)); !published) {
    return std::unexpected(published.error());
  }

  if (attempt.asr_language) {
    auto saved = settings::save_detected_language_after_commit(root, session_id, *attempt.asr_language);
    if (!saved) {
      core::log::warn(kCommitTarget, "ASR language cache unavailable after commit", {{"error", saved.error().message}});
    }
  }
  if (attempt.batch_words) {
    auto saved = storage::write_file_atomic(speaker_evidence::batch_words_path(root, session_id), *attempt.batch_words);
    if (!saved) {
      core::log::warn(kCommitTarget, "Batch word cache unavailable after commit", {{"error", saved.error().message()}});
    }
  }
  // Comes after the publication, so a commit that fails earlier keeps its record of failures.
  if (attempt.clears_failures) {
    speaker_evidence::remove_file_ignoring_errors(speaker_evidence::batch_failures_path(root, session_id));
  }

  std::optional<std::string> text;
  // The text judged below is the summary as it now stands: the one just rendered, or else the
  // stored one.
  if (*summary) {
    text = (*summary)->rendered.summary;
  } else {
    auto stored = read_session_summary(root, session_id);
    if (!stored) return std::unexpected(stored.error());
    text = std::move(*stored);
  }
  auto evidence = summary::summary_transcript_evidence_changed(root, session_id, text, record.lines);
  if (!evidence) return std::unexpected(evidence.error());
  record.summary_evidence_changed = *evidence;
  record.names = std::move(names);
  auto notes = summary::load_meeting_notes(root, session_id);
  if (!notes) return std::unexpected(notes.error());
  record.notes = std::move(*notes);
  auto markdown = todos::write_transcript_markdown(root, session_id, record.lines);
  if (!markdown) core::log::warn(kCommitTarget, "transcript.md not refreshed", {{"error", markdown.error().message()}});
  // A failed refresh leaves this flag false and the commit still succeeds.
  record.transcript_markdown_refreshed = markdown.has_value();
  auto citations = summary::load_summary_citations(root, session_id);
  if (!citations) return std::unexpected(citations.error());
  record.citations = std::move(*citations);
  return Out{std::move(record)};
}

}  // namespace quorvil::sessions

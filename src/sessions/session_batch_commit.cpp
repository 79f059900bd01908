// Committing a whole-meeting transcription attempt into its meeting.
#include <mutex>

#include "core/log.h"
#include "sessions/batch_naming_step.h"
#include "sessions/session_manager.h"
#include "storage/transcript_store.h"

namespace quorvil::sessions {
namespace {

constexpr const char* kBatchCommitTarget = "quorvil::sessions";

// True while the pointer file in the attempt's folder names this attempt, has the expected schema
// version and is not marked automatic_eligible. When no pointer can be read the answer is no. It
// dereferences `origin`, so the caller must have checked that there is one, and the answer holds
// just as long as the caller keeps speaker_storage_lock.
bool pointer_admits(const FinishedBatchAttempt& attempt) {
  auto pointer = storage::read_batch_attempt_pointer(storage::batch_attempt_pointer_path(attempt.origin->session_dir));
  return pointer && pointer->schema_version == storage::kBatchAttemptPointerVersion && !pointer->automatic_eligible &&
         pointer->attempt_id == attempt.record.id;
}

}  // namespace

// The naming outcome reconciled with the attempt's own names, else the own names; none with
// automatic names off. The pointer is read under speaker_storage_lock, which is released
// again before the namer runs.
core::Task<std::optional<speaker_evidence::NamingResult>> SessionManager::name_speakers(const FinishedBatchAttempt& attempt,
                                                                                      bool automatic_names,
                                                                                      speaker_evidence::BatchSpeakerNamer namer) {
  if (!automatic_names) co_return std::nullopt;
  auto own = attempt.own_naming();
  if (!namer || !batch_naming_wanted(attempt, automatic_names)) co_return own;
  // An early exit that spares a superseded attempt the namer's work. It does not settle the
  // matter, because the pointer may change while the namer runs; commit_batch_attempt therefore
  // asks again under the lock it writes with.
  const bool admitted = co_await blocking([&attempt] {
    std::lock_guard storage(storage::speaker_storage_lock());
    return pointer_admits(attempt);
  });
  if (!admitted) co_return own;
  auto outcome = co_await namer(speaker_evidence::batch_naming_request(attempt.record, attempt.origin->session_dir));
  if (!outcome) co_return own;
  co_return reconcile_batch_naming(std::move(*outcome), own);
}

// Naming comes first, before the manager's locks are taken, so a slow namer does not block other
// users of the meeting. Then the locks are taken in the order current id, transcript, speaker
// storage. Superseded and changed-state results are ordinary outcomes, while storage failures come
// back as errors.
core::Task<ManagerResult<BatchCommitOutcome>> SessionManager::commit_batch_attempt(
    std::shared_ptr<const FinishedBatchAttempt> attempt, std::vector<storage::TranscriptLine> lines, bool live_fallback,
    bool automatic_names, speaker_evidence::BatchSpeakerNamer namer) {
  BatchCommitOutcome outcome;
  outcome.attempt_id = attempt->record.id;
  if (!attempt->origin) {
    outcome.kind = BatchCommitOutcome::Kind::NoOrigin;
    co_return outcome;
  }
  const BatchAttemptOrigin origin = *attempt->origin;
  outcome.origin = origin;
  auto naming = co_await name_speakers(*attempt, automatic_names, std::move(namer));

  // Taken after naming and handed to store_batch_commit as the state to expect. When that call
  // returns no record, the outcome is SpeakerStateChanged and the values in memory stay as they
  // were.
  auto expected = co_await blocking([&origin] { return speaker_evidence::load_speaker_state(origin.root, origin.session_id); });
  if (!expected) co_return std::unexpected(SessionManagerError::storage_error(expected.error()));

  // This read guard is kept while the files and the values in memory are updated, so the current
  // meeting cannot change and `active` stays true to the facts.
  auto id_guard = co_await m_current_id.lock.read();
  const bool active = m_current_id.value && *m_current_id.value == origin.session_id;
  std::optional<core::AsyncRwLock::WriteGuard> transcript_guard;
  // The write lock is taken before the files change, so a reader of m_transcript cannot see the
  // old lines once the new ones are stored. Another meeting's commit leaves m_transcript alone and
  // needs no lock.
  if (active) transcript_guard.emplace(co_await m_transcript.lock.write());

  struct Stored {
    bool admitted = false;
    storage::StorageResult<std::optional<BatchCommitRecord>> record = std::optional<BatchCommitRecord>{};
  };
  auto stored = co_await blocking([&] {
    Stored out;
    // One hold of the lock covers both the pointer check and the write; released in between, it
    // would let a newer attempt take over and then be overwritten by this one.
    std::lock_guard storage(storage::speaker_storage_lock());
    out.admitted = pointer_admits(*attempt);
    if (out.admitted) {
      out.record = store_batch_commit(origin.root, origin.session_id, *attempt, lines, *expected, live_fallback,
                                      automatic_names ? naming : std::nullopt);
    }
    return out;
  });
  // Has to be tested before the record: a refused attempt leaves the default empty record, which
  // would otherwise be reported as SpeakerStateChanged.
  if (!stored.admitted) {
    outcome.kind = BatchCommitOutcome::Kind::Superseded;
    co_return outcome;
  }
  if (!stored.record) co_return std::unexpected(SessionManagerError::storage_error(stored.record.error()));
  if (!*stored.record) {
    outcome.kind = BatchCommitOutcome::Kind::SpeakerStateChanged;
    co_return outcome;
  }
  outcome.kind = BatchCommitOutcome::Kind::Committed;
  outcome.was_active = active;
  // The first dereference opens the storage result, the second the optional inside it; both were
  // checked above.
  outcome.record = std::move(**stored.record);

  if (active) {
    m_transcript.value = outcome.record->lines;
    // The commit is already stored at this point, so an error from this reload does not undo it.
    auto current = co_await blocking([this, &origin] { return speaker_evidence::load_speaker_state(m_store, origin.session_id); });
    if (!current) co_return std::unexpected(SessionManagerError::storage_error(current.error()));
    {
      // The inner scope releases the summary lock before the notes lock is requested, so the two
      // are not held together.
      auto summary_guard = co_await m_summary_text.lock.write();
      m_summary_text.value = current->summary_text;
    }
    auto notes_guard = co_await m_notes.lock.write();
    // Cleared even when the record has no notes, so that notes from before this commit do not stay
    // in memory.
    m_notes.value.clear();
    if (outcome.record->notes) {
      for (auto& note : summary::meeting_notes_to_json(*outcome.record->notes)) m_notes.value.push_back(std::move(note));
    }
  } else if (!live_fallback && automatic_names) {
    // Nothing below depends on which meeting is current, so the id lock is released before the
    // file work. A failed load is logged and the outcome stays Committed.
    id_guard.unlock();
    // Loading the state stores the meeting's verified speaker history.
    auto cached = co_await blocking([&origin] { return speaker_evidence::load_speaker_state(origin.root, origin.session_id); });
    if (!cached) {
      core::log::warn(kBatchCommitTarget, "Could not cache verified speakers after batch commit",
                      {{"error", cached.error().message()}});
    }
  }
  co_return outcome;
}

}  // namespace quorvil::sessions

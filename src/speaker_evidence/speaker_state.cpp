#include "speaker_evidence/speaker_state.h"

#include <mutex>

#include "speaker_evidence/speaker_history_replay.h"
#include "speaker_evidence/speaker_snapshot.h"
#include "storage/file_replace.h"
#include "summary/summary_state.h"

namespace quorvil::speaker_evidence {
namespace {

using speaker_evidence::SpeakerStateSnapshot;

storage::StorageResult<SpeakerStateSnapshot> locked_read(const storage::StorageRoot& root, std::string_view session_id,
                                                SpeakerStateSnapshot* earlier = nullptr) {
  if (auto origin = speaker_evidence::resolve_speaker_data_dir(root, session_id); !origin) {
    return std::unexpected(origin.error());
  }
  // A rename of the speakers cut short by a killed process is completed before it is read.
  if (auto finished = storage::finish_interrupted_publications(storage::session_dir_path(root, session_id)); !finished) {
    return std::unexpected(finished.error());
  }
  return speaker_evidence::load_speaker_names_file(root, session_id, earlier);
}

// The snapshot's state; its file texts stay behind.
SpeakerState state_of(SpeakerStateSnapshot& snapshot) {
  SpeakerState state;
  state.names = std::move(snapshot.names);
  state.lines = std::move(snapshot.lines);
  state.summary_text = std::move(snapshot.summary.text);
  state.notes = std::move(snapshot.summary.notes);
  state.citations = std::move(snapshot.summary.citations);
  state.summary_evidence_changed = snapshot.summary.evidence_changed;
  state.transcript_evidence = snapshot.summary.lines_evidence;
  state.summary_document = std::move(snapshot.summary.document);
  state.transcript_source = snapshot.transcript_source;
  return state;
}

// The id checked, then the root pinned to the account it stands for now.
storage::StorageResult<storage::ResolvedStorageRoot> pinned_root(const storage::StorageRoot& root, std::string_view session_id) {
  if (!storage::is_plain_path_component(session_id)) {
    return std::unexpected(storage::SessionStorageError::invalid_path(std::string(storage::kInvalidSessionId)));
  }
  return ensure_scoped_storage_root(root);
}

using StateOperation = std::function<storage::StorageStatus(SpeakerState&, const storage::StorageRoot&)>;

// with_consistent_speaker_state, the operation free to take the accepted state over. `files`,
// when given, gets the accepted read's file texts and the speaker names as the file holds them.
storage::StorageStatus with_accepted_state(const storage::StorageRoot& root, std::string_view session_id,
                                           const StateOperation& operation, SpeakerStateSnapshot* earlier,
                                           SpeakerStateSnapshot* files = nullptr) {
  auto pinned = pinned_root(root, session_id);
  if (!pinned) return std::unexpected(pinned.error());
  const storage::StorageRoot& resolved = pinned->root;
  bool scoped = resolved.kind() == storage::StorageRoot::Kind::Account;

  for (int pass = 0; pass < 3; ++pass) {
    storage::StorageResult<SpeakerStateSnapshot> first;
    if (pass == 0 && earlier) {
      // Read before, possibly under another root: the second read below decides, as for
      // any first read.
      first = std::move(*earlier);
    } else {
      std::lock_guard lock(storage::speaker_storage_lock());
      first = locked_read(resolved, session_id);
    }
    if (!first) return std::unexpected(first.error());

    // The lines carry the display names of the names as read; the replay may change them.
    const std::vector<storage::SpeakerAssignment> labelled_with = first->names.assignments;
    auto replayed = speaker_evidence::replay_speaker_history(session_data_dir(resolved, session_id), scoped,
                                                             pinned->expected_scope, session_id, first->names,
                                                             first->lines);
    if (!replayed) return std::unexpected(storage::SessionStorageError::invalid_path(replayed.error().message));

    std::lock_guard lock(storage::speaker_storage_lock());
    if (root.kind() == storage::StorageRoot::Kind::ActiveAccount && storage::active_account_scope() != pinned->expected_scope) {
      return std::unexpected(storage::SessionStorageError::not_signed_in());
    }
    // Unchanged files: the lines of the first read are taken over (only its key is used on).
    auto second = locked_read(resolved, session_id, &*first);
    if (!second) return std::unexpected(second.error());
    if (!second->same_key(*first)) continue;

    if (*replayed) speaker_evidence::save_verified_speaker_history(**replayed, session_data_dir(resolved, session_id));
    if (files) {
      files->names = second->names;
      files->transcript_source = second->transcript_source;
      files->names_text = std::move(second->names_text);
      files->transcript_text = std::move(second->transcript_text);
    }
    second->names = std::move(first->names);
    if (second->names.assignments != labelled_with) {
      speaker_evidence::apply_speaker_display_names(second->names.assignments, second->lines);
    }
    auto summary = summary::load_summary_state_for_speakers(resolved, session_id, second->names, second->lines,
                                                            second->lines_evidence);
    if (!summary) return std::unexpected(summary.error());
    second->summary = std::move(*summary);
    SpeakerState accepted = state_of(*second);
    return operation(accepted, resolved);
  }
  return std::unexpected(storage::SessionStorageError::invalid_path(std::string(kSpeakerStateChanged)));
}

// The accepted state, the caller's alone: it is moved out, not copied (a long meeting's lines).
storage::StorageResult<SpeakerState> take_accepted_state(const storage::StorageRoot& root, std::string_view session_id,
                                                         SpeakerStateSnapshot* files) {
  std::optional<SpeakerState> accepted;
  auto done = with_accepted_state(
      root, session_id,
      [&](SpeakerState& state, const storage::StorageRoot&) -> storage::StorageStatus {
        accepted = std::move(state);
        return {};
      },
      nullptr, files);
  if (!done) return std::unexpected(done.error());
  return std::move(*accepted);
}

}  // namespace

storage::StorageStatus with_consistent_speaker_state(
    const storage::StorageRoot& root, std::string_view session_id,
    const std::function<storage::StorageStatus(const SpeakerState&, const storage::StorageRoot&)>& operation,
    SpeakerStateSnapshot* earlier) {
  return with_accepted_state(
      root, session_id, [&](SpeakerState& state, const storage::StorageRoot& resolved) { return operation(state, resolved); },
      earlier);
}

storage::StorageResult<SpeakerStateSnapshot> read_speaker_files(const storage::StorageRoot& root, std::string_view session_id) {
  auto pinned = pinned_root(root, session_id);
  if (!pinned) return std::unexpected(pinned.error());
  storage::StorageResult<SpeakerStateSnapshot> read;
  {
    std::lock_guard lock(storage::speaker_storage_lock());
    read = locked_read(pinned->root, session_id);
  }
  if (read) read->lines_evidence = summary::transcript_evidence_digest(read->lines);
  return read;
}

storage::StorageResult<SpeakerState> load_speaker_state_keeping_files(const storage::StorageRoot& root,
                                                                      std::string_view session_id,
                                                                      SpeakerStateSnapshot& files) {
  auto accepted = take_accepted_state(root, session_id, &files);
  if (!accepted) return accepted;
  // The lines go to the files, labelled with the names the file holds, as a first read has them.
  files.lines = std::move(accepted->lines);
  files.lines_evidence = accepted->transcript_evidence;
  if (accepted->names.assignments != files.names.assignments) {
    speaker_evidence::apply_speaker_display_names(files.names.assignments, files.lines);
  }
  return accepted;
}

storage::StorageResult<SpeakerState> load_speaker_state(const storage::StorageRoot& root, std::string_view session_id) {
  return take_accepted_state(root, session_id, nullptr);
}

}  // namespace quorvil::speaker_evidence

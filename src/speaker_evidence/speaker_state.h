// One consistent picture of a meeting's speakers, transcript display names and summary
// inputs. The slow verification of the speaker history runs without speaker_storage_lock;
// the picture is accepted only when a second locked read shows that nothing moved meanwhile,
// three passes at most.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "speaker_evidence/speaker_snapshot.h"
#include "storage/speaker_names.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "storage/transcript_store.h"
#include "summary/meeting_notes.h"
#include "summary/summary_citations.h"
#include "summary/summary_document.h"
#include "summary/summary_rendering.h"

namespace quorvil::speaker_evidence {

struct SpeakerState {
  storage::SpeakerNames names;
  std::vector<storage::TranscriptLine> lines;  // display names filled in
  std::optional<std::string> summary_text;
  std::optional<std::vector<summary::MeetingNote>> notes;
  std::vector<summary::SummaryCitationItem> citations;
  bool summary_evidence_changed = false;
  std::optional<summary::TranscriptEvidence> transcript_evidence;  // of `lines`, when reading took it
  std::shared_ptr<const summary::Document> summary_document;  // as read, when there is one
  storage::TranscriptFile transcript_source = storage::TranscriptFile::None;

  // Whether transcript.md can be regenerated from the saved transcript evidence.
  bool transcript_derivable() const { return transcript_source != storage::TranscriptFile::None; }
};

inline constexpr std::string_view kSpeakerStateChanged = "Speaker state changed while evidence was checked. Try again.";

// Runs `operation` on the accepted state while speaker_storage_lock is still held (the
// operation must not take that lock). Errors: InvalidPath "Invalid session ID", the pinned
// root's, NotSignedIn after an account switch, the replay's message, kSpeakerStateChanged.
// `earlier`, a read_speaker_files result, stands for the first read: while the files are
// still byte for byte what it read, its lines are taken over (moved out of it) instead of
// reading and parsing the transcript twice while the caller's locks are held.
storage::StorageStatus with_consistent_speaker_state(
    const storage::StorageRoot& root, std::string_view session_id,
    const std::function<storage::StorageStatus(const SpeakerState&, const storage::StorageRoot&)>& operation,
    speaker_evidence::SpeakerStateSnapshot* earlier = nullptr);

// The speaker names and the labelled transcript, read now under speaker_storage_lock, with
// the lines' evidence digest, for a later with_consistent_speaker_state. Errors: those of
// with_consistent_speaker_state's reads.
storage::StorageResult<speaker_evidence::SpeakerStateSnapshot> read_speaker_files(const storage::StorageRoot& root,
                                                                         std::string_view session_id);

storage::StorageResult<SpeakerState> load_speaker_state(const storage::StorageRoot& root, std::string_view session_id);

// load_speaker_state, the files it accepted kept in `files` as a read_speaker_files result
// for a later with_consistent_speaker_state; the state's lines are moved there (the state
// returned has none).
storage::StorageResult<SpeakerState> load_speaker_state_keeping_files(const storage::StorageRoot& root,
                                                                      std::string_view session_id,
                                                                      SpeakerStateSnapshot& files);

}  // namespace quorvil::speaker_evidence

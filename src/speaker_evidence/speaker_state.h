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

#include "storage/speaker_names.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "storage/transcript_store.h"
#include "summary/meeting_notes.h"
#include "summary/summary_citations.h"
#include "summary/summary_document.h"

namespace quorvil::sessions {

struct SpeakerState {
  speakers::SpeakerNames names;
  std::vector<TranscriptLine> lines;  // display names filled in
  std::optional<std::string> summary_text;
  std::optional<std::vector<summary::MeetingNote>> notes;
  std::vector<summary::SummaryCitationItem> citations;
  bool summary_evidence_changed = false;
  std::shared_ptr<const summary::Document> summary_document;  // as read, when there is one
  TranscriptFile transcript_source = TranscriptFile::None;

  // Whether transcript.md can be regenerated from the saved transcript evidence.
  bool transcript_derivable() const { return transcript_source != TranscriptFile::None; }
};

inline constexpr std::string_view kSpeakerStateChanged = "Speaker state changed while evidence was checked. Try again.";

// Runs `operation` on the accepted state while speaker_storage_lock is still held (the
// operation must not take that lock). Errors: InvalidPath "Invalid session ID", the pinned
// root's, NotSignedIn after an account switch, the replay's message, kSpeakerStateChanged.
StorageStatus with_speaker_state(const StorageRoot& root, std::string_view session_id,
                                 const std::function<StorageStatus(const SpeakerState&, const StorageRoot&)>& operation);

StorageResult<SpeakerState> load_speaker_state(const StorageRoot& root, std::string_view session_id);

}  // namespace quorvil::sessions

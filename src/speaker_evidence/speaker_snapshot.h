// One read of a meeting's speaker-dependent files: the speaker names, the transcript labelled
// with them and the summary state, with the file texts that tell two reads apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/speaker_names.h"
#include "storage/storage_error.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "storage/transcript_store.h"
#include "summary/summary_state.h"

namespace quorvil::speaker_evidence {

struct SpeakerStateSnapshot {
  storage::SpeakerNames names;
  std::vector<storage::TranscriptLine> lines;
  storage::TranscriptFile transcript_source = storage::TranscriptFile::None;
  std::string names_text;       // the raw speaker_names.json ("" when absent)
  std::string transcript_text;  // the transcript text as read
  // The evidence digest of `lines`, when it was taken with them; it goes with the lines.
  std::optional<summary::TranscriptEvidence> lines_evidence;
  summary::SummaryState summary;

  // Two snapshots with equal keys describe the same speaker state: the same files, byte for
  // byte (comparing them costs less than a digest of each).
  bool same_key(const SpeakerStateSnapshot& other) const {
    return transcript_source == other.transcript_source && names_text == other.names_text &&
           transcript_text == other.transcript_text;
  }
};

// The meeting's folders must be the real folders under the root: InvalidPath "Speaker data
// origin changed" / "Speaker origin changed" when a link or a moved folder is in the way.
storage::StorageStatus resolve_speaker_data_dir(const storage::StorageRoot& root, std::string_view session_id);

// The speaker names and the labelled transcript; the summary state is left empty, to be
// loaded once the names are settled (with_consistent_speaker_state). When the files read
// give the key of `earlier`, its lines (and their digest) are taken over instead of parsing
// the same text again (they are labelled with the names it read, which were the same file).
storage::StorageResult<SpeakerStateSnapshot> load_speaker_names_file(const storage::StorageRoot& root,
                                                                      std::string_view session_id,
                                                                      SpeakerStateSnapshot* earlier = nullptr);

// A transcript file's lines: a line with a speaker label but no identity gets the identity
// {"legacy", label}; then every line with an identity shows its display name. Json on a bad
// file.
storage::StorageResult<std::vector<storage::TranscriptLine>> parse_transcript_lines_with_legacy_identities(
    std::string_view text, const std::vector<storage::SpeakerAssignment>& assignments);

// Each line with a speaker identity gets the assigned name, else "Unknown speaker" for an
// unnamed "voice:" label, else the provider's label.
void apply_speaker_display_names(const std::vector<storage::SpeakerAssignment>& assignments,
                                 std::vector<storage::TranscriptLine>& lines);

}  // namespace quorvil::speaker_evidence

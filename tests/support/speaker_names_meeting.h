// A finished meeting whose two speakers (one transcription attempt's "speaker_0" and
// "speaker_1") take turns on its final transcript, for the tests and benchmarks of renaming
// speakers; on request with a summary document whose decision and citations name the first
// speaker by reference.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/session_record.h"
#include "storage/speaker_names.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "storage/transcript_store.h"
#include "summary/reference_tags.h"
#include "summary/summary_publication.h"

namespace quorvil::testing {

inline const storage::SpeakerIdentity kFirstSpeaker{"attempt-1", "speaker_0"};
inline const storage::SpeakerIdentity kSecondSpeaker{"attempt-1", "speaker_1"};

struct SpeakerMeetingShape {
  storage::SessionState state = storage::SessionState::Completed;
  std::size_t lines = 4;
  bool summary = true;
  std::size_t citations = 1;
  // Listed as a recorded meeting (its record names a live capture).
  bool recorded = false;
};

inline std::vector<storage::TranscriptLine> two_speaker_lines(std::size_t count) {
  std::vector<storage::TranscriptLine> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    storage::TranscriptLine line;
    line.id = "l" + std::to_string(i + 1);
    line.timestamp = static_cast<std::uint64_t>(i) * 1000;
    line.text = i % 2 ? "I will write the launch plan." : "We ship the budget on Friday.";
    line.is_final = true;
    line.speaker_identity = i % 2 ? kSecondSpeaker : kFirstSpeaker;
    line.speaker = line.speaker_identity->provider_speaker_id;
    lines.push_back(std::move(line));
  }
  return lines;
}

// False when a file could not be written.
inline bool seed_speaker_meeting(const storage::StorageRoot& root, const std::string& id, SpeakerMeetingShape shape = {}) {
  const auto folder = storage::scoped_storage_root(root).value() / id;
  std::filesystem::create_directories(folder / "data");
  storage::SessionMetadata record;
  record.id = id;
  record.name = "Budget sync " + id;
  record.state = shape.state;
  record.created_at = "2026-03-01T10:00:00+00:00";
  record.updated_at = "2026-03-01T11:00:00+00:00";
  if (shape.recorded) record.meeting = storage::MeetingMetadata{"live", record.created_at, record.created_at, std::nullopt};
  if (!storage::save_session_metadata(root, record)) return false;
  const auto lines = two_speaker_lines(shape.lines);
  if (!storage::save_final_transcript(root, id, lines)) return false;
  if (!shape.summary) return true;
  const std::string tag = summary::speaker_reference_tag(kFirstSpeaker);
  std::vector<summary::SummaryCitationItem> citations;
  for (std::size_t i = 0; i < shape.citations; ++i) {
    // Each cites one of the first speaker's lines.
    const std::string cited = "l" + std::to_string(2 * (i % std::max<std::size_t>(1, shape.lines / 2)) + 1);
    citations.push_back({tag + " agreed to ship " + std::to_string(i + 1) + ".", {cited}, {}, false, std::nullopt});
  }
  return bool(summary::create_summary_document(root, id, "## Decisions\n- " + tag + " agreed to ship the budget.\n",
                                               citations, storage::SpeakerNames{}, lines));
}

}  // namespace quorvil::testing

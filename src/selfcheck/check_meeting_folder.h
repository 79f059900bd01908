// Whether the meeting a check recorded lies where the check's own isolated store keeps it, and
// the steps every recording case's proof of its saved meeting takes in the same order: the
// folder, the metadata, the transcript, the summary and the audio read back first, the
// transcript's and the screenshots' digests last. Each case answers its own codes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "visual/visual_references.h"

namespace quorvil::selfcheck {

// The configured sessions root is <root>/sessions and the store's folder of the meeting is
// <root>/sessions/<account folder>/<id>, its canonical path, with no link on the way.
bool meeting_folder_private(const std::filesystem::path& root, const storage::StorageRoot& store,
                            std::int64_t account, std::string_view id);

// What a case requires of its saved meeting, and the code each step fails with.
struct SavedMeetingRule {
  // The transcript's line texts joined by single spaces, in full Unicode lower case.
  bool (*transcript_holds)(std::string_view lowered);
  // The summary as stored.
  bool (*summary_holds)(std::string_view summary);
  std::string_view not_private;
  std::string_view metadata_missing;
  std::string_view not_completed;
  std::string_view transcript_missing;
  std::string_view transcript_mismatch;
  std::string_view summary_missing;
  std::string_view summary_mismatch;
  std::string_view transcript_invalid;
  std::string_view references_invalid;
};

struct SavedMeeting {
  storage::StorageRoot store;
  std::vector<storage::TranscriptLine> lines;
  std::string summary;
  // The audio's digest (verify_recording_wavs).
  std::string wav;
};

// In turn: the meeting's folder is private in the resolved store, its metadata says ready or
// completed, its transcript holds and its summary is there and holds, and its audio passes
// (that check's own codes).
core::Result<SavedMeeting> read_saved_meeting(const std::filesystem::path& root, std::int64_t account,
                                              std::string_view session_id, const SavedMeetingRule& rule);

// The SHA-256 digests of the lines and of the references as stored.
struct SavedMeetingDigests {
  std::string transcript;
  std::string references;
};
core::Result<SavedMeetingDigests> saved_meeting_digests(const SavedMeeting& meeting,
                                                        const std::vector<visual::VisualReference>& references,
                                                        const SavedMeetingRule& rule);

}  // namespace quorvil::selfcheck

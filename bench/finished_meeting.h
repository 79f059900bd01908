// A finished meeting in a scratch folder of its own for the benchmarks of a meeting's
// vocabulary and corrections: the user's data home and artifact folder inside it, the meeting's
// record saved, and its transcript of numbered lines said by twelve people in turn.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"
#include "storage/transcript_line.h"
#include "stored_meeting.h"

namespace quorvil::bench {

struct FinishedMeeting {
  std::filesystem::path folder;
  storage::StorageRoot root = storage::StorageRoot::active_account(std::filesystem::path());
  std::filesystem::path data;
};

// The meeting `id` of `user`, named `name`, created at `created_at`, under
// "<temp>/<scratch>-<pid>" (remove `folder` when done).
inline FinishedMeeting make_finished_meeting(const std::string& scratch, storage::UserId user, const std::string& id,
                                             const std::string& name, const std::string& created_at) {
  FinishedMeeting made;
  made.folder = std::filesystem::temp_directory_path() / (scratch + "-" + std::to_string(::getpid()));
  ::setenv("XDG_DATA_HOME", (made.folder / "xdg").c_str(), 1);
  ::setenv("QUORVIL_ARTIFACTS_DIR", (made.folder / "artifacts").c_str(), 1);
  storage::set_active_account_scope(user);
  made.root = storage::StorageRoot::active_account(made.folder / "sessions");
  made.data = made.folder / "sessions" / storage::account_scope_for_user(user) / id / "data";
  (void)store_meeting_record(made.root, {.id = id,
                                         .name = name,
                                         .state = storage::SessionState::Completed,
                                         .created_at = created_at,
                                         .recorded = true});
  return made;
}

// `count` lines three seconds apart, line i saying `text(i)`, written as the meeting's
// transcript; answers them.
template <class Text>
std::vector<storage::TranscriptLine> write_numbered_transcript(const FinishedMeeting& meeting, int count, Text text) {
  std::vector<storage::TranscriptLine> lines;
  for (int i = 0; i < count; ++i) {
    storage::TranscriptLine line;
    line.id = "line-" + std::to_string(i);
    line.timestamp = static_cast<std::uint64_t>(i) * 3000;
    line.speaker = "Person " + std::to_string(i % 12);
    line.text = text(i);
    lines.push_back(std::move(line));
  }
  std::ofstream(meeting.data / "transcript.json", std::ios::binary) << *storage::serialize_transcript_lines_pretty(lines);
  return lines;
}

}  // namespace quorvil::bench

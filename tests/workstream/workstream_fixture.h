// What several of the workstream's tests share: the time they let one run of the real agent
// server take, the shipped prompts they read, and a spoken line and speaker of their meetings.
#pragma once

#include <chrono>
#include <filesystem>

#include "storage/transcript_line.h"

namespace quorvil::workstream {

inline constexpr std::chrono::seconds kRunLimit{180};
inline const std::filesystem::path kStoredMeetingPrompts =
    std::filesystem::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts";
inline constexpr const char* kMarker = "We ship the budget on Friday.";
inline const storage::SpeakerIdentity kAda{"a1", "speaker_1"};

}  // namespace quorvil::workstream

// The recording UI case's proof of its saved meeting: the meeting read back from the store is
// the check's own, private and completed, holds the spoken words before and after the pause and
// none of the paused ones, a summary of the plan, its audio and two to a hundred screenshots that
// all show the one fixture window, and is condensed into a `RecordingUiProof`. Reads only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "sealed_case/recording_ui_case.h"

namespace quorvil::selfcheck {

inline constexpr std::size_t kRecordingUiSessionIdLimit = 200;
inline constexpr std::size_t kRecordingUiReferencesMin = 2;
inline constexpr std::size_t kRecordingUiReferencesMax = 100;
inline constexpr std::size_t kRecordingUiImageBase64Limit = 6'291'456;
inline constexpr std::size_t kRecordingUiImageLimit = 4'194'304;

// True when the lower-cased text holds "cobalt", "meadow", "crimson" and "valley" and none of
// "tangerine", "octopus", "copper", "orchard", each looked for as a substring.
bool speech_boundary_holds(std::string_view lowered);

// Fails with one "recording_ui_*" code (or the audio check's own), never with detail of the
// store's errors.
core::Result<sealed_case::RecordingUiProof> verify_recording_ui_session(const std::filesystem::path& root,
                                                                 std::uint64_t account, std::string_view session_id);

}  // namespace quorvil::selfcheck

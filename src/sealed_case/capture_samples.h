// The capture loop's hooks into the sealed cases. Whole monitor: each screen sample of the
// case's meeting counts as taken during the incognito phase or as visible, and a visible one
// after the window was restored with incognito mode off also counts as a sample after the
// restore. Recording UI: each sample of the case's meeting taken while the case is armed,
// leased and not a readback counts, its capture time kept.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/app_handle.h"

namespace quorvil::sealed_case {

// `captured_at_ms` is the sample's capture time in Unix milliseconds. Does nothing outside the
// whole-monitor case or for another meeting.
void note_whole_monitor_sample(const host::AppHandle& app, std::string_view session_id, std::uint64_t captured_at_ms);
// A sample taken no later than the one before fails the case with "recording_ui_sample_rejected"
// (an earlier failure stays). Does nothing outside the recording UI case or for another meeting.
void note_recording_ui_sample(std::string_view session_id, std::uint64_t captured_at_ms);

}  // namespace quorvil::sealed_case

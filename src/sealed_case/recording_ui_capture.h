// The recording UI case's capture gate: while the case is armed, leased and a first run, a
// screenshot for its meeting is taken only on the case's monitor, and then only of the fixture
// window, whose frames are the only ones the case ever captures; the automatic source of its
// meeting is that monitor.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/capture_monitor.h"

namespace quorvil::sealed_case {

// The fixture window's number a screenshot of `monitor` for `session_id` is confined to; none
// when the case does not allow one: no record, not armed or leased, a readback, another
// meeting, another monitor (id, label and bounds) or the window's number unknown.
std::optional<std::uint32_t> recording_ui_capture_window(std::string_view session_id,
                                                         const core::CaptureMonitor& monitor);

// The same window as the recording UI case's record holds it, whichever case the process runs:
// what a capture of another case must not stand in for.
std::optional<std::uint32_t> recording_ui_sealed_window(std::string_view session_id,
                                                        const core::CaptureMonitor& monitor);

// The case's monitor, which stands for the automatic source of the case's meeting while the
// case confines its capture (the fixture window is the program's own, which no automatic
// choice takes); none otherwise, as for `recording_ui_capture_window`.
std::optional<core::CaptureMonitor> recording_ui_automatic_source(std::string_view session_id);

// A confined frame was taken for the case's meeting: sets `ownedFramesOnly`.
void note_recording_ui_owned_frame(std::string_view session_id);

}  // namespace quorvil::sealed_case

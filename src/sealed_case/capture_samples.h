// The capture loop's hook into the whole-monitor case: each screen sample of the case's meeting
// counts as taken during the incognito phase or as visible, and a visible one after the window
// was restored with incognito mode off also counts as a sample after the restore.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/app_handle.h"

namespace quorvil::sealed_case {

// `captured_at_ms` is the sample's capture time in Unix milliseconds. Does nothing outside the
// whole-monitor case or for another meeting.
void note_whole_monitor_sample(const host::AppHandle& app, std::string_view session_id, std::uint64_t captured_at_ms);

}  // namespace quorvil::sealed_case

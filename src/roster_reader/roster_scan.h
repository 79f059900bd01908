// One scan of the participant reader: the browsers showing the Teams web client, their windows'
// web areas, the walk of the one that shows a call and its roster, answered as a `TeamsScan`
// (complete, or unavailable with one reason). What a scan learns that later scans need lives
// in `ReaderState` for the life of the process.
#pragma once

#include <cstddef>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "observation/observation_records.h"
#include "platform/accessibility/accessibility_tree.h"
#include "roster_reader/progress_sink.h"

namespace quorvil::roster_reader {

inline constexpr std::size_t kMaxScannedProcesses = 16;
inline constexpr std::size_t kMaxSurfaces = 256;
inline constexpr std::string_view kReaderBuildName = "quorvil-atspi-reader";

struct ReaderState {
  bool accessibility_ready = false;  // set by the first scan whose set-up succeeded
  // (pid, web area) of each window a complete scan named; its position from 1 is `surface`.
  std::vector<std::pair<int, platform::AxElement>> surfaces;
  // The processes for which this reader turned the desktop's accessibility switch on.
  std::set<int> accessibility_requested;
};

// The reader's own build as a complete scan reports it.
observation::AppBuild reader_build();

// A scan request: the accessibility set-up first while it has not succeeded yet (progress
// "initializing_accessibility"; a failure is the scan's answer and the next scan tries again),
// then `scan_meeting_roster`.
observation::TeamsScan scan_request(ReaderState& state, platform::AccessibilityTree& tree, ProgressSink& progress);

observation::TeamsScan scan_meeting_roster(ReaderState& state, platform::AccessibilityTree& tree,
                                           ProgressSink& progress);

// True when the address's path (without query and fragment) is "/light-meetings/launch".
bool is_light_meeting_address(std::string_view address);

}  // namespace quorvil::roster_reader

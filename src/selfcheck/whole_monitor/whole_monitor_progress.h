// "whole-monitor-progress.json": the whole-monitor case record mirrored into the check root for
// an outside observer, rewritten at most once in two seconds, and at every call once the case
// has failed or when the run's finish writes the state it ends in, so the file never ends in a
// state the run has left. The object is built under the case lock and written after it is
// released.
#pragma once

#include <chrono>
#include <string_view>

#include "core/error.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kWholeMonitorProgressFile = "whole-monitor-progress.json";

// A final write passes the throttle (and moves the last-write time like any other).
enum class ProgressWrite { Throttled, Final };

// Nothing while no case record is installed or the throttle holds the write back; else the
// check-file writer's codes ("report_path_invalid", "report_write_failed").
core::Status write_whole_monitor_progress(std::chrono::steady_clock::time_point now,
                                          ProgressWrite kind = ProgressWrite::Throttled);
core::Status write_whole_monitor_progress(ProgressWrite kind = ProgressWrite::Throttled);

}  // namespace quorvil::selfcheck

// "whole-monitor-progress.json": the whole-monitor case record mirrored into the check root for
// an outside observer, rewritten at most once in two seconds, and at every call once the case
// has failed. The object is built under the case lock and written after it is released.
#pragma once

#include <chrono>
#include <string_view>

#include "core/error.h"

namespace quorvil::selfcheck {

inline constexpr std::string_view kWholeMonitorProgressFile = "whole-monitor-progress.json";

// Nothing while no case record is installed or the throttle holds the write back; else the
// check-file writer's codes ("report_path_invalid", "report_write_failed").
core::Status write_whole_monitor_progress(std::chrono::steady_clock::time_point now);
core::Status write_whole_monitor_progress();

}  // namespace quorvil::selfcheck

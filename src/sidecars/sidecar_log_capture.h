// The agent server's output: every line it prints goes into <base>/.quorvil/logs/opencode.log
// as "[stdout] " or "[stderr] " and the line, one append per line, and to the agent events
// sink as "[server-stdout] " or "[server-stderr] " and the line. Other sidecars' output is
// read and dropped, so that no child ever blocks on a full pipe.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/error.h"
#include "core/process.h"
#include "sidecars/sidecar_config.h"

namespace quorvil::sidecars {

// Receives one line for the agent events log (the caller decides whether it is written).
using EventsLogSink = std::function<void(std::string_view)>;

// <base>/.quorvil/logs/opencode.log
std::filesystem::path sidecar_log_path(const std::filesystem::path& base);

// Base folder: the launch description's working directory, else the current directory. Creates
// the log folder and starts one pump per output pipe; the pumps read copies of the pipes and
// end when the child closes its output. When the log cannot be written the output is drained
// all the same and the reason is answered.
core::Status attach_log_capture(const SidecarConfig& config, const core::ChildProcess& child, EventsLogSink events);

// Reads both output pipes of the child to their end and drops what it reads.
void drain_output(const core::ChildProcess& child);

}  // namespace quorvil::sidecars

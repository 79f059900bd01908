// The timing journal of a long post-recording run (finish, summary, correction breakdown,
// import): start, stage and finish lines in <meeting>/data/processing-timing/diagnostics.jsonl,
// written through the diagnostics writer. Nothing here fails its caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quorvil::diagnostics {

// A reading of the monotonic clock, which does not advance while the machine sleeps.
using UptimeInstant = std::chrono::steady_clock::time_point;

inline constexpr std::string_view kProcessingFinishedNote =
    "false means early return, cancellation or failure; consult stage logs";

struct ProcessingTimingTarget {
  std::string processing_run_id;  // a fresh random UUID per run
  // <meeting>/data/processing-timing; absent without a session id or a resolvable storage root.
  std::optional<std::filesystem::path> directory;
};

// One run's journal; owned by the task that runs the processing. Letting it go (the end of a
// run by any path, cancellation included) writes "processing_finished".
class ProcessingTimer {
 public:
  // `kind` and the stage names are fixed texts (literals) that outlive the timer.
  ProcessingTimer(ProcessingTimingTarget target, std::string_view kind, UptimeInstant start);
  ~ProcessingTimer();
  ProcessingTimer(ProcessingTimer&& other) noexcept;
  ProcessingTimer& operator=(ProcessingTimer&&) = delete;
  ProcessingTimer(const ProcessingTimer&) = delete;
  ProcessingTimer& operator=(const ProcessingTimer&) = delete;

  const std::string& processing_run_id() const { return m_target.processing_run_id; }
  const std::optional<std::filesystem::path>& directory() const { return m_target.directory; }
  std::string_view kind() const { return m_kind; }
  std::string_view stage() const { return m_stage; }

  // Set by the owner as the last step of a run that completes normally.
  bool reached_end = false;

 private:
  friend void record_processing_stage_started(ProcessingTimer& timer, std::string_view stage);
  friend void record_processing_stage_finished(ProcessingTimer& timer);
  friend void record_processing_event(ProcessingTimer& timer, std::string_view event, core::Json details);
  friend void record_processing_finished(ProcessingTimer& timer);

  ProcessingTimingTarget m_target;
  std::string_view m_kind;
  UptimeInstant m_start;
  std::string_view m_stage = "setup";
  std::uint64_t m_stage_start_offset_ms = 0;
  bool m_finished = false;
};

// Resolves the meeting's timing folder, draws the run id and writes "processing_started".
ProcessingTimer start_processing_timing(std::string_view session_id, std::string_view kind, UptimeInstant start);

// A run id and the timing folder, for code that writes its own events there; writes nothing.
ProcessingTimingTarget open_processing_timing(std::optional<std::string_view> session_id);

// Closes the open stage, then opens `stage` ("processing_stage_started").
void record_processing_stage_started(ProcessingTimer& timer, std::string_view stage);
// Writes "processing_stage_finished" for the open stage; its name stays, its start moves to now.
void record_processing_stage_finished(ProcessingTimer& timer);
// One line {processing_run_id, kind, details} under the owner's event name.
void record_processing_event(ProcessingTimer& timer, std::string_view event, core::Json details);
// Closes the open stage and writes "processing_finished"; later calls (and the destructor) do
// nothing more.
void record_processing_finished(ProcessingTimer& timer);

// Whole milliseconds from `start` to `now`; 0 when `now` is earlier.
std::uint64_t uptime_millis_between(UptimeInstant start, UptimeInstant now);

}  // namespace quorvil::diagnostics

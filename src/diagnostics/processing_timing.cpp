/*
 * Journals a run as a start, a chain of stages and an end. Each stage call closes the stage before
 * it, and the timer's destructor ends the run if nobody did, so early returns are recorded too.
 * All lines go through append_processing_line, which wraps them with run id and kind and hands
 * them to the diagnostics writer. Offsets come from the steady clock and count from the start
 * given by the caller.
 */
#include "diagnostics/processing_timing.h"

#include <nlohmann/json.hpp>

#include "core/ids.h"
#include "core/json_write.h"
#include "core/record.h"
#include "diagnostics/diagnostics_log.h"
#include "storage/storage_root.h"

namespace quorvil::diagnostics {
namespace {

// Gives nullopt without a session, for an id that is no plain folder name, or without a usable
// root. The timer then works as usual but writes nothing. The id is checked before it becomes part
// of the path.
std::optional<std::filesystem::path> timing_directory(std::optional<std::string_view> session_id) {
  if (!session_id || !storage::is_plain_path_component(*session_id)) return std::nullopt;
  auto scoped = storage::scoped_storage_root(storage::resolve_sessions_root());
  if (!scoped) return std::nullopt;
  return *scoped / std::string(*session_id) / "data" / "processing-timing";
}

// One line of a run's journal: the run, its kind and what the event tells.
struct TimingLine {
  std::string processing_run_id;
  std::string_view kind;
  core::Json details;
  // The reducing filter looks up these three names, so renaming one here without the filter loses
  // that member from reduced lines.
  static constexpr auto fields() {
    return core::record<TimingLine>("TimingLine", core::field("processing_run_id", &TimingLine::processing_run_id),
                                    core::field("kind", &TimingLine::kind),
                                    core::field("details", &TimingLine::details));
  }
};

// The filter does not keep `session_id`, so a reduced start line has empty details.
struct TimingStarted {
  std::string_view session_id;
  static constexpr auto fields() {
    return core::record<TimingStarted>("TimingStarted", core::field("session_id", &TimingStarted::session_id));
  }
};

// Offsets in milliseconds from the run's start.
struct TimingStageStarted {
  std::string_view stage;
  std::uint64_t offset_ms = 0;
  static constexpr auto fields() {
    return core::record<TimingStageStarted>("TimingStageStarted", core::field("stage", &TimingStageStarted::stage),
                                            core::field("offset_ms", &TimingStageStarted::offset_ms));
  }
};

struct TimingStageFinished {
  std::string_view stage;
  std::uint64_t start_offset_ms = 0;
  std::uint64_t end_offset_ms = 0;
  std::uint64_t elapsed_ms = 0;
  static constexpr auto fields() {
    return core::record<TimingStageFinished>(
        "TimingStageFinished", core::field("stage", &TimingStageFinished::stage),
        core::field("start_offset_ms", &TimingStageFinished::start_offset_ms),
        core::field("end_offset_ms", &TimingStageFinished::end_offset_ms),
        core::field("elapsed_ms", &TimingStageFinished::elapsed_ms));
  }
};

struct TimingFinished {
  std::uint64_t elapsed_ms = 0;
  bool reached_end = false;
  std::string_view note;
  static constexpr auto fields() {
    return core::record<TimingFinished>("TimingFinished", core::field("elapsed_ms", &TimingFinished::elapsed_ms),
                                        core::field("reached_end", &TimingFinished::reached_end),
                                        core::field("note", &TimingFinished::note));
  }
};

// Wraps the payload one level down, under `details`, where the filter expects it for processing
// events.
void append_processing_line(const ProcessingTimer& timer, std::string_view event, core::Json details) {
  if (!timer.directory()) return;
  const TimingLine line{timer.processing_run_id(), timer.kind(), std::move(details)};
  append_diagnostics_event(*timer.directory(), event, core::to_json_value(line));
}

}  // namespace

std::uint64_t uptime_millis_between(UptimeInstant start, UptimeInstant now) {
  // A start in the future gives 0; cast to unsigned, a negative span would become a huge number.
  // Parts of a millisecond are cut off.
  if (now <= start) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

ProcessingTimer::ProcessingTimer(ProcessingTimingTarget target, std::string_view kind, UptimeInstant start)
    : m_target(std::move(target)), m_kind(kind), m_start(start) {}

ProcessingTimer::ProcessingTimer(ProcessingTimer&& other) noexcept
    : reached_end(other.reached_end),
      m_target(std::move(other.m_target)),
      m_kind(other.m_kind),
      m_start(other.m_start),
      m_stage(other.m_stage),
      m_stage_start_offset_ms(other.m_stage_start_offset_ms),
      m_finished(other.m_finished) {
  // Keeps the destructor of the moved-from timer from ending a run that goes on in the new one.
  other.m_finished = true;
}

ProcessingTimer::~ProcessingTimer() {
  try {
    record_processing_finished(*this);
  } catch (...) {
    // The journal never interrupts a run; a line that could not even be built is lost.
  }
}

// The start line is written here, while open_processing_timing only makes the run id and the
// folder and writes nothing.
ProcessingTimer start_processing_timing(std::string_view session_id, std::string_view kind, UptimeInstant start) {
  ProcessingTimer timer(ProcessingTimingTarget{core::new_uuid(), timing_directory(session_id)}, kind, start);
  append_processing_line(timer, "processing_started", core::to_json_value(TimingStarted{session_id}));
  return timer;
}

ProcessingTimingTarget open_processing_timing(std::optional<std::string_view> session_id) {
  return ProcessingTimingTarget{core::new_uuid(), timing_directory(session_id)};
}

void record_processing_stage_finished(ProcessingTimer& timer) {
  if (timer.m_finished) return;
  const auto end = uptime_millis_between(timer.m_start, std::chrono::steady_clock::now());
  const auto start = timer.m_stage_start_offset_ms;
  // A stage that began at offset 1200 and ends at 3500 has 2300 ms elapsed. The comparison keeps
  // the unsigned subtraction from wrapping.
  const TimingStageFinished finished{timer.m_stage, start, end, end >= start ? end - start : 0};
  append_processing_line(timer, "processing_stage_finished", core::to_json_value(finished));
  // The next stage begins exactly where this one ended, so the stages leave no gaps between them.
  timer.m_stage_start_offset_ms = end;
}

void record_processing_stage_started(ProcessingTimer& timer, std::string_view stage) {
  if (timer.m_finished) return;
  // Must come before the new name is set: it writes the old stage's name and moves the start
  // offset that the line below reports.
  record_processing_stage_finished(timer);
  timer.m_stage = stage;
  append_processing_line(timer, "processing_stage_started",
                         core::to_json_value(TimingStageStarted{stage, timer.m_stage_start_offset_ms}));
}

// Does not look at m_finished, so an event can still be written after the run's end. With reduced
// diagnostics, only event names the filter knows are kept.
void record_processing_event(ProcessingTimer& timer, std::string_view event, core::Json details) {
  append_processing_line(timer, event, std::move(details));
}

void record_processing_finished(ProcessingTimer& timer) {
  if (timer.m_finished) return;
  // The last stage is closed while m_finished is still false, as the call would otherwise return
  // at once. The flag is set before the final line is built, so if that throws, the destructor
  // does not try again.
  record_processing_stage_finished(timer);
  timer.m_finished = true;
  const auto elapsed = uptime_millis_between(timer.m_start, std::chrono::steady_clock::now());
  const TimingFinished finished{elapsed, timer.reached_end, kProcessingFinishedNote};
  append_processing_line(timer, "processing_finished", core::to_json_value(finished));
}

}  // namespace quorvil::diagnostics

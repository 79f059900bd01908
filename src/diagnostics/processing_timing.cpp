#include "diagnostics/processing_timing.h"

#include <nlohmann/json.hpp>

#include "core/ids.h"
#include "diagnostics/diagnostics_log.h"
#include "storage/storage_root.h"

namespace quorvil::diagnostics {
namespace {

std::optional<std::filesystem::path> timing_directory(std::optional<std::string_view> session_id) {
  if (!session_id || !storage::is_plain_path_component(*session_id)) return std::nullopt;
  auto scoped = storage::scoped_storage_root(storage::resolve_sessions_root());
  if (!scoped) return std::nullopt;
  return *scoped / std::string(*session_id) / "data" / "processing-timing";
}

void append_processing_line(const ProcessingTimer& timer, std::string_view event, core::Json details) {
  if (!timer.directory()) return;
  core::Json payload = core::Json::object();
  payload["processing_run_id"] = timer.processing_run_id();
  payload["kind"] = std::string(timer.kind());
  payload["details"] = std::move(details);
  append_diagnostics_event(*timer.directory(), event, std::move(payload));
}

}  // namespace

std::uint64_t uptime_millis_between(UptimeInstant start, UptimeInstant now) {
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
  other.m_finished = true;
}

ProcessingTimer::~ProcessingTimer() {
  try {
    record_processing_finished(*this);
  } catch (...) {
    // The journal never interrupts a run; a line that could not even be built is lost.
  }
}

ProcessingTimer start_processing_timing(std::string_view session_id, std::string_view kind, UptimeInstant start) {
  ProcessingTimer timer(ProcessingTimingTarget{core::new_uuid(), timing_directory(session_id)}, kind, start);
  append_processing_line(timer, "processing_started", core::Json{{"session_id", std::string(session_id)}});
  return timer;
}

ProcessingTimingTarget open_processing_timing(std::optional<std::string_view> session_id) {
  return ProcessingTimingTarget{core::new_uuid(), timing_directory(session_id)};
}

void record_processing_stage_finished(ProcessingTimer& timer) {
  if (timer.m_finished) return;
  const auto end = uptime_millis_between(timer.m_start, std::chrono::steady_clock::now());
  const auto start = timer.m_stage_start_offset_ms;
  core::Json details = core::Json::object();
  details["stage"] = std::string(timer.m_stage);
  details["start_offset_ms"] = start;
  details["end_offset_ms"] = end;
  details["elapsed_ms"] = end >= start ? end - start : 0;
  append_processing_line(timer, "processing_stage_finished", std::move(details));
  timer.m_stage_start_offset_ms = end;
}

void record_processing_stage_started(ProcessingTimer& timer, std::string_view stage) {
  if (timer.m_finished) return;
  record_processing_stage_finished(timer);
  timer.m_stage = stage;
  core::Json details = core::Json::object();
  details["stage"] = std::string(stage);
  details["offset_ms"] = timer.m_stage_start_offset_ms;
  append_processing_line(timer, "processing_stage_started", std::move(details));
}

void record_processing_event(ProcessingTimer& timer, std::string_view event, core::Json details) {
  append_processing_line(timer, event, std::move(details));
}

void record_processing_finished(ProcessingTimer& timer) {
  if (timer.m_finished) return;
  record_processing_stage_finished(timer);
  timer.m_finished = true;
  core::Json details = core::Json::object();
  details["elapsed_ms"] = uptime_millis_between(timer.m_start, std::chrono::steady_clock::now());
  details["reached_end"] = timer.reached_end;
  details["note"] = std::string(kProcessingFinishedNote);
  append_processing_line(timer, "processing_finished", std::move(details));
}

}  // namespace quorvil::diagnostics

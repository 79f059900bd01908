/*
 * Journals a model request once, when the last owner of its timing record is destroyed; moving the
 * record hands that duty on.
 */
#include "diagnostics/model_job_timing.h"

#include "core/clock.h"
#include "diagnostics/diagnostics_log.h"

namespace quorvil::diagnostics {

ModelJobTiming::ModelJobTiming(std::optional<std::filesystem::path> folder, core::Json details, UptimeInstant start)
    : m_folder(std::move(folder)),
      m_details(details.is_object() ? std::move(details) : core::Json::object()),
      m_start(start) {}

ModelJobTiming::ModelJobTiming(ModelJobTiming&& other) noexcept
    : m_folder(std::move(other.m_folder)),
      m_details(std::move(other.m_details)),
      m_start(other.m_start),
      m_released(other.m_released) {
  // A moved-from optional still holds a value, so without this flag the old object would write a
  // second line.
  other.m_released = true;
}

ModelJobTiming::~ModelJobTiming() {
  if (m_released || !m_folder) return;
  try {
    // Callers can replace the payload through details(), and adding members to an array or a text
    // would throw.
    if (!m_details.is_object()) m_details = core::Json::object();
    m_details["elapsed_ms"] = uptime_millis_between(m_start, std::chrono::steady_clock::now());
    m_details["ended_at"] = core::format_rfc3339_millis(core::now_utc());
    append_diagnostics_event(*m_folder, "model_job_request_finished", std::move(m_details));
  } catch (...) {
    // The request's outcome does not depend on its timing line.
  }
}

}  // namespace quorvil::diagnostics

// The timing record of one model request: created when the request starts, filled in by the
// worker that runs it, and on release (whatever the outcome) completed with `elapsed_ms` and
// `ended_at` and journaled as "model_job_request_finished" when it has a timing folder.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/json.h"
#include "diagnostics/processing_timing.h"

namespace quorvil::diagnostics {

class ModelJobTiming {
 public:
  ModelJobTiming(std::optional<std::filesystem::path> folder, core::Json details, UptimeInstant start);
  ~ModelJobTiming();
  ModelJobTiming(ModelJobTiming&& other) noexcept;
  ModelJobTiming& operator=(ModelJobTiming&&) = delete;
  ModelJobTiming(const ModelJobTiming&) = delete;
  ModelJobTiming& operator=(const ModelJobTiming&) = delete;

  const std::optional<std::filesystem::path>& folder() const { return m_folder; }
  // The payload; the request worker adds the outcome members.
  core::Json& details() { return m_details; }
  const core::Json& details() const { return m_details; }

 private:
  std::optional<std::filesystem::path> m_folder;
  core::Json m_details;
  UptimeInstant m_start;
  bool m_released = false;
};

}  // namespace quorvil::diagnostics

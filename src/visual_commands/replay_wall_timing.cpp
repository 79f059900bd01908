#include "visual_commands/replay_wall_timing.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "diagnostics/diagnostics_log.h"

namespace quorvil::visual_commands {
namespace {

std::uint64_t micros_since(ReplayWallTiming::Instant started) {
  const auto elapsed = std::chrono::steady_clock::now() - started;
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

core::Json milliseconds(std::uint64_t micros) {
  const double ms = static_cast<double>(micros) / 1000.0;
  return std::isfinite(ms) ? core::Json(ms) : core::Json(nullptr);
}

}  // namespace

ReplayWallTiming::ReplayWallTiming(std::filesystem::path visual_dir)
    : m_visual_dir(std::move(visual_dir)), m_started(std::chrono::steady_clock::now()) {}

ReplayWallTiming::~ReplayWallTiming() {
  diagnostics::append_diagnostics_event(m_visual_dir, "replay_wall_timing", summary());
}

void ReplayWallTiming::record(std::string_view stage, Instant started) {
  auto found = m_stages.find(stage);
  if (found == m_stages.end()) found = m_stages.emplace(std::string(stage), Stage{}).first;
  found->second.total_us += micros_since(started);
  ++found->second.calls;
}

core::Json ReplayWallTiming::summary() const {
  const std::uint64_t elapsed = micros_since(m_started);
  std::uint64_t accounted = 0;
  core::Json buckets = core::Json::array();
  for (const auto& [name, stage] : m_stages) {
    accounted += stage.total_us;
    core::Json bucket = core::Json::object();
    bucket["calls"] = stage.calls;
    bucket["elapsedMs"] = milliseconds(stage.total_us);
    bucket["stage"] = name;
    buckets.push_back(std::move(bucket));
  }
  core::Json details = core::Json::object();
  details["accountedMs"] = milliseconds(accounted);
  details["accountingOverlap"] = elapsed < accounted;
  details["buckets"] = std::move(buckets);
  details["completed"] = m_completed;
  details["elapsedMs"] = milliseconds(elapsed);
  details["note"] = "Disjoint replay consumer time; nested dedup and background preparation must not be added again";
  details["unaccountedMs"] = milliseconds(elapsed > accounted ? elapsed - accounted : 0);
  return details;
}

}  // namespace quorvil::visual_commands

// Where a replay spent its own wall time: disjoint named stages, each with its total and its
// number of calls, written as "replay_wall_timing" when the timing is dropped, on every path.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quorvil::visual_commands {

class ReplayWallTiming {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  explicit ReplayWallTiming(std::filesystem::path visual_dir);
  ~ReplayWallTiming();
  ReplayWallTiming(const ReplayWallTiming&) = delete;
  ReplayWallTiming& operator=(const ReplayWallTiming&) = delete;

  // Adds the time since `started` to the stage and counts one call.
  void record(std::string_view stage, Instant started);
  void complete() { m_completed = true; }
  // The event's details as they stand now.
  core::Json summary() const;

 private:
  struct Stage {
    std::uint64_t total_us = 0;
    std::uint64_t calls = 0;
  };

  std::filesystem::path m_visual_dir;
  Instant m_started;
  std::map<std::string, Stage, std::less<>> m_stages;
  bool m_completed = false;
};

}  // namespace quorvil::visual_commands

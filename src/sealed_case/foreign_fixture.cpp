/*
 * Reads the fixture application's manifest and accepts it only when its values agree with the
 * given monitor and with this process. The path runs from a bounded file read through JSON parsing
 * and field mapping to the value checks, and a later step runs only if the earlier one succeeded.
 * A read failure keeps its own code, while every later failure gives the same invalid code.
 */
#include "sealed_case/foreign_fixture.h"

#include <unistd.h>

#include <cmath>

#include "core/json_read.h"
#include "core/json_strict.h"
#include "storage/bounded_file_read.h"

namespace quorvil::sealed_case {
namespace {

constexpr std::string_view kForeignInvalid = "whole_monitor_foreign_invalid";

bool acceptable(const Foreign& foreign, const core::CaptureMonitor& monitor) {
  // The closing colon makes the display id match whole: the prefix for display 1 does not accept a
  // monitor id beginning "macos-display:12:".
  const std::string display_prefix = "macos-display:" + std::to_string(foreign.display_id) + ":";
  // Defaulted fields fail here too, as version, generation, pid and both window ids start at 0.
  // The finite tests are needed beside the size tests because positive infinity is greater than 0.
  return foreign.version == 1 && foreign.generation == 1 && foreign.pid != 0 &&
         foreign.pid != static_cast<std::uint32_t>(::getpid()) && foreign.window_id != 0 &&
         foreign.foreground_window_id != 0 && foreign.window_id != foreign.foreground_window_id &&
         foreign.width == monitor.width && foreign.height == monitor.height && monitor.id.starts_with(display_prefix) &&
         std::isfinite(foreign.point_x) && std::isfinite(foreign.point_y) && std::isfinite(foreign.point_width) &&
         std::isfinite(foreign.point_height) && foreign.point_width > 0 && foreign.point_height > 0;
}

}  // namespace

core::Result<std::string> read_private_fixture_file(const std::filesystem::path& path, std::size_t limit) {
  auto bytes = storage::read_bounded_regular_file(path, limit);
  // An empty file is refused like an unreadable one, so callers that get a value have at least one
  // byte.
  if (!bytes || bytes->empty()) return core::fail("whole_monitor_private_file_invalid");
  return std::move(*bytes);
}

core::Result<Foreign> read_foreign_fixture(const std::filesystem::path& directory,
                                           const core::CaptureMonitor& monitor) {
  auto bytes = read_private_fixture_file(directory / kForeignFixtureFile, kForeignFixtureLimit);
  if (!bytes) return std::unexpected(bytes.error());
  auto json = core::parse_json_unique_keys(*bytes);
  if (!json) return core::fail(std::string(kForeignInvalid));
  auto foreign = core::read_json<Foreign>(*json);
  if (!foreign || !acceptable(*foreign, monitor)) return core::fail(std::string(kForeignInvalid));
  return std::move(*foreign);
}

}  // namespace quorvil::sealed_case

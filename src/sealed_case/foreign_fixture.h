// The foreign scene of the whole-monitor case: the manifest "whole-monitor-fixture.json" that
// the fixture application, a process of its own, leaves in the check's root once its two
// windows are on screen, and the bounded no-follow read the case's private files are read with.
// The file is read afresh at every use, never cached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/capture_monitor.h"
#include "core/error.h"
#include "core/record.h"

namespace quorvil::sealed_case {

inline constexpr std::string_view kForeignFixtureFile = "whole-monitor-fixture.json";
inline constexpr std::size_t kForeignFixtureLimit = 4096;

// The twelve fields, in the order of the array form. Points are the display's bounds in global
// coordinates; window ids are X window ids.
struct Foreign {
  std::uint32_t version = 0;
  std::uint32_t pid = 0;
  std::uint32_t window_id = 0;
  std::uint32_t foreground_window_id = 0;
  std::uint32_t display_id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double point_x = 0;
  double point_y = 0;
  double point_width = 0;
  double point_height = 0;
  std::uint64_t generation = 0;

  bool operator==(const Foreign&) const = default;
  static constexpr auto fields() {
    using R = Foreign;
    return core::record<R>("Foreign", core::field("version", &R::version), core::field("pid", &R::pid),
                           core::field("windowId", &R::window_id),
                           core::field("foregroundWindowId", &R::foreground_window_id),
                           core::field("displayId", &R::display_id), core::field("width", &R::width),
                           core::field("height", &R::height), core::field("pointX", &R::point_x),
                           core::field("pointY", &R::point_y), core::field("pointWidth", &R::point_width),
                           core::field("pointHeight", &R::point_height), core::field("generation", &R::generation))
        .deny_unknown_fields()
        .or_sequence();
  }
};

// A regular file of 1 to `limit` bytes reached without a link (storage's bounded read). Code:
// "whole_monitor_private_file_invalid".
core::Result<std::string> read_private_fixture_file(const std::filesystem::path& path, std::size_t limit);

// The manifest in `directory` accepted for `monitor`: version and generation 1, a pid other than
// 0 and this process's, two distinct non-zero window ids, the monitor's pixel size, a monitor
// id that begins "macos-display:<displayId>:", finite points of positive size. Codes: the
// file's, "whole_monitor_foreign_invalid".
core::Result<Foreign> read_foreign_fixture(const std::filesystem::path& directory, const core::CaptureMonitor& monitor);

}  // namespace quorvil::sealed_case

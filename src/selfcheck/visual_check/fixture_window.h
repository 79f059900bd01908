// A self-check case's own fixture window: 640 × 480 at (64, 64), not resizable and kept above
// the other windows, showing the fixture page of the case's scheme under the case's label and
// title. Built on the main thread; the record owns the window and closes it when it goes, so an
// answer nobody takes any more takes the window with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "host/app_handle.h"

namespace quorvil::selfcheck {

struct FixtureWindowSpec {
  std::string_view label, title, url;
};

inline constexpr std::string_view kVisualFixtureLabel = "native-visual-fixture";
inline constexpr std::string_view kVisualFixtureTitle = "Quorvil synthetic visual acceptance";
inline constexpr std::string_view kVisualFixtureUrl = "quorvil-native-visual://localhost/fixture";
// The screen-context check's window.
inline constexpr FixtureWindowSpec kVisualFixtureWindow{kVisualFixtureLabel, kVisualFixtureTitle, kVisualFixtureUrl};

class FixtureWindow {
 public:
  FixtureWindow(host::AppHandle app, std::uint32_t pid, std::uint32_t window_number, std::string_view label = {})
      : m_app(app), m_label(label), m_pid(pid), m_window_number(window_number) {}
  FixtureWindow(FixtureWindow&& other) noexcept;
  FixtureWindow& operator=(FixtureWindow&&) = delete;
  FixtureWindow(const FixtureWindow&) = delete;
  ~FixtureWindow();

  std::uint32_t pid() const { return m_pid; }
  // The window's X window id; never 0.
  std::uint32_t window_number() const { return m_window_number; }

 private:
  friend core::Result<FixtureWindow> build_fixture_window(host::AppHandle app, const FixtureWindowSpec& spec,
                                                          std::chrono::steady_clock::time_point deadline);

  host::AppHandle m_app;
  std::string_view m_label;
  std::uint32_t m_pid = 0;
  std::uint32_t m_window_number = 0;
};

// On the main thread. Codes: "fixture_ui_timeout" (the deadline has passed: nothing is built),
// "fixture_builder_runtime_failed" (no window shell), "fixture_builder_label_exists",
// "fixture_builder_other_failure", "fixture_native_window_failed" (no native window to number),
// "fixture_window_id_failed" (a number of 0 or over 32 bits); a window built before a failure
// is closed again.
core::Result<FixtureWindow> build_fixture_window(host::AppHandle app, const FixtureWindowSpec& spec,
                                                 std::chrono::steady_clock::time_point deadline);

}  // namespace quorvil::selfcheck

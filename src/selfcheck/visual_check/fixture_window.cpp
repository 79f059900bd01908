#include "selfcheck/visual_check/fixture_window.h"

#include <unistd.h>

#include <limits>
#include <utility>

#include "core/log.h"
#include "selfcheck/check_code.h"

namespace quorvil::selfcheck {
namespace {

constexpr std::string_view kFixtureLog = "quorvil_lib::standalone_ui_check::visual_check";

core::Status builder_failed(std::string_view code) {
  core::log::warn(kFixtureLog, "native visual fixture builder failed", {{"code", std::string(code)}});
  return check_failure(code);
}

core::Status open_window(const host::AppHandle& app, std::string_view url) {
  if (!app.shell) return builder_failed("fixture_builder_runtime_failed");
  if (app.shell->window_exists(kVisualFixtureLabel)) return builder_failed("fixture_builder_label_exists");
  shell::WindowConfig config;
  config.label = std::string(kVisualFixtureLabel);
  config.title = std::string(kVisualFixtureTitle);
  config.url = std::string(url);
  config.width = 640;
  config.height = 480;
  config.resizable = false;
  config.always_on_top = true;
  config.incognito = true;
  config.devtools = false;
  if (auto created = app.shell->create_window(config); !created) return builder_failed("fixture_builder_other_failure");
  auto placed = app.shell->set_window_position(kVisualFixtureLabel, {64, 64});
  if (placed) placed = app.shell->show_window(kVisualFixtureLabel);
  if (!placed) {
    (void)app.shell->close_window(kVisualFixtureLabel);
    return builder_failed("fixture_builder_other_failure");
  }
  return core::ok();
}

}  // namespace

VisualFixture::VisualFixture(VisualFixture&& other) noexcept
    : m_app(std::exchange(other.m_app, {})), m_pid(other.m_pid), m_window_number(other.m_window_number) {}

VisualFixture::~VisualFixture() {
  if (m_app.shell) (void)m_app.shell->close_window(kVisualFixtureLabel);
}

core::Result<VisualFixture> build_visual_fixture_window(host::AppHandle app, std::string_view url,
                                                        std::chrono::steady_clock::time_point deadline) {
  if (std::chrono::steady_clock::now() >= deadline) return check_failure("fixture_ui_timeout");
  if (auto opened = open_window(app, url); !opened) return std::unexpected(opened.error());
  // Owned from here: a failure below closes the window again.
  VisualFixture fixture(app, static_cast<std::uint32_t>(::getpid()), 0);
  auto number = app.shell->native_window_id(kVisualFixtureLabel);
  if (!number) return check_failure("fixture_native_window_failed");
  if (*number == 0 || *number > std::numeric_limits<std::uint32_t>::max()) return check_failure("fixture_window_id_failed");
  fixture.m_window_number = static_cast<std::uint32_t>(*number);
  return fixture;
}

}  // namespace quorvil::selfcheck

#include "selfcheck/visual_check/fixture_window.h"

#include <unistd.h>

#include <limits>
#include <utility>

#include "core/log.h"
#include "selfcheck/check_code.h"

namespace quorvil::selfcheck {
namespace {

constexpr std::string_view kFixtureLog = "quorvil_lib::standalone_ui_check::fixture_window";

core::Status builder_failed(const FixtureWindowSpec& spec, std::string_view code) {
  core::log::warn(kFixtureLog, "fixture window builder failed",
                  {{"label", std::string(spec.label)}, {"code", std::string(code)}});
  return check_failure(code);
}

core::Status open_window(const host::AppHandle& app, const FixtureWindowSpec& spec) {
  if (!app.shell) return builder_failed(spec, "fixture_builder_runtime_failed");
  if (app.shell->window_exists(spec.label)) return builder_failed(spec, "fixture_builder_label_exists");
  shell::WindowConfig config;
  config.label = std::string(spec.label);
  config.title = std::string(spec.title);
  config.url = std::string(spec.url);
  config.width = 640;
  config.height = 480;
  config.resizable = false;
  config.always_on_top = true;
  config.incognito = true;
  config.devtools = false;
  if (auto created = app.shell->create_window(config); !created) {
    return builder_failed(spec, "fixture_builder_other_failure");
  }
  auto placed = app.shell->set_window_position(spec.label, {64, 64});
  if (placed) placed = app.shell->show_window(spec.label);
  if (!placed) {
    (void)app.shell->close_window(spec.label);
    return builder_failed(spec, "fixture_builder_other_failure");
  }
  return core::ok();
}

}  // namespace

FixtureWindow::FixtureWindow(FixtureWindow&& other) noexcept
    : m_app(std::exchange(other.m_app, {})),
      m_label(other.m_label),
      m_pid(other.m_pid),
      m_window_number(other.m_window_number) {}

FixtureWindow::~FixtureWindow() {
  if (m_app.shell) (void)m_app.shell->close_window(m_label);
}

core::Result<FixtureWindow> build_fixture_window(host::AppHandle app, const FixtureWindowSpec& spec,
                                                 std::chrono::steady_clock::time_point deadline) {
  if (std::chrono::steady_clock::now() >= deadline) return check_failure("fixture_ui_timeout");
  if (auto opened = open_window(app, spec); !opened) return std::unexpected(opened.error());
  // Owned from here: a failure below closes the window again.
  FixtureWindow fixture(app, static_cast<std::uint32_t>(::getpid()), 0, spec.label);
  auto number = app.shell->native_window_id(spec.label);
  if (!number) return check_failure("fixture_native_window_failed");
  if (*number == 0 || *number > std::numeric_limits<std::uint32_t>::max()) return check_failure("fixture_window_id_failed");
  fixture.m_window_number = static_cast<std::uint32_t>(*number);
  return fixture;
}

}  // namespace quorvil::selfcheck

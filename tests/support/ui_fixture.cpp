/*
 * Runs a headless shell with the UI states registered and keeps the events it emits for tests to
 * read. The observer and the readers share m_events under m_mutex, since the loop has its own
 * thread once start_loop ran. The destructor ends things in order: refreshes, then the loop, then
 * refreshes again.
 */
#include "support/ui_fixture.h"

#include <atomic>

#include "support/wait.h"

namespace quorvil::testing {

UiFixture::UiFixture() {
  m_states.manage(m_incognito);
  m_states.manage(m_ui);
  m_states.manage(std::make_shared<desktop::ChatbotMaximizeState>());
  m_states.manage(std::make_shared<desktop::ChatbotDragState>());
  m_shell.set_event_observer([this](const shell::EmittedEvent& event) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(event);
  });
}

UiFixture::~UiFixture() {
  if (m_loop.joinable()) {
    // Refreshes hold the shell and the states: let them end before either goes.
    wait_until([] { return desktop::ui_refreshes_in_flight() == 0; });
    m_shell.request_exit(std::nullopt);
    m_loop.join();
  }
  wait_until([] { return desktop::ui_refreshes_in_flight() == 0; });
}

void UiFixture::start_loop() {
  m_loop = std::thread([this] { m_shell.run([](const shell::RunEvent&) {}); });
  // Shared with the posted work, which may still run after the wait below has given up.
  auto served = std::make_shared<std::atomic<bool>>(false);
  (void)m_shell.run_on_main_thread([served] { served->store(true); });
  // Returns once the loop has served work, so that on_main can rely on it.
  wait_until([served] { return served->load(); });
}

void UiFixture::open_widget_and_chat() {
  (void)m_shell.create_window({.label = "main", .width = 80, .height = 80});
  (void)m_shell.create_window({.label = "chatbot", .width = 432, .height = 720});
}

void UiFixture::set_work_area(int left, int top, int width, int height) {
  shell::MonitorInfo monitor;
  monitor.name = "test";
  // The screen starts at y 0 and the work area lies `top` below: (0, 30, 1920, 1050) gives a 1920
  // x 1080 screen with a 30 pixel strip above the work area.
  monitor.geometry = {{static_cast<double>(left), 0}, {static_cast<double>(width), static_cast<double>(top + height)}};
  monitor.work_area = {{static_cast<double>(left), static_cast<double>(top)},
                       {static_cast<double>(width), static_cast<double>(height)}};
  m_shell.set_monitors({monitor});
}

std::vector<std::string> UiFixture::event_targets(std::string_view name) const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> targets;
  for (const auto& event : m_events) {
    if (event.event == name) targets.push_back(event.target);
  }
  return targets;
}

std::vector<core::Json> UiFixture::events(std::string_view name) const {
  std::lock_guard lock(m_mutex);
  std::vector<core::Json> found;
  for (const auto& event : m_events) {
    if (event.event == name) found.push_back(event.payload);
  }
  return found;
}

}  // namespace quorvil::testing

// A headless application for UI-state tests: the shell's loop on a thread of its own, the
// states the UI state reads, and every "state-changed" payload the shell emitted.
#pragma once

#include <future>
#include <memory>
#include <type_traits>
#include <mutex>
#include <thread>
#include <vector>

#include "core/json.h"
#include "desktop/chat_window_state.h"
#include "desktop/incognito.h"
#include "desktop/ui_state.h"
#include "host/app_handle.h"
#include "host/managed_state.h"
#include "shell/headless/headless_shell.h"

namespace quorvil::testing {

class UiFixture {
 public:
  UiFixture();
  ~UiFixture();

  host::AppHandle app() { return host::AppHandle{&m_shell, &m_states}; }
  shell::HeadlessShell& shell() { return m_shell; }
  host::StateRegistry& states() { return m_states; }
  desktop::UiStateWrapper& ui() { return *m_ui; }
  desktop::IncognitoState& incognito() { return *m_incognito; }

  // Runs the shell's loop until the fixture ends; main-thread work is served from then on.
  void start_loop();
  // Runs `work` on the loop's thread and waits for it (the loop must run).
  template <class F>
  auto on_main(F work) -> decltype(work()) {
    using R = decltype(work());
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    (void)m_shell.run_on_main_thread([promise, &work] {
      if constexpr (std::is_void_v<R>) {
        work();
        promise->set_value();
      } else {
        promise->set_value(work());
      }
    });
    return future.get();
  }
  // Opens "main" (80 x 80) and "chatbot" (432 x 720), hidden, at the origin.
  void open_widget_and_chat();
  // One monitor with this work area (physical pixels) inside a larger screen.
  void set_work_area(int left, int top, int width, int height);

  std::vector<core::Json> events(std::string_view name) const;
  std::size_t event_count(std::string_view name) const { return events(name).size(); }
  // The windows each event of this name went to ("" for every web view), in order.
  std::vector<std::string> event_targets(std::string_view name) const;

 private:
  shell::HeadlessShell m_shell;
  host::StateRegistry m_states;
  std::shared_ptr<desktop::UiStateWrapper> m_ui = std::make_shared<desktop::UiStateWrapper>();
  std::shared_ptr<desktop::IncognitoState> m_incognito = std::make_shared<desktop::IncognitoState>();
  mutable std::mutex m_mutex;
  std::vector<shell::EmittedEvent> m_events;
  std::thread m_loop;
};

}  // namespace quorvil::testing

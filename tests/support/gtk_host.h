// The GTK shell of this test process: a private X server with openbox, and a GTK shell with
// the application's real context (compiled-in front end, window permissions) and its real
// command dispatch (settings kept in a private folder) running its loop on a thread of its
// own. Started by the first test that asks for it, stopped after the
// last test of the process.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "commands/app_context.h"
#include "core/json.h"
#include "host/managed_state.h"
#include "shell/shell.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

namespace quorvil::testing {

// The desktop a host starts: its X screen and the scale GDK draws at (GDK_SCALE).
struct HostScreen {
  XScreen x;
  int scale = 1;
  bool operator==(const HostScreen&) const = default;
};

class GtkHost {
 public:
  // The process's host; fails the calling test when no X server or display can be had.
  static GtkHost* get() { return get(HostScreen{}); }
  // The process's host on `screen`; fails the calling test, too, when the process's host was
  // started on another screen (such a test runs in a process of its own).
  static GtkHost* get(const HostScreen& screen);

  shell::Shell& shell() { return *m_shell; }
  const commands::AppContext& context() const { return *m_context; }
  const XServer& x() const { return *m_x; }
  const std::string& invoke_key() const { return m_key; }
  // The states the commands see; a test adds the ones its pages need (once per process).
  host::StateRegistry& states() { return m_states; }
  // The state of type T the commands see, made and added on first use.
  template <class T>
  std::shared_ptr<T> state() {
    if (auto existing = m_states.try_state<T>()) return existing;
    auto made = std::make_shared<T>();
    EXPECT_TRUE(m_states.try_manage(made));
    return made;
  }

  // Runs `script` as an async function body in the window's page; waits for its result.
  core::Result<core::Json> eval(const std::string& label, const std::string& script,
                                std::chrono::milliseconds deadline = std::chrono::seconds(60));
  // Waits until `script` answers `expected`; on a time-out the failure tells the last answer.
  ::testing::AssertionResult shows(const std::string& label, const std::string& script, const core::Json& expected,
                                   std::chrono::milliseconds deadline = std::chrono::seconds(60));
  // Clicks the first element matching `selector` once the page has one that is not disabled
  // (waiting as `shows` does), as a person waits for a button to be offered; fails when none
  // comes.
  ::testing::AssertionResult click(const std::string& label, const std::string& selector);
  // Creates the window and waits until its page has rendered the front end.
  core::Status open(const shell::WindowConfig& config);
  // Opens the application's window `label` as the program defines it.
  core::Status open_declared(const std::string& label);
  // Opens the application's window `label` as the program defines it, places its top left
  // corner at `at` and shows it.
  core::Status open_shown(const std::string& label, shell::Point at);
  // Opens the widget and the chat window as the program defines them, places the widget 24
  // pixels inside the screen's lower right corner and the chat at (120, 60), and shows both.
  core::Status open_widget_and_chat();
  bool page_finished(const std::string& label) const;

  // The program commands that reached the application's handler, by name.
  std::vector<std::string> invoked() const;
  // A test's own answer to the command `name` in place of the application's, until it is
  // answered by the application again (an empty `answer`).
  using Answerer = std::function<void(const shell::InvokeRequest& request, shell::InvokeResponder respond)>;
  void answer(const std::string& name, Answerer answer);

  void stop();
  // Tells the X server to end and leaves the loop running: the process ends right after.
  void end_now();

 private:
  GtkHost() = default;
  core::Status start(const HostScreen& screen);
  bool handle(shell::InvokeRequest request, shell::InvokeResponder respond);

  std::unique_ptr<XServer> m_x;
  HostScreen m_screen;
  std::shared_ptr<const commands::AppContext> m_context;
  std::string m_key = "test-key-0123456789a";
  shell::Shell* m_shell = nullptr;
  std::thread m_ui;
  std::shared_future<void> m_ui_done;
  mutable std::mutex m_mutex;
  std::set<std::string> m_finished;
  std::vector<std::string> m_invoked;
  std::map<std::string, Answerer> m_answerers;
  // The application's own command handling, over the settings of a private folder.
  TempDir m_folder;
  host::StateRegistry m_states;
  shell::InvokeHandler m_dispatch;
};

}  // namespace quorvil::testing

// Plays the shell's side of the command bridge in tests: builds a request with a name, a
// payload and the calling window's label, dispatches it, and awaits the answer. The deadline is
// a last resort far beyond any real run: a loaded machine may take many times a command's usual
// time, and a test waits for the answer, not for a time.
//
//   CommandHarness harness;
//   harness.states().manage(std::make_shared<MyState>());
//   auto answer = harness.call("greet", {{"name", "Ada"}});
//   ASSERT_TRUE(answer) << answer.error().message;
//   EXPECT_TRUE(answer->ok);
//   EXPECT_EQ(answer->value, "Hello, Ada! You've been greeted from C++!");
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/command_request.h"
#include "commands/command_table.h"
#include "core/error.h"
#include "core/json.h"
#include "host/app_handle.h"
#include "host/managed_state.h"
#include "shell/headless/headless_shell.h"

namespace quorvil::testing {

inline constexpr std::chrono::milliseconds kAnswerDeadline{120'000};

// An answer as the page sees it: resolved (`ok`) with a value, or rejected with an error value.
struct CommandAnswer {
  bool ok = false;
  core::Json value;
  // The error value's text when it is a JSON string (most rejections), else its JSON.
  std::string error_text() const;
};

// One invocation in flight.
class PendingCall {
 public:
  // What the dispatcher returned.
  bool dispatched() const { return m_dispatched; }
  // Waits at most `deadline` for the answer; fails with "no answer within N ms".
  core::Result<CommandAnswer> wait(std::chrono::milliseconds deadline = kAnswerDeadline) const;
  // The answer as the shell hands it to the page: resolved or not, and its JSON text.
  core::Result<commands::CommandReply> wait_reply(std::chrono::milliseconds deadline = kAnswerDeadline) const;
  bool answered() const;
  // How many answers reached the page (exactly one for every known command).
  int answer_count() const;
  // The order in which this call was answered among the harness's calls (1 = first).
  int answer_order() const;

 private:
  friend class CommandHarness;
  struct State;
  std::shared_ptr<State> m_state;
  bool m_dispatched = false;
};

struct CallOptions {
  std::string window_label = "main";
  // False to play a web view that is not its window's own one.
  bool window_webview = true;
  // The calling page's address.
  std::string page_url = "app://localhost/";
  // Answer declined names as the shell does ("Command {name} not found").
  bool shell_answers_unknown = true;
};

// The harness's state, as it goes, ends every task its commands started (an asynchronous
// command's task, and the work it leaves running) and waits for them, since each uses the shell
// and the state; the shell goes after it.
class CommandHarness {
 public:
  // Dispatches through the program's command table unless given another.
  explicit CommandHarness(const commands::CommandTable* table = nullptr);

  host::StateRegistry& states() { return m_states; }
  shell::HeadlessShell& shell() { return *m_shell; }
  host::AppHandle app() { return host::AppHandle{m_shell.get(), &m_states}; }
  // Waits for every task the commands started to end by itself, for a fixture whose observers or
  // seams use what goes before the harness does; false when some still run after minutes (they
  // end when the harness goes).
  bool await_tasks() const { return m_states.tasks().wait_idle(std::chrono::minutes(5)); }

  PendingCall invoke(std::string name, commands::RequestPayload payload, CallOptions options = {});
  PendingCall invoke(std::string name, core::Json payload, CallOptions options = {});
  PendingCall invoke_bytes(std::string name, std::vector<std::uint8_t> bytes, CallOptions options = {});

  // invoke + wait; fails when the name was declined without an answer or no answer came.
  core::Result<CommandAnswer> call(std::string name, core::Json payload = core::Json::object(),
                                   CallOptions options = {}, std::chrono::milliseconds deadline = kAnswerDeadline);

 private:
  const commands::CommandTable* m_table;
  std::unique_ptr<shell::HeadlessShell> m_shell;
  host::StateRegistry m_states;
  std::uint32_t m_next_id = 1;
  std::shared_ptr<std::atomic<int>> m_answers_seen;
};

}  // namespace quorvil::testing

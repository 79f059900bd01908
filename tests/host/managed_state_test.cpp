#include "host/managed_state.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/command_binding.h"
#include "commands/command_table.h"
#include "core/doorbell.h"
#include "core/join_handle.h"
#include "host/app_spawn.h"
#include "support/command_harness.h"
#include "support/wait.h"

namespace quorvil::host {
namespace {

struct ExampleState {
  int value = 0;
};

TEST(ManagedStateTest, OneObjectPerTypeLookedUpByType) {
  StateRegistry states;
  EXPECT_EQ(states.try_state<ExampleState>(), nullptr);
  ASSERT_TRUE(states.try_manage(std::make_shared<ExampleState>(ExampleState{5})));
  EXPECT_EQ(states.state<ExampleState>().value, 5);
  states.state<ExampleState>().value = 6;
  EXPECT_EQ(states.try_state<ExampleState>()->value, 6);

  auto second = states.try_manage(std::make_shared<ExampleState>());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message,
            "state for type 'quorvil::host::(anonymous namespace)::ExampleState' is already being managed");
  EXPECT_EQ(states.state<ExampleState>().value, 6);
}

TEST(ManagedStateDeathTest, SecondRegistrationAndEarlyLookupStopTheProcess) {
  EXPECT_DEATH(
      {
        StateRegistry states;
        states.manage(std::make_shared<int>(1));
        states.manage(std::make_shared<int>(2));
      },
      "state for type 'int' is already being managed");
  EXPECT_DEATH(
      {
        StateRegistry states;
        (void)states.state<ExampleState>();
      },
      "state\\(\\) called before manage\\(\\) for quorvil::host::\\(anonymous namespace\\)::ExampleState");
}

// What the tasks below did, kept by the test beyond the harness they run under.
struct TaskTrace {
  std::atomic<int> waiting{0};
  std::atomic<int> aborted{0};  // their wait ended by the abort, not by the bell
  std::atomic<int> looked{0};   // reached the shell and the state after their wait
  std::atomic<int> ran{0};
};

// Set by the test once the harness went: a task still waiting then wakes and goes on.
struct Bell {
  core::Latch latch;
};

// The work a command leaves running, held by the state as a recording holds its tasks.
struct KeptTasks {
  std::mutex mutex;
  std::vector<core::JoinHandle<void>> handles;
};

void look_at(const AppHandle& app, TaskTrace& trace) {
  (void)app.shell->window_labels();
  (void)app.states->try_state<KeptTasks>();
  ++trace.looked;
}

// Waits for the bell, then goes on with the shell and the state, as a command's task does once
// what it waited for came, or as it ends when aborted: after they went, that is a use after free.
core::Task<void> wait_then_look(AppHandle app) {
  auto trace = app.states->try_state<TaskTrace>();
  auto bell = app.states->try_state<Bell>();
  ++trace->waiting;
  try {
    co_await bell->latch.wait();
  } catch (const std::exception&) {
    ++trace->aborted;
    look_at(app, *trace);
    throw;
  }
  look_at(app, *trace);
}

core::Task<std::string> wait_in_command(AppHandle app) {
  co_await wait_then_look(app);
  co_return "rang";
}

std::string leave_work(AppHandle app) {
  spawn_for_app(app, wait_then_look(app));
  return "left";
}

std::string leave_joined_work(AppHandle app) {
  auto handle = join_for_app(app, wait_then_look(app));
  auto& kept = app.states->state<KeptTasks>();
  std::lock_guard lock(kept.mutex);
  kept.handles.push_back(std::move(handle));
  return "left";
}

using enum commands::CommandMode;
using enum commands::CommandArea;

constexpr std::array<commands::IndexEntry, 3> kScopeIndex{{
    {"wait_in_command", Async, Windows}, {"leave_work", Async, Windows}, {"leave_joined_work", Async, Windows}}};

constexpr auto kScopeRows = commands::rows(commands::bind_as<Async, "wait_in_command", &wait_in_command, "app">(),
                                           commands::bind_as<Async, "leave_work", &leave_work, "app">(),
                                           commands::bind_as<Async, "leave_joined_work", &leave_joined_work, "app">());

const commands::CommandTable& scope_table() {
  static const commands::CommandTable table = [] {
    std::array<std::span<const commands::CommandBinding>, 1> areas{kScopeRows};
    return commands::CommandTable::build(kScopeIndex, areas).value();
  }();
  return table;
}

// The harness goes while a command waits and while the work two commands left runs, one of them
// held by the state: every task ends, aborted, while the shell and the state are still there,
// and the waiting command answers why it did not finish.
TEST(AppTaskScopeTest, TheStateEndsEveryTaskOfItsCommandsBeforeTheShellGoes) {
  auto trace = std::make_shared<TaskTrace>();
  auto bell = std::make_shared<Bell>();
  std::optional<testing::CommandHarness> harness(std::in_place, &scope_table());
  harness->states().manage(trace);
  harness->states().manage(bell);
  auto kept = std::make_shared<KeptTasks>();
  harness->states().manage(kept);

  auto waiting = harness->invoke("wait_in_command", core::Json::object());
  for (const char* name : {"leave_work", "leave_joined_work"}) {
    auto left = harness->call(name);
    ASSERT_TRUE(left) << name << ": " << left.error().message;
    EXPECT_TRUE(left->ok) << name << ": " << left->value.dump();
  }
  ASSERT_TRUE(testing::wait_until([&] { return trace->waiting == 3; }));

  harness.reset();
  EXPECT_EQ(trace->aborted.load(), 3);
  EXPECT_EQ(trace->looked.load(), 3);
  {
    std::lock_guard lock(kept->mutex);
    ASSERT_EQ(kept->handles.size(), 1u);
    ASSERT_TRUE(kept->handles[0].is_finished()) << "the state went before the handle of its task had its end";
    EXPECT_EQ(kept->handles[0].end(), core::TaskEnd::Aborted);
  }
  // A task that outlived the harness would wake now and reach what went.
  bell->latch.set();
  EXPECT_TRUE(testing::wait_until([&] { return trace->looked == 3; }));
  EXPECT_EQ(trace->aborted.load(), 3);

  auto answer = waiting.wait();
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->error_text(), "command wait_in_command failed: the application ended before the command finished");
}

// Once the scope closed, a task started in it never runs, and a command is answered at once.
TEST(AppTaskScopeTest, ATaskStartedAfterTheScopeClosedDoesNotRun) {
  auto trace = std::make_shared<TaskTrace>();
  auto counted = [](std::shared_ptr<TaskTrace> trace) -> core::Task<void> {
    ++trace->ran;
    co_return;
  };
  testing::CommandHarness harness(&scope_table());
  harness.states().tasks().close();
  harness.states().tasks().close();  // a second close only waits
  EXPECT_TRUE(harness.states().tasks().closing());

  EXPECT_FALSE(spawn_for_app(harness.app(), counted(trace)));
  auto joined = join_for_app(harness.app(), counted(trace));
  ASSERT_TRUE(testing::wait_until([&] { return joined.is_finished(); }));
  EXPECT_NE(joined.end(), core::TaskEnd::Completed);
  EXPECT_TRUE(harness.states().tasks().wait_idle(std::chrono::minutes(1)));
  EXPECT_EQ(trace->ran.load(), 0);

  auto answer = harness.call("leave_work");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->error_text(), "command leave_work failed: the application ended before the command finished");
}

}  // namespace
}  // namespace quorvil::host

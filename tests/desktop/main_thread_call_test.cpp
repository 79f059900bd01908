// A step handed to the main thread: its answer, the inline run on the main thread itself, the
// shell's refusal, the deadline, and a step the shell drops unrun.
#include "desktop/main_thread_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/headless/headless_shell.h"
#include "support/wait.h"

namespace quorvil::desktop {
namespace {

using Clock = std::chrono::steady_clock;

constexpr MainThreadTexts kTexts{.not_scheduled = "not scheduled", .timed_out = "timed out", .ended = "ended"};

// A shell whose queue the test holds: its tasks run or are dropped when the test says.
class HeldQueueShell : public shell::HeadlessShell {
 public:
  core::Status run_on_main_thread(std::function<void()> task) override {
    std::lock_guard lock(m_held_mutex);
    m_held.push_back(std::move(task));
    m_count.store(m_held.size());
    return core::ok();
  }

  std::size_t held() const { return m_count.load(); }

  void drop() {
    std::lock_guard lock(m_held_mutex);
    m_held.clear();
    m_count.store(0);
  }

 private:
  std::mutex m_held_mutex;
  std::vector<std::function<void()>> m_held;
  std::atomic<std::size_t> m_count{0};
};

TEST(MainThreadCallTest, TheLoopAnswersTheStepAndTheMainThreadRunsItAtOnce) {
  shell::HeadlessShell shell;
  const host::AppHandle app{&shell, nullptr};
  std::thread loop([&] { shell.run([](const shell::RunEvent&) {}); });
  EXPECT_EQ(ask_main_thread<int>(app, Clock::now() + std::chrono::seconds(60), [] { return 7; }, kTexts), 7);
  EXPECT_EQ(ask_main_thread<int>(app, std::nullopt, [] { return core::Result<int>(core::fail("step")); }, kTexts)
                .error()
                .message,
            "step");
  // On the main thread itself the step cannot wait for the loop it holds up.
  std::promise<core::Status> inline_answer;
  ASSERT_TRUE(shell.run_on_main_thread([&] {
    inline_answer.set_value(call_on_main_thread(app, [&] {
      return shell.is_main_thread() ? core::ok() : core::fail("not on the main thread");
    }));
  }));
  EXPECT_TRUE(inline_answer.get_future().get());
  shell.request_exit(std::nullopt);
  loop.join();

  // The loop has ended: the caller's text, or the shell's own reason where the caller has none.
  EXPECT_EQ(ask_main_thread<int>(app, std::nullopt, [] { return 7; }, kTexts).error().message, "not scheduled");
  EXPECT_EQ(call_on_main_thread(app, [] { return core::ok(); }).error().message, "the event loop has ended");
}

TEST(MainThreadCallTest, AStepNotRunByItsDeadlineAnswersItsTimeOut) {
  HeldQueueShell shell;
  const host::AppHandle app{&shell, nullptr};
  EXPECT_EQ(ask_main_thread<int>(app, Clock::now(), [] { return 7; }, kTexts).error().message, "timed out");
}

// Without a deadline and with one far off, a dropped step answers as soon as it is dropped.
TEST(MainThreadCallTest, AStepTheShellDropsUnrunAnswersItsEnd) {
  for (const bool bounded : {false, true}) {
    HeldQueueShell shell;
    const host::AppHandle app{&shell, nullptr};
    std::optional<Clock::time_point> deadline;
    if (bounded) deadline = Clock::now() + std::chrono::hours(1);
    core::Result<int> answer = 0;
    std::thread caller([&] { answer = ask_main_thread<int>(app, deadline, [] { return 7; }, kTexts); });
    ASSERT_TRUE(testing::wait_until([&] { return shell.held() == 1; })) << bounded;
    shell.drop();
    caller.join();
    ASSERT_FALSE(answer) << bounded;
    EXPECT_EQ(answer.error().message, "ended") << bounded;
  }
}

}  // namespace
}  // namespace quorvil::desktop

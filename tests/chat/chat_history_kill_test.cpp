// A meeting's chat history killed mid-append: a child process (this test binary, running the
// disabled child test below) appends to a history of 2,000 messages and reports each append
// that returned; the parent kills it with SIGKILL after one to four appends, in turn, and
// checks that the file still parses and holds every reported append, in order, once. The runs
// go as four chains side by side (support/kill_chains.h), each with its own history.
//
// QUORVIL_CHAT_KILLS sets the number of kills (20 by default; tests/tools/chat-kill-loop runs 200).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "chat/chat_history.h"
#include "core/process.h"
#include "storage/account_scope.h"
#include "support/child_output.h"
#include "support/kill_chains.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::chat {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string env_value(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

constexpr storage::UserId kKillUser = 11;

storage::StorageRoot kill_root(const fs::path& folder) { return storage::StorageRoot::active_account(folder); }

// Runs only when the parent starts it; appends until it is killed.
TEST(ChatHistoryKillChild, DISABLED_AppendsUntilKilled) {
  storage::set_active_account_scope(kKillUser);
  const auto root = kill_root(env_value("QUORVIL_CHAT_ROOT", ""));
  const std::string run = env_value("QUORVIL_CHAT_RUN", "0");
  for (int i = 0;; ++i) {
    ChatMessage message{"user", run + ":" + std::to_string(i), "2026-03-01T10:00:00+00:00", {}};
    auto done = append_chat_message(root, "m1", message);
    if (!done) {
      std::printf("@@ failed %s\n", done.error().message().c_str());
      std::fflush(stdout);
      return;
    }
    std::printf("@@ appended %d\n", i);
    std::fflush(stdout);
  }
}

TEST(ChatHistoryKillChain, DISABLED_KillsItsShareOfTheRuns) {
  const testing::KillRounds runs = testing::kill_chain_rounds("QUORVIL_CHAT_KILLS", 20);
  testing::TempDir dir;
  storage::set_active_account_scope(kKillUser);
  const auto root = kill_root(dir.path());
  // 2,000 messages of about 500 bytes: a history of 1 MB.
  std::vector<ChatMessage> seed;
  for (int i = 0; i < 2000; ++i) seed.push_back({"assistant", "seed " + std::string(480, 'x'), "t", {}});
  ASSERT_TRUE(write_chat_messages(root, "m1", seed));
  std::vector<std::string> expected;
  for (const auto& message : seed) expected.push_back(message.content);

  for (int run = runs.first; run < runs.first + runs.count; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    auto options = testing::disabled_test_child(
        "ChatHistoryKillChild.DISABLED_AppendsUntilKilled",
        {{"QUORVIL_CHAT_ROOT", dir.path().string()}, {"QUORVIL_CHAT_RUN", std::to_string(run)}});
    options.new_process_group = true;
    auto child = core::ChildProcess::spawn(options);
    ASSERT_TRUE(child) << child.error().message;
    testing::ChildOutput output(child->stdout_fd());
    // The kill comes once the child has reported one to four appends, so it lands somewhere in
    // the next one.
    const std::string mark = "@@ appended " + std::to_string(run % 4) + "\n";
    const bool ready = testing::wait_until([&] { return output.holds(mark) || output.holds("@@ failed"); }, 120s);
    child->signal(SIGKILL);
    (void)child->wait();
    const std::string out = output.whole();
    ASSERT_TRUE(ready) << out;
    ASSERT_EQ(out.find("@@ failed"), std::string::npos) << out;
    int reported = 0;
    for (std::size_t at = 0; (at = out.find("@@ appended ", at)) != std::string::npos; ++at) ++reported;

    auto messages = load_chat_messages(root, "m1");
    ASSERT_TRUE(messages) << messages.error().message();
    // Every reported append, and at most the one under way at the kill.
    for (int i = 0; i < reported; ++i) expected.push_back(std::to_string(run) + ":" + std::to_string(i));
    std::vector<std::string> stored;
    for (const auto& message : *messages) stored.push_back(message.content);
    if (stored.size() == expected.size() + 1) {
      EXPECT_EQ(stored.back(), std::to_string(run) + ":" + std::to_string(reported));
      expected.push_back(stored.back());
    }
    ASSERT_EQ(stored, expected);
  }
  storage::set_active_account_scope(std::nullopt);
}

TEST(ChatHistoryKillTest, AKilledAppendLeavesAWholeHistoryWithEveryAcknowledgedMessage) {
  testing::run_kill_chains("ChatHistoryKillChain.DISABLED_KillsItsShareOfTheRuns", "QUORVIL_CHAT_KILLS", 20);
}

}  // namespace
}  // namespace quorvil::chat

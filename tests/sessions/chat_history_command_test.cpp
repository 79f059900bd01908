// A meeting's chat history through the command bridge: the exact answers and bytes of
// save_chat_messages, and writers of one history (appends, whole-list saves, a meeting load's
// marker) that never undo each other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "chat/chat_history.h"
#include "sessions/session_manager.h"
#include "support/command_harness.h"
#include "support/meeting_fixture.h"

namespace quorvil::sessions {
namespace {

using core::Json;

class ChatHistoryCommandTest : public MeetingStoreTest {
 protected:
  ChatHistoryCommandTest() {
    m_manager = std::make_shared<SessionManager>(root());
    m_harness.states().manage(std::make_shared<SessionManagerState>(SessionManagerState{m_manager}));
  }

  testing::CommandAnswer call(const std::string& name, const Json& payload) {
    auto answer = m_harness.call(name, payload);
    EXPECT_TRUE(answer) << answer.error().message;
    return answer ? *answer : testing::CommandAnswer{};
  }

  std::shared_ptr<SessionManager> m_manager;
  testing::CommandHarness m_harness;
};

TEST_F(ChatHistoryCommandTest, SaveAnswersTheEnvelopeAndWritesTheFileByteForByte) {
  make_meeting("m1", storage::SessionState::Ready);
  struct Case {
    const char* name;
    std::string session_id;
    Json messages;
    bool signed_in;
    std::string answer;  // the compact answer, or the rejection's start
    std::optional<std::string> file;  // the file afterwards; none: absent
  };
  const Json two = Json::parse(R"([
    {"role": "user", "content": "Look at this", "createdAt": "2026-03-01T10:00:00+00:00",
     "attachments": [{"name": "plan.pdf", "path": "/tmp/plan.pdf"}], "extra": 1},
    {"role": "robot", "content": "[[run_started]]", "createdAt": "whenever", "attachments": []}])");
  const std::string two_bytes =
      "[\n  {\n    \"role\": \"user\",\n    \"content\": \"Look at this\",\n    \"createdAt\": "
      "\"2026-03-01T10:00:00+00:00\",\n    \"attachments\": [\n      {\n        \"name\": \"plan.pdf\",\n        "
      "\"path\": \"/tmp/plan.pdf\"\n      }\n    ]\n  },\n  {\n    \"role\": \"robot\",\n    \"content\": "
      "\"[[run_started]]\",\n    \"createdAt\": \"whenever\"\n  }\n]";
  const std::vector<Case> cases = {
      {"two messages, unknown key dropped, empty attachments left out", "m1", two, true,
       R"({"success":true,"data":null})", two_bytes},
      {"an empty list writes []", "m1", Json::array(), true, R"({"success":true,"data":null})", "[]"},
      {"a new meeting folder gets its data folder", "m2", Json::array(), true, R"({"success":true,"data":null})",
       "[]"},
      {"signed out", "m3", Json::array(), false,
       R"({"success":false,"error":"Storage error: not signed in: no active account scope"})", std::nullopt},
      {"an id that leaves the store", "..", Json::array(), true,
       R"({"success":false,"error":"Storage error: Invalid path: Invalid session ID"})", std::nullopt},
      {"a message without createdAt", "m4", Json::parse(R"([{"role": "user", "content": "x"}])"), true,
       "invalid args `messages` for command `save_chat_messages`: missing field `createdAt`", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storage::set_active_account_scope(c.signed_in ? std::optional<storage::UserId>(kUser) : std::nullopt);
    auto answer = call("save_chat_messages", {{"sessionId", c.session_id}, {"messages", c.messages}});
    if (answer.ok) {
      EXPECT_EQ(answer.value.dump(), c.answer);
    } else {
      EXPECT_THAT(answer.error_text(), ::testing::StartsWith(c.answer));
    }
    auto path = folder(c.session_id) / "data" / "chat.json";
    if (c.file) {
      EXPECT_EQ(read(path), *c.file);
    } else if (c.session_id != "..") {
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }
  storage::set_active_account_scope(kUser);
  EXPECT_EQ(read(data("m1") / "chat.json"), "[]");
  EXPECT_FALSE(std::filesystem::exists(account_folder(kUser) / "data"));
}

// Appenders, whole-list saves and a meeting load's marker on one history at once: after the
// last save every acknowledged append is there exactly once, in each writer's order.
TEST_F(ChatHistoryCommandTest, WritersOfOneHistoryNeverUndoEachOther) {
  make_meeting("m1", storage::SessionState::Executing);
  write(data("m1") / "todos.json",
        R"([{"id":"t1","description":"Task","status":"executing","priority":"medium","taskType":"general",)"
        R"("createdAt":"2026-03-01T10:00:00+00:00"}])");
  // Every append rewrites the whole history, so the cost grows with the square of the appends
  // between two saves: a hundred from each of eight writers still keep all of them at work
  // through each of the saves.
  constexpr int kWriters = 8;
  constexpr int kAppends = 100;
  constexpr int kAppendsPerSave = kWriters * kAppends * 3 / 16;
  std::mutex appended_mutex;
  std::condition_variable appended_changed;
  int appended = 0;
  // Each writer's count of appends that had returned when the last save had returned.
  std::vector<int> acknowledged_at_last_save(kWriters, 0);
  std::vector<std::atomic<int>> progress(kWriters);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kAppends; ++i) {
        chat::ChatMessage message{"user", std::to_string(w) + ":" + std::to_string(i), "t", {}};
        auto done = chat::append_chat_message(root(), "m1", message);
        ASSERT_TRUE(done) << done.error().message();
        progress[w].store(i + 1);
        std::lock_guard lock(appended_mutex);
        ++appended;
        appended_changed.notify_all();
      }
    });
  }
  std::thread saver([&] {
    for (int save = 0; save < 5; ++save) {
      {
        std::unique_lock lock(appended_mutex);
        appended_changed.wait(lock, [&] { return appended >= (save + 1) * kAppendsPerSave; });
      }
      auto done = chat::write_chat_messages(root(), "m1", {{"assistant", "reset " + std::to_string(save), "t", {}}});
      ASSERT_TRUE(done) << done.error().message();
    }
    for (int w = 0; w < kWriters; ++w) acknowledged_at_last_save[w] = progress[w].load();
  });
  saver.join();
  auto load = call("load_session", {{"sessionId", "m1"}});
  EXPECT_TRUE(load.ok) << load.error_text();
  for (auto& thread : threads) thread.join();

  auto messages = chat::load_chat_messages(root(), "m1");
  ASSERT_TRUE(messages) << messages.error().message();
  ASSERT_FALSE(messages->empty());
  EXPECT_EQ(messages->front().content, "reset 4");
  std::vector<int> last(kWriters, -1);
  std::vector<int> seen(kWriters, 0);
  int markers = 0;
  for (std::size_t i = 1; i < messages->size(); ++i) {
    const auto& content = (*messages)[i].content;
    if (content.starts_with("[[run_interrupted]]")) {
      ++markers;
      continue;
    }
    auto colon = content.find(':');
    int w = std::stoi(content.substr(0, colon));
    int n = std::stoi(content.substr(colon + 1));
    // In the writer's order, never twice, none missing between two that are there.
    if (last[w] >= 0) {
      EXPECT_EQ(n, last[w] + 1) << content;
    }
    last[w] = n;
    ++seen[w];
  }
  EXPECT_EQ(markers, 1);
  for (int w = 0; w < kWriters; ++w) {
    // Every append that began after the last save had returned is there, up to the writer's
    // end (the one under way at that moment may have gone before the save).
    if (acknowledged_at_last_save[w] + 1 < kAppends) {
      EXPECT_EQ(last[w], kAppends - 1);
    }
    EXPECT_GE(seen[w], kAppends - acknowledged_at_last_save[w] - 1);
  }
}

}  // namespace
}  // namespace quorvil::sessions

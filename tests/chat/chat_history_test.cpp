// The chat history file: its form, and appends that never overwrite a history they cannot read.
#include "chat/chat_history.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/meeting_fixture.h"

namespace quorvil::chat {
namespace {

using ChatHistoryTest = sessions::MeetingStoreTest;

TEST_F(ChatHistoryTest, AppendsCreateReadAndRefuseToOverwrite) {
  EXPECT_TRUE(load_chat_messages(root(), "m1")->empty());
  EXPECT_FALSE(std::filesystem::exists(folder("m1")));
  ChatMessage message{"user", "hi", "2026-01-01T00:00:00+00:00", {}};
  ASSERT_TRUE(append_chat_message(root(), "m1", message));
  EXPECT_EQ(read(data("m1") / "chat.json"),
            "[\n  {\n    \"role\": \"user\",\n    \"content\": \"hi\",\n    \"createdAt\": \"2026-01-01T00:00:00+00:00\"\n  }\n]");
  message.attachments.push_back({"a.png", "/x/a.png"});
  ASSERT_TRUE(append_chat_message(root(), "m1", message));
  auto loaded = load_chat_messages(root(), "m1");
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ((*loaded)[1], message);

  for (const char* damaged : {"{}", R"([{"role":"user","content":"x"}])"}) {
    write(data("m1") / "chat.json", damaged);
    EXPECT_EQ(load_chat_messages(root(), "m1").error().kind(), storage::SessionStorageError::Kind::Json);
    EXPECT_FALSE(append_chat_message(root(), "m1", message));
    EXPECT_EQ(read(data("m1") / "chat.json"), damaged);
  }
  write(data("m1") / "chat.json", R"([{"role":"user","content":"x","createdAt":"y","attachments":[]}])");
  EXPECT_EQ(chat_messages_to_json(*load_chat_messages(root(), "m1")).dump(),
            R"([{"role":"user","content":"x","createdAt":"y"}])");
  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(write_chat_messages(root(), "m1", {}).error().message(), "not signed in: no active account scope");
}

}  // namespace
}  // namespace quorvil::chat

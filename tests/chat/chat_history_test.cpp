// The chat history file: its form, and appends that never overwrite a history they cannot read.
#include "chat/chat_history.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/meeting_fixture.h"

namespace quorvil::chat {
namespace {

using ChatHistoryTest = sessions::MeetingStoreTest;

// Runs one history through its whole life: absent, created, extended, damaged and at last signed
// out. The order matters, because each step starts from the file and the account scope that the
// step before it left behind.
TEST_F(ChatHistoryTest, AppendsCreateReadAndRefuseToOverwrite) {
  // A meeting without a history answers an empty list, not an error, and the next check shows that
  // reading it did not even create the meeting's folder.
  EXPECT_TRUE(load_chat_messages(root(), "m1")->empty());
  EXPECT_FALSE(std::filesystem::exists(folder("m1")));
  ChatMessage message{"user", "hi", "2026-01-01T00:00:00+00:00", {}};
  ASSERT_TRUE(append_chat_message(root(), "m1", message));
  // Pins the exact bytes: two-space indentation, keys in the order role, content, createdAt, no
  // attachments key for a message without any, and no newline at the end.
  EXPECT_EQ(read(data("m1") / "chat.json"),
            "[\n  {\n    \"role\": \"user\",\n    \"content\": \"hi\",\n    \"createdAt\": \"2026-01-01T00:00:00+00:00\"\n  }\n]");
  // The same message goes in again, now with an attachment, so the second append must read the
  // first entry back and keep it. Comparing whole messages below also covers the attachment's name
  // and path.
  message.attachments.push_back({"a.png", "/x/a.png"});
  ASSERT_TRUE(append_chat_message(root(), "m1", message));
  auto loaded = load_chat_messages(root(), "m1");
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ((*loaded)[1], message);

  // Both texts are valid JSON but no valid history: an object where an array belongs, and a
  // message that lacks createdAt.
  for (const char* damaged : {"{}", R"([{"role":"user","content":"x"}])"}) {
    write(data("m1") / "chat.json", damaged);
    EXPECT_EQ(load_chat_messages(root(), "m1").error().kind(), storage::SessionStorageError::Kind::Json);
    EXPECT_FALSE(append_chat_message(root(), "m1", message));
    // Had the append treated the unreadable file as an empty history, it would have replaced it
    // with an array of one message.
    EXPECT_EQ(read(data("m1") / "chat.json"), damaged);
  }
  // An empty attachments array loads as no attachments, so writing the message out again drops the
  // key.
  write(data("m1") / "chat.json", R"([{"role":"user","content":"x","createdAt":"y","attachments":[]}])");
  EXPECT_EQ(chat_messages_to_json(*load_chat_messages(root(), "m1")).dump(),
            R"([{"role":"user","content":"x","createdAt":"y"}])");
  // Comes last because the calls above need an active scope. Without one even an empty list cannot
  // be written, and the error says why.
  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(write_chat_messages(root(), "m1", {}).error().message(), "not signed in: no active account scope");
}

// The history file's cases, each from the file as it stands (none: absent) through one load or
// append to the answer and the file afterwards, byte for byte.
TEST_F(ChatHistoryTest, EachCaseOfTheFileLoadsAndAppendsAsStored) {
  const ChatMessage plain{"user", "hi", "2026-01-01T00:00:00+00:00", {}};
  // The file that one append of `plain` must produce. The table also cuts it up: one.substr(2)
  // drops the leading "[\n", which leaves the second element and the closing bracket for the case
  // where `plain` follows an entry already stored.
  const std::string one =
      "[\n  {\n    \"role\": \"user\",\n    \"content\": \"hi\",\n    \"createdAt\": "
      "\"2026-01-01T00:00:00+00:00\"\n  }\n]";
  enum class Op { Load, Append };
  // One row of the table. No `before` means the file is not written at all, and no `error` means
  // the call must succeed. `loaded` is compared only after a load that succeeds, so append rows
  // leave it at 0.
  struct Case {
    const char* name;
    std::optional<std::string> before;
    Op op;
    std::optional<storage::SessionStorageError::Kind> error;
    std::size_t loaded;  // messages a load answers
    std::optional<std::string> after;  // the file afterwards; none: absent
  };
  const std::string object = "{}";
  const std::string no_created = R"([{"role":"user","content":"x"}])";
  // Holds the same message as `plain` plus an unknown key, so after the append both entries must
  // read alike, with "mood" gone from the first.
  const std::string extra = R"([{"role":"user","content":"hi","createdAt":"2026-01-01T00:00:00+00:00","mood":"ok"}])";
  const std::string empty_attachments =
      R"([{"role":"user","content":"hi","createdAt":"2026-01-01T00:00:00+00:00","attachments":[]}])";
  // Failing rows repeat their `before` text as `after`, which proves that neither a failed load
  // nor a refused append touches the file. The byte 0xFF can never occur in UTF-8, and that row
  // expects kind Io where the other damaged files give Json.
  const std::vector<Case> cases = {
      {"never chatted: empty, nothing created", std::nullopt, Op::Load, std::nullopt, 0, std::nullopt},
      {"first append makes an array of one", std::nullopt, Op::Append, std::nullopt, 0, one},
      {"an object instead of an array", object, Op::Load, storage::SessionStorageError::Kind::Json, 0, object},
      {"an object is never appended to", object, Op::Append, storage::SessionStorageError::Kind::Json, 0, object},
      {"a non-empty object is never appended to", R"({"role":"user"})", Op::Append,
       storage::SessionStorageError::Kind::Json, 0, R"({"role":"user"})"},
      {"a message without createdAt", no_created, Op::Load, storage::SessionStorageError::Kind::Json, 0, no_created},
      {"an empty attachments array reads as none", empty_attachments, Op::Load, std::nullopt, 1, empty_attachments},
      {"a key given twice", R"([{"role":"user","role":"x","content":"","createdAt":""}])", Op::Load,
       storage::SessionStorageError::Kind::Json, 0, R"([{"role":"user","role":"x","content":"","createdAt":""}])"},
      {"unknown keys are dropped on the next write", extra, Op::Append, std::nullopt, 0,
       "[\n  {\n    \"role\": \"user\",\n    \"content\": \"hi\",\n    \"createdAt\": "
       "\"2026-01-01T00:00:00+00:00\"\n  },\n" + one.substr(2)},
      {"invalid UTF-8 is an I/O error", std::string("[\"\xff\"]"), Op::Load, storage::SessionStorageError::Kind::Io, 0,
       std::string("[\"\xff\"]")},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate meeting for each row (case0, case1 and so on) keeps one row's file from reaching
    // the next.
    std::string id = "case" + std::to_string(n++);
    auto path = data(id) / "chat.json";
    if (c.before) write(path, *c.before);
    if (c.op == Op::Load) {
      auto loaded = load_chat_messages(root(), id);
      // Must stop the test on a mismatch: the lines below read the error or the value according to
      // what the row promises.
      ASSERT_EQ(loaded.has_value(), !c.error);
      if (c.error) {
        EXPECT_EQ(loaded.error().kind(), *c.error);
      }
      if (loaded) {
        EXPECT_EQ(loaded->size(), c.loaded);
      }
      // Rows that load nothing are left out, since front() on an empty list is undefined.
      if (loaded && c.loaded) {
        EXPECT_TRUE(loaded->front().attachments.empty());
      }
    } else {
      auto appended = append_chat_message(root(), id, plain);
      ASSERT_EQ(appended.has_value(), !c.error);
      if (c.error) {
        EXPECT_EQ(appended.error().kind(), *c.error);
      }
    }
    if (c.after) {
      EXPECT_EQ(read(path), *c.after);
    } else {
      // Looks for the meeting's folder, not just the file, so a load that creates an empty folder
      // fails too.
      EXPECT_FALSE(std::filesystem::exists(folder(id)));
    }
  }
}

}  // namespace
}  // namespace quorvil::chat

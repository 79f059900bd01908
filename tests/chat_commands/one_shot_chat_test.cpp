// chat_send_message's private staging folder and its refusals, and warmup_opencode's refusal
// of an id that is no plain folder name and its answer in a UI self-check's readback, through
// the command bridge.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "chat_commands/one_shot_chat.h"
#include "sealed_case/ui_check_state.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::chat_commands {
namespace {

namespace fs = std::filesystem;

// Points XDG_RUNTIME_DIR at a fresh temporary folder before each test, so staging happens there
// and not in the runtime folder of whoever runs the tests. Members are destroyed in reverse order,
// so m_env goes before m_dir.
class OneShotChatStagingTest : public ::testing::Test {
 protected:
  void SetUp() override { m_env.set("XDG_RUNTIME_DIR", m_dir.path().string()); }
  // Uses lstat, so a link reports on itself and not on its target. The mask keeps only the
  // permission bits. If lstat fails, the zeroed info gives mode 0, and the comparison with 0700
  // fails as well.
  static unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
  }
  testing::TempDir m_dir;
  testing::ScopedEnv m_env;
};

TEST_F(OneShotChatStagingTest, TheFolderIsPrivateAndALinkOrAFileInItsPlaceIsRefused) {
  auto made = private_chat_attachments_dir();
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(*made, m_dir.path() / "velterand" / "chat_attachments");
  EXPECT_EQ(mode_of(m_dir.path() / "velterand"), 0700u);
  EXPECT_EQ(mode_of(*made), 0700u);

  ::chmod((m_dir.path() / "velterand").c_str(), 0755);
  // The folder was just widened to 0755. A second call has to accept the existing folder and also
  // narrow it back to 0700.
  ASSERT_TRUE(private_chat_attachments_dir());
  EXPECT_EQ(mode_of(m_dir.path() / "velterand"), 0700u);

  fs::remove_all(m_dir.path() / "velterand");
  fs::create_directories(m_dir.path() / "elsewhere");
  // The link leads to a real, writable folder, so creating the path through it would succeed. The
  // refusal must therefore come from noticing the link.
  fs::create_directory_symlink(m_dir.path() / "elsewhere", m_dir.path() / "velterand");
  auto linked = private_chat_attachments_dir();
  ASSERT_FALSE(linked);
  EXPECT_TRUE(linked.error().message.starts_with("Failed to create attachment dir: ")) << linked.error().message;
  // Nothing may have been created behind the link before the refusal.
  EXPECT_FALSE(fs::exists(m_dir.path() / "elsewhere" / "chat_attachments"));

  // This removes the link itself, not the folder it points to, which frees the name for a plain
  // file.
  fs::remove(m_dir.path() / "velterand");
  testing::write_file(m_dir.path() / "velterand", "not a folder");
  EXPECT_FALSE(private_chat_attachments_dir());
}

TEST_F(OneShotChatStagingTest, WithoutARuntimeFolderTheUsersOwnTemporaryFolderIsUsed) {
  // Without the runtime folder the path falls back to TMPDIR. The folder name then carries the
  // effective user id, for example velterand-1000, which keeps users of a shared temporary folder
  // apart.
  m_env.set("XDG_RUNTIME_DIR", std::nullopt).set("TMPDIR", m_dir.path().string());
  auto made = private_chat_attachments_dir();
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(*made, m_dir.path() / ("velterand-" + std::to_string(::geteuid())) / "chat_attachments");
}

// The data URL's type wins over the reported one: image/png beats image/jpeg. In "data:;base64"
// the type is empty, so text/plain is taken from the report, and with no report either the default
// applies.
TEST(OneShotChatDescriptionTest, TheTypeComesFromTheDataUrlThenTheReportedTypeThenADefault) {
  EXPECT_EQ(attachment_description({"a/b.png", "image/jpeg", "data:image/png;base64,AAAA"}), "a/b.png (image/png)");
  EXPECT_EQ(attachment_description({"notes.txt", "text/plain", "data:;base64,AAAA"}), "notes.txt (text/plain)");
  EXPECT_EQ(attachment_description({"blob", std::nullopt, "data:;base64,AAAA"}), "blob (application/octet-stream)");
}

TEST_F(OneShotChatStagingTest, RefusalsComeInTheEnvelopeAndStageNothing) {
  auto manager = std::make_shared<sessions::SessionManager>(storage::StorageRoot::fixed(m_dir.path() / "sessions"));
  std::vector<std::string> events;
  testing::CommandHarness harness;
  // The observer writes into events, which is declared before the harness and so outlives it.
  harness.shell().set_event_observer([&](const shell::EmittedEvent& event) { events.push_back(event.event); });
  harness.states().manage(std::make_shared<sessions::SessionManagerState>(sessions::SessionManagerState{manager}));
  // A message of spaces and line breaks counts as empty, and null attachments are accepted as
  // none. The call itself is ok; the refusal sits inside the envelope.
  auto blank = harness.call("chat_send_message", {{"message", "  \n "}, {"attachments", nullptr}});
  ASSERT_TRUE(blank && blank->ok) << (blank ? blank->error_text() : blank.error().message);
  EXPECT_EQ(blank->value, (core::Json{{"success", false}, {"error", "Message cannot be empty"}}));
  // The message is checked before the staging folder is made.
  EXPECT_FALSE(fs::exists(m_dir.path() / "velterand"));

  auto bad = harness.call("chat_send_message",
                          {{"message", "look"}, {"attachments", {{{"name", "x.png"}, {"dataUrl", "image/png;base64,AA"}}}}});
  ASSERT_TRUE(bad && bad->ok);
  EXPECT_EQ(bad->value, (core::Json{{"success", false}, {"error", "Invalid data URL (missing data: prefix)"}}));

  // A parent step, a nested path and an empty id are each refused. Unlike chat_send_message, this
  // command rejects the call, so ok is false and there is no envelope.
  for (const char* id : {"../x", "a/b", ""}) {
    auto warm = harness.call("warmup_opencode", {{"sessionId", id}});
    ASSERT_TRUE(warm);
    EXPECT_FALSE(warm->ok);
    EXPECT_EQ(warm->error_text(), "Invalid path: Invalid session ID") << id;
  }
  EXPECT_TRUE(events.empty());
}

// The readback process starts no agent server: its warm-up answers at once, where a refused
// start would show the reopened meeting an error.
TEST_F(OneShotChatStagingTest, InAUiCheckReadbackTheWarmUpAnswersAtOnceWithoutAnAgent) {
  auto manager = std::make_shared<sessions::SessionManager>(storage::StorageRoot::fixed(m_dir.path() / "sessions"));
  testing::CommandHarness harness;
  harness.states().manage(std::make_shared<sessions::SessionManagerState>(sessions::SessionManagerState{manager}));
  sealed_case::install_ui_check_state(sealed_case::UiCheckState{.fresh_readback = true});
  auto warm = harness.call("warmup_opencode", {{"sessionId", "m1"}});
  // Cleared straight after the call and before the assertions, because a failed ASSERT returns
  // early and would leave the readback state set for later tests.
  sealed_case::install_ui_check_state(std::nullopt);
  ASSERT_TRUE(warm) << warm.error().message;
  EXPECT_TRUE(warm->ok) << warm->error_text();
  EXPECT_EQ(warm->value, nullptr);
}

}  // namespace
}  // namespace quorvil::chat_commands

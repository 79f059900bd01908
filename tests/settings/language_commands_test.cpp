// The language commands through the command bridge: the running configuration, the settings
// file, the account's unedited summary starter and the "language-changed" event.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "settings/language_commands.h"
#include "settings/settings_file.h"
#include "storage/account_scope.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "templates/summary_starter_refresh.h"
#include "templates/summary_template_text.h"

namespace quorvil::settings {
namespace {

namespace fs = std::filesystem;
using templates::builtin_summary_starter;

// Settings, running configuration and event list live in the fixture, so a test can look behind
// the command's answer at each thing a language change touches.
class LanguageCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Account folders are placed below this directory, which keeps template files inside the
    // temporary folder.
    env.set("QUORVIL_DATA_DIR", (dir / "data").string());
    // The active account is shared by the whole process, so it is reset both before and after each
    // test.
    storage::set_active_account_scope(std::nullopt);
    settings = std::make_shared<SettingsState>(default_settings(), [this](const Settings& s) {
      // Read at every save, so a test can make saving fail after the state has been built.
      if (fail_saves) return core::Status(core::fail("Failed to write settings: Read-only file system"));
      return save_settings_to(file, s, false);
    });
    config = std::make_shared<ConfigWrapper>(RuntimeConfig{"en", *default_settings().asr_transcription, true});
    harness.states().manage(settings);
    harness.states().manage(config);
    harness.shell().set_event_observer([this](const shell::EmittedEvent& e) {
      // The lock is shared with emitted(), so events may arrive on another thread while a test
      // reads the list.
      std::lock_guard lock(mutex);
      if (e.event == "language-changed") events.push_back(e.payload);
    });
  }
  void TearDown() override { storage::set_active_account_scope(std::nullopt); }

  // Makes account 42 active and creates its folder, but not the starter file; the caller decides
  // whether there is one and what it holds.
  fs::path sign_in() {
    storage::set_active_account_scope(42);
    const fs::path folder = dir / "data" / "user" / storage::account_scope_for_user(42);
    fs::create_directories(folder);
    return folder / "summary-template-quorvil-classic.md";
  }
  // An error from the command itself stays in the answer for the test to examine. Only a call that
  // never reached the command fails here, and then a default answer is returned.
  testing::CommandAnswer set(const core::Json& language) {
    auto answer = harness.call("set_language", {{"language", language}});
    EXPECT_TRUE(answer) << answer.error().message;
    return answer.value_or(testing::CommandAnswer{});
  }
  std::vector<core::Json> emitted() {
    std::lock_guard lock(mutex);
    return events;
  }

  testing::TempDir dir;
  testing::ScopedEnv env;
  // Built from dir, which therefore has to be declared above it.
  fs::path file = dir / "config.json";
  bool fail_saves = false;
  std::shared_ptr<SettingsState> settings;
  std::shared_ptr<ConfigWrapper> config;
  std::mutex mutex;
  std::vector<core::Json> events;
  // Last, so that it goes first: its commands' last events still reach what is above.
  testing::CommandHarness harness;
};

TEST_F(LanguageCommandsTest, UneditedStarterFollowsTheLanguageAndOneEventIsSent) {
  const fs::path starter = sign_in();
  // Identical to the built-in English text, which is what makes the starter count as unedited.
  testing::write_file(starter, builtin_summary_starter("en"));
  auto answer = set("de");
  ASSERT_TRUE(answer.ok) << answer.error_text();
  EXPECT_TRUE(answer.value.is_null());
  EXPECT_EQ(testing::read_file(starter), builtin_summary_starter("de"));
  EXPECT_EQ(emitted(), std::vector<core::Json>{"de"});
  EXPECT_EQ(harness.call("get_language")->value, "de");
  // Searches the raw file, so it shows that the new language reached the disk and not just the
  // state in memory.
  EXPECT_NE(testing::read_file(file).find("\"language\": \"de\""), std::string::npos);

  ASSERT_TRUE(set("en").ok);
  EXPECT_EQ(testing::read_file(starter), builtin_summary_starter("en"));
  EXPECT_EQ(emitted().size(), 2u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(starter.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(LanguageCommandsTest, EditedStarterIsKept) {
  const fs::path starter = sign_in();
  std::string edited = builtin_summary_starter("en");
  // One character changes and the length stays the same, so only comparing the contents can reveal
  // the edit.
  edited[edited.size() / 2] = '!';
  testing::write_file(starter, edited);
  ASSERT_TRUE(set("fr").ok);
  EXPECT_EQ(testing::read_file(starter), edited);
  // Keeping the edited file is not a failure: the language still changes and is still announced.
  EXPECT_EQ(emitted(), std::vector<core::Json>{"fr"});
}

// The starter is the German one while the running language is English, so "unedited" means equal
// to a built-in text of some language, not just the current one.
TEST_F(LanguageCommandsTest, WindowsLineEndsStillCountAsUnedited) {
  const fs::path starter = sign_in();
  std::string crlf;
  for (char c : builtin_summary_starter("de")) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  // Besides the changed line ends there is one extra line break at the end, which must not count
  // as an edit either. The replacement is written with the built-in text's own line ends.
  testing::write_file(starter, crlf + "\r\n");
  ASSERT_TRUE(set("fr").ok);
  EXPECT_EQ(testing::read_file(starter), builtin_summary_starter("fr"));
}

// The code is neither checked nor trimmed: the leading blank survives in the configuration, the
// settings and the event. Only the choice of starter text falls back to English.
TEST_F(LanguageCommandsTest, UnknownLanguageIsStoredAsGivenAndTheStarterBecomesEnglish) {
  const fs::path starter = sign_in();
  testing::write_file(starter, builtin_summary_starter("ja"));
  ASSERT_TRUE(set(" xx").ok);
  EXPECT_EQ(current_language(*config), " xx");
  EXPECT_EQ(current_settings(*settings).language, " xx");
  EXPECT_EQ(testing::read_file(starter), builtin_summary_starter("en"));
  EXPECT_EQ(emitted(), std::vector<core::Json>{" xx"});
}

// A language change never creates a starter that was not there, and bytes that are not UTF-8 are
// kept as they are. Neither case makes the command fail.
TEST_F(LanguageCommandsTest, NoTemplateFileAndNotUtf8AreLeftAlone) {
  const fs::path starter = sign_in();
  ASSERT_TRUE(set("de").ok);
  EXPECT_FALSE(fs::exists(starter));
  testing::write_file(starter, "\xff\xfe not text");
  ASSERT_TRUE(set("fr").ok);
  EXPECT_EQ(testing::read_file(starter), "\xff\xfe not text");
}

TEST_F(LanguageCommandsTest, FailedSaveAnswersTheErrorAndSendsNothing) {
  fail_saves = true;
  auto answer = set("ko");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error_text(), "Failed to write settings: Read-only file system");
  EXPECT_TRUE(emitted().empty());
  // The running configuration is changed before the save and is not rolled back, so the new
  // language is in use although the save failed. The event comes after the save and is therefore
  // not sent.
  EXPECT_EQ(harness.call("get_language")->value, "ko");
}

TEST_F(LanguageCommandsTest, SignedOutSavesAndAnnouncesWithoutTemplateWork) {
  ASSERT_TRUE(set("es").ok);
  EXPECT_EQ(emitted(), std::vector<core::Json>{"es"});
  // Without an active account no user folder is even created.
  EXPECT_FALSE(fs::exists(dir / "data" / "user"));
}

TEST_F(LanguageCommandsTest, ArgumentMustBeAString) {
  auto answer = harness.call("set_language", {{"language", 5}});
  // The call gets through; it is the command's answer that carries the refusal, and the language
  // stays as it was.
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(current_language(*config), "en");
}

TEST(StarterCompareAndSwapTest, AFileChangedSinceItWasReadIsNotReplaced) {
  testing::TempDir dir;
  const fs::path path = dir / "starter.md";
  testing::write_file(path, "changed by the user");
  // The file no longer holds the text the caller read, so it is left alone. That counts as
  // success, because a user's change is a normal outcome here.
  ASSERT_TRUE(templates::replace_unedited_starter_file(path, "what was read before", "new"));
  EXPECT_EQ(testing::read_file(path), "changed by the user");
  // A file that vanished is not created again.
  ASSERT_TRUE(templates::replace_unedited_starter_file(dir / "gone.md", "old", "new"));
  EXPECT_FALSE(fs::exists(dir / "gone.md"));
  // A bare file name has no folder part and is refused.
  EXPECT_EQ(templates::replace_unedited_starter_file("starter.md", "a", "b").error().message, "Invalid summary template path");
  // The user's permission bits stay.
  testing::write_file(path, "old");
  ::chmod(path.c_str(), 0640);
  // The mode was set to 0640 just before, so this replacement also has to carry the old permission
  // bits over to the new contents.
  ASSERT_TRUE(templates::replace_unedited_starter_file(path, "old", "new"));
  EXPECT_EQ(testing::read_file(path), "new");
  struct stat status{};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  // One entry means that no temporary file was left behind and that gone.md was not created.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(StarterCompareAndSwapTest, UnreadableFileReportsTheReadError) {
  testing::TempDir dir;
  // A folder under the file's name exists but cannot be read as text. Unlike a missing starter,
  // that is reported as an error.
  fs::create_directories(dir / "folder.md");
  auto status = templates::refresh_unedited_summary_starter(dir / "folder.md", "de");
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().message.starts_with("Failed to read summary template: ")) << status.error().message;
}

// The rename has to come before the refresh. The English text lies under the old name, so a
// refresh that ran first would find no file at the new one and the German text would not appear
// there.
TEST_F(LanguageCommandsTest, LanguageChangeMigratesTemplateFileNamesFirst) {
  const fs::path starter = sign_in();
  const fs::path folder = starter.parent_path();
  // The custom template's file is named after this id until the migration gives it the template's
  // display name.
  const std::string id = "0f8c2f4e-5a7b-4c1d-9e2f-3a4b5c6d7e8f";
  // A legacy classic name holding the English starter, and a custom template on its id file.
  testing::write_file(folder / "summary-template.md", builtin_summary_starter("en"));
  testing::write_file(folder / "summary-templates.json",
                      R"({"selected":"byTopic","custom":[{"id":")" + id + R"(","name":"Weekly","source":"blank"}]})");
  testing::write_file(folder / "summary-templates" / (id + ".md"), "# Weekly\n");
  ASSERT_TRUE(set("de").ok);
  EXPECT_FALSE(fs::exists(folder / "summary-template.md"));
  EXPECT_EQ(testing::read_file(starter), builtin_summary_starter("de"));
  EXPECT_FALSE(fs::exists(folder / "summary-templates" / (id + ".md")));
  EXPECT_EQ(testing::read_file(folder / "summary-templates" / "Weekly.md"), "# Weekly\n");
  // Compared as text, so the order of keys and the spacing must survive too; the only addition is
  // named_file, which marks the entry as already moved.
  EXPECT_EQ(testing::read_file(folder / "summary-templates.json"),
            R"({"selected":"byTopic","custom":[{"id":")" + id + R"(","name":"Weekly","source":"blank","named_file":true}]})");
}

}  // namespace
}  // namespace quorvil::settings

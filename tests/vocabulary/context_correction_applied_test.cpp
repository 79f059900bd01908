// get_context_correction_applied through the command bridge: whether a meeting's stored
// context correction was made with exactly the context files it has now.
#include <gtest/gtest.h>

#include <optional>

#include "storage/session_record.h"
#include "support/command_harness.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace quorvil::vocabulary {
namespace {

using core::Json;

// Asks the command bridge whether a meeting's correction record names exactly the context files
// the meeting has now. meeting() writes the session record of "m1" and, when given, the raw text
// of context_correction.json under account 7; ask() then sends the command with any payload. An
// unknown meeting or an unusable record is an ordinary answer of false, while a missing or
// mistyped argument is an error.
class ContextCorrectionAppliedTest : public sessions::StoreTest {
 protected:
  ContextCorrectionAppliedTest() {
    m_env.set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string());
    storage::set_active_account_scope(7);
  }
  // The meeting "m1" with `files`, and `stored` as its correction's record when given.
  void meeting(const std::vector<std::string>& files, std::optional<std::string> stored) {
    storage::SessionMetadata record;
    record.id = "m1";
    record.name = "Meeting";
    record.state = storage::SessionState::Ready;
    record.created_at = record.updated_at = "2026-03-01T10:00:00+00:00";
    record.context_files = files;
    std::filesystem::create_directories(account_folder(7) / "m1" / "data");
    ASSERT_TRUE(storage::save_session_metadata(root(), record));
    const auto state = account_folder(7) / "m1" / "data" / "context_correction.json";
    // Every case reuses "m1", so a record left by an earlier case would otherwise be read by one
    // that stores none.
    std::filesystem::remove(state);
    if (stored) testing::write_file(state, *stored);
  }
  core::Result<testing::CommandAnswer> ask(const Json& payload) {
    return m_harness.call("get_context_correction_applied", payload);
  }

  testing::ScopedEnv m_env;
  testing::CommandHarness m_harness;
};

// Files compare as a set, with both slashes equal: {c.txt, a/b.pdf, c.txt} matches the stored
// a\b.pdf and c.txt, the repeat not counting. Letter case is ignored only for drive paths, so
// c:/docs/a.pdf equals C:\Docs\A.pdf but /docs/a.pdf differs from /Docs/A.pdf. The oversized
// record is still valid JSON of 1048585 bytes, so its size alone makes it false.
TEST_F(ContextCorrectionAppliedTest, TheStoredFilesMustBeTheMeetingsFilesAsASet) {
  using Files = std::vector<std::string>;
  const struct {
    const char* name;
    Files files;
    std::optional<std::string> stored;
    bool applied;
  } cases[] = {
      {"no record", Files{"c.txt"}, std::nullopt, false},
      {"same set", Files{"c.txt", "a/b.pdf", "c.txt"}, R"(["a\\b.pdf","c.txt"])", true},
      {"a file more now", Files{"c.txt"}, R"(["a\\b.pdf","c.txt"])", false},
      {"drive path in any case", Files{"c:/docs/a.pdf"}, R"(["C:\\Docs\\A.pdf"])", true},
      {"other paths keep their case", Files{"/docs/a.pdf"}, R"(["/Docs/A.pdf"])", false},
      {"empty record", Files{}, "[]", false},
      {"not a list of texts", Files{"c.txt"}, R"(["c.txt",1])", false},
      {"more after the list", Files{"c.txt"}, R"(["c.txt"] x)", false},
      {"white space after the list", Files{"c.txt"}, "[\"c.txt\"]\n ", true},
      {"over 1 MiB", Files{"c.txt"}, "[\"c.txt\"" + std::string(1048576, ' ') + "]", false},
  };
  for (const auto& c : cases) {
    meeting(c.files, c.stored);
    auto answer = ask({{"sessionId", "m1"}});
    ASSERT_TRUE(answer && answer->ok) << c.name;
    EXPECT_EQ(answer->value, c.applied) << c.name;
  }
}

TEST_F(ContextCorrectionAppliedTest, AnIdThatIsNoMeetingIsFalseAndOnlyAMissingOrOtherArgumentIsRefused) {
  meeting({"c.txt"}, R"(["c.txt"])");
  // A matching correction record lies where "x/m1" leads as a path, so false for that id does not
  // come from a missing correction file.
  testing::write_file(account_folder(7) / "x" / "m1" / "data" / "context_correction.json", R"(["c.txt"])");
  for (const char* id : {"..", "x/m1", "x\\m1", ".", "", "m2"}) {
    auto answer = ask({{"sessionId", id}});
    ASSERT_TRUE(answer && answer->ok) << id;
    EXPECT_EQ(answer->value, false) << id;
  }
  for (const Json& payload : {Json::object(), Json{{"sessionId", nullptr}}, Json{{"sessionId", 1}}}) {
    auto answer = ask(payload);
    // The bridge call itself succeeds; the refusal is carried inside the answer, in ok and the
    // error text.
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok) << payload.dump();
    EXPECT_TRUE(answer->error_text().starts_with(
        "invalid args `sessionId` for command `get_context_correction_applied`: "))
        << answer->error_text();
  }
  // The record of "m1" still matches under account 7, so false now comes from there being no
  // active account. The fixture's constructor sets the scope again for the next test.
  storage::set_active_account_scope(std::nullopt);
  auto signed_out = ask({{"sessionId", "m1"}});
  ASSERT_TRUE(signed_out && signed_out->ok);
  EXPECT_EQ(signed_out->value, false);
}

}  // namespace
}  // namespace quorvil::vocabulary

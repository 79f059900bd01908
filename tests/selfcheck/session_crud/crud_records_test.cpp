// The meeting-management check's meeting ids and its checkpoint file.
#include "selfcheck/session_crud/crud_records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "core/json.h"
#include "core/json_write.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

// The flags and command counts of a first run that the acceptance rule passes: two creates and
// seed writes, one rename, one delete, three lists and two loads. The counts matter as much as the
// flags: a table row below changes listCommands from 3 to 4, leaves passed true, and the
// checkpoint is refused.
SessionCrudReport passing_first_run() {
  SessionCrudReport r;
  r.passed = true;
  r.phase = "complete";
  r.created_two = r.notes_persisted = r.renamed_unicode = r.listed_both = r.loaded_renamed = true;
  r.deleted_inactive = r.deleted_missing = r.survivor_unchanged = true;
  r.create_commands = r.seed_writes = 2;
  r.rename_commands = r.delete_commands = 1;
  r.list_commands = 3;
  r.load_commands = 2;
  return r;
}

TEST(CrudRecordsTest, MeetingIdsAreOneTo199PlainCharacters) {
  EXPECT_TRUE(is_valid_session_id(std::string(199, 'a')));
  EXPECT_FALSE(is_valid_session_id(std::string(200, 'a')));
  EXPECT_TRUE(is_valid_session_id("2026-01-02_030405_Quorvil_CRUD"));
  // The refused ids cover the empty string, the dot, space and slash characters, the parent
  // folder, and three bytes outside ASCII.
  for (const char* bad : {"", "a.b", "a b", "a/b", "..", "\xe4\xbc\x9a"}) EXPECT_FALSE(is_valid_session_id(bad)) << bad;
}

class CrudCheckpointTest : public ::testing::Test {
 protected:
  // The root is made canonical so that a link somewhere in the temporary path cannot be mistaken
  // for one the tests place themselves.
  CrudCheckpointTest() : m_root(fs::canonical(m_dir.path())) {}

  // A checkpoint the reader accepts: version 1, account 7, two different ids, a 64-character
  // digest and a passing report. The pid is this process's plus one because the reader refuses its
  // own; it stands for the earlier process that did the first run.
  SessionCrudCheckpoint checkpoint() const {
    return SessionCrudCheckpoint{1, 7, static_cast<std::uint32_t>(::getpid()) + 1, "target-1", "survivor-1",
                                 std::string(64, 'a'), passing_first_run()};
  }
  fs::path file() const { return m_root / "session-crud-checkpoint.json"; }
  // Reads for account 7 by default, the one in checkpoint(), so a refusal comes from the file
  // unless a test asks for another account.
  std::string read_code(std::int64_t account = 7) {
    auto read = read_crud_checkpoint(m_root, account);
    return read ? "ok" : read.error().message;
  }
  // Writes the JSON without going through write_crud_checkpoint, so a test can store values and
  // trailing text of its own choosing.
  void write_value(const core::Json& value, std::string tail = {}) { testing::write_file(file(), value.dump(2) + tail); }

  // Declared before m_root, whose initialiser uses it.
  testing::TempDir m_dir;
  fs::path m_root;
};

TEST_F(CrudCheckpointTest, TheCheckpointIsPrettyPrivateInItsKeyOrderAndReadBack) {
  ASSERT_TRUE(write_crud_checkpoint(m_root, checkpoint()));
  const std::string text = testing::read_file(file());
  EXPECT_EQ(text.back(), '}');
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"account\": 7,\n  \"pid\": ")) << text;
  // The report is nested, so its members are indented by four spaces. Finding this whole run of
  // text also fixes the order of the report's first keys.
  const auto report_at = text.find("\"report\": {\n    \"passed\": true,\n    \"phase\": \"complete\",\n    \"createdTwo\"");
  EXPECT_NE(report_at, std::string::npos);
  EXPECT_LT(text.find("\"survivor_digest\""), report_at);
  EXPECT_LT(text.find("\"listCommands\": 3"), text.find("\"loadCommands\": 2"));
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  // The mask keeps only the permission bits; 0600 lets the owner alone read and write.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Compares whole structures, so a member lost or altered on the way through the file fails here.
  EXPECT_EQ(*read_crud_checkpoint(m_root, 7), checkpoint());
  // A second write replaces the regular file.
  auto changed = checkpoint();
  changed.survivor = "survivor-2";
  ASSERT_TRUE(write_crud_checkpoint(m_root, changed));
  EXPECT_EQ(read_crud_checkpoint(m_root, 7)->survivor, "survivor-2");
}

TEST_F(CrudCheckpointTest, TheReaderAcceptsOnlyAnotherProcesssPassingFirstRun) {
  const core::Json good = core::to_json_value(checkpoint());
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string expected;
  };
  // Builds a deferred step that changes one thing in a copy of the good checkpoint and writes it.
  // The inner lambda captures by value because it runs after this call has returned, and the fresh
  // copy keeps one row's change out of the next.
  auto with = [this, good](std::function<void(core::Json&)> change) {
    return [this, good, change] {
      core::Json value = good;
      change(value);
      write_value(value);
    };
  };
  // Only an absent file has a code of its own; each refusal of a file that exists gives
  // crud_checkpoint_invalid, so the row's name tells which rule it covers.
  const std::vector<Case> cases = {
      {"missing", [] {}, "crud_checkpoint_missing"},
      {"as written", with([](core::Json&) {}), "ok"},
      {"an upper-case digest", with([](core::Json& v) { v["survivor_digest"] = std::string(64, 'A'); }), "ok"},
      {"16,384 bytes", [&] {
         // Spaces after the value are still valid JSON, so this row and the next differ only in
         // size: 16,384 bytes are read and one more is refused. The text must be shorter than the
         // limit, or the unsigned subtraction would wrap around.
         const std::string text = good.dump(2);
         testing::write_file(file(), text + std::string(16'384 - text.size(), ' '));
       }, "ok"},
      {"16,385 bytes", [&] {
         const std::string text = good.dump(2);
         testing::write_file(file(), text + std::string(16'385 - text.size(), ' '));
       }, "crud_checkpoint_invalid"},
      {"the reader's own pid", with([](core::Json& v) { v["pid"] = static_cast<std::uint32_t>(::getpid()); }),
       "crud_checkpoint_invalid"},
      {"pid 0", with([](core::Json& v) { v["pid"] = 0; }), "crud_checkpoint_invalid"},
      {"another account", with([](core::Json& v) { v["account"] = 8; }), "crud_checkpoint_invalid"},
      {"version 2", with([](core::Json& v) { v["version"] = 2; }), "crud_checkpoint_invalid"},
      {"an extra key", with([](core::Json& v) { v["extra"] = 1; }), "crud_checkpoint_invalid"},
      {"an extra key in the report", with([](core::Json& v) { v["report"]["extra"] = 1; }), "crud_checkpoint_invalid"},
      {"a missing key", with([](core::Json& v) { v.erase("deleted"); }), "crud_checkpoint_invalid"},
      {"a failed report", with([](core::Json& v) { v["report"]["listCommands"] = 4; }), "crud_checkpoint_invalid"},
      {"the same ids", with([](core::Json& v) { v["deleted"] = "survivor-1"; }), "crud_checkpoint_invalid"},
      {"an invalid id", with([](core::Json& v) { v["survivor"] = "a.b"; }), "crud_checkpoint_invalid"},
      {"a short digest", with([](core::Json& v) { v["survivor_digest"] = std::string(63, 'a'); }),
       "crud_checkpoint_invalid"},
      {"a repeated key", [&] {
         // Dropping the opening brace and putting a new start in front gives the object two
         // version keys. Both are 1, so the repetition is refused and not the value.
         std::string text = good.dump(2);
         testing::write_file(file(), "{\"version\": 1," + text.substr(1));
       }, "crud_checkpoint_invalid"},
      {"text after it", [&] { write_value(good, " x"); }, "crud_checkpoint_invalid"},
      {"a link to a valid file", [&] {
         // The valid file is moved aside and linked back under its old name, so its content stays
         // good and only the link can be refused.
         write_value(good);
         fs::rename(file(), m_root / "real.json");
         fs::create_symlink(m_root / "real.json", file());
       }, "crud_checkpoint_invalid"},
  };
  for (const auto& c : cases) {
    // Each row starts without a file, which the missing row depends on. Removing a file that is
    // not there is not an error.
    fs::remove(file());
    c.make();
    EXPECT_EQ(read_code(), c.expected) << c.name;
  }
}

TEST_F(CrudCheckpointTest, ALinkedTargetOrAFolderInTheTemporaryFilesPlaceFailsTheWrite) {
  testing::write_file(m_root / "elsewhere.json", "kept");
  fs::create_symlink(m_root / "elsewhere.json", file());
  EXPECT_EQ(write_crud_checkpoint(m_root, checkpoint()).error().message, "report_path_invalid");
  // The refused write must neither replace the link nor write through it, so both the link and its
  // target's text are checked.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));
  EXPECT_EQ(testing::read_file(m_root / "elsewhere.json"), "kept");
  fs::remove(file());
  // The writer fills this temporary name before the final one appears. A folder in its place makes
  // that step fail, and no checkpoint may be left behind.
  fs::create_directory(m_root / ".session-crud-checkpoint.json.new");
  EXPECT_EQ(write_crud_checkpoint(m_root, checkpoint()).error().message, "report_write_failed");
  EXPECT_FALSE(fs::exists(file()));
}

}  // namespace
}  // namespace quorvil::selfcheck

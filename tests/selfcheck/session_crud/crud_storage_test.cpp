// What pins the meeting-management check to its root, the probes of a fixture meeting's folder,
// the command outcome rule and the loaded-meeting and list checks.
#include "selfcheck/session_crud/crud_storage.h"

#include <gtest/gtest.h>

#include <functional>

#include "selfcheck/session_crud/crud_drivers.h"
#include "storage/account_scope.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using core::Json;

// The account the storage is opened for; the tests use 0 and this value plus one as wrong
// accounts.
constexpr std::int64_t kCrudAccount = 9;

// Sets up a check root one level below the temporary folder, which leaves room beside it for links
// and other roots. The storage location depends on two environment variables and the active
// account, so all three are set before a test runs.
class CrudStorageTest : public ::testing::Test {
 protected:
  CrudStorageTest() : m_root(fs::canonical(m_dir.path()) / "root") {
    fs::create_directories(m_root / "sessions");
    m_env.set("XDG_DATA_HOME", (m_root / "data").string()).set("QUORVIL_SESSIONS_DIR", (m_root / "sessions").string());
    storage::set_active_account_scope(kCrudAccount);
  }
  // The active account is process-wide state and would otherwise carry over into the next test.
  ~CrudStorageTest() override { storage::set_active_account_scope(std::nullopt); }

  // Only forms the path; a test creates the folder when it needs one. The account's part of the
  // name comes from the storage code, so it follows that code's naming.
  fs::path scoped() const { return m_root / "sessions" / storage::account_scope_for_user(kCrudAccount); }
  // Gives the accepted folder or the error code as one string, so both outcomes are compared the
  // same way.
  std::string verified(const fs::path& root, std::int64_t account = kCrudAccount) {
    auto folder = verify_crud_storage(root, account);
    return folder ? folder->string() : folder.error().message;
  }

  // Has to precede m_root, which is computed from it.
  testing::TempDir m_dir;
  fs::path m_root;
  testing::ScopedEnv m_env;
};

TEST_F(CrudStorageTest, TheStorageIsTheRootsOwnForTheRunsAccount) {
  // A meeting folder that does not exist yet is accepted.
  EXPECT_EQ(verified(m_root), scoped().string());
  // Two ways of reaching a root through a link: the root itself is one, or a folder above it is.
  // Both lead to real folders, so a check that merely followed them would accept both.
  fs::create_directory_symlink(m_root, m_dir.path() / "linked");
  fs::create_directories(m_dir.path() / "parent");
  fs::create_directory_symlink(m_dir.path() / "parent", m_dir.path() / "through");
  fs::create_directories(m_dir.path() / "parent" / "root" / "sessions");
  // With the temporary folder's own path resolved, the only links in the paths below are the ones
  // just made.
  const fs::path base = fs::canonical(m_dir.path());
  EXPECT_EQ(verified("relative/root"), "crud_root_invalid");
  EXPECT_EQ(verified(""), "crud_root_invalid");
  EXPECT_EQ(verified(base / "linked"), "crud_root_invalid");
  EXPECT_EQ(verified(base / "through" / "root"), "crud_root_invalid");
  // The account has to be valid, equal to the active one, and active at all: 0, then 10 while 9 is
  // active, then 9 with none active are all refused with the same code.
  EXPECT_EQ(verified(m_root, 0), "crud_account_changed");
  EXPECT_EQ(verified(m_root, kCrudAccount + 1), "crud_account_changed");
  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(verified(m_root), "crud_account_changed");
  storage::set_active_account_scope(kCrudAccount);

  // The variable still points inside the root, but not at its sessions folder, and that is enough
  // to refuse it.
  m_env.set("QUORVIL_SESSIONS_DIR", (m_root / "elsewhere").string());
  EXPECT_EQ(verified(m_root), "crud_storage_not_isolated");
  m_env.set("QUORVIL_SESSIONS_DIR", (m_root / "sessions").string());
  fs::create_directories(m_root / "real");
  // The link's target lies inside the root too. It is refused because the account's folder must be
  // a real folder at the expected path.
  fs::create_directory_symlink(m_root / "real", scoped());
  EXPECT_EQ(verified(m_root), "crud_storage_not_isolated");
  // Removes only the link, so a real folder can take its place and be accepted.
  fs::remove(scoped());
  fs::create_directories(scoped());
  EXPECT_EQ(verified(m_root), scoped().string());
}

TEST_F(CrudStorageTest, AMeetingsFolderIsProbedWithoutFollowingLinks) {
  fs::create_directories(scoped() / "kept");
  fs::create_directory_symlink(scoped() / "kept", scoped() / "linked");
  // A check that follows links would report this name as absent. The probe looks at the entry
  // itself, so a dangling link still counts as not deleted.
  fs::create_symlink(scoped() / "nowhere", scoped() / "dangling");
  testing::write_file(scoped() / "file", "x");
  // True means that nothing at all is left under the name.
  EXPECT_EQ(*probe_deleted_session(scoped(), "gone"), true);
  EXPECT_EQ(*probe_deleted_session(scoped(), "kept"), false);
  EXPECT_EQ(*probe_deleted_session(scoped(), "dangling"), false);
  // Both functions refuse an id that could leave the account's folder, or name the folder itself,
  // with a code distinct from a missing meeting.
  for (const char* bad : {"a/b", "..", ""}) {
    EXPECT_EQ(probe_deleted_session(scoped(), bad).error().message, "crud_session_id_invalid") << bad;
    EXPECT_EQ(resolve_owned_session_dir(scoped(), bad).error().message, "crud_session_id_invalid") << bad;
  }
  // The owned folder must be a real directory: a link to one and a plain file are invalid, while
  // an absent name has its own code.
  EXPECT_EQ(*resolve_owned_session_dir(scoped(), "kept"), scoped() / "kept");
  EXPECT_EQ(resolve_owned_session_dir(scoped(), "linked").error().message, "crud_owned_session_invalid");
  EXPECT_EQ(resolve_owned_session_dir(scoped(), "file").error().message, "crud_owned_session_invalid");
  EXPECT_EQ(resolve_owned_session_dir(scoped(), "gone").error().message, "crud_owned_session_missing");
}

TEST(CrudOutcomeTest, ACommandsAnswerGivesItsDataOrOneCode) {
  using Envelope = host::CommandEnvelope<Json>;
  // Each answer is read twice: data is the expected outcome of crud_command_data, done that of
  // crud_command_done.
  struct Case {
    const char* name;
    Envelope answer;
    std::string data;
    std::string done;
  };
  // An error text wins even over success and data of true. A null differs from no data at all for
  // the first reader, but both count as done. False or any other value is data, yet not a finished
  // command.
  const std::vector<Case> cases = {
      {"an error", Envelope{true, Json(true), "Failed to rename session: x"}, "crud_command_failed", "crud_command_failed"},
      {"success false", Envelope{false, Json(true), std::nullopt}, "crud_command_failed", "crud_command_failed"},
      {"no data (a rename's or a delete's answer)", Envelope::ok(), "crud_command_data_missing", "ok"},
      {"null", Envelope::ok(Json()), "null", "ok"},
      {"false", Envelope::ok(Json(false)), "false", "crud_command_data_missing"},
      {"another value", Envelope::ok(Json("done")), "\"done\"", "crud_command_data_missing"},
      {"true", Envelope::ok(Json(true)), "true", "ok"},
  };
  for (const auto& c : cases) {
    auto data = crud_command_data(c.answer);
    // The data is printed as JSON, which is why the string row expects quotes around done.
    EXPECT_EQ(data ? data->dump() : data.error().message, c.data) << c.name;
    auto done = crud_command_done(c.answer);
    EXPECT_EQ(done ? std::string("ok") : done.error().message, c.done) << c.name;
  }
}

// A loaded meeting that matches the fixture: one edited note, and five other lists that must be
// present and empty. correctionNotes is deliberately not empty, which shows that a list the check
// does not know is ignored.
Json loaded_survivor() {
  return Json{{"id", "m1"},
              {"name", "Quorvil CRUD survivor 42"},
              {"state", "idle"},
              {"notes", Json::array({Json{{"id", std::string(kCrudNoteId)},
                                          {"sessionId", "m1"},
                                          {"content", "Owned survivor note QUORVILCRUDSURVIVOR42"},
                                          {"isEdited", true}}})},
              {"transcript", Json::array()},
              {"todos", Json::array()},
              {"chatMessages", Json::array()},
              {"editedFiles", Json::array()},
              {"contextFiles", Json::array()},
              {"correctionNotes", Json::array({Json{{"ignored", true}}})}};
}

TEST(CrudLoadedMeetingTest, OnlyTheFixtureAsWrittenMatches) {
  const std::string_view title = "Quorvil CRUD survivor 42";
  const std::string_view note = "Owned survivor note QUORVILCRUDSURVIVOR42";
  EXPECT_TRUE(loaded_session_matches(loaded_survivor(), "m1", title, note));
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
  };
  // Each row breaks one condition. The added second note is a copy of the valid one, so the number
  // of notes is what fails, and removing the to-dos shows that an absent list does not count as an
  // empty one.
  const std::vector<Case> cases = {
      {"another id", [](Json& m) { m["id"] = "m2"; }},
      {"a trimmed name", [](Json& m) { m["name"] = "Quorvil CRUD survivor 4"; }},
      {"recording", [](Json& m) { m["state"] = "recording"; }},
      {"a second note", [](Json& m) { m["notes"].push_back(m["notes"][0]); }},
      {"an unedited note", [](Json& m) { m["notes"][0]["isEdited"] = false; }},
      {"another note id", [](Json& m) { m["notes"][0]["id"] = "other"; }},
      {"a note of another meeting", [](Json& m) { m["notes"][0]["sessionId"] = "m2"; }},
      {"one chat message", [](Json& m) { m["chatMessages"].push_back(Json::object()); }},
      {"a context file", [](Json& m) { m["contextFiles"].push_back("a.txt"); }},
      {"no to-dos list", [](Json& m) { m.erase("todos"); }},
  };
  for (const auto& c : cases) {
    // Built anew for every row, so changes do not add up.
    Json meeting = loaded_survivor();
    c.change(meeting);
    EXPECT_FALSE(loaded_session_matches(meeting, "m1", title, note)) << c.name;
  }
  // Built for 24-byte titles only.
  Json short_title = loaded_survivor();
  // The name and the expected title agree, so the length alone is refused: 5 bytes, where the
  // fixture's title has 24.
  short_title["name"] = "Short";
  EXPECT_FALSE(loaded_session_matches(short_title, "m1", "Short", note));

  // The list must hold this row exactly once: repeating it, leaving it out or changing its title
  // all fail.
  const Json row{{"id", "m1"}, {"title", title}};
  EXPECT_TRUE(list_matches_survivor(Json::array({row}), "m1", title));
  EXPECT_FALSE(list_matches_survivor(Json::array({row, row}), "m1", title));
  EXPECT_FALSE(list_matches_survivor(Json::array(), "m1", title));
  EXPECT_FALSE(list_matches_survivor(Json::array({Json{{"id", "m1"}, {"title", "other"}}}), "m1", title));
}

}  // namespace
}  // namespace quorvil::selfcheck

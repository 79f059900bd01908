/*
 * Checks how a meeting id is built from a time and a name, and how the folder and first record of
 * a new meeting are created from it. The id doubles as the folder name, so the tests cover which
 * characters survive and what happens when two meetings would get the same one.
 */
#include "sessions/session_creation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <date/date.h>
#include <filesystem>
#include <regex>
#include <set>

#include "storage/session_record.h"
#include "support/store_fixture.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;

core::SystemTime at(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  using namespace std::chrono;
  return date::sys_days(date::year(y) / date::month(m) / date::day(d)) + hours(hh) + minutes(mm) + seconds(ss);
}

TEST(SessionIdTest, TimeAndNamePart) {
  const auto t = at(2025, 3, 4, 9, 15, 2);
  struct Case {
    std::string name;
    std::string id;
  };
  // Characters are replaced one by one, so a colon and a space give two underscores. Letters and
  // digits stay, also outside ASCII, and so does the hyphen. The name part is cut at 50
  // characters, and an empty name leaves the underscore at the end.
  for (const auto& c : std::vector<Case>{
           {"Weekly sync: Q3 plans", "2025-03-04_091502_Weekly_sync__Q3_plans"},
           {"Ünïcode – test", "2025-03-04_091502_Ünïcode___test"},
           {"", "2025-03-04_091502_"},
           {"a-b/c\\d..e", "2025-03-04_091502_a-b_c_d__e"},
           {std::string(60, 'n'), "2025-03-04_091502_" + std::string(50, 'n')},
           {"会议 1", "2025-03-04_091502_会议_1"},
       }) {
    EXPECT_EQ(build_session_id(t, c.name), c.id) << c.name;
  }
}

TEST(SessionIdTest, DefaultNameIsTheLocalMinute) {
  // Only the form is checked, as the value depends on the clock and the time zone.
  EXPECT_TRUE(std::regex_match(default_session_name(core::now_utc()),
                               std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2})")));
}

using SessionCreationTest = StoreTest;

TEST_F(SessionCreationTest, CreatesFoldersAndTheFirstRecord) {
  storage::set_active_account_scope(42);
  auto created = create_session_storage(root(), "Weekly sync", true);
  ASSERT_TRUE(created) << created.error().message();
  fs::path folder = account_folder(42) / created->id;
  for (const char* child : {"backup", "output", "data"}) EXPECT_TRUE(fs::is_directory(folder / child)) << child;
  EXPECT_EQ(created->state, storage::SessionState::Recording);
  EXPECT_EQ(created->name, "Weekly sync");
  EXPECT_EQ(created->created_at, created->updated_at);
  EXPECT_TRUE(std::regex_match(created->created_at,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")));
  EXPECT_FALSE(created->session_dir) << "the returned record has no path fields";
  EXPECT_TRUE(created->name_is_provisional);

  auto loaded = load_session_metadata(root(), created->id);
  ASSERT_TRUE(loaded);
  // The path is filled in on loading, not by creation.
  EXPECT_EQ(loaded->session_dir, folder.string());
  std::string text = testing::read_file(folder / "session.json");
  // A missing duration is written as null, while the meeting key is left out altogether.
  EXPECT_NE(text.find("\"durationMs\": null"), std::string::npos);
  EXPECT_EQ(text.find("\"meeting\""), std::string::npos);
}

TEST_F(SessionCreationTest, WithoutAnAccountNothingIsCreated) {
  auto created = create_session_storage(root(), "x", false);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message(), "not signed in: no active account scope");
  // The account is checked before any folder is made.
  EXPECT_TRUE(fs::is_empty(dir() / "sessions"));
}

TEST_F(SessionCreationTest, MeetingsOfTheSameSecondAndNameNeverShareAFolder) {
  storage::set_active_account_scope(7);
  constexpr int kCount = 24;
  std::set<std::string> ids;
  for (int i = 0; i < kCount; ++i) {
    auto created = create_session_storage(root(), "Stand-up", false);
    ASSERT_TRUE(created) << created.error().message();
    ids.insert(created->id);
  }
  // The set drops repeats, so its size reaches the count only if every id differs.
  EXPECT_EQ(ids.size(), std::size_t{kCount});
  int folders = 0;
  for (const auto& entry : fs::directory_iterator(account_folder(7))) {
    ++folders;
    // Each folder's own name must work as an id for loading.
    EXPECT_TRUE(load_session_metadata(root(), entry.path().filename().string())) << entry.path();
  }
  EXPECT_EQ(folders, kCount);
  // At least one pair landed in one second, so a suffixed id exists.
  bool suffixed = false;
  // The suffix is a hyphen and a number after the name part.
  for (const auto& id : ids) suffixed |= std::regex_match(id, std::regex(R"(.*_Stand-up-\d+)"));
  EXPECT_TRUE(suffixed);
}

}  // namespace
}  // namespace quorvil::sessions

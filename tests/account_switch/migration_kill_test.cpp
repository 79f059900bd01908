// The account's folders survive the program being killed at any moment of the move of 200
// legacy meetings into the account folder and the reconciliation that follows: after a
// restart and another activation, every meeting is there exactly once, readable, and marked
// failed. The child is this test program itself, killed at a random moment. Each run starts
// from new legacy folders; the runs go as four chains side by side (support/kill_chains.h),
// each in its own folder. QUORVIL_KILL_LOOP_RUNS sets the number of runs (20 by default).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <thread>

#include "account_switch/storage_migration.h"
#include "core/process.h"
#include "sessions/session_listing.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "support/child_output.h"
#include "support/kill_chains.h"
#include "support/store_fixture.h"

namespace quorvil::account_switch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr storage::UserId kKillUser = 5;
constexpr int kLegacyMeetings = 200;

// What the program does when it activates the account: the migration, then the reconciliation.
void activate_storage(const fs::path& root) {
  migrate_account_storage(kKillUser, {root});
  storage::set_active_account_scope(kKillUser);
  (void)sessions::reconcile_interrupted_sessions(storage::StorageRoot::active_account(root));
}

TEST(MigrationKillChild, DISABLED_MigratesAndReconciles) {
  const char* root = std::getenv("QV_MIGRATION_KILL_ROOT");
  if (!root) GTEST_SKIP() << "runs inside MigrationKillTest";
  activate_storage(root);
}

class MigrationKillChain : public sessions::StoreTest {
 protected:
  std::string meeting_id(int i) const { return fmt::format("2026-01-01_{:06d}", i); }
  // One record as the store writes it; the others are its bytes under their own ids.
  void write_template() {
    storage::SessionMetadata record;
    record.id = meeting_id(0);
    record.name = "Legacy meeting";
    record.state = storage::SessionState::Recording;
    record.created_at = "2026-01-01T10:00:00+00:00";
    record.updated_at = record.created_at;
    record.meeting = storage::MeetingMetadata{"live", record.created_at, record.created_at, std::nullopt};
    const fs::path folder = dir() / "template";
    fs::create_directories(folder / record.id);
    ASSERT_TRUE(storage::save_session_metadata(storage::StorageRoot::fixed(folder), record));
    std::ifstream in(folder / record.id / "session.json");
    m_template.assign(std::istreambuf_iterator<char>(in), {});
  }
  void make_legacy(const fs::path& root) const {
    fs::remove_all(root);
    const std::string first = meeting_id(0);
    for (int i = 0; i < kLegacyMeetings; ++i) {
      std::string bytes = m_template;
      for (auto at = bytes.find(first); at != std::string::npos; at = bytes.find(first, at + 1)) {
        bytes.replace(at, first.size(), meeting_id(i));
      }
      fs::create_directories(root / meeting_id(i) / "data");
      std::ofstream(root / meeting_id(i) / "session.json") << bytes;
    }
  }
  std::string m_template;
};

TEST_F(MigrationKillChain, DISABLED_KillsItsShareOfTheRuns) {
  const testing::KillRounds runs = testing::kill_chain_rounds("QUORVIL_KILL_LOOP_RUNS", 20);
  const fs::path root = dir() / "kill-root";
  const fs::path account = root / storage::account_scope_for_user(kKillUser);
  std::mt19937 random(std::random_device{}());
  int killed_midway = 0;
  write_template();
  ASSERT_FALSE(m_template.empty());
  for (int run = runs.first; run < runs.first + runs.count; ++run) {
    make_legacy(root);
    auto options = testing::disabled_test_child("MigrationKillChild.DISABLED_MigratesAndReconciles",
                                                {{"QV_MIGRATION_KILL_ROOT", root.string()}});
    options.pipe_stdout = false;
    options.new_process_group = true;
    auto child = core::ChildProcess::spawn(options);
    ASSERT_TRUE(child) << child.error().message;
    // A random moment of the child's life: from its start to well past the work.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60'000)(random)));
    child->signal(SIGKILL);
    auto status = child->wait();
    killed_midway += status.signal == SIGKILL ? 1 : 0;

    activate_storage(root);
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(account)) {
      const std::string id = entry.path().filename().string();
      EXPECT_TRUE(found.insert(id).second) << id;
      auto record = storage::load_session_metadata(storage::StorageRoot::account(kKillUser, account), id);
      ASSERT_TRUE(record) << "run " << run << ": " << id << ": " << record.error().message();
      EXPECT_EQ(record->state, storage::SessionState::Error) << id;
    }
    EXPECT_EQ(found.size(), static_cast<std::size_t>(kLegacyMeetings)) << "run " << run;
    for (const auto& entry : fs::directory_iterator(root)) {
      EXPECT_TRUE(is_account_folder_like(entry.path().filename().string())) << entry.path();
    }
    storage::set_active_account_scope(std::nullopt);
  }
  std::printf("migration kill loop, runs %d to %d: %d killed before they ended\n", runs.first,
              runs.first + runs.count - 1, killed_midway);
}

TEST(MigrationKillTest, EveryMeetingSurvivesAKillDuringTheMoveExactlyOnce) {
  testing::run_kill_chains("MigrationKillChain.DISABLED_KillsItsShareOfTheRuns", "QUORVIL_KILL_LOOP_RUNS", 20);
}

}  // namespace
}  // namespace quorvil::account_switch

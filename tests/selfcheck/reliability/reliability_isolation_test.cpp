// The reliability check's storage guard: true only in the case and process it names, in a
// marked canonical root that is the working directory and the sessions root's parent, under
// the check's account.
#include "selfcheck/reliability/reliability_isolation.h"

#include <gtest/gtest.h>

#include <fstream>

#include "sealed_case/ui_check_case.h"
#include "selfcheck/capture/capture_report.h"
#include "storage/account_scope.h"
#include "sealed_case/ui_check_root_marker.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using Kind = ReliabilityKind;

// The tests pass this value, its neighbour and no account at all, to show that the guard compares
// it with the active scope.
constexpr std::int64_t kAccount = 7;

// The guard reads state that outlives a test: the installed case, the account scope, the
// environment and the working directory. The fixture sets all of them up so that the guard can
// hold, and puts them back or clears them afterwards.
class ReliabilityIsolationTest : public ::testing::Test {
 protected:
  ReliabilityIsolationTest() {
    std::ofstream(root / std::string(sealed_case::kStandaloneUiMarker)) << sealed_case::kStandaloneUiMarkerContent;
    storage::set_active_account_scope(kAccount);
  }
  ~ReliabilityIsolationTest() override {
    sealed_case::clear_ui_check_case();
    // The earlier scope was captured by a member initialiser, which runs before the constructor
    // body sets the check's account, so this restores what was there before the test.
    storage::set_active_account_scope(previous_account);
  }
  // Replaces whatever case is installed. The readback flag is set on the parsed record, as the
  // case word does not carry it. A failed ASSERT here returns from this helper and not from the
  // calling test.
  void install(std::string_view word, bool readback) {
    auto record = parse_capture_case(word, root);
    ASSERT_TRUE(record);
    record->readback = readback;
    sealed_case::clear_ui_check_case();
    ASSERT_TRUE(sealed_case::init_capture_check_state(*record));
  }

  std::optional<std::int64_t> previous_account = storage::active_account_scope();
  testing::TempDir temp;
  // The members below depend on this one, so the order of declaration matters: the sessions folder
  // sits directly under the root, and the root becomes the working directory.
  fs::path root = fs::canonical(temp.path());
  testing::ScopedEnv sessions{"QUORVIL_SESSIONS_DIR", (root / "sessions").string()};
  testing::ScopedCwd working{root};
};

TEST_F(ReliabilityIsolationTest, OnlyTheInstalledCaseInItsOwnProcessIsIsolated) {
  EXPECT_FALSE(capture_storage_isolated(root, Kind::Interruption, false, kAccount));
  install("recording-interruption", false);
  EXPECT_TRUE(capture_storage_isolated(root, Kind::Interruption, false, kAccount));
  // A trailing slash still names the same root, whereas a link to it is refused in the next test.
  EXPECT_TRUE(capture_storage_isolated(root.string() + "/", Kind::Interruption, false, kAccount));
  EXPECT_FALSE(capture_storage_isolated(root, Kind::Soak, false, kAccount));
  EXPECT_FALSE(capture_storage_isolated(root, Kind::Interruption, true, kAccount));
  EXPECT_FALSE(capture_storage_isolated(root, static_cast<Kind>(4), false, kAccount));
  install("recording-interruption", true);
  // The readback flag must match in both directions: a readback process is not accepted as the
  // recording one, nor the recording one as a readback.
  EXPECT_TRUE(capture_storage_isolated(root, Kind::Interruption, true, kAccount));
  EXPECT_FALSE(capture_storage_isolated(root, Kind::Interruption, false, kAccount));
  const std::pair<std::string_view, Kind> soaks[] = {
      {"recording-soak", Kind::Soak}, {"recording-soak-system", Kind::SoakSystem}, {"recording-soak-long", Kind::SoakLong}};
  for (const auto& [word, kind] : soaks) {
    install(word, false);
    EXPECT_TRUE(capture_storage_isolated(root, kind, false, kAccount)) << word;
    EXPECT_FALSE(capture_storage_isolated(root, Kind::Interruption, false, kAccount)) << word;
  }
  // This is a valid capture case but not a reliability one, so being installed is not enough.
  install("recording-mix", false);
  EXPECT_FALSE(capture_storage_isolated(root, Kind::Soak, false, kAccount));
}

// Starts from a state the guard accepts and breaks one condition at a time, undoing each before
// the next, so every refusal has a single cause. The marker goes last because it is not put back.
TEST_F(ReliabilityIsolationTest, AnyStorageThatLeftTheRootOrAnotherAccountBreaksIt) {
  install("recording-soak", false);
  ASSERT_TRUE(capture_storage_isolated(root, Kind::Soak, false, kAccount));
  // The link is made beside the root and not inside it, so it is removed by hand: for a root named
  // "abc" it is "abc-link" in the same parent.
  const fs::path link = root.parent_path() / (root.filename().string() + "-link");
  fs::create_directory_symlink(root, link);
  EXPECT_FALSE(capture_storage_isolated(link, Kind::Soak, false, kAccount)) << "a root through a link";
  fs::remove(link);
  EXPECT_FALSE(capture_storage_isolated(root, Kind::Soak, false, kAccount + 1)) << "another account";
  {
    // The block ends the override, so the sessions root is back under the check's root for the
    // next condition.
    testing::ScopedEnv elsewhere("QUORVIL_SESSIONS_DIR", (root / "other").string());
    EXPECT_FALSE(capture_storage_isolated(root, Kind::Soak, false, kAccount)) << "sessions elsewhere";
  }
  {
    testing::ScopedCwd inside(root / "sessions");
    EXPECT_FALSE(capture_storage_isolated(root, Kind::Soak, false, kAccount)) << "another working directory";
  }
  storage::set_active_account_scope(std::nullopt);
  EXPECT_FALSE(capture_storage_isolated(root, Kind::Soak, false, kAccount)) << "no account";
  storage::set_active_account_scope(kAccount);
  fs::remove(root / std::string(sealed_case::kStandaloneUiMarker));
  EXPECT_FALSE(capture_storage_isolated(root, Kind::Soak, false, kAccount)) << "no marker";
}

}  // namespace
}  // namespace quorvil::selfcheck

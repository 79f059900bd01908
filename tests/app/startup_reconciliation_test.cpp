// The start sets the meetings a crash left mid-way to error, in the account scope that the
// account step chose, and says how many.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app_run.h"
#include "settings/api_keys_config.h"
#include "storage/account_scope.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::app {
namespace {

using storage::SessionState;

TEST(StartupReconciliationTest, RunsRightAfterTheAccountStep) {
  const auto& steps = startup_steps();
  // Gives a step's position in the table; a name that is not there gives the number of steps.
  auto at = [&](std::string_view name) {
    return std::ranges::find_if(steps, [&](const StartupStep& step) { return step.name == name; }) - steps.begin();
  };
  EXPECT_EQ(at("reconcile_sessions"), at("account") + 1);
  EXPECT_LT(at("sessions_root"), at("account"));
}

TEST(StartupReconciliationTest, MeetingsLeftMidWayBecomeErrorsInTheChosenScope) {
  testing::TempDir home;
  testing::write_file(home / "api_keys.toml", "dev_mode = true\n");
  // The override and the account scope are process-wide, so both are put back at the end of the
  // test.
  settings::override_api_keys_toml_path(home / "api_keys.toml");
  testing::ScopedEnv env;
  env.set("HOME", home.path().string())
      .set("XDG_DATA_HOME", (home / "data").string())
      .set("QUORVIL_SESSIONS_DIR", (home / "sessions").string())
      .set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  // Starting without a scope makes the later check for user 0 prove that the account step set it.
  storage::set_active_account_scope(std::nullopt);

  // Developer mode without a sign-in: the start chooses the local scope "u0".
  auto local = storage::StorageRoot::fixed(home / "sessions" / "u0");
  // Three states that a crash can interrupt and one finished meeting as the control, which is why
  // the expected message counts 3 and not 4.
  const std::vector<std::pair<std::string, SessionState>> meetings = {
      {"rec", SessionState::Recording}, {"pause", SessionState::Paused},
      {"proc", SessionState::Processing}, {"ready", SessionState::Ready}};
  for (const auto& [id, state] : meetings) {
    std::filesystem::create_directories(home / "sessions" / "u0" / id);
    storage::SessionMetadata record;
    record.id = id;
    record.name = id;
    record.state = state;
    record.created_at = record.updated_at = "2026-01-01T00:00:00+00:00";
    record.meeting = storage::MeetingMetadata{"live", record.created_at, record.created_at, std::nullopt};
    ASSERT_TRUE(storage::save_session_metadata(local, record));
  }

  StartupContext context;
  ::testing::internal::CaptureStdout();
  // Walking the table instead of calling the four steps by hand keeps them in the program's own
  // order, which the reconciliation relies on: it needs the scope that the account step has set.
  for (const auto& step : startup_steps()) {
    if (step.name == "load_settings" || step.name == "sessions_root" || step.name == "account" ||
        step.name == "reconcile_sessions") {
      step.run(context);
    }
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  // Both lines are searched as one string, so the scope message must come directly before the
  // count, with nothing printed between them.
  EXPECT_NE(out.find("[auth] dev bypass active: storage scope set to u0\n[startup] reconciled 3 interrupted "
                     "session(s) to Error\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(storage::active_account_scope(), storage::UserId{0});
  for (const auto& [id, state] : meetings) {
    // Read through the fixed "u0" root rather than the active scope, so a reconciliation that
    // worked in another folder would leave these records unchanged and fail here. Ready must
    // survive untouched.
    auto record = storage::load_session_metadata(local, id);
    ASSERT_TRUE(record) << id;
    EXPECT_EQ(record->state, state == SessionState::Ready ? SessionState::Ready : SessionState::Error) << id;
  }
  // Tests that run later in this process would otherwise inherit user 0.
  storage::set_active_account_scope(std::nullopt);
  settings::override_api_keys_toml_path(std::nullopt);
}

}  // namespace
}  // namespace quorvil::app

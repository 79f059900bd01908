/*
 * Covers starting the program at login, from the status names sent to the interface down to the
 * autostart file on disk. A marker file in the data folder records that the first-run decision was
 * made: setup creates it and then enables the login item, and a later start that finds it changes
 * nothing. Most setup tests use a fake item that holds a report and counts changes, while the last
 * ones use the real autostart entry and the commands. All file paths are redirected into a
 * temporary home.
 */
#include "desktop/launch_at_login.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/json_write.h"
#include "platform/login_item/fake/fake_login_item.h"
#include "platform/login_item/linux/xdg_autostart.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::desktop {
namespace {

TEST(LaunchAtLoginStatusTest, SerialisesEveryValueWithItsSpelling) {
  const std::pair<LaunchAtLoginStatus, const char*> cases[] = {
      {LaunchAtLoginStatus::Disabled, "disabled"},
      {LaunchAtLoginStatus::Enabled, "enabled"},
      {LaunchAtLoginStatus::RequiresApproval, "requiresApproval"},
      {LaunchAtLoginStatus::Preview, "preview"},
      {LaunchAtLoginStatus::Unavailable, "unavailable"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(core::to_json_value(status), text);
  // Reports arrive as plain numbers: 3 is still a known value, and 4 lies past the range and
  // becomes an error instead of being taken for some status.
  EXPECT_EQ(login_status_from_report(3).value(), LaunchAtLoginStatus::Unavailable);
  EXPECT_EQ(login_status_from_report(4).error().message, "Could not access macOS Login Items");
}

// Points the data, config and home variables into a temporary folder, so the marker and the
// autostart entry are not written into the account that runs the tests.
class LaunchAtLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("XDG_DATA_HOME", (home / "data").string()).set("XDG_CONFIG_HOME", (home / "config").string());
    // Passing nullopt unsets the variable, so a value from the surrounding shell cannot reach the
    // tests.
    env.set("QUORVIL_DATA_DIR", std::nullopt).set("HOME", home.path().string());
  }
  std::filesystem::path marker() { return home / "data/Quorvil/launch-at-login-initialized"; }
  std::filesystem::path autostart() { return home / "config/autostart/quorvil.desktop"; }

  // Declared before env and therefore destroyed after it: the folder outlives the object that
  // holds the variables pointing into it.
  testing::TempDir home;
  testing::ScopedEnv env;
};

TEST_F(LaunchAtLoginTest, TheFirstRunEnablesOnceAndTheSecondChangesNothing) {
  platform::FakeLoginItem item;
  ASSERT_TRUE(setup_launch_at_login(item));
  EXPECT_TRUE(std::filesystem::exists(marker()));
  EXPECT_EQ(item.report, platform::kLoginItemEnabled);
  // The user turns it off; the next start leaves that alone.
  item.report = platform::kLoginItemNotRegistered;
  ASSERT_TRUE(setup_launch_at_login(item));
  EXPECT_EQ(item.report, platform::kLoginItemNotRegistered);
  // The count covers both starts: one change from the first, none from the second. Writing to
  // report directly, as the test does for the user, is not counted.
  EXPECT_EQ(item.changes, 1);
}

TEST_F(LaunchAtLoginTest, AnUnusableItemWritesNothingAndAFailedServiceIsAnError) {
  platform::FakeLoginItem item;
  item.report = platform::kLoginItemUnavailable;
  // An unavailable item is not an error, but no marker is left either, so a later start can still
  // make the first-run decision.
  ASSERT_TRUE(setup_launch_at_login(item));
  EXPECT_FALSE(std::filesystem::exists(marker()));
  item.report = platform::kLoginItemFailed;
  EXPECT_EQ(setup_launch_at_login(item).error().message, "Could not access macOS Login Items");
  EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(LaunchAtLoginTest, AnExistingMarkerMeansAnotherStartDecided) {
  // The value tells whether this call created the file. Finding it already there is a normal
  // outcome, false, and not an error, which lets one of two starts win.
  EXPECT_TRUE(create_login_marker(marker()).value());
  EXPECT_FALSE(create_login_marker(marker()).value());
  platform::FakeLoginItem item;
  ASSERT_TRUE(setup_launch_at_login(item));
  EXPECT_EQ(item.changes, 0);
}

TEST_F(LaunchAtLoginTest, AReadOnlyDataFolderGivesTheCreationError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  // The folder is made beforehand, so the marker's own creation is the step that meets the missing
  // write permission.
  std::filesystem::create_directories(home / "data/Quorvil");
  std::filesystem::permissions(home / "data/Quorvil", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  platform::FakeLoginItem item;
  auto done = setup_launch_at_login(item);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "Permission denied");
  // The marker comes before the change to the item. When it cannot be written the item stays
  // untouched; otherwise every start would enable it again over the user's choice.
  EXPECT_EQ(item.changes, 0);
  std::filesystem::permissions(home / "data/Quorvil", std::filesystem::perms::owner_all);
}

TEST_F(LaunchAtLoginTest, TheAutostartEntryIsTheLoginItem) {
  // The space in the path makes the quotes in the Exec line necessary, and the check below looks
  // for them.
  platform::XdgAutostartLoginItem item(home / "config/autostart", std::filesystem::path("/opt/Quorvil 1/quorvil"));
  EXPECT_EQ(item.status(), platform::kLoginItemNotRegistered);
  EXPECT_EQ(item.set_enabled(true), platform::kLoginItemEnabled);
  auto text = testing::read_file(autostart());
  EXPECT_NE(text.find("Exec=\"/opt/Quorvil 1/quorvil\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("X-GNOME-Autostart-enabled=true"), std::string::npos);
  // A desktop's own switch turns it off without removing it.
  testing::write_file(autostart(), text + "Hidden=true\n");
  // The file still exists here, so the status has to come from its content and not from its
  // presence.
  EXPECT_EQ(item.status(), platform::kLoginItemNotRegistered);
  EXPECT_EQ(item.set_enabled(false), platform::kLoginItemNotRegistered);
  EXPECT_EQ(item.set_enabled(true), platform::kLoginItemEnabled);
  EXPECT_EQ(item.set_enabled(false), platform::kLoginItemNotRegistered);
  EXPECT_FALSE(std::filesystem::exists(autostart()));
  // Without a folder and a program there is nothing to write, and the item reports itself
  // unavailable.
  platform::XdgAutostartLoginItem nowhere(std::nullopt, std::nullopt);
  EXPECT_EQ(nowhere.set_enabled(true), platform::kLoginItemUnavailable);
}

TEST_F(LaunchAtLoginTest, OnlyTheSettingsWindowChangesIt) {
  testing::CommandHarness harness;
  auto refused = harness.call("set_launch_at_login", {{"enabled", true}}, testing::CallOptions{.window_label = "main"});
  // The refusal is a delivered answer that carries an error, so the call itself succeeds and the
  // text is checked separately.
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->error_text(), "Launch at login can be changed from Settings");
  EXPECT_FALSE(std::filesystem::exists(marker()));

  // The second round enables what is already enabled and must give the same answer.
  for (int round = 0; round < 2; ++round) {
    auto enabled = harness.call("set_launch_at_login", {{"enabled", true}}, testing::CallOptions{.window_label = "settings"});
    ASSERT_TRUE(enabled);
    EXPECT_EQ(enabled->value, "enabled");
  }
  // Changing the setting by command leaves the marker as well, so the next start does not take
  // itself for the first run and override the choice.
  EXPECT_TRUE(std::filesystem::exists(marker()));
  EXPECT_TRUE(std::filesystem::exists(autostart()));
  auto read = harness.call("get_launch_at_login");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->value, "enabled");
  auto disabled = harness.call("set_launch_at_login", {{"enabled", false}}, testing::CallOptions{.window_label = "settings"});
  EXPECT_EQ(disabled->value, "disabled");
  EXPECT_FALSE(std::filesystem::exists(autostart()));
}

}  // namespace
}  // namespace quorvil::desktop

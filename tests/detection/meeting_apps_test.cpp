// The meeting apps known by the id a process reports: exact ids only, the Safari record apart
// from the table.
#include "detection/meeting_apps.h"

#include <gtest/gtest.h>

namespace quorvil::detection {
namespace meeting_apps_test {

TEST(MeetingAppsTest, BundleIdsMapExactlyToTheirApps) {
  const struct {
    const char* bundle_id;
    const char* app_id;  // nullptr: none
    const char* display_name;
  } cases[] = {
      {"us.zoom.xos", "zoom", "Zoom"},
      {"com.microsoft.teams", "teams", "Microsoft Teams"},
      {"com.microsoft.teams2", "teams", "Microsoft Teams"},
      {"com.google.Chrome", "browser-chrome", "Chrome"},
      {"com.apple.Safari", "browser-safari", "Safari"},
      {"zoom", "zoom", "Zoom"},
      {"teams-for-linux", "teams", "Microsoft Teams"},
      {"chrome", "browser-chrome", "Chrome"},
      {"chromium", "browser-chrome", "Chrome"},
      {"com.google.chrome", nullptr, nullptr},
      {"US.ZOOM.XOS", nullptr, nullptr},
      {"Zoom", nullptr, nullptr},
      {"us.zoom.xos.helper", nullptr, nullptr},
      {"com.microsoft.teams3", nullptr, nullptr},
      {"chromium-browser", nullptr, nullptr},
      {" zoom", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"browser-chrome", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle_id);
    auto app = meeting_app_for_bundle_id(c.bundle_id);
    if (c.app_id == nullptr) {
      EXPECT_FALSE(app);
      continue;
    }
    ASSERT_TRUE(app);
    EXPECT_EQ(app->id, c.app_id);
    EXPECT_EQ(app->display_name, c.display_name);
  }
}

TEST(MeetingAppsTest, SafariIsABrowserOutsideTheTable) {
  EXPECT_EQ(meeting_app_by_id("browser-safari"), nullptr);
  auto safari = meeting_app_for_bundle_id("com.apple.Safari");
  ASSERT_TRUE(safari);
  EXPECT_EQ(*safari, (MeetingAppDefinition{"browser-safari", "Safari", {}, MeetingAppKind::Browser}));
  // The table's rows are what the lookup gives for their ids.
  for (const auto& row : meeting_app_table()) EXPECT_EQ(meeting_app_by_id(row.id), &row);
  ASSERT_NE(meeting_app_by_id("browser-chrome"), nullptr);
  EXPECT_EQ(meeting_app_by_id("browser-chrome")->kind, MeetingAppKind::Browser);
  EXPECT_EQ(static_cast<int>(MeetingAppKind::Browser), 2);
  EXPECT_EQ(meeting_app_by_id("teams")->process_names,
            (std::vector<std::string>{"ms-teams.exe", "teams.exe", "msteamsvdi.exe"}));
}

}  // namespace meeting_apps_test
}  // namespace quorvil::detection

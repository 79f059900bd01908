// The meeting apps known by the name a process goes by: exact bundle ids and Linux names,
// the table's process names without regard to ASCII case, the Safari record apart from the
// table; and what window titles tell.
#include "detection/meeting_apps.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "detection/meeting_titles.h"

namespace quorvil::detection {
namespace meeting_apps_test {

// The name must match a known one character for character, case included: "Discord" is found and
// "discord" is not, "vivaldi-bin" is found and "vivaldi" is not. An app's own id is no name
// either, so "browser-chrome" finds nothing, while "zoom" and "slack" succeed because they serve
// as both id and process name.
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
      {"slack", "slack", "Slack"},
      {"Discord", "discord", "Discord"},
      {"msedge", "browser-edge", "Microsoft Edge"},
      {"firefox", "browser-firefox", "Firefox"},
      {"firefox-esr", "browser-firefox", "Firefox"},
      {"brave", "browser-brave", "Brave"},
      {"opera", "browser-opera", "Opera"},
      {"vivaldi-bin", "browser-vivaldi", "Vivaldi"},
      {"discord", nullptr, nullptr},
      {"vivaldi", nullptr, nullptr},
      {"zoom.exe", nullptr, nullptr},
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
    // A null expectation has to leave the case here, since comparing the id with a null C string
    // below would read through the null pointer.
    if (c.app_id == nullptr) {
      EXPECT_FALSE(app);
      continue;
    }
    // An app that is not found ends the whole test, not just this case, because the next lines
    // dereference the result.
    ASSERT_TRUE(app);
    EXPECT_EQ(app->id, c.app_id);
    EXPECT_EQ(app->display_name, c.display_name);
  }
}

// Safari can be reached by its bundle id but not by its app id, so code that holds only
// "browser-safari" cannot rely on the table lookup to describe it.
TEST(MeetingAppsTest, SafariIsABrowserOutsideTheTable) {
  EXPECT_EQ(meeting_app_by_id("browser-safari"), nullptr);
  auto safari = meeting_app_for_bundle_id("com.apple.Safari");
  ASSERT_TRUE(safari);
  // The empty third field means that no process name leads to Safari; only the bundle id does.
  EXPECT_EQ(*safari, (MeetingAppDefinition{"browser-safari", "Safari", {}, MeetingAppKind::Browser}));
  // The table's rows are what the lookup gives for their ids.
  for (const auto& row : meeting_app_table()) EXPECT_EQ(meeting_app_by_id(row.id), &row);
  // Checked with an assertion because the next line dereferences the pointer.
  ASSERT_NE(meeting_app_by_id("browser-chrome"), nullptr);
  EXPECT_EQ(meeting_app_by_id("browser-chrome")->kind, MeetingAppKind::Browser);
  // The number behind the enumerator is fixed here, so an enumerator put in before Browser fails
  // this test even if the rest still compiles.
  EXPECT_EQ(static_cast<int>(MeetingAppKind::Browser), 2);
  EXPECT_EQ(meeting_app_by_id("teams")->process_names,
            (std::vector<std::string>{"ms-teams.exe", "teams.exe", "msteamsvdi.exe"}));
}

// Two lookups run in turn: the table's process names with ASCII case folded, then the exact bundle
// ids and Linux names. "SLACK.EXE" succeeds in the first and "slack" only in the second, while
// "SLACK" fails both, as it lacks the ".exe" of the table's name and differs in case from the
// Linux one. Nothing is trimmed, so "slack.exe " with its trailing space is unknown.
TEST(MeetingAppsTest, ProcessNamesMatchTheTableWithoutAsciiCaseThenTheBundleIds) {
  const struct {
    const char* name;
    const char* app_id;  // nullptr: none
  } cases[] = {
      {"SLACK.EXE", "slack"},
      {"slack.exe", "slack"},
      {"Ms-Teams.exe", "teams"},
      {"CptHost.exe", "zoom"},
      {"aircall workspace.exe", "aircall"},
      {"8X8 WORK.EXE", "8x8"},
      {"opera_gx.exe", "browser-opera"},
      {"zen.exe", "browser-zen"},
      {"com.microsoft.teams", "teams"},
      {"com.microsoft.Teams", nullptr},
      {"us.zoom.xos", "zoom"},
      {"com.apple.Safari", "browser-safari"},
      {"teams-for-linux", "teams"},
      {"firefox-esr", "browser-firefox"},
      {"Discord", "discord"},
      {"slack.exe ", nullptr},
      {"slack", "slack"},
      {"SLACK", nullptr},
      {"slack.ex", nullptr},
      // Only ASCII letters fold: the Kelvin sign is not a "k".
      {"slac\xe2\x84\xaa.exe", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* app = meeting_app_for_process(c.name);
    if (c.app_id == nullptr) {
      EXPECT_EQ(app, nullptr);
    } else {
      ASSERT_NE(app, nullptr);
      EXPECT_EQ(app->id, c.app_id);
    }
  }
}

// The ids are compared as a sequence, so a row that is added, removed or moved has to change here
// at the same position. The browsers stand together at the end, and "browser-safari" is absent
// because it lives outside the table.
TEST(MeetingAppsTest, TheTableHoldsItsRowsInSearchOrder) {
  std::vector<std::string> ids;
  for (const auto& row : meeting_app_table()) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<std::string>{
                     "teams",          "zoom",           "tencent",       "webex",         "slack",
                     "whatsapp",       "discord",        "lark",          "feishu",        "wecom",
                     "dingtalk",       "wechat",         "aircall",       "dialpad",       "gather",
                     "clickup",        "tuple",          "roam",          "ringcentral",   "8x8",
                     "telemost",       "browser-chrome", "browser-edge",  "browser-firefox", "browser-brave",
                     "browser-opera",  "browser-arc",    "browser-dia",   "browser-comet", "browser-vivaldi",
                     "browser-zen"}));
  EXPECT_EQ(meeting_app_by_id("tencent")->display_name, "腾讯会议");
  // The kind has consequences beyond the table: is_meeting_window refuses a communication app
  // whatever its title says, so moving a row from one kind to the other changes which windows
  // count as meetings.
  EXPECT_EQ(meeting_app_by_id("gather")->kind, MeetingAppKind::Meeting);
  EXPECT_EQ(meeting_app_by_id("roam")->kind, MeetingAppKind::Communication);
}

// An app's bare name is not enough, the title must have the shape of a meeting page: "Google Meet"
// alone gives nothing, "Weekly sync - Google Meet" does. Case is ignored but the separator is not,
// so "MEET - abc" matches and "Meet -abc" does not. When several rules fit, their order decides:
// Meet before Teams, and Teams before Zoom, as "Microsoft Teams | Zoom Meeting" shows.
TEST(MeetingTitlesTest, TitlesNameTheMeetingPageTheyShow) {
  const struct {
    const char* title;
    const char* app_id;  // nullptr: none
  } cases[] = {
      {"Weekly sync - Google Meet", "google-meet"},
      {"Meet - abc-defg-hij", "google-meet"},
      {"MEET - abc", "google-meet"},
      {"Google Meet", nullptr},
      {"Meet -abc", nullptr},
      {"Standup | Microsoft Teams", "teams"},
      {"Microsoft Teams | Chat", "teams"},
      {"Microsoft Teams", nullptr},
      {"Zoom Meeting", "zoom"},
      {"zoom meeting 40-minutes", "zoom"},
      {"Team Room - Zoom Meeting", "zoom"},
      {"Zoom Workplace", nullptr},
      {"Cisco Webex Meeting", "webex"},
      {"Webex Meetings", "webex"},
      // Both a Meet and a Teams rule: Meet is tried first.
      {"Standup | Microsoft Teams - Google Meet", "google-meet"},
      {"Microsoft Teams | Zoom Meeting", "teams"},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    auto app = meeting_app_for_window_title(c.title);
    if (c.app_id == nullptr) {
      EXPECT_FALSE(app);
    } else {
      ASSERT_TRUE(app);
      EXPECT_EQ(*app, c.app_id);
    }
  }
}

// For a meeting app the process name settles it, so "Zoom Workplace" and an empty title both pass
// although neither names a meeting. The title decides only for browsers: "chromium" passes with a
// Meet page and fails with "Inbox", and "gedit" fails even with a Meet title.
TEST(MeetingTitlesTest, MeetingWindowsAreMeetingAppsAndBrowsersShowingAMeeting) {
  EXPECT_TRUE(is_meeting_window("zoom", "Zoom Workplace"));
  EXPECT_TRUE(is_meeting_window("teams.exe", ""));
  EXPECT_TRUE(is_meeting_window("chromium", "Daily - Google Meet"));
  EXPECT_FALSE(is_meeting_window("chromium", "Inbox"));
  // A communication app is never a meeting window, even with a meeting title.
  EXPECT_FALSE(is_meeting_window("slack", "Huddle - Google Meet"));
  EXPECT_FALSE(is_meeting_window("gedit", "Weekly sync - Google Meet"));
}

TEST(MeetingTitlesTest, MeetingWindowsComeFirstAndTheRestKeepTheirOrder) {
  std::vector<WindowIdentity> windows = {
      {"chrome", "Inbox"}, {"teams-for-linux", "Chat"}, {"slack", "general"}, {"chrome", "Daily - Google Meet"}};
  // The comparator only separates meeting windows from the rest and calls two of the same group
  // equal, so the sort must be a stable one to keep the order within each group. Here positions 1
  // and 3 move ahead of positions 0 and 2.
  std::ranges::stable_sort(windows, meeting_windows_first);
  std::vector<std::string_view> titles;
  for (const auto& window : windows) titles.push_back(window.title);
  EXPECT_EQ(titles, (std::vector<std::string_view>{"Chat", "Daily - Google Meet", "Inbox", "general"}));
}

}  // namespace meeting_apps_test
}  // namespace quorvil::detection

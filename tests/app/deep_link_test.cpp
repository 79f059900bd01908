#include "sharing/deep_link_delivery.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/second_instance.h"
#include "core/clock.h"
#include "sharing/pending_share_commands.h"
#include "templates/report_page.h"
#include "support/log_capture.h"
#include "support/ui_fixture.h"
#include "support/wait.h"

namespace quorvil::app {
namespace {

// Written in the lower-case hyphenated form the parsers give back, so results compare with it
// directly. The 4 that opens the third group makes it a version 4 UUID.
constexpr const char* kId = "0b7e0c52-8a4f-4c2f-9b9d-1f7a2d3c4e5f";

TEST(ShareLinkParser, AcceptsOnlyVersion4IdsUnderTheShareHost) {
  struct Case {
    std::string link;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {std::string("quorvil://share/") + kId, kId},
      {"quorvil://share/0B7E0C52-8A4F-4C2F-9B9D-1F7A2D3C4E5F", kId},
      {"QUORVIL://share/0b7e0c528a4f4c2f9b9d1f7a2d3c4e5f", kId},
      {std::string("quorvil://share/urn:uuid:") + kId, kId},
      {std::string("quorvil://SHARE/") + kId, std::nullopt},
      {"quorvil://share/0b7e0c52-8a4f-1c2f-9b9d-1f7a2d3c4e5f", std::nullopt},  // version 1
      {std::string("quorvil://share/") + kId + "/", std::nullopt},
      {std::string("quorvil://share/") + kId + "?x=1", std::nullopt},
      {std::string("quorvil://share/") + kId + "#top", std::nullopt},
      {std::string("quorvil://share:8080/") + kId, std::nullopt},
      {std::string("quorvil://me@share/") + kId, std::nullopt},
      {std::string("quorvil://share/{") + kId + "}", std::nullopt},
      {std::string("https://share/") + kId, std::nullopt},
      {std::string("quorvil:share/") + kId, std::nullopt},
      {"quorvil://share/not-a-uuid", std::nullopt},
      {std::string("quorvil://publish-report/") + kId, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sharing::parse_share_link(c.link), c.id) << c.link;
}

TEST(VisualReportLinkParser, RefusesUnsafeOrMalformedMeetingIds) {
  // The last segment is unpadded URL-safe base64: the 11 characters of cmVwb3J0LTE carry the 8
  // bytes of report-1.
  std::string base = std::string("quorvil://publish-report/") + kId + "/";
  // The report's UUID comes first, the meeting id second.
  auto parsed = sharing::parse_visual_report_link(base + "cmVwb3J0LTE");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->session_id, "report-1");
  EXPECT_EQ(sharing::format_uuid(parsed->report_id), kId);
  // "xxx" encodes to "eHh4": 128 groups make a 512-character segment, the longest allowed.
  std::string longest;
  for (int i = 0; i < 128; ++i) longest += "eHh4";
  ASSERT_TRUE(sharing::parse_visual_report_link(base + longest));
  // Every 4 characters give 3 bytes, so 512 characters decode to 384.
  EXPECT_EQ(sharing::parse_visual_report_link(base + longest)->session_id, std::string(384, 'x'));
  // On the stray bits: 11 characters carry 66 bits for 8 bytes, so the last two must be zero. E
  // (4) ends in 00 and F (5) ends in 01, which is refused. The eA tail is a well-formed x, so only
  // the length refuses that segment. The last link has a version 3 report id.
  const std::string refused[] = {
      base + "YS9i",                        // a/b
      base + "YVxi",                        // a\b
      base + "YTpi",                        // a:b
      base + "YQpi",                        // line feed
      base + "woV4",                        // U+0085
      base + "Li4",                         // ..
      base + "",                            // empty
      base + "cmVwb3J0LTE=",                // padding
      base + "cmVwb3J0LTF",                 // stray bits
      base + longest + "eA",                // 385 bytes of x: 514 characters
      std::string("quorvil://publish-report/") + kId,  // no report segment
      std::string("quorvil://publish-report/0b7e0c52-8a4f-3c2f-9b9d-1f7a2d3c4e5f/cmVwb3J0LTE"),
  };
  for (const auto& link : refused) EXPECT_FALSE(sharing::parse_visual_report_link(link)) << link;
}

class DeepLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui.start_loop();
    ui.open_widget_and_chat();
  }
  // The slots outlive the fixture. A link left here would reach later tests in the same process,
  // such as those that expect nothing to be pending. Both locks are held until the function
  // returns.
  void TearDown() override {
    std::lock_guard a(sharing::pending_share_link().mutex);
    sharing::pending_share_link().share_id.reset();
    std::lock_guard b(sharing::pending_visual_report().mutex);
    sharing::pending_visual_report().report.reset();
  }
  // Copies the id while the lock is held; the lock is gone before the caller compares the copy.
  std::optional<std::string> pending_share() {
    std::lock_guard lock(sharing::pending_share_link().mutex);
    return sharing::pending_share_link().share_id;
  }
  testing::UiFixture ui;
};

TEST_F(DeepLinkTest, AShareLinkPinsTheChatAndTellsTheFrontEnd) {
  // Switched on first, so the check after the link shows that the link itself ended incognito
  // mode.
  ui.incognito().active = true;
  sharing::handle_deep_link(ui.app(), "quorvil://share/0B7E0C52-8A4F-4C2F-9B9D-1F7A2D3C4E5F");
  EXPECT_FALSE(ui.incognito().active);
  EXPECT_EQ(pending_share(), kId);
  auto opened = ui.events("share:open");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], kId);
  // Polled, unlike the checks above, because the window may become visible on the UI loop after
  // the handler has returned.
  EXPECT_TRUE(testing::wait_until([&] { return ui.shell().window("chatbot")->visible; }));

  // A second link replaces the first; both are announced.
  std::string other = "11111111-2222-4333-8444-555555555555";
  sharing::handle_deep_link(ui.app(), "quorvil://share/" + other);
  EXPECT_EQ(pending_share(), other);
  EXPECT_EQ(ui.event_count("share:open"), 2u);
}

TEST_F(DeepLinkTest, AVisualReportLinkIsAnnouncedWithNull) {
  // The payload is the text of a JSON array of links, and blanks around its parts are allowed. The
  // event itself carries null: the report's details stay in the pending slot until they are taken.
  sharing::on_deep_link_event(ui.app(), std::string(R"( [ "quorvil://publish-report/)") + kId + R"(/cmVwb3J0LTE" ] )");
  auto reports = ui.events("share:visual-report");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].is_null());
  std::lock_guard lock(sharing::pending_visual_report().mutex);
  EXPECT_EQ(sharing::pending_visual_report().report->session_id, "report-1");
  EXPECT_EQ(sharing::format_uuid(sharing::pending_visual_report().report->report_id), kId);
}

TEST_F(DeepLinkTest, TheLinkOfAReportPageIsTakenOnceWithItsMeetingAndReport) {
  EXPECT_TRUE(sharing::take_pending_visual_report_share().is_null());
  const templates::ReportPageContext context{"en", "", {core::now_utc(), {}}};
  // The meeting id has blanks and a letter outside ASCII, so the page has to encode it and the
  // parser has to give back the same bytes.
  const std::string page = templates::add_share_button(
      templates::build_report_page("B", "en", "<main><h1>B</h1></main>", context), kId, "weekly ü 1");
  const auto at = page.find("quorvil://publish-report/");
  ASSERT_NE(at, std::string::npos);
  // The link runs from its scheme up to the quote that closes the attribute.
  sharing::handle_deep_link(ui.app(), page.substr(at, page.find('"', at) - at));
  EXPECT_EQ(ui.event_count("share:visual-report"), 1u);
  const nlohmann::ordered_json taken = sharing::take_pending_visual_report_share();
  // Comparing the dumped text makes the order of the keys count too.
  EXPECT_EQ(taken.dump(), nlohmann::ordered_json({{"sessionId", "weekly ü 1"}, {"reportId", kId}}).dump());
  EXPECT_TRUE(sharing::take_pending_visual_report_share().is_null());
}

TEST_F(DeepLinkTest, AnInvalidEventPayloadIsIgnoredWhole) {
  std::string link = std::string("\"quorvil://share/") + kId + "\"";
  // Each payload contains one valid link, so an event here would mean a partly accepted payload.
  // They fail in turn for text after the array, a number in it, a string that is no URL, and a
  // bare string instead of an array.
  for (std::string payload : {"[" + link + "] x", "[" + link + ", 3]", "[" + link + ", \"not a url\"]", link}) {
    sharing::on_deep_link_event(ui.app(), payload);
  }
  EXPECT_EQ(ui.event_count("share:open"), 0u);
  EXPECT_FALSE(pending_share());
}

TEST_F(DeepLinkTest, LaunchLinksAreDeliveredAtStartAndLaterOnesThroughTheListener) {
  ui.shell().deep_links().set_schemes({"quorvil"});
  // Set before the start, which announces the launch link itself: the count is 1 before anything
  // is received. The program path in front of the link adds no event.
  ui.shell().deep_links().set_launch_arguments({"/usr/bin/quorvil", std::string("quorvil://share/") + kId});
  ASSERT_TRUE(sharing::start_deep_link_delivery(ui.app()));
  EXPECT_EQ(ui.event_count("share:open"), 1u);
  ui.shell().deep_links().receive_arguments({"/usr/bin/quorvil", "quorvil://share/11111111-2222-4333-8444-555555555555"});
  EXPECT_EQ(ui.event_count("share:open"), 2u);
}

TEST_F(DeepLinkTest, ASecondLaunchWithoutAProductLinkReopens) {
  testing::LogCapture log;
  // The launch with a link goes first: after the other one the reopen line would already be in the
  // log.
  on_second_instance(ui.app(), {"/usr/bin/quorvil", std::string("quorvil://share/") + kId}, "/");
  EXPECT_FALSE(log.contains("reopen_requested"));
  on_second_instance(ui.app(), {"/usr/bin/quorvil"}, "/");
  EXPECT_TRUE(log.contains("reopen_requested source=SecondInstance"));
}

}  // namespace
}  // namespace quorvil::app

// Screenshots in the chat window under a private X server: during a recording the camera
// button asks for a source in a picker that lists the meeting window first, and the count
// follows the screenshot taken; a finished meeting shows its screenshot after the sentence it
// was placed at, opens it large, says why the viewer refused and removes it after asking; a
// screenshot whose final review failed tells the reason in its dialog.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/sha256.h"
#include "core/screenshot_images.h"
#include "support/screen_desktop.h"
#include "support/meeting_window_fixture.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/wait.h"
#include "support/web_view_picture.h"
#include "visual/visual_fixtures.h"
#include "visual/visual_references.h"
#include "visual/visual_status.h"
#include "visual_commands/obsolete_decisions.h"

namespace quorvil::sessions {
namespace {

namespace fs = std::filesystem;
using core::Json;

constexpr const char* kScreenshotMeeting = "2026-03-07_100000";
constexpr const char* kScreenshotAlt = "Screen visible around this transcript passage";

class MeetingScreenshotsPageTest : public MeetingWindowTest {
 protected:
  void SetUp() override {
    MeetingWindowTest::SetUp();
    if (IsSkipped()) return;
    // The visual-context commands find meetings under the configured sessions root.
    m_env.set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string());
  }
  void TearDown() override {
    if (IsSkipped()) return;
    quorvil::testing::run(visual_commands::cancel_screen_context(host::AppHandle{&host->shell(), &host->states()}));
    (void)host->shell().close_window("chatbot");
    MeetingWindowTest::TearDown();
  }
  std::string text_of(const std::string& selector) {
    return "return document.querySelector(" + Json(selector).dump() + ")?.textContent ?? null;";
  }
  fs::path visual(const std::string& id) { return data(id) / "visual-context"; }

  // Another program's window on the chat window's desktop; `as` names its executable.
  std::unique_ptr<testing::FixtureWindow> open_window(const std::string& app, const std::string& title, int x,
                                                      std::optional<std::string> as = std::nullopt) {
    std::optional<std::string> program;
    if (as) {
      const auto folder = m_programs.path() / *as;
      std::filesystem::create_directories(folder);
      std::filesystem::copy_file(QUORVIL_SCREEN_FIXTURE_WINDOW, folder / *as);
      program = (folder / *as).string();
    }
    auto window = testing::FixtureWindow::open(host->x().display(), app, title, x, 400, 400, 300, program);
    EXPECT_TRUE(window) << window.error().message;
    return window ? std::move(*window) : nullptr;
  }

  testing::ScopedEnv m_env;
  testing::TempDir m_programs;
};

TEST_F(MeetingScreenshotsPageTest, TheCameraButtonAsksForASourceWithTheMeetingWindowFirstAndCounts) {
  // A window of some program listed first by the desktop, then a meeting app's.
  auto notes = open_window("Notes", "Draft", 700);
  auto zoom = open_window("Zoom", "Standup", 1150, "zoom");
  ASSERT_TRUE(notes && zoom);
  ASSERT_TRUE(notes->tell("picture 2", "painted 2"));
  auto started = quorvil::testing::run(manager->begin_session_recording("Weekly", false));
  ASSERT_TRUE(started);
  const std::string id = started->id;
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  // The page learns of the recording from the state event, sent until it shows the bar.
  const std::string button = "[data-testid=\"manual-screenshot-button\"]";
  ASSERT_TRUE(quorvil::testing::wait_until([&] {
    (void)host->shell().emit_all("session:state_changed", Json{{"sessionId", id}, {"state", "recording"}});
    auto found = host->eval("chatbot", "return document.querySelector(" + Json(button).dump() + ") !== null;");
    return found && *found == true;
  }));
  EXPECT_TRUE(shows(text_of("[data-testid=\"manual-screenshot-count\"]"), "0"));
  click(button);
  const std::string options = "return [...document.querySelectorAll('[data-testid=\"screenshot-source-window\"]')].map(o => o.textContent);";
  ASSERT_TRUE(shows(options, Json::array({"Zoom · Standup", "Notes · Draft"})));
  ASSERT_TRUE(shows("return [...document.querySelectorAll('.source-picker-icon')].length === 2 && "
                    "[...document.querySelectorAll('.source-picker-icon')].every(i => i.complete && i.naturalWidth === 32);", true));
  EXPECT_TRUE(::quorvil::testing::pictured(*host, "chatbot", "screenshot-source-picker",
                                           {"[data-testid=\"screenshot-source-picker\"]", "[data-testid=\"screenshot-source-window\"]"}));
  click("[data-testid=\"screenshot-source-window\"]:not([data-source-id^=\"window:" + std::to_string(notes->window()) + ":\"])");
  EXPECT_TRUE(shows(text_of("[data-testid=\"manual-screenshot-count\"]"), "1"));
  EXPECT_TRUE(shows("return document.querySelector('.source-picker') === null;", true));
  EXPECT_TRUE(::quorvil::testing::pictured(*host, "chatbot", "manual-screenshot-count",
                                           {button, "[data-testid=\"manual-screenshot-count\"]"}));
  const auto references = visual::load_visual_references(visual(id));
  ASSERT_TRUE(references) << references.error().message;
  ASSERT_EQ(references->size(), 1u);
  EXPECT_TRUE(references->front().transcript_id.starts_with("manual:"));
  const auto image = core::read_screenshot_rgb(visual(id) / references->front().image_file);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 400u);
  EXPECT_EQ(image->height, 300u);
}

TEST_F(MeetingScreenshotsPageTest, AFinishedMeetingShowsItsScreenshotAfterItsSentenceAndRemovesItAfterAsking) {
  make_summarised_meeting(kScreenshotMeeting, "2026-03-07T10:00:00+01:00", "The budget is approved. Next we plan the launch.",
                          "## Decisions\n- Budget approved.\n");
  const auto png = visual::fixtures::png_of(320, 200, [](std::uint32_t x, std::uint32_t) {
    return x < 160 ? std::array<std::uint8_t, 3>{20, 90, 200} : std::array<std::uint8_t, 3>{240, 180, 20};
  });
  const std::string bytes(png.begin(), png.end());
  const std::string image = core::sha256_hex(bytes) + ".png";
  fs::create_directories(visual(kScreenshotMeeting));
  testing::write_file(visual(kScreenshotMeeting) / image, bytes);
  visual::VisualReference reference{.placement_start_utf16 = 0,
                                    .transcript_id = "p1",
                                    .transcript_text = "The budget is approved.",
                                    .speech_timestamp_ms = 1000,
                                    .captured_at_ms = 1000,
                                    .observed_until_ms = 1000,
                                    .image_file = image};
  testing::write_file(visual(kScreenshotMeeting) / "references.json", *visual::serialize_visual_reference({reference}));
  // The image viewer refuses: an opener that fails.
  testing::TempDir bin;
  testing::write_file(bin.path() / "xdg-open", "#!/bin/sh\nexit 3\n");
  ::chmod((bin.path() / "xdg-open").c_str(), 0755);
  const char* path = std::getenv("PATH");
  m_env.set("PATH", bin.path().string() + ":" + (path ? path : "/usr/bin:/bin"));

  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string row = std::string(".meetings-row[data-meeting-id=\"") + kScreenshotMeeting + "\"]";
  ASSERT_TRUE(shows("return document.querySelector('" + row + "') !== null;", true));
  click(row);
  const std::string chunk = ".transcript-chunk[data-transcript-id=\"p1\"]";
  const std::string shot = chunk + " button[aria-label^=\"Screenshot \"][data-visual-image-file=\"" + image + "\"]";
  // The picture is read once the screenshot is scrolled into view.
  ASSERT_TRUE(shows("document.querySelector(" + Json(shot).dump() + ")?.scrollIntoView({block: 'center'}); "
                    "const i = document.querySelector(" + Json(shot + " img").dump() + "); return !!i && i.complete && i.naturalWidth === 320;", true));
  // The screenshot follows the sentence it was placed after, and the line says so.
  EXPECT_TRUE(shows("return document.querySelector(" + Json(chunk + " .transcript-text > span").dump() + ")?.childNodes[0].textContent ?? null;",
                    "The budget is approved."));
  EXPECT_TRUE(shows("return JSON.parse(document.querySelector(" + Json(chunk).dump() + ").dataset.visualReferenceBindings);",
                    Json::array({Json{{"imageFile", image}, {"lineId", "p1"}, {"representativeTranscriptId", "p1"}, {"sourceTranscriptId", "p1"}}})));
  EXPECT_TRUE(::quorvil::testing::pictured(*host, "chatbot", "meeting-screenshot-placed", {chunk}));

  click(shot);
  const std::string large = "[data-testid=\"screenshot-dialog\"] img[alt=\"" + std::string(kScreenshotAlt) + "\"]";
  ASSERT_TRUE(shows("const i = document.querySelector(" + Json(large).dump() + "); return !!i && i.complete && i.naturalWidth === 320;", true));
  EXPECT_TRUE(::quorvil::testing::pictured(*host, "chatbot", "meeting-screenshot-dialog",
                                           {"[data-testid=\"screenshot-dialog\"]", ".meetings-screenshot-actions"}));

  click(".meetings-screenshot-open");
  EXPECT_TRUE(shows(text_of("[data-testid=\"error-dialog\"] .error-text"), "Could not open screenshot in the default image viewer"));
  EXPECT_TRUE(::quorvil::testing::pictured(*host, "chatbot", "meeting-screenshot-viewer-refused", {"[data-testid=\"error-dialog\"]"}));
  click("[data-testid=\"error-dialog\"] .error-dismiss");

  click(".meetings-screenshot-remove");
  ASSERT_TRUE(shows("return document.querySelector('.meetings-screenshot-confirm') !== null;", true));
  EXPECT_TRUE(fs::exists(visual(kScreenshotMeeting) / image));
  click(".meetings-screenshot-remove-confirm");
  EXPECT_TRUE(shows("return document.querySelector(" + Json(chunk + " .meetings-screenshot").dump() + ") === null && "
                    "document.querySelector('[data-testid=\"screenshot-dialog\"]') === null;", true));
  EXPECT_TRUE(shows("return document.querySelector(" + Json(chunk).dump() + ").dataset.visualReferenceBindings ?? null;", nullptr));
  EXPECT_TRUE(::quorvil::testing::pictured(*host, "chatbot", "meeting-screenshot-removed", {chunk}));
  EXPECT_FALSE(fs::exists(visual(kScreenshotMeeting) / image));
  EXPECT_EQ(testing::read_file(visual(kScreenshotMeeting) / "removed-images.json"), "[\"" + image + "\"]");
}

TEST_F(MeetingScreenshotsPageTest, TheFinalReviewPlacesAndDropsScreenshotsAndEveryUpdateRedrawsTheView) {
  make_summarised_meeting(kScreenshotMeeting, "2026-03-07T10:00:00+01:00", "The budget is approved. Next we plan the launch.",
                          "## Decisions\n- Budget approved.\n");
  fs::create_directories(visual(kScreenshotMeeting));
  std::vector<std::string> images;
  std::vector<visual::VisualReference> references;
  for (const std::uint8_t shade : {40, 200}) {
    const auto png = visual::fixtures::png_of(320, 200, [shade](std::uint32_t, std::uint32_t) {
      return std::array<std::uint8_t, 3>{shade, 90, 120};
    });
    const std::string bytes(png.begin(), png.end());
    images.push_back(core::sha256_hex(bytes) + ".png");
    testing::write_file(visual(kScreenshotMeeting) / images.back(), bytes);
    references.push_back({.placement_start_utf16 = 0, .transcript_id = "p1", .transcript_text = "The budget is approved.",
                          .speech_timestamp_ms = 1000, .captured_at_ms = 1000u + shade, .observed_until_ms = 1000,
                          .image_file = images.back()});
  }
  testing::write_file(visual(kScreenshotMeeting) / "references.json", *visual::serialize_visual_reference(references));
  // The review placed the first after the second sentence and judged the second irrelevant.
  const auto verdict = [](const std::string& image, const char* relevance, bool placed) {
    Json record = {{"imageFile", image}, {"key", std::string(64, 'a')}, {"relevance", relevance},
                   {"transcriptId", placed ? Json("p1") : Json(nullptr)},
                   {"transcriptText", placed ? Json("The budget is approved. Next we plan the launch.") : Json(nullptr)},
                   {"placementText", placed ? Json("Next we plan the launch.") : Json(nullptr)}};
    if (placed) record["placementStartUtf16"] = 24;
    record["placementError"] = nullptr;
    record["reason"] = placed ? "the launch plan" : "Sign in to review screenshots";
    return record;
  };
  testing::write_file(visual(kScreenshotMeeting) / "review.json",
                      Json::array({verdict(images[0], "relevant", true), verdict(images[1], "irrelevant", false)}).dump());

  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  const std::string row = std::string(".meetings-row[data-meeting-id=\"") + kScreenshotMeeting + "\"]";
  ASSERT_TRUE(shows("return document.querySelector('" + row + "') !== null;", true));
  click(row);
  const std::string chunk = ".transcript-chunk[data-transcript-id=\"p1\"]";
  const auto shot = [&](const std::string& image) { return chunk + " button[data-visual-image-file=\"" + image + "\"]"; };
  ASSERT_TRUE(shows("return document.querySelector(" + Json(shot(images[0])).dump() + ") !== null;", true));
  EXPECT_TRUE(shows("return document.querySelector(" + Json(shot(images[1])).dump() + ") === null;", true));
  // Placed after the second sentence: the text before the button holds both.
  EXPECT_TRUE(shows("return document.querySelector(" + Json(chunk + " .transcript-text > span").dump() +
                        ")?.childNodes[0].textContent ?? null;",
                    "The budget is approved. Next we plan the launch."));
  const auto in_view = [&](const std::string& image) {
    return "document.querySelector(" + Json(shot(image)).dump() + ")?.scrollIntoView({block: 'center'}); const i = "
           "document.querySelector(" + Json(shot(image) + " img").dump() + "); return !!i && i.complete && i.naturalWidth === 320;";
  };
  ASSERT_TRUE(shows(in_view(images[0]), true));
  EXPECT_TRUE(::quorvil::testing::pictured(*host, "chatbot", "meeting-screenshot-reviewed", {chunk}));

  // A later review failed for the second: it is back where it was taken, after one update event.
  testing::write_file(visual(kScreenshotMeeting) / "review.json",
                      Json::array({verdict(images[0], "relevant", true), verdict(images[1], "failed", false)}).dump());
  visual::emit_visual_context_updated(host::AppHandle{&host->shell(), &host->states()}, kScreenshotMeeting);
  ASSERT_TRUE(shows(in_view(images[1]), true));
  EXPECT_TRUE(::quorvil::testing::pictured(*host, "chatbot", "meeting-screenshot-review-failed", {chunk}));

  // Its dialog tells why the review could not judge it; the placed one's says nothing of it.
  const std::string failure = "[data-testid=\"screenshot-dialog\"] [data-testid=\"screenshot-review-failure\"]";
  click(shot(images[1]));
  ASSERT_TRUE(shows(text_of(failure), "The review could not judge this screenshot: Sign in to review screenshots"));
  const std::string large = "[data-testid=\"screenshot-dialog\"] img[alt=\"" + std::string(kScreenshotAlt) + "\"]";
  ASSERT_TRUE(shows("const i = document.querySelector(" + Json(large).dump() + "); return !!i && i.complete && i.naturalWidth === 320;", true));
  EXPECT_TRUE(::quorvil::testing::pictured(*host, "chatbot", "meeting-screenshot-review-failure-dialog",
                                           {"[data-testid=\"screenshot-dialog\"]", failure}));
  click(".meetings-screenshot-close");
  ASSERT_TRUE(shows("return document.querySelector('[data-testid=\"screenshot-dialog\"]') === null;", true));
  click(shot(images[0]));
  ASSERT_TRUE(shows("return document.querySelector('[data-testid=\"screenshot-dialog\"]') !== null;", true));
  EXPECT_TRUE(shows("return document.querySelector(" + Json(failure).dump() + ") === null;", true));
}

TEST_F(MeetingScreenshotsPageTest, TheSettingsTellTheSignInAndListTheWindowsARecordingCanCapture) {
  auto zoom = open_window("Zoom", "Standup", 1150, "zoom");
  ASSERT_TRUE(zoom);
  ASSERT_TRUE(host->states().state<account::AuthState>().token_store->save("tok-1"));
  auto shown = host->open_shown("settings", {420, 40});
  ASSERT_TRUE(shown) << shown.error().message;
  EXPECT_TRUE(host->shows("settings", text_of("[data-testid=\"settings-screenshots-sign-in\"]"),
                          "Signed in: AI screenshots can be switched on during a recording."));
  EXPECT_TRUE(host->shows("settings", "return [...document.querySelectorAll('.settings-screenshot-windows li')].map(l => l.textContent);",
                          Json::array({"Zoom · Standup"})));
  EXPECT_TRUE(::quorvil::testing::pictured_scrolled(
      *host, "settings", "settings-screenshots",
      "document.querySelector('[data-testid=\"settings-screenshots\"]').scrollIntoView({block: 'center'});",
      {"[data-testid=\"settings-screenshots\"]", ".settings-screenshot-windows"}));
  (void)host->states().state<account::AuthState>().token_store->remove();
  (void)host->shell().close_window("settings");
}

}  // namespace
}  // namespace quorvil::sessions

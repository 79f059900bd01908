// The camera button and the source picker through the command bridge, for a meeting being
// recorded over a scripted screen: a manual screenshot asks for a source when none is known,
// stores one reference under a fresh "manual:" id with the last line's text and counts it;
// the picker lists meeting windows first with one icon per program run; the status line
// follows the meeting's screen context.
#include <gtest/gtest.h>

#include <regex>

#include "account/auth_state.h"
#include "core/net/http_client.h"
#include "platform/screen/fake/fake_screen_source.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "sessions/session_manager.h"
#include "settings/api_keys_config.h"
#include "support/run_task.h"
#include "visual/visual_fixtures.h"
#include "core/doorbell.h"
#include "core/join_handle.h"
#include "visual_commands/capture_tasks.h"
#include "visual_commands/manual_screenshot.h"
#include "visual_commands/meeting_screenshots_fixture.h"
#include "visual_commands/recording_visual_commands.h"
#include "visual_commands/screen_context_shutdown.h"
#include "visual_commands/screen_context_runtime.h"
#include "visual_commands/screenshot_source.h"

namespace quorvil::visual_commands {
namespace {

namespace fs = std::filesystem;
using core::Json;

// Drives the screenshot and picker commands through the bridge against a fake screen whose
// windows, pictures and icons are scripted by the fixture and the tests. The fixture's constructor
// signs in, registers the states that the commands look up, and starts a recording whose id the
// tests pass along. Most checks then compare the returned JSON, the references read back from the
// meeting's folder, and the runtime's fields read under the state's lock. The first successful
// shot creates the runtime, so looking into it before that would dereference an empty slot.
platform::ScreenWindow window_of(std::uint32_t id, std::int32_t pid, std::string owner, std::string title) {
  return {.id = id,
          .on_screen = true,
          .frame = {10, 10, 400, 300},
          .owner = platform::ScreenWindowOwner{.pid = pid, .bundle_id = owner, .app_name = owner},
          .title = std::move(title)};
}

// The window's 400 × 300 picture: red, green, blue and white quarters above, black below.
platform::ScreenImage known_picture() {
  platform::ScreenImage image{.bgra = {}, .width = 400, .height = 300};
  // Bytes are in blue, green, red, alpha order, so {0, 0, 255, 255} is opaque red and {255, 0, 0,
  // 255} is opaque blue.
  const std::uint8_t quarters[4][4] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 255, 255, 255}};
  for (std::uint32_t y = 0; y < 300; ++y) {
    for (std::uint32_t x = 0; x < 400; ++x) {
      static constexpr std::uint8_t kBlack[4] = {0, 0, 0, 255};
      // With 400 columns, x / 100 stays within 0 to 3: column 99 is still red and column 399 is
      // white.
      const std::uint8_t* pixel = y < 150 ? quarters[x / 100] : kBlack;
      // Rows follow each other without padding, which gives 400 × 300 × 4 = 480,000 bytes.
      image.bgra.insert(image.bgra.end(), pixel, pixel + 4);
    }
  }
  return image;
}

class ManualScreenshotTest : public fixtures::MeetingScreenshotsTest {
 protected:
  ManualScreenshotTest() {
    // The base constructor has already set XDG_DATA_HOME and the account scope, so the manager
    // gets the root that folder() is built on.
    m_manager = std::make_shared<sessions::SessionManager>(storage::resolve_sessions_root());
    m_screen->set_content({.displays = {{.id = 7, .x = 0, .y = 0, .width = 1920, .height = 1080}},
                           .windows = {window_of(5, 100, "zoom", "Zoom Meeting")}});
    m_screen->queue_window_images({known_picture()});
    auto& states = m_harness.states();
    // The registry gets the same shared objects that the fixture keeps, so a test that changes the
    // screen, the token or the runtime changes what the next command sees.
    states.manage(m_state);
    states.manage(std::make_shared<ManagedScreen>(ManagedScreen{m_screen}));
    states.manage(m_auth);
    states.manage(std::make_shared<sessions::SessionManagerState>(sessions::SessionManagerState{m_manager}));
    EXPECT_TRUE(m_auth->token_store->save("tok-1"));
    auto keys = settings::default_app_config();
    keys.asr.elevenlabs.server_base_url = "https://quorvil.example/";
    // This setting outlives the fixture object, so the destructor calls the same function with
    // nullopt.
    settings::install_self_check_api_keys(keys);
    auto started = quorvil::testing::run(m_manager->begin_session_recording("Weekly", false));
    // ASSERT_TRUE cannot be used in a constructor because it returns an expression; a failed start
    // is recorded here and leaves the meeting id empty.
    EXPECT_TRUE(started);
    m_meeting = started ? started->id : "";
  }
  ~ManualScreenshotTest() override {
    // The screen context is shut down before the wait for tasks, while the state and the harness
    // still exist. The base destructor waits once more and only then clears the account scope.
    shut_down_screen_context(m_harness.app(), *m_state);
    m_harness.await_tasks();
    settings::install_self_check_api_keys(std::nullopt);
  }

  // Without a source the "sourceId" key is left out altogether, so the command has to fall back on
  // the runtime's source.
  core::Result<Json> shoot(std::optional<std::string> source = std::nullopt) {
    Json args = {{"sessionId", m_meeting}};
    if (source) args["sourceId"] = *source;
    return call("capture_manual_screenshot", args);
  }
  // The parts are window id, process id and launch stamp. For this screen the stamp is expected to
  // be the process id times 1000, so window 5 of process 100 is "window:5:100:100000".
  std::string window_id() { return "window:5:100:" + std::to_string(100 * 1000); }
  template <class F>
  auto with_runtime(F look) {
    // The guard lives until look has returned, so both the access and the computed result are
    // covered by the lock. A reference into the runtime must not be carried out of it.
    core::PoisonableMutex::Guard slot(m_state->lock);
    return look(*m_state->runtime);
  }
  // Loads from the folder on each call, so the tests compare what was written to disk.
  std::vector<visual::VisualReference> stored() { return *visual::load_visual_references(folder(m_meeting)); }

  std::shared_ptr<VisualContextState> m_state = std::make_shared<VisualContextState>();
  std::shared_ptr<platform::fake::FakeScreenSource> m_screen = std::make_shared<platform::fake::FakeScreenSource>();
  std::shared_ptr<account::AuthState> m_auth = std::make_shared<account::AuthState>(
      std::make_shared<account::TokenStore>(std::make_shared<platform::MemorySecretStore>()),
      *core::net::HttpClient::build());
  std::shared_ptr<sessions::SessionManager> m_manager;
  // Id of the recording started by the constructor; commands given any other id must not reach its
  // runtime.
  std::string m_meeting;
};

// The latch is taken by value so that the coroutine's frame shares ownership of it while
// suspended.
core::Task<void> held(std::shared_ptr<core::Latch> until) { co_await until->wait(); }

const std::string kSourceRequired = R"({"status":"sourceRequired"})";

TEST_F(ManualScreenshotTest, AScreenshotIsTakenOnlyOfAKnownSource) {
  // No source is named and no runtime exists yet that could supply one.
  EXPECT_EQ(shoot()->dump(), kSourceRequired);
  // The automatic choice does not count as a known source for a manual shot.
  EXPECT_EQ(shoot("auto-window")->dump(), kSourceRequired);
  // Process and stamp match the window on screen, but there is no window 9, so the id as a whole
  // must match.
  EXPECT_EQ(shoot("window:9:100:100000")->dump(), kSourceRequired);
  // All three refusals came before any picture was asked for.
  EXPECT_TRUE(m_screen->window_requests().empty());
  Json other = {{"sessionId", "elsewhere"}};
  EXPECT_EQ(answer_text("capture_manual_screenshot", other), kOnlyDuringRecording);

  // The first with a window: a runtime with AI screenshots off, the window its source.
  const std::string long_line(2500, 'w');
  // The second line is the last one and is over the stored length, so one shot shows both which
  // line is taken and how it is cut.
  ASSERT_TRUE(quorvil::testing::run(m_manager->commit_transcript_speaker_state(
      m_meeting, {storage::TranscriptLine{.id = "l1", .text = "first"}, storage::TranscriptLine{.id = "l2", .text = long_line}})));
  auto saved = shoot(window_id());
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ((*saved)["status"], "saved");
  EXPECT_EQ((*saved)["controls"]["manualCount"], 1);
  EXPECT_EQ((*saved)["controls"]["aiEnabled"], false);
  EXPECT_EQ((*saved)["controls"]["source"]["id"], window_id());
  auto references = stored();
  ASSERT_EQ(references.size(), 1u);
  // The pattern is a version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or
  // b.
  const std::regex manual_id("manual:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(references[0].transcript_id, manual_id)) << references[0].transcript_id;
  // 2,500 characters are cut to 2,000. They are all ASCII, so counting bytes or characters gives
  // the same result.
  EXPECT_EQ(references[0].transcript_text, long_line.substr(0, 2000));
  const auto decoded = core::read_screenshot_rgb(folder(m_meeting) / references[0].image_file);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->width, 400u);
  const auto rgb = [&](std::uint32_t x, std::uint32_t y) {
    // Three bytes per pixel, row by row: (250, 149) starts at (149 × 400 + 250) × 3 = 179,550.
    const auto* p = decoded->pixels.data() + (std::size_t{y} * decoded->width + x) * 3;
    return std::vector<std::uint8_t>(p, p + 3);
  };
  // Each quarter has its own colour, so swapped channels, a mirrored row or a flipped picture
  // would fail here. Row 149 is the last coloured one, and exact equality allows no lossy
  // encoding.
  EXPECT_EQ(rgb(50, 10), (std::vector<std::uint8_t>{255, 0, 0}));
  EXPECT_EQ(rgb(150, 10), (std::vector<std::uint8_t>{0, 255, 0}));
  EXPECT_EQ(rgb(250, 149), (std::vector<std::uint8_t>{0, 0, 255}));
  EXPECT_EQ(rgb(399, 0), (std::vector<std::uint8_t>{255, 255, 255}));
  EXPECT_EQ(rgb(399, 299), (std::vector<std::uint8_t>{0, 0, 0}));
  // The refused attempts above announced nothing; the single event belongs to the saved shot.
  EXPECT_EQ(events_named("visual-context:updated").size(), 1u);

  // Again without naming it: the runtime's window, a new id.
  saved = shoot();
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ((*saved)["controls"]["manualCount"], 2);
  references = stored();
  ASSERT_EQ(references.size(), 2u);
  EXPECT_NE(references[0].transcript_id, references[1].transcript_id);
  EXPECT_TRUE(std::regex_match(references[1].transcript_id, manual_id));
}

TEST_F(ManualScreenshotTest, AClosedWindowAsksForASourceAndMarksTheImplicitOneGone) {
  ASSERT_TRUE(shoot(window_id()));
  // Only the display is left, so window 5 is gone although the runtime still holds it as its
  // source.
  m_screen->set_content({.displays = {{.id = 7, .x = 0, .y = 0, .width = 1920, .height = 1080}}});
  // Here the caller named the closed window itself, so the request is refused and the runtime's
  // own source is not marked.
  EXPECT_EQ(shoot(window_id())->dump(), kSourceRequired);
  EXPECT_FALSE(with_runtime([](ScreenContextRuntime& r) { return r.window_unavailable; }));
  // The successful shot has already sent an event, so the next check counts from here.
  const auto before = events_named("visual-context:updated").size();
  // Without a named window the runtime's source is tried; its absence sets the flag and is
  // announced once.
  EXPECT_EQ(shoot()->dump(), kSourceRequired);
  EXPECT_TRUE(with_runtime([](ScreenContextRuntime& r) { return r.window_unavailable; }));
  EXPECT_EQ(events_named("visual-context:updated").size(), before + 1);
  // From then on nothing is captured until a source is chosen again.
  const auto requests = m_screen->window_requests().size();
  EXPECT_EQ(shoot()->dump(), kSourceRequired);
  // The flag alone stops the second attempt, which does not ask the screen for a picture again.
  EXPECT_EQ(m_screen->window_requests().size(), requests);
  // Only the first shot was saved, and the refused ones leave the count alone.
  EXPECT_EQ(with_runtime([](ScreenContextRuntime& r) { return r.manual_count; }), 1u);
}

TEST_F(ManualScreenshotTest, TheStoredSizeIsLimitedToFourMebibytes) {
  const auto dir = folder("m1");
  auto session = visual::new_visual_capture_session(dir);
  const auto png_of_size = [](std::size_t size) {
    std::vector<std::uint8_t> bytes = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a};
    // Everything after the eight leading bytes is zero. The size must be at least 8, since a
    // smaller one would cut those bytes off.
    bytes.resize(size, 0);
    return bytes;
  };
  // 4 × 1,024 × 1,024 = 4,194,304 bytes is still accepted; one byte more is refused below.
  ASSERT_TRUE(commit_manual_screenshot(session, png_of_size(4'194'304), "", 1000));
  EXPECT_EQ(commit_manual_screenshot(session, png_of_size(4'194'305), "", 2000).error().message,
            "Visual-context storage limit reached");
  // The refused commit adds no reference, and the first one stays readable.
  EXPECT_EQ(visual::load_visual_references(dir)->size(), 1u);
  EXPECT_EQ(visual::load_visual_references(dir)->front().transcript_text, "");
  visual::stop_visual_session(session);
  // A stopped session refuses even 100 bytes, and the reason is the finished recording.
  EXPECT_EQ(commit_manual_screenshot(session, png_of_size(100), "", 3000).error().message, kRecordingFinished);
}

TEST_F(ManualScreenshotTest, ThePickerListsMeetingWindowsFirstWithOneIconPerProgramRun) {
  m_screen->set_icons({platform::ScreenIcon{.rgba = std::vector<std::uint8_t>(32 * 32 * 4, 200), .width = 32, .height = 32}});
  // Four windows belong to three processes, since both chrome windows have process id 300. The
  // meeting windows come last here, so the expected order cannot arise by passing the list
  // through.
  m_screen->set_content({.windows = {window_of(1, 300, "chrome", "Inbox"), window_of(2, 400, "slack", "Huddle"),
                                     window_of(3, 100, "zoom", "Standup"),
                                     window_of(4, 300, "chrome", "Weekly - Google Meet")}});
  auto listed = call("list_visual_context_windows", Json::object());
  ASSERT_TRUE(listed) << listed.error().message;
  std::vector<std::string> labels;
  for (const auto& option : *listed) {
    labels.push_back(option["label"]);
    // Both chrome windows carry the icon, although it is fetched only once for them.
    EXPECT_TRUE(option["icon"].get<std::string>().starts_with("data:image/png;base64,"));
  }
  // Within each group the screen's order is kept: window 3 before 4, then 1 before 2.
  EXPECT_EQ(labels, (std::vector<std::string>{"zoom \u00b7 Standup", "chrome \u00b7 Weekly - Google Meet",
                                              "chrome \u00b7 Inbox", "slack \u00b7 Huddle"}));
  // One request for each of the processes 300, 400 and 100.
  EXPECT_EQ(m_screen->icon_requests(), 3);
  EXPECT_EQ((*listed)[0]["id"], "window:3:100:100000");

  EXPECT_EQ(answer_text("list_visual_context_windows", {{"sessionId", "elsewhere"}}), kOnlyDuringRecording);
  // The meeting id is optional: the recorded meeting's own id gives the same four windows as
  // leaving it out.
  EXPECT_EQ(call("list_visual_context_windows", {{"sessionId", m_meeting}})->size(), 4u);
  m_screen->set_content({.displays = {{.id = 7, .x = 0, .y = 0, .width = 1920, .height = 1080}}});
  // A screen without windows is an empty list, not an error.
  EXPECT_EQ(answer_text("list_visual_context_windows", Json::object()), "[]");
  EXPECT_EQ(answer_text("get_visual_context_source_preview", {{"sourceId", "auto-window"}}), "null");
  // The display id carries number, position and size, here display 7 at 0, 0 with 1920 × 1080, and
  // the label shows the number and the size.
  EXPECT_EQ(answer_text("get_visual_context_source_preview", {{"sourceId", "macos-display:7:0:0:1920:1080"}}),
            R"({"id":"macos-display:7:0:0:1920:1080","label":"Display 7 · 1920 × 1080"})");
  EXPECT_EQ(answer_text("get_visual_context_settings", Json::object()), R"({"signedIn":true})");

  // Signed out, the settings still answer and the window list is refused with a text to show,
  // while the automatic source's preview stays null.
  ASSERT_TRUE(m_auth->token_store->remove());
  EXPECT_EQ(answer_text("get_visual_context_settings", Json::object()), R"({"signedIn":false})");
  EXPECT_EQ(answer_text("list_visual_context_windows", Json::object()), "Sign in to Quorvil to include screen context");
  EXPECT_EQ(answer_text("get_visual_context_source_preview", {{"sourceId", "auto-window"}}), "null");
}

TEST_F(ManualScreenshotTest, TheStatusLineFollowsTheMeetingsScreenContext) {
  EXPECT_EQ(answer_text("get_visual_context_status", {{"sessionId", m_meeting}}), "null");
  ASSERT_TRUE(shoot(window_id()));
  EXPECT_EQ(answer_text("get_visual_context_status", {{"sessionId", m_meeting}}),
            "\"AI screenshots are off · manual screenshots are available\"");
  // A runtime exists by now, but it belongs to another meeting.
  EXPECT_EQ(answer_text("get_visual_context_status", {{"sessionId", "elsewhere"}}), "null");
  // AI screenshots are on but no capture task is set, which reads as paused.
  with_runtime([](ScreenContextRuntime& r) { return r.ai_enabled = true; });
  EXPECT_EQ(answer_text("get_visual_context_status", {{"sessionId", m_meeting}}), "\"Screen context is paused\"");
  // A capture task that runs until the test lets it end.
  auto running = std::make_shared<core::Latch>();
  // The comma makes the lambda return an int; without it the deduced return type would call for a
  // copy of the assigned handle.
  with_runtime([&](ScreenContextRuntime& r) { return r.capture_task = core::JoinHandle<void>::spawn(held(running)), 0; });
  EXPECT_EQ(answer_text("get_visual_context_status", {{"sessionId", m_meeting}}),
            "\"Screen context is on · live decisions use text only\"");
  with_runtime([](ScreenContextRuntime& r) { return r.options->visual_detection_enabled = true; });
  EXPECT_EQ(answer_text("get_visual_context_status", {{"sessionId", m_meeting}}),
            "\"Screen context is on · live visual detection uploads changed screens\"");
  // The task is still running and detection still on, so the missing window takes precedence over
  // both.
  with_runtime([](ScreenContextRuntime& r) { return r.window_unavailable = true; });
  EXPECT_EQ(answer_text("get_visual_context_status", {{"sessionId", m_meeting}}),
            "\"The selected window is unavailable. Restore it or choose another window.\"");
  // The unavailable flag is still set, so having no source must be checked before it; the
  // automatic source below also wins over the flag.
  with_runtime([](ScreenContextRuntime& r) { return r.source = NoSource{}, 0; });
  EXPECT_EQ(answer_text("get_visual_context_status", {{"sessionId", m_meeting}}),
            "\"Choose a window for AI screenshots\"");
  with_runtime([](ScreenContextRuntime& r) { return r.source = AutomaticSource{}, 0; });
  EXPECT_EQ(answer_text("get_visual_context_status", {{"sessionId", m_meeting}}), "\"Finding a meeting window\"");
  // Lets the held task end before the destructor shuts the screen context down.
  running->set();
}

}  // namespace
}  // namespace quorvil::visual_commands

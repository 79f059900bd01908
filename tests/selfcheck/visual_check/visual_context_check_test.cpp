// The screen-context check run in this process: the headless shell's fixture window over a
// scripted screen that leaves the program out when asked, a signed-in account, the fake
// product server's decisions and a meeting store in the check root. A passing first run with
// its files, the decisions that refuse the fixture, a second display, and the readback that
// must come from another process.
#include "selfcheck/visual_check/visual_context_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "account/auth_state.h"
#include "core/net/http_client.h"
#include "sealed_case/ui_check_case.h"
#include "platform/screen/fake/fake_screen_source.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "selfcheck/visual_check/fixture_window.h"
#include "selfcheck/visual_check/visual_records.h"
#include "settings/api_keys_config.h"
#include "support/meeting_fixture.h"
#include "support/product_peer.h"
#include "support/run_task.h"
#include "support/ui_fixture.h"
#include "selfcheck/fixture_marker.h"
#include "visual_commands/screenshot_source.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::int32_t kCheckPid = static_cast<std::int32_t>(::getpid());
constexpr const char* kCheckDecideRoute = "POST /api/screen-context/decide";

// A grey image, with the marker's 16-pixel squares at (x, y) when asked.
platform::ScreenImage desktop_picture(std::uint32_t width, std::uint32_t height, std::optional<std::uint32_t> at) {
  // `at` is the marker's offset both across and down; without it the picture is plain grey. A
  // marked image needs at least `at` + 128 pixels in width and height.
  platform::ScreenImage image{std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0x80), width, height};
  for (std::size_t i = 3; i < image.bgra.size(); i += 4) image.bgra[i] = 255;
  for (std::uint32_t y = 0; at && y < 128; ++y) {
    for (std::uint32_t x = 0; x < 128; ++x) {
      const bool set = fixture_marker_bit(static_cast<int>((y / 16) * 8 + x / 16));
      // With `at` = 88 and a width of 1280, the marker's first pixel is number 88 * 1280 + 88 =
      // 112728, at byte 450912.
      std::uint8_t* p = image.bgra.data() + ((std::size_t{*at} + y) * width + *at + x) * 4;
      p[0] = set ? 0xd4 : 0x3c;
      p[1] = set ? 0x00 : 0xd9;
      p[2] = set ? 0xe9 : 0x12;
    }
  }
  return image;
}

// The desktop's screen: the fixture window listed under the number the shell gave it, and the
// program's windows drawn into the display's image unless they are to be left out.
class DesktopScreen : public platform::fake::FakeScreenSource {
 public:
  explicit DesktopScreen(shell::Shell& shell) : m_shell(shell) {}

  platform::ScreenResult<platform::ScreenContent> content(platform::ScreenDeadline deadline) override {
    auto listed = FakeScreenSource::content(deadline);
    // The shell numbers the window when it is built, after the content was set. Writing that
    // number into the listing is what lets the capture find the window; while no window stands,
    // the listed id stays 1.
    const auto number = m_shell.native_window_id(kVisualFixtureLabel);
    if (listed && number) {
      for (auto& window : listed->windows) window.id = static_cast<std::uint32_t>(*number);
    }
    return listed;
  }
  platform::ScreenResult<platform::ScreenImage> capture_display(const platform::ScreenDisplay& display,
                                                                bool exclude_own, std::int32_t pid,
                                                                platform::ScreenDeadline deadline,
                                                                std::vector<std::uint8_t> spare) override {
    // The window stands at 64 and its marker 24 further in, so on the display the marker starts at
    // 88. Left out, the program takes its marker with it, unless the leak is switched on.
    set_display_image(desktop_picture(1280, 800, exclude_own && !m_leaks ? std::nullopt : std::optional<std::uint32_t>(88)));
    return FakeScreenSource::capture_display(display, exclude_own, pid, deadline, std::move(spare));
  }
  // Whether the program's windows show even where they are to be left out.
  void leak_own_windows(bool leaks) { m_leaks = leaks; }

 private:
  shell::Shell& m_shell;
  // Atomic, because a test sets it while captures may read it on another thread.
  std::atomic<bool> m_leaks = false;
};

// Puts together what a run asks for: a check root, a signed-in account, keys that point to the
// fake server, and a screen. The constructor leaves everything so that a first run passes; a test
// then changes what it is about and reads the code.
class VisualContextCheckTest : public sessions::MeetingStoreTest {
 protected:
  static void SetUpTestSuite() { s_server = testing::start_suite_product_server(); }
  static void TearDownTestSuite() { s_server.reset(); }

  VisualContextCheckTest() : m_root(fs::canonical(dir())) {
    m_env.set("QUORVIL_SESSIONS_DIR", (m_root / "sessions").string());
    sealed_case::UiCheckCase record;
    record.which = 3;
    record.root = m_root;
    EXPECT_TRUE(sealed_case::init_capture_check_state(record));
    auto keys = settings::default_app_config();
    keys.asr.elevenlabs.server_base_url = s_server->base_url();
    // These keys stay installed after the call, so the destructor takes them out again.
    settings::install_self_check_api_keys(keys);
    EXPECT_TRUE(m_auth->token_store->save("tok-visual"));
    // The run reaches the account and the screen through the app's managed states, so both must be
    // there before it starts.
    m_ui.states().manage(m_auth);
    m_ui.states().manage(std::make_shared<visual_commands::ManagedScreen>(visual_commands::ManagedScreen{m_screen}));
    m_ui.start_loop();
    m_screen->set_content(content(1));
    m_screen->queue_window_images({desktop_picture(640, 480, 24)});
    accept(R"({"visual_reference": 0.9, "change_request": 0, "selected_frame_ids": [0]})");
  }
  ~VisualContextCheckTest() override {
    settings::install_self_check_api_keys(std::nullopt);
    sealed_case::clear_ui_check_case();
  }

  static platform::ScreenContent content(std::size_t displays) {
    platform::ScreenContent listed{
        .displays = {{.id = 1, .x = 0, .y = 0, .width = 1280, .height = 800}},
        .windows = {{.id = 1,
                     .on_screen = true,
                     .frame = {64, 64, 640, 480},
                     .owner = platform::ScreenWindowOwner{.pid = kCheckPid, .bundle_id = "quorvil"},
                     .title = std::string(kVisualFixtureTitle)}}};
    if (displays == 2) listed.displays.push_back({.id = 2, .x = 1280, .y = 0, .width = 1280, .height = 800});
    return listed;
  }
  static void accept(std::string body) {
    // Replaces the answer set before, which is how a test overrides the constructor's.
    s_server->configure({{"routes", {{kCheckDecideRoute, {{"status", 200}, {"body", std::move(body)}}}}}});
  }
  core::Result<VisualCheckReport> run(bool readback, VisualCheckLimits limits = {}) {
    return testing::run(run_visual_context_check(m_ui.app(), m_root, readback, std::move(limits)), 120s);
  }
  std::string code(bool readback = false, VisualCheckLimits limits = {}) {
    auto report = run(readback, std::move(limits));
    return report ? "passed" : report.error().message;
  }
  std::vector<fs::path> meetings() const {
    std::vector<fs::path> found;
    std::error_code ec;
    // A missing account folder sets `ec` and gives an empty list: a run that stored no meeting is
    // an expected outcome here, not an error.
    for (fs::directory_iterator it(account_folder(kUser), ec), end; !ec && it != end; it.increment(ec)) {
      found.push_back(it->path());
    }
    return found;
  }

  static inline std::unique_ptr<testing::ProductServer> s_server;
  fs::path m_root;
  testing::ScopedEnv m_env;
  testing::UiFixture m_ui;
  // Built from m_ui's shell, to which it keeps a reference, so it has to be declared after m_ui.
  std::shared_ptr<DesktopScreen> m_screen = std::make_shared<DesktopScreen>(m_ui.shell());
  // The token is kept in memory, so the tests leave the machine's secret store alone.
  std::shared_ptr<account::AuthState> m_auth = std::make_shared<account::AuthState>(
      std::make_shared<account::TokenStore>(std::make_shared<platform::MemorySecretStore>()),
      *core::net::HttpClient::build());
};

TEST_F(VisualContextCheckTest, AFirstRunStoresTheAcceptedScreenshotAndLeavesItsCheckpoint) {
  auto report = run(false);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_TRUE(visual_report_passes(*report, false));
  EXPECT_EQ(report->capture_attempts, 1u);
  // The scripted screen and answer are right at once, so a second capture or question would mean a
  // needless retry.
  EXPECT_EQ(report->model_requests, 1u);
  EXPECT_FALSE(m_ui.shell().window_exists(kVisualFixtureLabel));
  auto checkpoint = read_visual_checkpoint(m_root);
  ASSERT_TRUE(checkpoint) << checkpoint.error().message;
  // Read back from the file, the report must equal the one returned, and the session id must be
  // that of the one meeting folder found below.
  EXPECT_EQ(checkpoint->report, *report);
  EXPECT_TRUE(is_visual_meeting_id(checkpoint->session_id));
  struct stat info {};
  ASSERT_EQ(::stat((m_root / kVisualCheckpointFile).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const auto found = meetings();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].filename(), checkpoint->session_id);
  const fs::path visual = found[0] / "data" / "visual-context";
  // The picture is stored under its own SHA-256, so the checkpoint's hash leads straight to the
  // file.
  EXPECT_TRUE(fs::exists(visual / (checkpoint->image_sha256 + ".png")));
  EXPECT_TRUE(fs::exists(visual / "references.json"));
  EXPECT_EQ(s_server->count("/api/screen-context/decide"), 1u);
  // This process wrote it: its readback is not a fresh one; a second first run finds it there.
  EXPECT_EQ(code(true), "visual_fresh_checkpoint_required");
  EXPECT_EQ(code(false), "visual_account_scoped_write_failed");
}

TEST_F(VisualContextCheckTest, EachRefusalEndsTheRunWithItsCode) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string code;
  };
  // The order of the run shows in the cases: signed out or with two displays it stops before the
  // fixture is captured, while the other two get as far as a window image.
  const Case cases[] = {
      {"two displays", [this] { m_screen->set_content(content(2)); }, "visual_single_monitor_required"},
      {"an unsure decision",
       [] { accept(R"({"visual_reference": 0.84, "change_request": 0, "selected_frame_ids": [0]})"); },
       "visual_fixture_not_selected"},
      {"the program not left out", [this] { m_screen->leak_own_windows(true); }, "visual_app_exclusion_failed"},
      {"signed out", [] { storage::set_active_account_scope(std::nullopt); }, "visual_auth_required"},
  };
  for (const auto& c : cases) {
    // Every case begins from a state that would pass, so its code comes from its own change alone.
    m_screen->set_content(content(1));
    m_screen->leak_own_windows(false);
    accept(R"({"visual_reference": 0.9, "change_request": 0, "selected_frame_ids": [0]})");
    storage::set_active_account_scope(kUser);
    c.arrange();
    EXPECT_EQ(code(), c.code) << c.name;
    // The window must be closed on the failing paths too, and no checkpoint may be left that a
    // readback could take for a passed run.
    EXPECT_FALSE(m_ui.shell().window_exists(kVisualFixtureLabel)) << c.name;
    EXPECT_FALSE(fs::exists(m_root / kVisualCheckpointFile)) << c.name;
  }
  EXPECT_EQ(m_screen->window_requests().size(), 2u);  // only the two runs that got past the display check
}

TEST_F(VisualContextCheckTest, AnAccountSwitchedWhileTheCapturesRunEndsTheRunBeforeAnyMeeting) {
  VisualCheckLimits limits;
  // The observer is called while the captures run, which is the moment needed: the run has begun
  // as kUser and goes on under another account.
  limits.frame_observer = [](const std::shared_ptr<const void>&) { storage::set_active_account_scope(kUser + 1); };
  EXPECT_EQ(code(false, std::move(limits)), "visual_account_changed");
  EXPECT_FALSE(m_ui.shell().window_exists(kVisualFixtureLabel));
  // The switch is noticed before a meeting is stored, so the first account's folder stays empty.
  EXPECT_TRUE(meetings().empty());
}

TEST_F(VisualContextCheckTest, ADecisionThatDoesNotComeWithinTheLimitEndsTheRun) {
  // A held request gets no answer; what ends the run is the limit set below, 300 ms.
  s_server->configure({{"routes", {{kCheckDecideRoute, {{"hold", true}}}}}});
  VisualCheckLimits limits;
  limits.decision = 300ms;
  EXPECT_EQ(code(false, std::move(limits)), "visual_ai_timeout");
  EXPECT_FALSE(fs::exists(m_root / kVisualCheckpointFile));
}

}  // namespace
}  // namespace quorvil::selfcheck

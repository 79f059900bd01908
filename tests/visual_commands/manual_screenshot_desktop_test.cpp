// A manual screenshot of a real X11 desktop through the command bridge: another program's
// window paints a known picture, the camera button's command captures that window, stores a
// PNG of that picture and adds one reference taken by hand with the last line's text.
#include <gtest/gtest.h>

#include <regex>

#include "account/auth_state.h"
#include "core/net/http_client.h"
#include "core/screenshot_images.h"
#include "platform/screen/linux/x11_screen_source.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "sessions/session_manager.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "support/command_harness.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "visual/screen_desktop_suite.h"
#include "visual/screenshot_capture.h"
#include "visual/visual_references.h"
#include "visual/visual_store.h"
#include "visual_commands/capture_tasks.h"
#include "visual_commands/screen_context_runtime.h"
#include "visual_commands/screenshot_source.h"

namespace quorvil::visual_commands {
namespace {

using core::Json;
using quorvil::testing::FixtureWindow;

// Joins a real X11 screen source to the command harness, with a recording already begun in a
// temporary data folder. A test presses the button by calling the command, then reads back what
// was stored on disk.
class ManualScreenshotDesktopTest : public visual::ScreenDesktopSuite {
 protected:
  void SetUp() override {
    ScreenDesktopSuite::SetUp();
    // A skip in the base's SetUp ends only that function, so this one has to return by itself
    // before it uses the desktop.
    if (IsSkipped()) return;
    // The data folder and the account scope are set before the sessions root is resolved, so that
    // the root is worked out from them and not from the user's own data.
    m_env.set("XDG_DATA_HOME", (m_dir.path() / "xdg").string());
    storage::set_active_account_scope(1);
    m_manager = std::make_shared<sessions::SessionManager>(storage::resolve_sessions_root());
    std::shared_ptr<platform::ScreenSource> screen = platform::make_x11_screen_source(s_desktop->display());
    auto& states = m_harness.states();
    states.manage(m_state);
    states.manage(std::make_shared<ManagedScreen>(ManagedScreen{screen}));
    states.manage(m_auth);
    states.manage(std::make_shared<sessions::SessionManagerState>(sessions::SessionManagerState{m_manager}));
    ASSERT_TRUE(m_auth->token_store->save("tok-1"));
    auto started = quorvil::testing::run(m_manager->begin_session_recording("Weekly", false));
    ASSERT_TRUE(started);
    m_meeting = started->id;
  }
  void TearDown() override {
    // TearDown runs after a skip as well, when SetUp had not yet registered any state.
    if (IsSkipped()) return;
    // Cancel first, then wait, and drop the account scope last, so that tasks still ending do so
    // under the scope they began with.
    quorvil::testing::run(cancel_screen_context(m_harness.app()));
    m_harness.await_tasks();
    storage::set_active_account_scope(std::nullopt);
  }

  // Declared first and so destroyed last: the folder outlives the harness, the manager and the
  // changed environment.
  quorvil::testing::TempDir m_dir;
  quorvil::testing::ScopedEnv m_env;
  std::shared_ptr<VisualContextState> m_state = std::make_shared<VisualContextState>();
  std::shared_ptr<account::AuthState> m_auth = std::make_shared<account::AuthState>(
      std::make_shared<account::TokenStore>(std::make_shared<platform::MemorySecretStore>()),
      *core::net::HttpClient::build());
  std::shared_ptr<sessions::SessionManager> m_manager;
  quorvil::testing::CommandHarness m_harness;
  std::string m_meeting;
};

// Rows follow one another with three bytes a pixel, and red goes into the high byte: bytes 12, 34,
// 56 in hex give 0x123456. The position is not checked, so callers must stay inside the image.
std::uint32_t rgb_of(const core::RgbImage& image, std::uint32_t x, std::uint32_t y) {
  const auto* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 3;
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

TEST_F(ManualScreenshotDesktopTest, TheChosenWindowIsStoredAsAScreenshotTakenByHand) {
  auto window = open("Slides", 100, 100);
  ASSERT_TRUE(window);
  ASSERT_TRUE(window->tell("picture 3", "painted 3"));
  const auto chosen = listed(window->window());
  ASSERT_TRUE(chosen);
  // The window's picture is all there before the button is pressed (a loaded server may lag).
  ASSERT_TRUE(quorvil::testing::wait_until([&] {
    auto shot = visual::capture_source_frame(context(), *chosen, "warm-up");
    return shot && shot->width == 400u && shot->pixels.size() == 400u * 300u * 4 &&
           quorvil::testing::rgb_at(shot->pixels, 400, 399, 299) == FixtureWindow::bottom_colour(3) &&
           quorvil::testing::rgb_at(shot->pixels, 400, 0, 0) == FixtureWindow::top_colour(3);
  }));
  // Committed before the button is pressed, since the reference takes its text from the last line
  // present at that time.
  ASSERT_TRUE(quorvil::testing::run(m_manager->commit_transcript_speaker_state(
      m_meeting, {storage::TranscriptLine{.id = "l1", .text = "Here are the slides."}})));

  // Built from the listed window, so the id is the one that the source list would give for it.
  const std::string id = window_source_entry(*chosen).id;
  auto answer = m_harness.call("capture_manual_screenshot", {{"sessionId", m_meeting}, {"sourceId", id}});
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);
  EXPECT_EQ(answer->value["status"], "saved");
  EXPECT_EQ(answer->value["controls"]["manualCount"], 1);
  EXPECT_EQ(answer->value["controls"]["source"]["id"], id);
  EXPECT_EQ(answer->value["controls"]["source"]["label"], "FixtureApp \u00b7 Slides");

  const auto folder = visual::visual_context_dir_for_session(m_meeting);
  ASSERT_TRUE(folder);
  const auto references = visual::load_visual_references(*folder);
  ASSERT_TRUE(references);
  ASSERT_EQ(references->size(), 1u);
  const auto& stored = references->front();
  // The part after "manual:" is a random UUID: its third group starts with 4 and its fourth with
  // 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(stored.transcript_id,
                               std::regex("manual:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(stored.transcript_text, "Here are the slides.");
  // The stored file name is relative to the meeting's folder.
  const auto image = core::read_screenshot_rgb(*folder / stored.image_file);
  ASSERT_TRUE(image) << image.error().message;
  // The size must be certain before the loop, because rgb_of would read past the pixels of a
  // smaller image.
  ASSERT_EQ(image->width, 400u);
  ASSERT_EQ(image->height, 300u);
  // Steps of 7 and 9 sample 43 rows of 45 pixels, 1,935 in all, spread over both halves. Row 147
  // is the last one checked against the top colour and row 154 the first against the bottom one.
  for (std::uint32_t y = 0; y < 300; y += 7) {
    for (std::uint32_t x = 0; x < 400; x += 9) {
      ASSERT_EQ(rgb_of(*image, x, y), y < 150 ? FixtureWindow::top_colour(3) : FixtureWindow::bottom_colour(3))
          << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace quorvil::visual_commands

// The gate before each step of a sealed whole-display capture, over a scripted screen: the
// deadline, the lease, and the foreign scene's two windows still its process's, in that order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "core/json.h"
#include "desktop/incognito.h"
#include "sealed_case/ui_check_case.h"
#include "platform/screen/fake/fake_screen_source.h"
#include "sealed_case/whole_monitor_case.h"
#include "storage/account_scope.h"
#include "sealed_case/ui_check_root_marker.h"
#include "support/case_records.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "selfcheck/whole_monitor/whole_monitor_fixture.h"

namespace quorvil::selfcheck {
namespace {

using visual::CaptureContext;
using visual::CaptureMonitor;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The account scope, the case and the lease all use this number and have to agree.
constexpr storage::UserId kAccount = 41;
constexpr const char* kMeeting = "2026-01-02_030405_Fixture";
// The process named in the manifest and the owner of both windows; one more than this stands for a
// foreign process.
constexpr std::int32_t kForeignPid = 4242;
// The identifier repeats the display's number and bounds, and the manifest below gives the same
// ones: display 1, at 0, 0, 1920 by 1080.
const CaptureMonitor kMonitor{"macos-display:1:0:0:1920:1080", "Display 1 \u00b7 1920 \u00d7 1080", 0, 0, 1920, 1080};

platform::ScreenWindow fixture_window(std::uint32_t id, platform::ScreenRect frame) {
  return {.id = id, .on_screen = true, .frame = frame, .owner = platform::ScreenWindowOwner{.pid = kForeignPid}};
}

TEST(FixtureGateTest, TheDeadlineTheLeaseAndTheScenesWindowsAreCheckedInTurn) {
  testing::EmptyCaseRecords records;
  testing::TempDir dir;
  // Resolves links in the temporary path, so that the marker, the manifest, the case and the lease
  // all name the root by one spelling.
  const auto root = fs::canonical(dir.path());
  testing::write_file(root / std::string(sealed_case::kStandaloneUiMarker), std::string(sealed_case::kStandaloneUiMarkerContent));
  // Window 101 is the background and 102 the foreground; the scene below uses the same numbers.
  // Size in pixels and in points is equal here, so the display has a scale of one.
  const core::Json manifest = {{"version", 1},      {"pid", kForeignPid},   {"windowId", 101},
                               {"foregroundWindowId", 102}, {"displayId", 1}, {"width", 1920},
                               {"height", 1080},    {"pointX", 0.0},        {"pointY", 0.0},
                               {"pointWidth", 1920.0}, {"pointHeight", 1080.0}, {"generation", 1}};
  testing::write_file(root / std::string(sealed_case::kForeignFixtureFile), manifest.dump());
  testing::ScopedEnv env;
  env.set("QUORVIL_SESSIONS_DIR", (root / "sessions").string());
  storage::set_active_account_scope(kAccount);
  sealed_case::UiCheckCase record;
  record.which = 6;
  sealed_case::init_capture_check_state(record);
  host::StateRegistry states;
  states.manage(std::make_shared<desktop::IncognitoState>());
  // The lease is filled from the installed case, so the case has to be there first.
  ASSERT_TRUE(sealed_case::install_whole_monitor_case(sealed_case::new_whole_monitor_case(root, kAccount, false, false)));
  sealed_case::OrdinaryMonitorLease lease;
  sealed_case::with_whole_monitor_case([&](sealed_case::WholeMonitorCaseState& state) {
    state.mounted_ready = true;
    state.sealed_case_open = true;
    state.session_id = kMeeting;
    state.case_step = 5;
    // Takes the case's shared epoch and also its value at this moment. The manifest is read back
    // from the root, which is why it had to be written before.
    lease = {root, kMeeting, kMonitor, state.epoch, state.epoch->load(), kAccount,
             *sealed_case::read_foreign_fixture(root, kMonitor)};
  });

  // The background covers the whole display. The foreground lies centred on it: 480 + 960 + 480 is
  // 1920 across, and 360 three times is 1080 down.
  const platform::ScreenContent scene{.displays = {{.id = 1, .x = 0, .y = 0, .width = 1920, .height = 1080}},
                                      .windows = {fixture_window(101, {0, 0, 1920, 1080}),
                                                  fixture_window(102, {480, 360, 960, 360})}};
  struct Case {
    const char* name;
    std::function<void(platform::ScreenContent&)> change;
    // Added to the time just before the call. With 0 the clock is at or past the deadline when the
    // gate looks, since a steady clock does not run backwards.
    std::chrono::seconds left;
    std::string answer;
  };
  // Each row breaks one thing and leaves the rest in place, so the code shows which check refused.
  // The row with the deadline keeps the scene intact.
  const Case cases[] = {
      {"the scene in place", [](auto&) {}, std::chrono::seconds(60), "ok"},
      {"the deadline reached", [](auto&) {}, std::chrono::seconds(0), "whole_monitor_capture_deadline"},
      {"the background moved", [](auto& c) { c.windows[0].frame.x = 1; }, std::chrono::seconds(60),
       "whole_monitor_background_not_owned"},
      {"the background gone", [](auto& c) { c.windows.erase(c.windows.begin()); }, std::chrono::seconds(60),
       "whole_monitor_background_not_owned"},
      {"the foreground another process's", [](auto& c) { c.windows[1].owner->pid = kForeignPid + 1; },
       std::chrono::seconds(60), "whole_monitor_foreground_not_owned"},
  };
  for (const auto& c : cases) {
    platform::fake::FakeScreenSource screen;
    // A copy, so one row's change does not reach the next.
    auto content = scene;
    c.change(content);
    screen.set_content(content);
    // The context only points at the screen and the states, so both have to outlive the gate's
    // call.
    const CaptureContext context{.app = {nullptr, &states}, .screen = &screen, .own_pid = ::getpid()};
    auto gate = verify_fixture_before_deadline(context, lease, kMeeting, kMonitor, Clock::now() + c.left);
    EXPECT_EQ(gate ? "ok" : gate.error().message, c.answer) << c.name;
  }

  // A new source whose count of content requests starts at 0; the ones in the loop have been read
  // already.
  platform::fake::FakeScreenSource screen;
  screen.set_content(scene);
  const CaptureContext context{.app = {nullptr, &states}, .screen = &screen, .own_pid = ::getpid()};
  // Scene and deadline are both good; only the meeting differs from the one the lease was made
  // for.
  auto other = verify_fixture_before_deadline(context, lease, "2026-01-02_030405_Other", kMonitor,
                                              Clock::now() + std::chrono::seconds(60));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, sealed_case::kLeaseChanged);
  EXPECT_EQ(screen.content_requests(), 0) << "a changed lease is refused before the screen is read";
  // The scope is not tied to any object of this test, so it is cleared by hand and does not reach
  // a later one.
  storage::set_active_account_scope(std::nullopt);
}

}  // namespace
}  // namespace quorvil::selfcheck

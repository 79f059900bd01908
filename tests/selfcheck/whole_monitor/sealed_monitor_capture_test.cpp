// The capture path's display screenshot while the whole-monitor check runs, over a scripted
// screen with the foreign scene's two windows and a scripted fixture capture attempt: the
// ordinary path until the check's start installed its attempt, the refusals before any attempt,
// the attempts' answers, the guard around them and the raster ledger.
#include "selfcheck/whole_monitor/sealed_monitor_capture.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <shared_mutex>

#include "core/json.h"
#include "core/sha256.h"
#include "sealed_case/recording_ui_case.h"
#include "sealed_case/ui_check_case.h"
#include "platform/screen/fake/fake_screen_source.h"
#include "sealed_case/recording_ui_case.h"
#include "sealed_case/whole_monitor_case.h"
#include "storage/account_scope.h"
#include "sealed_case/ui_check_root_marker.h"
#include "support/case_records.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"
#include "visual/capture_texts.h"
#include "visual/screenshot_capture.h"

namespace quorvil::selfcheck {
namespace {

using visual::CaptureContext;
using visual::CaptureMonitor;
using visual::CapturedScreenFrame;
using visual::capture_source_frame;
using visual::kCloseDialog;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The setup writes the marker and the scene's manifest into a temporary root, starts the check's
// state and fills a fake screen. A test then seals a case for the meeting, scripts the attempt's
// answers and calls the capture, which finds case and hook through process-wide state and not
// through parameters. What the capture did is read from three places: its answer, the requests the
// scripted attempt recorded, and a copy of the case state. Sealing comes before capturing, as a
// hook without a case leads to a refusal.
constexpr storage::UserId kCaseAccount = 41;
constexpr const char* kCaseMeeting = "2026-01-02_030405_Fixture";
// The manifest and both scripted windows carry this number. It differs from the context's own
// process number, so the windows count as another process's.
constexpr std::uint32_t kScenePid = 4242;
constexpr std::uint32_t kCaseSceneWidth = 640, kCaseSceneHeight = 480;

// Makes a picture of 640 × 480 × 4 = 1,228,800 bytes, all 255 but for the blue channel. The blue
// value marks where a picture came from: 30 is the screen's, and lower values belong to scripted
// attempts.
platform::ScreenImage scene_image(std::uint8_t blue) {
  platform::ScreenImage image{.bgra = std::vector<std::uint8_t>(std::size_t{kCaseSceneWidth} * kCaseSceneHeight * 4, 255),
                              .width = kCaseSceneWidth,
                              .height = kCaseSceneHeight};
  // Blue is the first of the four bytes of a BGRA pixel, so a step of 4 touches nothing else.
  for (std::size_t i = 0; i < image.bgra.size(); i += 4) image.bgra[i] = blue;
  return image;
}

CapturedScreenFrame scene_frame(std::uint8_t blue) {
  return {.captured_at_ms = 7, .pixels = scene_image(blue).bgra, .width = kCaseSceneWidth, .height = kCaseSceneHeight};
}

platform::ScreenWindow scene_window(std::uint32_t id, platform::ScreenRect frame) {
  return {.id = id,
          .on_screen = true,
          .frame = frame,
          .owner = platform::ScreenWindowOwner{.pid = static_cast<std::int32_t>(kScenePid)}};
}

// What the scripted attempt was asked.
struct SeenRequest {
  // These values are kept beyond the attempt, so that the test can compare them after the capture
  // has returned.
  std::uint64_t number = 0;
  Clock::time_point deadline;
  sealed_case::OrdinaryMonitorLease lease;
};

class SealedMonitorCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lease's root is later compared with this path, so links in the temporary directory's
    // path are resolved first.
    m_root = fs::canonical(m_dir.path());
    testing::write_file(m_root / std::string(sealed_case::kStandaloneUiMarker),
                        std::string(sealed_case::kStandaloneUiMarkerContent));
    // Pixel and point sizes are equal, giving a scale of 1. Window ids, display id and sizes have
    // to match m_scene, or the guard would refuse the scene before any attempt.
    const core::Json manifest = {{"version", 1},          {"pid", kScenePid},     {"windowId", 101},
                                 {"foregroundWindowId", 102}, {"displayId", 1},     {"width", kCaseSceneWidth},
                                 {"height", kCaseSceneHeight},     {"pointX", 0.0},          {"pointY", 0.0},
                                 {"pointWidth", 640.0},   {"pointHeight", 480.0},   {"generation", 1}};
    testing::write_file(m_root / std::string(sealed_case::kForeignFixtureFile), manifest.dump());
    m_env.set("QUORVIL_SESSIONS_DIR", (m_root / "sessions").string());
    storage::set_active_account_scope(kCaseAccount);
    sealed_case::UiCheckCase record;
    // This number selects the whole-monitor check; the first test shows that a record with 3 keeps
    // the ordinary path.
    record.which = 6;
    ASSERT_TRUE(sealed_case::init_capture_check_state(record));
    m_screen.set_content(m_scene);
    m_screen.set_display_image(scene_image(30));
    m_ui.start_loop();
    // The monitor is taken from the same fake screen that the capture will use, so its id and
    // label are those the code itself produces. The screen therefore needs its content first.
    m_monitor = list_capture_monitors(context()).value().at(0);
  }
  // The hook and the account scope belong to the process, not to this object. The scripted hook
  // also holds a pointer to the fixture, so it must be gone before the fixture is destroyed.
  void TearDown() override {
    install_fixture_attempt_hook({});
    storage::set_active_account_scope(std::nullopt);
  }

  CaptureContext context() { return {.app = m_ui.app(), .screen = &m_screen, .own_pid = 1}; }

  // The case as its run leaves it once sealed for the meeting on the monitor.
  sealed_case::WholeMonitorCaseState sealed_state() {
    // This state meets the conditions for an attempt; the refusal test takes them away one at a
    // time.
    auto state = sealed_case::new_whole_monitor_case(m_root, kCaseAccount, false, false);
    state.mounted_ready = state.sealed_case_open = true;
    state.session_id = kCaseMeeting;
    state.case_step = 5;
    state.monitor = m_monitor;
    // The scene is read from the manifest file for this very monitor, so it works only after SetUp
    // has written the one and listed the other.
    state.foreign = sealed_case::read_foreign_fixture(m_root, m_monitor).value();
    return state;
  }
  // Puts a complete case in place and applies the change last. The state is assigned as a whole
  // whatever the installation answered, so a loop can seal again and start with fresh counters,
  // ledger and failure code.
  void seal(const std::function<void(sealed_case::WholeMonitorCaseState&)>& change = {}) {
    (void)sealed_case::install_whole_monitor_case(sealed_state());
    sealed_case::with_whole_monitor_case([&](sealed_case::WholeMonitorCaseState& state) {
      state = sealed_state();
      if (change) change(state);
    });
  }
  // The copy is made inside the accessor's callback, so the assertions look at a snapshot and not
  // at the live state.
  sealed_case::WholeMonitorCaseState case_copy() {
    sealed_case::WholeMonitorCaseState seen;
    sealed_case::with_whole_monitor_case([&](sealed_case::WholeMonitorCaseState& state) { seen = state; });
    return seen;
  }

  // Installs an attempt that answers `answers` in turn, running `during` inside each.
  void script(std::deque<FixtureAttemptAnswer> answers, std::function<void()> during = {}) {
    // The list needs at least one answer per expected attempt, since the hook takes the front
    // without looking whether there is one. An empty list suits tests in which no attempt may
    // happen.
    m_answers = std::move(answers);
    m_seen.clear();
    install_fixture_attempt_hook([this, during](const CaptureContext&, const FixtureAttemptRequest& request) {
      // The request is recorded before anything else runs, so the number of entries is the number
      // of attempts.
      m_seen.push_back({request.attempt, request.deadline, request.lease});
      // The scene changes while the attempt is still open, which leaves it to the check after the
      // attempt to notice.
      if (during) during();
      auto answer = std::move(m_answers.front());
      m_answers.pop_front();
      return answer;
    });
  }
  // Reduces a result to one text: the error's message, or "frame" with the first byte, which is
  // the picture's blue value.
  std::string answer_of(const core::Result<CapturedScreenFrame>& frame) {
    return frame ? "frame " + std::to_string(frame->pixels.at(0)) : frame.error().message;
  }
  std::string capture(std::string_view session = kCaseMeeting) {
    return answer_of(capture_source_frame(context(), m_monitor, session));
  }

  testing::EmptyCaseRecords m_records;
  testing::TempDir m_dir;
  fs::path m_root;
  testing::ScopedEnv m_env;
  testing::UiFixture m_ui;
  platform::fake::FakeScreenSource m_screen;
  // The foreground's place follows from the display: 640 div 4 = 160 and 480 div 3 = 160 for the
  // corner, 320 × 160 for the size. The order matters to the tests, which change the background as
  // the first window and the foreground as the second.
  platform::ScreenContent m_scene{.displays = {{.id = 1, .x = 0, .y = 0, .width = kCaseSceneWidth, .height = kCaseSceneHeight}},
                                  .windows = {scene_window(101, {0, 0, 640, 480}),
                                              scene_window(102, {160, 160, 320, 160})}};
  CaptureMonitor m_monitor;
  std::deque<FixtureAttemptAnswer> m_answers;
  std::vector<SeenRequest> m_seen;
};

TEST_F(SealedMonitorCaptureTest, BeforeItsStartTheCheckCapturesTheOrdinaryWayAndWithoutItsRecordNotAtAll) {
  ASSERT_EQ(sealed_case::whole_monitor_case(), nullptr);
  EXPECT_EQ(capture(), "frame 30");
  script({scene_frame(9)});
  // With a hook installed but no case, the capture neither asks the attempt nor falls back to the
  // screen's picture.
  EXPECT_EQ(capture(), std::string(sealed_case::kMonitorCaseUnavailable));
  EXPECT_TRUE(m_seen.empty());
  // Another check's process is not the whole-monitor check's.
  sealed_case::clear_ui_check_case();
  sealed_case::UiCheckCase other;
  other.which = 3;
  ASSERT_TRUE(sealed_case::init_capture_check_state(other));
  // The hook is still installed at this point, so it is the check's number that sends the capture
  // back to the ordinary path.
  EXPECT_EQ(capture(), "frame 30");
}

TEST_F(SealedMonitorCaptureTest, ACaptureTheCaseIsNotSealedForIsRefusedBeforeAnyAttempt) {
  script({});
  const auto not_ready = std::string(sealed_case::kOrdinaryCaptureNotReady);
  struct Case {
    const char* name;
    std::function<void(sealed_case::WholeMonitorCaseState&)> change;
    const char* session;
    std::string answer;
  };
  // Each row starts from a complete case and breaks one condition. The label row adds a single
  // space and leaves the id alone, so the monitor is compared by more than its id. The row for
  // another meeting leaves the case as it is and changes the session asked for. A missing scene
  // has its own message.
  const Case cases[] = {
      {"not mounted ready", [](auto& s) { s.mounted_ready = false; }, kCaseMeeting, not_ready},
      {"not sealed", [](auto& s) { s.sealed_case_open = false; }, kCaseMeeting, not_ready},
      {"a failure recorded", [](auto& s) { s.failure_code = "whole_monitor_action_failed"; }, kCaseMeeting, not_ready},
      {"another account's storage", [](auto& s) { s.account = kCaseAccount + 1; }, kCaseMeeting, not_ready},
      {"another meeting", [](auto&) {}, "2026-01-02_030405_Other", not_ready},
      {"no meeting bound", [](auto& s) { s.session_id.reset(); }, kCaseMeeting, not_ready},
      {"another label for the monitor", [](auto& s) { s.monitor->label += " "; }, kCaseMeeting, not_ready},
      {"no monitor selected", [](auto& s) { s.monitor.reset(); }, kCaseMeeting, not_ready},
      {"no foreign scene adopted", [](auto& s) { s.foreign.reset(); }, kCaseMeeting,
       std::string(sealed_case::kForeignFixtureMissing)},
  };
  for (const auto& c : cases) {
    seal(c.change);
    EXPECT_EQ(capture(c.session), c.answer) << c.name;
  }
  EXPECT_TRUE(m_seen.empty());

  // The loop left the case without its scene, so a complete one is needed for the next refusals to
  // have only the cause under test.
  seal();
  {
    // This thread keeps the lock during the call. A capture that waited for it would never return,
    // so it has to answer at once.
    std::unique_lock step(sealed_case::whole_monitor_case()->capture_lock);
    EXPECT_EQ(capture(), std::string(kCloseDialog)) << "a step holds the capture lock";
  }
  // The recording UI case's window sealed for this capture cannot be stood in for.
  auto recording = sealed_case::initial_recording_ui_case(m_root, kCaseAccount, false, false);
  // The record names the same meeting and monitor as the whole-monitor case, which makes it apply
  // to exactly this capture.
  recording.armed = recording.lease = true;
  recording.session_id = kCaseMeeting;
  recording.monitor = {.id = m_monitor.id, .label = m_monitor.label, .x = m_monitor.x, .y = m_monitor.y,
                       .width = m_monitor.width, .height = m_monitor.height};
  recording.fixture_window = 9;
  ASSERT_TRUE(sealed_case::install_recording_ui_state(std::move(recording)));
  EXPECT_EQ(capture(), std::string(kWindowSourceSealed));
  sealed_case::clear_recording_ui_state();
  EXPECT_TRUE(m_seen.empty());
  // Refusals before an attempt leave no trace: no frame is counted and no failure is recorded, so
  // a later capture is not blocked by them.
  EXPECT_EQ(case_copy().report.frames_validated, 0u);
  EXPECT_FALSE(case_copy().failure_code);
}

TEST_F(SealedMonitorCaptureTest, TheAttemptsAnswersAndTheGuardAroundThem) {
  // An unstable reference has two texts: this one is recorded in the case, the next one is what
  // the caller receives.
  const auto unstable = std::optional<std::string>("whole_monitor_native_whitelist_unstable");
  const auto changed = std::string(kNativeWhitelistReferenceChanged);
  struct Case {
    const char* name;
    std::deque<FixtureAttemptAnswer> answers;
    // Changes the scene inside the attempt.
    std::function<void(platform::ScreenContent&)> during;
    std::string answer;
    std::size_t attempts;
    std::optional<std::string> failure;
    std::uint64_t validated;
  };
  // An attempt may ask for one retry; a second request ends the capture as a changed reference. If
  // the attempt reports that change itself, there is no retry. Any other failure text here passes
  // through unrecorded. In the last two rows the scene is checked after an attempt, so a frame
  // already taken is withheld when the foreground goes from x 160 to 161, and the second attempt
  // is never asked when the background has gone.
  const Case cases[] = {
      {"a frame", {scene_frame(9)}, {}, "frame 9", 1, {}, 1},
      {"a retry, then a frame", {RetryFixtureAttempt{}, scene_frame(8)}, {}, "frame 8", 2, {}, 1},
      {"two retries", {RetryFixtureAttempt{}, RetryFixtureAttempt{}}, {}, changed, 2, unstable, 0},
      {"the attempt's own reference change", {changed}, {}, changed, 1, unstable, 0},
      {"the attempt's failure", {std::string("whole_monitor_whitelist_display_changed")}, {},
       "whole_monitor_whitelist_display_changed", 1, {}, 0},
      {"the foreground moved while the frame was taken", {scene_frame(9)},
       [](auto& scene) { scene.windows[1].frame.x += 1; }, "whole_monitor_foreground_not_owned", 1, {}, 0},
      {"the background gone before the second attempt", {RetryFixtureAttempt{}, scene_frame(9)},
       [](auto& scene) { scene.windows.erase(scene.windows.begin()); }, "whole_monitor_background_not_owned", 1,
       {}, 0},
  };
  for (const auto& c : cases) {
    seal();
    // An earlier row may have left a changed scene on the screen.
    m_screen.set_content(m_scene);
    std::function<void()> during;
    if (c.during) {
      during = [this, change = c.during] {
        // The change is made to a copy, so m_scene stays the reference for the rows that follow.
        auto scene = m_scene;
        change(scene);
        m_screen.set_content(scene);
      };
    }
    script(c.answers, during);
    // The capture's own start lies between these two clock readings, so its deadline must lie
    // between the same readings plus 12 seconds.
    const auto before = Clock::now();
    EXPECT_EQ(capture(), c.answer) << c.name;
    const auto after = Clock::now();
    ASSERT_EQ(m_seen.size(), c.attempts) << c.name;
    const auto seen = case_copy();
    EXPECT_EQ(seen.failure_code, c.failure) << c.name;
    EXPECT_EQ(seen.report.frames_validated, c.validated) << c.name;
    // Both report flags go up only together with a validated frame, while an unexpected action is
    // counted only where a failure was recorded.
    EXPECT_EQ(seen.report.whole_monitor_source, c.validated > 0) << c.name;
    EXPECT_EQ(seen.report.own_ui_excluded, c.validated > 0) << c.name;
    EXPECT_EQ(seen.report.unexpected_actions, c.failure ? 1u : 0u) << c.name;
    for (std::size_t i = 0; i < m_seen.size(); ++i) {
      const auto& request = m_seen[i];
      EXPECT_EQ(request.number, i + 1) << c.name;
      // One deadline, 12 s from the capture's start, for both attempts.
      EXPECT_GE(request.deadline, before + std::chrono::seconds(12)) << c.name;
      EXPECT_LE(request.deadline, after + std::chrono::seconds(12)) << c.name;
      const auto& lease = request.lease;
      EXPECT_EQ(lease.root, m_root) << c.name;
      EXPECT_EQ(lease.session, kCaseMeeting) << c.name;
      EXPECT_EQ(lease.monitor, m_monitor) << c.name;
      EXPECT_EQ(lease.account, kCaseAccount) << c.name;
      EXPECT_EQ(lease.foreign, *seen.foreign) << c.name;
      // The lease carries the case's own epoch counter and not a copy of its value, so whoever
      // holds the lease can see it move.
      EXPECT_EQ(lease.epoch, seen.epoch) << c.name;
    }
  }
  // The frame handed out is in the ledger by the digest of its pixels.
  seal();
  // The last row took the background away; without this line the frame would be refused.
  m_screen.set_content(m_scene);
  script({scene_frame(5)});
  EXPECT_EQ(capture(), "frame 5");
  const auto pixels = scene_frame(5).pixels;
  const auto digest = core::sha256_hex(std::string(pixels.begin(), pixels.end()));
  // The new seal emptied the ledger, so the single entry must come from this capture.
  EXPECT_EQ(case_copy().approved_rasters, std::set<std::string>{digest});
  // The epoch the lease expects still equals the counter after the capture, so handing out a frame
  // does not advance it.
  EXPECT_EQ(m_seen.at(0).lease.expected_epoch, case_copy().epoch->load());
}

TEST_F(SealedMonitorCaptureTest, ThePassedDeadlineEndsTheCaptureBeforeAnAttemptAndAFullLedgerStillHandsOutTheFrame) {
  seal();
  script({scene_frame(9)});
  // A time budget of zero puts the deadline at the start itself. The function is called directly
  // because the ordinary entry offers no way to pass a budget.
  auto late = capture_sealed_monitor_frame(context(), m_monitor, kCaseMeeting, fixture_attempt_hook(), Clock::duration{0});
  EXPECT_EQ(answer_of(late), std::string(kSealedCaptureDeadline));
  EXPECT_TRUE(m_seen.empty());

  seal([](auto& state) {
    // The entries need only be distinct to fill the set up to its limit; they are plain numbers
    // and not digests.
    for (std::size_t i = 0; i < sealed_case::kRasterLedgerLimit; ++i) state.approved_rasters.insert(std::to_string(i));
  });
  script({scene_frame(9)});
  EXPECT_EQ(capture(), "frame 9");
  const auto seen = case_copy();
  // The caller still gets its frame, but it is not counted as validated, and the case keeps the
  // failure.
  EXPECT_EQ(seen.failure_code, "whole_monitor_raster_ledger_bound");
  EXPECT_EQ(seen.report.frames_validated, 0u);
}

}  // namespace
}  // namespace quorvil::selfcheck

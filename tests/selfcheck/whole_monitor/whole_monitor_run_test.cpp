// The whole-monitor run's start and its first run's preparation on the headless shell with a
// scripted screen, in a marked root of its own account: the start's refusals (each before a
// case record exists, the capture source as found), the readback's checkpoint checks, the
// fixture manifest's wait on a stepping clock, the positive control's attempts, and one whole
// preparation that adopts the fixture, lays out the windows and stores the stimuli.
#include "selfcheck/whole_monitor/whole_monitor_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <stdexcept>

#include <fmt/format.h>

#include "app/translation_catalogs.h"
#include "capture/audio_pipeline_state.h"
#include "desktop/incognito.h"
#include "sealed_case/ui_check_case.h"
#include "platform/screen/fake/fake_screen_source.h"
#include "selfcheck/capture/capture_finish.h"
#include "selfcheck/capture/delegated_verdicts.h"
#include "selfcheck/ui_check_words.h"
#include "selfcheck/whole_monitor/meeting_proof.h"
#include "selfcheck/whole_monitor/scene_frame.h"
#include "selfcheck/whole_monitor/whole_monitor_checkpoint.h"
#include "sessions/session_manager.h"
#include "settings/settings_state.h"
#include "storage/storage_root.h"
#include "sealed_case/ui_check_root_marker.h"
#include "support/case_records.h"
#include "support/check_stage_root.h"
#include "support/fixture_scene.h"
#include "support/run_task.h"
#include "support/scripted_whitelist.h"
#include "support/speech_pcm.h"
#include "support/temp_dir.h"
#include "support/ui_fixture.h"
#include "support/wait.h"
#include "support/whole_monitor_meeting.h"
#include "selfcheck/fixture_marker.h"
#include "visual_commands/screenshot_source.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr storage::UserId kCheckAccount = 43;
// The monitor's id string, the listed displays and the adopted fixture all have to agree on this
// id.
constexpr std::uint32_t kDisplayId = 530;

// Writes the AIFF and the PCM a speaker leaves, for every stimulus alike.
StimulusSpeaker check_speaker() {
  // The path and the codes are ignored. The PCM returned is the same as the PCM written, so the
  // file and the answer agree.
  return [](fs::path, recording::SpeechFixtureFiles files,
            recording::SpeechFixtureCodes) -> core::Task<core::Result<std::string>> {
    const auto pcm = testing::utterance(20);
    testing::write_file(files.aiff, std::string(200, 'A'));
    testing::write_file(files.pcm, pcm);
    co_return pcm;
  };
}

// The size is fixed to the scene's whatever the buffer holds, which lets a case pass a buffer that
// does not fit it.
visual::CapturedScreenFrame frame_of(std::vector<std::uint8_t> pixels) {
  return {.captured_at_ms = 1, .pixels = std::move(pixels), .width = testing::kSceneWidth,
          .height = testing::kSceneHeight};
}

// The bare fixture scene, pixel for pixel.
visual::CapturedScreenFrame bare_scene() {
  std::vector<std::uint8_t> pixels;
  for (std::uint64_t y = 0; y < testing::kSceneHeight; ++y) {
    for (std::uint64_t x = 0; x < testing::kSceneWidth; ++x) {
      // Four bytes a pixel, rows from the top: pixel (x, y) starts at byte 4 * (y * width + x),
      // and the fourth byte is the opacity.
      const std::uint8_t shade = scene_white_at(x, y, testing::kSceneWidth, testing::kSceneHeight) ? 255 : 0;
      pixels.insert(pixels.end(), {shade, shade, shade, 255});
    }
  }
  return frame_of(std::move(pixels));
}

// The counterpart of the bare scene: the same picture with the marker drawn into it.
visual::CapturedScreenFrame marked_scene() {
  return frame_of(testing::ScriptedWhitelist::marked(testing::ScriptedWhitelist::scene_picture()));
}

// A clock that moves only when the run sleeps, by what it sleeps.
struct SteppedTime {
  Clock::time_point start = Clock::now();
  Clock::duration elapsed{};
  // Runs after each sleep with the time elapsed then.
  std::function<void(Clock::duration)> after_sleep = [](Clock::duration) {};
  int sleeps = 0;

  // The functions stored in the limits point back to this object, so it must stay in place and
  // outlive every run that uses those limits.
  void apply(WholeMonitorRunLimits& limits) {
    limits.now = [this] { return start + elapsed; };
    limits.sleep = [this](Clock::duration step) -> core::Task<void> {
      elapsed += step;
      ++sleeps;
      after_sleep(elapsed);
      co_return;
    };
    // The positive control has a sleep of its own; sharing this one makes its pauses move the same
    // clock and count in the same total.
    limits.control.sleep = limits.sleep;
  }
};

// The first dark pixel of the scene's top row.
constexpr std::size_t kDark = 64;

TEST(WholeMonitorPositiveControl, AFramePassesWhenItShowsTheMarkerAndIsNotTheBareScene) {
  EXPECT_TRUE(is_fixture_scene_frame(bare_scene()));
  EXPECT_FALSE(control_frame_passes(bare_scene()));
  EXPECT_TRUE(control_frame_passes(marked_scene()));
  EXPECT_FALSE(is_fixture_scene_frame(marked_scene()));
  // Each change spoils one property of a bare scene that would otherwise be recognised. A dark
  // channel of 9 or a bright one of 246 is already refused, while the 0 and 255 of the bare scene
  // pass.
  const struct {
    const char* name;
    std::function<void(visual::CapturedScreenFrame&)> change;
  } kNotTheScene[] = {
      {"a dark pixel one shade too bright",
       [](auto& f) { std::fill_n(f.pixels.begin() + 4 * kDark, 3, std::uint8_t{9}); }},
      {"a bright pixel one shade too dark", [](auto& f) { f.pixels[0] = f.pixels[1] = f.pixels[2] = 246; }},
      {"a pixel not opaque", [](auto& f) { f.pixels[3] = 254; }},
      {"a coloured pixel", [](auto& f) { f.pixels[2] = 9; }},
      {"a buffer one byte short", [](auto& f) { f.pixels.pop_back(); }},
      {"no rows", [](auto& f) { f.height = 0; }},
  };
  // The cases below rely on pixel 0 being white and pixel 64 dark. If the scene's pattern moved,
  // they would spoil the wrong kind of pixel and could pass for another reason.
  ASSERT_TRUE(scene_white_at(0, 0, testing::kSceneWidth, testing::kSceneHeight));
  ASSERT_FALSE(scene_white_at(kDark, 0, testing::kSceneWidth, testing::kSceneHeight));
  for (const auto& c : kNotTheScene) {
    // A fresh frame for each case, so that the changes do not add up.
    auto frame = bare_scene();
    c.change(frame);
    EXPECT_FALSE(is_fixture_scene_frame(frame)) << c.name;
  }
}

TEST(WholeMonitorPositiveControl, TriesFiveTimesTwoHundredMillisecondsApart) {
  // A frame without the marker costs a sleep, the fifth included: five attempts take 5 * 200 ms =
  // 1 s. With the marker in the third frame there are two sleeps, 400 ms. A failed or throwing
  // capture ends the control at once, without a sleep.
  const struct {
    const char* name;
    // The frames in order; past the end every capture shows the bare scene.
    std::vector<std::function<core::Result<visual::CapturedScreenFrame>()>> captures;
    std::string code;
    int attempts;
    int sleeps;
  } kCases[] = {
      {"never the marker", {}, "whole_monitor_positive_marker_missing", 5, 5},
      {"the marker at the third attempt",
       {&bare_scene, &bare_scene, &marked_scene}, "passed", 3, 2},
      {"a capture that fails with its code",
       {[]() -> core::Result<visual::CapturedScreenFrame> { return core::fail("whole_monitor_foreground_not_owned"); }},
       "whole_monitor_foreground_not_owned", 1, 0},
      {"a worker that throws", {[]() -> core::Result<visual::CapturedScreenFrame> { throw std::runtime_error("x"); }},
       "whole_monitor_control_worker", 1, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SteppedTime time;
    WholeMonitorRunLimits limits;
    time.apply(limits);
    int attempts = 0;
    auto capture = [&]() -> core::Result<visual::CapturedScreenFrame> {
      // Counts the attempt and picks its frame in one step: the first call uses index 0 and leaves
      // the count at 1.
      const auto index = static_cast<std::size_t>(attempts++);
      return index < c.captures.size() ? c.captures[index]() : bare_scene();
    };
    // The limit of 30 s is real time and only guards against a hang; the control's own pauses pass
    // on the stepped clock.
    auto outcome = testing::run(run_positive_control(capture, limits.control), 30s);
    EXPECT_EQ(outcome ? "passed" : outcome.error().message, c.code);
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(time.sleeps, c.sleeps);
    EXPECT_EQ(time.elapsed, c.sleeps * 200ms);
  }
}

TEST(WholeMonitorFixtureWait, AManifestWithinFortyFiveSecondsIsTakenAndALaterOneIsNot) {
  testing::TempDir dir;
  const core::CaptureMonitor monitor{fmt::format("macos-display:{}:0:0:1280:720", kDisplayId), "Display", 0, 0, 1280,
                                     720};
  // The parent's pid names a running process that is not this one, as a fixture owned by another
  // process needs.
  const std::string manifest = testing::FixtureScene::manifest(static_cast<std::uint32_t>(::getppid()));
  // In the second case the wait gives up at 45 s, before the clock ever reaches 45.2 s, so its
  // manifest is never written and the error is that of a file that is not there.
  const struct {
    Clock::duration appears;
    std::string code;
  } kCases[] = {{44s, "accepted"}, {45s + 200ms, "whole_monitor_private_file_invalid"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    // A directory for each case, or the second would find the manifest of the first.
    const fs::path root = dir.path() / c.code;
    fs::create_directory(root);
    SteppedTime time;
    WholeMonitorRunLimits limits;
    time.apply(limits);
    // Called from within the run's own sleep, so the file turns up between two looks at the
    // directory without a second thread.
    time.after_sleep = [&](Clock::duration elapsed) {
      if (elapsed >= c.appears && !fs::exists(root / std::string(sealed_case::kForeignFixtureFile))) {
        testing::write_file(root / std::string(sealed_case::kForeignFixtureFile), manifest);
      }
    };
    // The deadline is a point on the stepped clock, not a duration, so it has to be counted from
    // that clock's start.
    auto foreign = testing::run(await_foreign_fixture(root, monitor, time.start + 45s, limits), 30s);
    EXPECT_EQ(foreign ? "accepted" : foreign.error().message, c.code);
    // Exact equality holds because both 44 s and 45 s fall on a polling step: the wait neither
    // oversleeps its deadline nor looks away once the file is there.
    EXPECT_EQ(time.elapsed, foreign ? c.appears : 45s);
    if (foreign) EXPECT_EQ(foreign->display_id, kDisplayId);
  }
}

// The headless shell with the widget and the chat, a scripted screen, the settings and the
// capture pipeline, in a fresh marked root that runs the default whole-monitor case; the case
// records emptied before and after, and the capture check's finish armed again after.
class WholeMonitorRunWorld {
 public:
  // The root and the managed states are in place before the windows open and the loop starts, so
  // nothing that runs on the loop meets a half-built world.
  WholeMonitorRunWorld() {
    fresh_root();
    m_ui.states().manage(m_settings);
    m_ui.states().manage(m_pipelines);
    m_ui.states().manage(std::make_shared<visual_commands::ManagedScreen>(visual_commands::ManagedScreen{m_screen}));
    m_ui.open_widget_and_chat();
    m_ui.start_loop();
  }
  ~WholeMonitorRunWorld() { rearm_capture_finish(); }

  // Gives a case its starting point again after an earlier one removed the root's marker, signed
  // out, redirected the sessions, or changed the source or the displays. A pipeline handle put in
  // by run_capture stays.
  void fresh_root() {
    m_stage.reset();
    m_stage.emplace(kCheckAccount, "meeting");
    begin(UiCheckCase::WholeMonitor);
    set_source(settings::CaptureSource::Mix);
    m_screen->set_content(displays(1));
  }
  // Replaces the UI check's record only. A whole-monitor case record that a start has installed
  // survives this call, which the second start of the preparation test depends on.
  void begin(UiCheckCase which, bool readback = false) {
    sealed_case::clear_ui_check_case();
    rearm_capture_finish();
    // A failed assertion leaves only this function, not the test that called it; the failure is
    // still recorded.
    ASSERT_TRUE(
        sealed_case::init_capture_check_state({.which = static_cast<int>(which), .root = root(), .readback = readback}));
  }
  const fs::path& root() const { return m_stage->root(); }

  static platform::ScreenContent displays(std::uint32_t count) {
    platform::ScreenContent listed;
    // Displays stand side by side with consecutive ids: the second has id 531 and begins at x =
    // 1280.
    for (std::uint32_t n = 0; n < count; ++n) {
      listed.displays.push_back({.id = kDisplayId + n, .x = n * 1280.0, .y = 0, .width = 1280, .height = 720});
    }
    return listed;
  }
  settings::CaptureSource source() {
    // The settings are shared with the running program, so they are read and written under their
    // mutex.
    std::lock_guard lock(m_settings->mutex());
    return m_settings->locked_settings().capture_source;
  }
  void set_source(settings::CaptureSource to) {
    std::lock_guard lock(m_settings->mutex());
    m_settings->locked_settings().capture_source = to;
  }
  // The pipeline's lock has to be awaited, hence the small coroutine driven to its end here. The
  // handle it installs makes a capture appear to run, and nothing in this class takes it out
  // again.
  void run_capture() {
    auto install = [](capture::AudioPipelineState* state) -> core::Task<bool> {
      auto locked = co_await state->lock();
      *locked.handle = std::make_unique<capture::AudioPipelineHandle>();
      co_return true;
    };
    ASSERT_TRUE(core::Runtime::global().block_on(install(m_pipelines.get()), 10s));
  }
  // Filled just far enough to be loaded, so that a start is refused for the pid or the source and
  // not for a checkpoint it cannot read.
  void write_checkpoint(std::uint32_t pid, std::optional<CheckCaptureSource> source) {
    WholeMonitorCheckpoint checkpoint{.pid = pid, .account = kCheckAccount, .capture_source = source,
                                      .approved_rasters = {std::string(64, 'a')}};
    checkpoint.proof.session = "meeting";
    ASSERT_TRUE(store_whole_monitor_checkpoint(root(), checkpoint));
  }

  // Returns the run or its refusal code. The 60 s are real time, whatever clock the limits carry.
  core::Result<WholeMonitorRun> start(bool readback, bool system, WholeMonitorRunLimits limits = {}) {
    return testing::run(start_whole_monitor_run(m_ui.app(), root(), readback, system, std::move(limits)), 60s);
  }

  // Members are destroyed in reverse order: the UI at the bottom goes first, while the states and
  // the root it used still exist, and the case records go last.
  testing::EmptyCaseRecords m_records;
  std::shared_ptr<platform::fake::FakeScreenSource> m_screen = std::make_shared<platform::fake::FakeScreenSource>();
  // The save function reports success without writing, so a changed source stays in memory.
  std::shared_ptr<settings::SettingsState> m_settings = std::make_shared<settings::SettingsState>(
      settings::Settings{}, [](const settings::Settings&) { return core::ok(); });
  std::shared_ptr<capture::AudioPipelineState> m_pipelines = std::make_shared<capture::AudioPipelineState>();
  std::optional<testing::CheckStageRoot> m_stage;
  testing::UiFixture m_ui;
};

// None of these installs the case record.
TEST(WholeMonitorRunStartTest, RefusesBeforeACaseRecordExists) {
  struct Case {
    const char* name;
    std::function<void(WholeMonitorRunWorld&)> prepare;
    bool readback, system;
    std::string code;
    // The source expected after the refusal. It is Mix unless the case itself began on another
    // source, which a refusal must leave as it was.
    settings::CaptureSource after = settings::CaptureSource::Mix;
  };
  const Case kCases[] = {
      {"another UI case runs", [](auto& w) { w.begin(UiCheckCase::RecordingUi); }, false, false,
       "whole_monitor_release_seal_required"},
      {"the system flag differs from the case", [](auto&) {}, false, true, "whole_monitor_release_seal_required"},
      {"the root is not marked",
       [](auto& w) { fs::remove(w.root() / std::string(sealed_case::kStandaloneUiMarker)); }, false, false,
       "whole_monitor_release_seal_required"},
      {"nobody is signed in", [](auto&) { storage::set_active_account_scope(std::nullopt); }, false, false,
       "whole_monitor_account_required"},
      {"the sessions are stored elsewhere",
       [](auto& w) { w.m_stage->env().set("QUORVIL_SESSIONS_DIR", (w.root() / "elsewhere").string()); }, false,
       false, "whole_monitor_isolation_required"},
      {"the default case on the system source", [](auto& w) { w.set_source(settings::CaptureSource::System); },
       false, false, "mounted_default_mix_required", settings::CaptureSource::System},
      {"a second display, the system variant's source put back",
       [](auto& w) {
         // A system start that succeeds leaves the source on System, so finding Mix after this
         // refusal shows that no switch outlived it.
         w.begin(UiCheckCase::WholeMonitorSystem);
         w.m_screen->set_content(WholeMonitorRunWorld::displays(2));
       },
       false, true, "whole_monitor_single_display_required"},
      {"no display", [](auto& w) { w.m_screen->set_content(WholeMonitorRunWorld::displays(0)); }, false, false,
       "whole_monitor_single_display_required"},
      {"a readback without its checkpoint", [](auto& w) { w.begin(UiCheckCase::WholeMonitor, true); }, true, false,
       "whole_monitor_private_file_invalid"},
      {"a readback of this process's checkpoint",
       [](auto& w) {
         w.begin(UiCheckCase::WholeMonitor, true);
         // The checkpoint carries this process's own pid, as if the first run and its readback
         // shared one process.
         w.write_checkpoint(static_cast<std::uint32_t>(::getpid()), std::nullopt);
       },
       true, false, "whole_monitor_fresh_process_required"},
      {"a system readback whose checkpoint has no source",
       [](auto& w) {
         w.begin(UiCheckCase::WholeMonitorSystem, true);
         // The parent's pid passes the check for a fresh process, so the start gets as far as
         // comparing the sources.
         w.write_checkpoint(static_cast<std::uint32_t>(::getppid()), std::nullopt);
       },
       true, true, "whole_monitor_checkpoint_source_changed"},
      {"a default readback whose checkpoint names the system source",
       [](auto& w) {
         w.begin(UiCheckCase::WholeMonitor, true);
         // The opposite mismatch: here a source is named that the default variant does not run on.
         w.write_checkpoint(static_cast<std::uint32_t>(::getppid()), CheckCaptureSource::System);
       },
       true, false, "whole_monitor_checkpoint_source_changed"},
      // Last: the capture keeps running.
      {"a capture runs", [](auto& w) { w.run_capture(); }, false, false, "whole_monitor_isolation_required"},
  };
  WholeMonitorRunWorld world;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    world.fresh_root();
    c.prepare(world);
    auto started = world.start(c.readback, c.system);
    EXPECT_EQ(started ? "started" : started.error().message, c.code);
    EXPECT_EQ(world.source(), c.after);
    // Checked after each refusal, because a record left behind would make the next start fail for
    // being the second one.
    EXPECT_EQ(sealed_case::whole_monitor_case(), nullptr);
  }
}

// A fresh process reading back a meeting the first run proved starts at the history with the
// checkpoint's proof and meeting, and what that proof holds of the saved summary and WAV counts
// for its report: the history's steps alone complete it.
TEST(WholeMonitorRunStartTest, AReadbackOfAProvedMeetingStartsAtTheHistoryAndTheHistoryCompletesIt) {
  WholeMonitorRunWorld world;
  world.begin(UiCheckCase::WholeMonitor, true);
  // Written below the root's own sessions directory for the check's account, where the proof and
  // the readback both look for it.
  const testing::WholeMonitorMeeting meeting(world.root() / "sessions", kCheckAccount);
  meeting.write();
  // Tells the verification which transcript line the screenshot belongs to and which file holds
  // it.
  sealed_case::Proof guide;
  guide.image_transcript_id = "line-2";
  guide.image_file = meeting.scene.file();
  auto proof = verify_whole_monitor_meeting(world.root(), kCheckAccount, meeting.kId, meeting.kWidth,
                                            meeting.kHeight, meeting.ledger(), guide);
  ASSERT_TRUE(proof) << proof.error().message;
  // The parent's pid makes this process count as a fresh one. No capture source is named, as a
  // default readback requires.
  WholeMonitorCheckpoint checkpoint{.pid = static_cast<std::uint32_t>(::getppid()), .account = kCheckAccount,
                                    .proof = *proof};
  const auto ledger = meeting.ledger();
  // Both iterators must come from one container, hence the named copy of the ledger.
  checkpoint.approved_rasters.assign(ledger.begin(), ledger.end());
  ASSERT_TRUE(store_whole_monitor_checkpoint(world.root(), checkpoint));

  auto run = world.start(true, false);
  ASSERT_TRUE(run) << run.error().message;
  sealed_case::with_whole_monitor_case([&](sealed_case::WholeMonitorCaseState& state) {
    EXPECT_EQ(state.case_step, sealed_case::kReadbackCaseStep);
    EXPECT_EQ(state.session_id, std::optional<std::string>(meeting.kId));
    ASSERT_TRUE(state.stored_proof);
    // The start must carry the proof over from the checkpoint unchanged, since the history is
    // later compared with it.
    EXPECT_TRUE(same_proof(*state.stored_proof, *proof));
    // A copy, so that filling it in leaves the case's own report alone.
    auto report = state.report;
    // Refused now and accepted below with the same arguments, so the fields set in between are
    // what was still lacking. Anything the proof should have supplied at the start would keep the
    // second answer false.
    EXPECT_FALSE(whole_monitor_report_accepts(report, true, false));
    report.ui_mounted = report.history_matches = report.screenshot_rendered = report.reload_matches = true;
    report.loads = 1;
    report.phase = "complete";
    report.cleanup_complete = report.passed = true;
    EXPECT_TRUE(whole_monitor_report_accepts(report, true, false));
  });
}

// A grey display image of 1280 x 720 pixels with the marker in 8-pixel squares at (16, 16).
platform::ScreenImage marked_display() {
  // Every byte is 0x80, opacity included; 1280 * 720 * 4 = 3,686,400 bytes in blue, green, red,
  // alpha order.
  platform::ScreenImage image{.bgra = std::vector<std::uint8_t>(1280 * 720 * 4, 0x80), .width = 1280, .height = 720};
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) {
      // Eight by eight cells numbered row by row: x = 10, y = 17 lies in column 1 of row 2, which
      // is bit 2 * 8 + 1 = 17.
      const bool set = fixture_marker_bit(static_cast<int>((y / 8) * 8 + x / 8));
      // The marker's first pixel is at byte (16 * 1280 + 16) * 4 = 81,984.
      std::uint8_t* pixel = image.bgra.data() + ((16 + y) * 1280 + 16 + x) * 4;
      // Only the three colour bytes are set, blue first: a set bit has red 0xe9, green 0x00 and
      // blue 0xd4.
      pixel[0] = set ? 0xd4 : 0x3c;
      pixel[1] = set ? 0x00 : 0xd9;
      pixel[2] = set ? 0xe9 : 0x12;
    }
  }
  return image;
}

// The display and the fixture's two windows as its manifest names them.
platform::ScreenContent fixture_scene(std::int32_t pid) {
  auto content = WholeMonitorRunWorld::displays(1);
  const auto window = [pid](std::uint32_t id, platform::ScreenRect frame) {
    return platform::ScreenWindow{.id = id, .on_screen = true, .frame = frame,
                                  .owner = platform::ScreenWindowOwner{.pid = pid}};
  };
  // The first window fills the display and the second is the foreground one. The foreground window
  // must stay last, because an admission case closes it by removing the last entry.
  content.windows = {window(4194305, {0, 0, 1280, 720}), window(4194306, {320, 240, 640, 240})};
  return content;
}

// One first run: the record installed with its display, the fixture adopted, the marker laid
// out, an admitted capture of the display that shows the marker, the stimuli stored; then the
// admission's refusals, and a second start that finds the record.
TEST(WholeMonitorRunPreparationTest, AFirstRunAdoptsTheFixtureAndProvesTheMarkerBeforeTheStimuli) {
  WholeMonitorRunWorld world;
  world.begin(UiCheckCase::WholeMonitorSystem);
  // The manifest and both window owners must name the same process, so the pid is taken once and
  // used for each.
  const auto fixture_pid = static_cast<std::int32_t>(::getppid());
  const auto manifest_file = world.root() / std::string(sealed_case::kForeignFixtureFile);
  // In place before the run starts, so the preparation does not have to wait for it on the real
  // clock.
  testing::write_file(manifest_file, testing::FixtureScene::manifest(static_cast<std::uint32_t>(fixture_pid)));
  world.m_screen->set_content(fixture_scene(fixture_pid));
  // Shows the marker and is not the bare scene, which is what the positive control asks of a
  // frame.
  world.m_screen->set_display_image(marked_display());
  WholeMonitorRunLimits limits;
  limits.speak = check_speaker();
  auto run = world.start(false, true, std::move(limits));
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(world.source(), settings::CaptureSource::System);
  ASSERT_NE(sealed_case::whole_monitor_case(), nullptr);
  sealed_case::with_whole_monitor_case([&](auto& state) {
    EXPECT_EQ(state.case_step, 0u);
    EXPECT_EQ(state.report.phase, "whole_monitor_preparing");
    EXPECT_TRUE(state.system_variant);
    ASSERT_TRUE(state.monitor);
    EXPECT_EQ(state.display, (sealed_case::CaseDisplay{state.monitor->id, 1280, 720}));
    // The start settles the display only; the fixture is adopted by the preparation that follows.
    EXPECT_FALSE(state.foreign);
  });

  auto prepared = testing::run(prepare_whole_monitor_first_run(*run), 60s);
  ASSERT_TRUE(prepared) << prepared.error().message;
  ASSERT_TRUE(run->presentation);
  EXPECT_TRUE(world.m_ui.shell().window_exists(kWholeMonitorMarkerLabel));
  sealed_case::with_whole_monitor_case([&](auto& state) {
    ASSERT_TRUE(state.foreign);
    EXPECT_EQ(state.foreign->display_id, kDisplayId);
    EXPECT_TRUE(state.before_speech_reference);
    EXPECT_TRUE(state.report.foreign_fixture_owned);
    EXPECT_TRUE(state.report.positive_own_marker);
  });
  EXPECT_TRUE(fs::exists(world.root() / std::string(kRecordingUiStimuliFile)));

  // Each control capture is admitted afresh.
  const ControlSeal seal{world.root(), *run->monitor, kCheckAccount, *run->foreign};
  const auto context = visual_commands::capture_context(world.m_ui.app());
  const struct {
    const char* name;
    std::function<void()> change, undo;
    std::string answer;
  } kAdmissions[] = {
      {"everything as sealed", [] {}, [] {}, "admitted"},
      {"the display moved",
       [&] {
         auto moved = fixture_scene(fixture_pid);
         // One unit is enough: the display must stand exactly where it stood when it was sealed.
         moved.displays[0].x = 1;
         world.m_screen->set_content(moved);
       },
       [&] { world.m_screen->set_content(fixture_scene(fixture_pid)); }, std::string(kSealedControlRejected)},
      {"the manifest rewritten with a new generation",
       [&] {
         auto text = testing::FixtureScene::manifest(static_cast<std::uint32_t>(fixture_pid));
         // The text replaced is 14 characters long, quotes, colon and digit included. Were it
         // absent from the manifest, replace would throw rather than leave the case without its
         // change.
         text.replace(text.find("\"generation\":1"), 14, "\"generation\":2");
         testing::write_file(manifest_file, text);
       },
       [&] {
         testing::write_file(manifest_file, testing::FixtureScene::manifest(static_cast<std::uint32_t>(fixture_pid)));
       },
       std::string(kSealedControlRejected)},
      {"the case finished",
       [] { sealed_case::with_whole_monitor_case([](auto& state) { state.finished = true; }); },
       [] { sealed_case::with_whole_monitor_case([](auto& state) { state.finished = false; }); },
       std::string(kSealedControlRejected)},
      {"the foreground window closed",
       [&] {
         auto closed = fixture_scene(fixture_pid);
         // Removes the foreground window and keeps the one behind it. This refusal has a code of
         // its own, unlike the changes to what was sealed.
         closed.windows.pop_back();
         world.m_screen->set_content(closed);
       },
       [&] { world.m_screen->set_content(fixture_scene(fixture_pid)); }, "whole_monitor_foreground_not_owned"},
  };
  for (const auto& c : kAdmissions) {
    c.change();
    auto admitted = admit_sealed_monitor_control(context, seal);
    EXPECT_EQ(admitted ? "admitted" : admitted.error().message, c.answer) << c.name;
    auto frame = capture_control_frame(context, seal);
    // A capture runs the same admission but reports a broken seal as
    // whole_monitor_control_capture; the foreground code passes through unchanged.
    const std::string expected_capture = c.answer == "admitted"                   ? "captured"
                                         : c.answer == kSealedControlRejected ? "whole_monitor_control_capture"
                                                                              : c.answer;
    EXPECT_EQ(frame ? "captured" : frame.error().message, expected_capture) << c.name;
    // Restores the sealed state, so that the next refusal is due to its own change alone.
    c.undo();
  }

  // Dropping the presentation closes the marker.
  run->presentation.reset();
  EXPECT_TRUE(testing::wait_until([&] { return !world.m_ui.shell().window_exists(kWholeMonitorMarkerLabel); }));

  // The run left the source on System, and a default case on that source would be refused before
  // the check meant here is reached.
  world.set_source(settings::CaptureSource::Mix);
  world.begin(UiCheckCase::WholeMonitor);
  // The first run's record is still installed, and a process takes only one.
  auto second = world.start(false, false);
  EXPECT_EQ(second ? "started" : second.error().message, "whole_monitor_single_case_required");
}

// The wait, the wind-down and the outcome of one started run, its record set afresh for each
// case, on a clock that moves only when the run sleeps; last, the final proof and the
// checkpoint of first runs that pass.
TEST(WholeMonitorRunFinishTest, TheWaitEndsByCancelFailureOrDeadlineAndTheWindDownRunsInFull) {
  WholeMonitorRunWorld world;
  auto& incognito = world.m_ui.incognito();
  incognito.hooks.menu_text = [](std::string_view key) { return std::string(app::context_menu_text("en", key)); };
  {
    // The icon is shared state with a mutex of its own. Its pixels take 32 * 32 * 4 = 4096 bytes.
    std::lock_guard lock(incognito.icon_mutex);
    incognito.status_icon = desktop::TrayStatusIcon{std::vector<std::uint8_t>(32 * 32 * 4, 200), 32, 32};
  }
  // The manager works on the same sessions directory in which the meeting is written further down.
  world.m_ui.states().manage(std::make_shared<sessions::SessionManagerState>(sessions::SessionManagerState{
      std::make_shared<sessions::SessionManager>(storage::StorageRoot::active_account(world.root() / "sessions"))}));
  // Started once for the whole test, since a second start would be refused; the cases below
  // overwrite the contents of its record instead.
  auto run = world.start(false, false);
  ASSERT_TRUE(run) << run.error().message;
  const fs::path cancel_file = world.root() / std::string(kWholeMonitorCancelFile);

  using sealed_case::WholeMonitorCaseState;
  struct Case {
    const char* name;
    bool readback;
    // Run on the record before the wait, and after each sleep with the time elapsed.
    std::function<void(WholeMonitorCaseState&)> arrange;
    std::function<void(Clock::duration)> later;
    std::string code;
    std::string phase;
    bool entered_incognito;
  };
  const Case kCases[] = {
      {"a readback whose front end never ends", true, [](auto&) {}, [](Clock::duration) {},
       "whole_monitor_contract_failed", "whole_monitor_deadline", false},
      {"a cancel request during the incognito passage", false,
       [](auto& state) {
         // One step short of the incognito passage and with a session bound, so the wait itself
         // has to lead the case into it.
         state.case_step = sealed_case::kIncognitoCaseStep - 1;
         state.session_id = "meeting";
       },
       [&](Clock::duration elapsed) {
         // Written from the sleep hook once a second has passed, so the request arrives while the
         // wait is under way.
         if (elapsed >= 1s && !fs::exists(cancel_file)) testing::write_file(cancel_file, R"({"cancel": true})");
       },
       "whole_monitor_cancelled", "whole_monitor_cancelled", true},
      {"a cancel request after the case failed", false,
       [&](auto& state) {
         // The failure is recorded before the wait sees the cancel request, and the first code has
         // to remain the outcome.
         sealed_case::record_whole_monitor_failure(state, "whole_monitor_driver_failed");
         testing::write_file(cancel_file, R"({"cancel": true})");
       },
       [](Clock::duration) {}, "whole_monitor_driver_failed", "whole_monitor_driver_failed", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A request left by an earlier case would cancel the next one at once.
    fs::remove(cancel_file);
    sealed_case::with_whole_monitor_case([&](WholeMonitorCaseState& state) {
      // Assigns a new state inside the installed record, so nothing an earlier case reported
      // carries over.
      state = sealed_case::new_whole_monitor_case(world.root(), kCheckAccount, c.readback, false);
      c.arrange(state);
    });
    // The run keeps its own copy of this flag, which must agree with the record's.
    run->readback = c.readback;
    SteppedTime time;
    time.after_sleep = c.later;
    // Points the run's limits at this round's clock in place of the last round's, which no longer
    // exists.
    time.apply(run->limits);
    run->limits.settle = {.overall = 5000ms, .early = 100ms, .poll = 5ms};
    auto outcome = testing::run(finish_whole_monitor_run(*run), 60s);
    EXPECT_EQ(outcome ? "passed" : outcome.error().message, c.code);
    sealed_case::with_whole_monitor_case([&](WholeMonitorCaseState& state) {
      EXPECT_EQ(state.report.phase, c.phase);
      // Still set after the wind-down: it tells whether the passage was entered, not whether the
      // program is in it now.
      EXPECT_EQ(state.report.incognito_entered, c.entered_incognito);
      EXPECT_EQ(state.report.unexpected_actions, 1u) << "one failure recorded, however many followed";
      // A meeting the case never recorded is not settled as its own.
      EXPECT_EQ(state.report.cleanup_complete, !state.session_id.has_value());
      EXPECT_TRUE(state.mounted_ready);
      EXPECT_FALSE(state.sealed_case_open);
    });
    EXPECT_FALSE(incognito.active.load()) << "the program is never left in incognito";
    // The widget must be visible again after the passage; a window that cannot be queried counts
    // as hidden.
    if (c.entered_incognito) EXPECT_TRUE(world.m_ui.shell().is_window_visible("main").value_or(false));
    EXPECT_FALSE(fs::exists(world.root() / std::string(kWholeMonitorCheckpointFile)));
    if (c.readback) {
      // The deadline is 90 s on the stepped clock, and the end may come less than 200 ms after it.
      EXPECT_GE(time.elapsed, 90s);
      EXPECT_LT(time.elapsed, 90s + 200ms);
    }
  }

  // A capture that holds the transition lock past the drain's limit: the case fails before
  // the program enters incognito.
  fs::remove(cancel_file);
  sealed_case::with_whole_monitor_case([&](WholeMonitorCaseState& state) {
    state = sealed_case::new_whole_monitor_case(world.root(), kCheckAccount, false, false);
    state.case_step = sealed_case::kIncognitoCaseStep - 1;
    state.session_id = "meeting";
  });
  run->readback = false;
  // Declared in the test's own scope because every finish from here to the end runs on limits that
  // point to it.
  SteppedTime time;
  time.apply(run->limits);
  // So short that the held lock below outlasts it.
  run->limits.transition_drain = 20ms;
  // Held shared by this thread for the whole run, so the transition cannot get the lock to itself.
  // It is released before the later runs, which would otherwise meet it too.
  std::shared_lock capturing(sealed_case::whole_monitor_case()->capture_lock);
  auto outcome = testing::run(finish_whole_monitor_run(*run), 60s);
  capturing.unlock();
  EXPECT_EQ(outcome ? "passed" : outcome.error().message, "whole_monitor_transition_drain_timeout");
  EXPECT_FALSE(incognito.active.load());
  sealed_case::with_whole_monitor_case(
      [](WholeMonitorCaseState& state) { EXPECT_FALSE(state.report.incognito_entered); });

  // A first run whose front end finished with a passing report proves its meeting once more
  // against the proof stored at the end of the recording, and leaves the checkpoint only when
  // both agree and no checkpoint is there yet. No capture of the case's own is left to settle.
  const testing::WholeMonitorMeeting meeting(world.root() / "sessions", kCheckAccount);
  // Puts the meeting's files, the record and the stored proof back into agreement, so each
  // scenario below starts from a run that would pass but for its own change.
  const auto finished_first_run = [&] {
    meeting.write();
    sealed_case::with_whole_monitor_case([&](WholeMonitorCaseState& state) {
      state = sealed_case::new_whole_monitor_case(world.root(), kCheckAccount, false, false);
      state.saved_images = {meeting.scene.file()};
      state.approved_rasters = meeting.ledger();
    });
    // Proved without a guide, since a first run has no earlier proof to go by.
    auto proof = verify_whole_monitor_meeting(world.root(), kCheckAccount, meeting.kId, meeting.kWidth,
                                              meeting.kHeight, meeting.ledger(), std::nullopt);
    ASSERT_TRUE(proof) << proof.error().message;
    sealed_case::with_whole_monitor_case([&](WholeMonitorCaseState& state) {
      state.stored_proof = *proof;
      state.report = testing::passing_whole_monitor_report(false, false);
      // The front end is already done, so the wait has nothing left to wait for and the finish
      // goes on to the final proof.
      state.finished = true;
    });
  };
  const fs::path checkpoint_file = world.root() / std::string(kWholeMonitorCheckpointFile);
  const auto finish = [&] {
    auto outcome = testing::run(finish_whole_monitor_run(*run), 60s);
    return outcome ? std::string("passed") : outcome.error().message;
  };

  // The summary edited after the recording ended, still a summary the proof accepts.
  finished_first_run();
  // The edited summary would pass a proof of its own; only the comparison with the proof stored
  // before the edit can notice it.
  meeting.put(meeting.folder() / "summary.md", "# Summary\n\nThe Atlas plan, edited.\n");
  EXPECT_EQ(finish(), "whole_monitor_final_artifacts_changed");
  EXPECT_FALSE(fs::exists(checkpoint_file));

  // Writes the original summary again, so the two proofs agree.
  finished_first_run();
  EXPECT_EQ(finish(), "passed");
  auto left = load_whole_monitor_checkpoint(world.root());
  ASSERT_TRUE(left) << left.error().message;
  // The checkpoint names the process that wrote it, which lets a later readback tell whether it
  // runs in a fresh one.
  EXPECT_EQ(left->pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(left->account, kCheckAccount);
  EXPECT_TRUE(same_proof(left->proof, *sealed_case::case_proof()));
  const std::string first_checkpoint = testing::read_file(checkpoint_file);

  // A second passing first run in the same root leaves the first one's checkpoint alone.
  finished_first_run();
  EXPECT_EQ(finish(), "whole_monitor_checkpoint_fresh_required");
  // Compared byte for byte, so even a rewrite with other contents that still loads would be
  // noticed.
  EXPECT_EQ(testing::read_file(checkpoint_file), first_checkpoint);
}

}  // namespace
}  // namespace quorvil::selfcheck

// One fixture capture attempt on the scripted screen: its four whitelist runs (cursor hidden,
// shown, shown, hidden) and the ordinary screenshot, where each change ends it with which
// stage and files, and the decision on the pictures: the frame, a retry with its rejection
// record, or a refusal, with the case's first failure kept.
#include "selfcheck/whole_monitor/fixture_capture_attempt.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sealed_case/whole_monitor_case.h"
#include "selfcheck/whole_monitor/failure_files.h"
#include "selfcheck/whole_monitor/fixture_decision.h"
#include "selfcheck/whole_monitor/scene_frame.h"
#include "support/scripted_whitelist.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using testing::kSceneHeight;
using testing::kSceneWidth;
using testing::ScriptedWhitelist;

using Picture = std::vector<std::uint8_t>;

// Byte offset of a pixel in a picture of four bytes per pixel with no padding between rows: at(10,
// 50) is (50 * kSceneWidth + 10) * 4. Adding 3 reaches the pixel's alpha byte.
std::size_t at(std::uint64_t x, std::uint64_t y) { return (y * kSceneWidth + x) * 4; }

// The scene with the pointer's one red pixel at (x, y) instead of its usual place.
Picture pointer_at(std::uint64_t x, std::uint64_t y) {
  // The scene picture already carries the pointer at (kSceneWidth - 8, 3), so that pixel is first
  // painted back to what the scene has there. Otherwise the picture would show two pointers.
  auto picture = ScriptedWhitelist::scene_picture();
  const std::uint8_t usual = scene_white_at(kSceneWidth - 8, 3, kSceneWidth, kSceneHeight) ? 255 : 0;
  // Three bytes only: the colour is restored and the alpha byte keeps its value.
  std::fill_n(picture.begin() + static_cast<std::ptrdiff_t>(at(kSceneWidth - 8, 3)), 3, usual);
  // The bytes run blue, green, red, so 0, 0, 255 is pure red. This is written after the restoring
  // fill, so asking for the usual place would still give a picture with the pointer.
  picture[at(x, y)] = 0;
  picture[at(x, y) + 1] = 0;
  picture[at(x, y) + 2] = 255;
  return picture;
}

// Flattens the three-way answer into one string, so that a table can compare a frame, a retry and
// a refusal in one column. A refusal comes back as its own code.
std::string answer_of(const FixtureAttemptAnswer& answer) {
  if (std::holds_alternative<visual::CapturedScreenFrame>(answer)) return "frame";
  if (std::holds_alternative<RetryFixtureAttempt>(answer)) return "retry";
  return std::get<std::string>(answer);
}

// The stage of the first-failure file, "" without one.
std::string failure_stage(const fs::path& dir) {
  // A file without a stage makes at() throw, so a malformed record fails the test instead of
  // passing for a missing one.
  const auto path = dir / std::string(kFirstFailureFile);
  if (!fs::exists(path)) return "";
  return nlohmann::json::parse(testing::read_file(path)).at("stage").get<std::string>();
}

bool holds(const fs::path& dir, std::string_view file) { return fs::exists(dir / std::string(file)); }

// Everything one attempt sees, with defaults that lead to an accepted frame; a case changes one
// piece before run(). The callbacks of desktop() hold this object's address, so it must stay where
// it is while the attempt runs. The counters are not reset, so each attempt takes a new object.
struct AttemptScript {
  AttemptScript() {
    // The manifest agrees with the scripted windows and the display's bounds, so a case that
    // alters one field is refused for that field alone.
    foreign = {.version = 1,
               .pid = static_cast<std::uint32_t>(script.background.pid),
               .window_id = script.background.window_id,
               .foreground_window_id = script.foreground.window_id,
               .display_id = 1,
               .width = kSceneWidth,
               .height = kSceneHeight,
               .point_x = 0,
               .point_y = 0,
               .point_width = kSceneWidth,
               .point_height = kSceneHeight,
               .generation = 1};
    // Kept apart from script.target, which run() passes as the wanted monitor: clearing this list
    // makes the target disappear while the request stays the same.
    listed = {script.target};
  }

  FixtureCaptureDesktop desktop() {
    FixtureCaptureDesktop desktop{.whitelist = script.desktop()};
    // Replaces the script's single picture with one for each run. The index starts at 0, so
    // pictures = {scene, marked} marks the second run, and the third falls back to script.picture.
    desktop.whitelist.screenshots = [this](const WhitelistFilter&,
                                           const WhitelistConfiguration&) -> core::Result<WhitelistFrame> {
      // Counted when the picture is asked for, so a run whose picture is then refused counts too:
      // a marked first picture leaves shots at 1.
      const auto run = shots++;
      return WhitelistFrame{run < pictures.size() ? pictures[run] : script.picture, kSceneWidth, kSceneHeight};
    };
    // Raised before the call, so the gate sees numbers from 1 and refuse_at(1, ...) stops the
    // attempt at its very first check.
    desktop.gate = [this] { return gate(++gates); };
    desktop.seal = [] { return core::ok(); };
    // Reads the list at each call, so a change made between the passes is seen by the second one.
    desktop.monitors = [this] { return core::Result<std::vector<core::CaptureMonitor>>(listed); };
    desktop.ordinary_frame = [this]() -> core::Result<visual::CapturedScreenFrame> {
      // The hook runs before the picture is looked at. Two whitelist runs are done by now and two
      // are still to come, which makes this the place to change the screen between the passes.
      if (after_first_pass) after_first_pass(*this);
      if (!ordinary) return core::fail("macOS screenshot capture timed out");
      return visual::CapturedScreenFrame{1, *ordinary, kSceneWidth, kSceneHeight};
    };
    desktop.establish_owner = [this](const fs::path&, pid_t) -> core::Result<SceneOwner> { return script.owner; };
    desktop.own_pid = 1;
    return desktop;
  }

  // Runs the attempt against a registry of its own, so no stream control is carried over from
  // another attempt. The scripted gate does not look at the deadline; a deadline refusal is played
  // by the gate's answer.
  FixtureAttemptAnswer run(std::uint64_t number = 1) {
    StreamControlRegistry registry;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    return capture_fixture_frame_attempt(desktop(), {dir.path(), foreign, script.target, number, deadline, {}},
                                         registry);
  }

  ScriptedWhitelist script;
  testing::TempDir dir;
  sealed_case::Foreign foreign;
  std::vector<core::CaptureMonitor> listed;
  // The whitelisted pictures by run; a run past them takes the script's picture.
  std::vector<Picture> pictures;
  std::size_t shots = 0;
  // Separate from the whitelisted pictures, so one byte can be changed here without touching the
  // runs. Without a value the screenshot fails.
  std::optional<Picture> ordinary = ScriptedWhitelist::scene_picture();
  // Receives the number of the call, from 1, and lets each one pass unless a case replaces it.
  std::function<core::Status(int call)> gate = [](int) { return core::ok(); };
  int gates = 0;
  // Runs when the ordinary screenshot is taken, between the passes.
  std::function<void(AttemptScript&)> after_first_pass;
};

TEST(FixtureCaptureAttemptTest, AnAcceptedAttemptHandsOutTheOrdinaryScreenshotAfterFourRuns) {
  AttemptScript s;
  auto answer = s.run();
  ASSERT_EQ(answer_of(answer), "frame");
  const auto& frame = std::get<visual::CapturedScreenFrame>(answer);
  EXPECT_EQ(frame.pixels, ScriptedWhitelist::scene_picture());
  // The time that ordinary_frame() gives its picture. Whitelisted frames carry no such time here,
  // so this shows which capture was handed out even though the pixels are alike.
  EXPECT_EQ(frame.captured_at_ms, 1);
  EXPECT_EQ(s.shots, 4u);
  EXPECT_EQ(s.gates, 6) << "before the first pass, around the screenshot, and twice in the decision";
  // Stable passes leave only the overlay query, with the controls marked stable.
  EXPECT_EQ(failure_stage(s.dir.path()), "");
  EXPECT_FALSE(holds(s.dir.path(), kRasterDiagnosticFile));
  const auto query = nlohmann::json::parse(testing::read_file(s.dir.path() / std::string(kOverlayQueryFile)));
  EXPECT_EQ(query.at("controlsStable"), true);
  EXPECT_EQ(query.at("nativeSceneVerified"), true);
}

TEST(FixtureCaptureAttemptTest, EachChangeEndsTheAttemptAtItsStage) {
  // One row changes one thing and names all the traces it leaves. The number of shots tells how
  // far the attempt came: 0 is before the first run, 2 is after the first pass, 4 is after both.
  struct Case {
    const char* name;
    std::function<void(AttemptScript&)> change;
    std::string answer;
    // The first-failure file's stage; "" when the attempt leaves none.
    std::string stage;
    bool overlay_query;
    std::size_t shots;
  };
  // The rows that set pictures capture these two by reference, so they have to be declared outside
  // the table and outlive the loop.
  const auto marked = ScriptedWhitelist::marked(ScriptedWhitelist::scene_picture());
  const auto scene = ScriptedWhitelist::scene_picture();
  // Makes a gate that refuses one numbered call and passes the others. Call 3 comes after the
  // ordinary screenshot and call 6 is the last one of an accepted attempt. Both lambdas copy the
  // number and the text, because the inner one outlives this call.
  auto refuse_at = [](int refused, const char* text) {
    return [=](AttemptScript& s) { s.gate = [=](int call) { return call == refused ? core::fail(text) : core::ok(); }; };
  };
  const Case cases[] = {
      {"the gate refuses at once", refuse_at(1, "whole_monitor_capture_deadline"), "whole_monitor_capture_deadline", "",
       false, 0},
      {"the target is no longer listed", [](auto& s) { s.listed.clear(); }, "whole_monitor_overlay_display_changed",
       "before_whitelist", true, 0},
      {"the target names display 12 for the manifest's 1",
       [](auto& s) {
         // The list is changed together with the target. With the target alone changed, it would
         // no longer be listed and the attempt would end one check earlier, with the display's
         // code instead of the geometry's.
         s.script.target.id = "macos-display:12:0:0:160:90";
         s.listed = {s.script.target};
       },
       "whole_monitor_scene_geometry_invalid", "before_whitelist", true, 0},
      {"the manifest's bounds are not the display's", [](auto& s) { s.foreign.point_height = 45; }, "whole_monitor_scene_geometry_invalid",
       "before_whitelist", true, 0},
      {"the first run's picture is marked", [&](auto& s) { s.pictures = {marked}; },
       "whole_monitor_whitelist_scene_invalid", "before_whitelist", true, 1},
      {"the second run's picture is marked", [&](auto& s) { s.pictures = {scene, marked}; },
       "whole_monitor_whitelist_scene_invalid", "before_whitelist", true, 2},
      {"the gate refuses after the screenshot", refuse_at(3, "whole_monitor_background_not_owned"),
       "whole_monitor_background_not_owned", "", false, 2},
      {"no ordinary screenshot", [](auto& s) { s.ordinary.reset(); }, "macOS screenshot capture timed out", "", false,
       2},
      {"the target went between the passes",
       [](auto& s) { s.after_first_pass = [](AttemptScript& t) { t.listed.clear(); }; },
       "whole_monitor_overlay_display_changed", "after_whitelist", true, 2},
      {"the scene owner changed between the passes",
       [](auto& s) {
         // The owner check passes in the first pass and fails from here on, which puts the refusal
         // at the second pass's stage.
         s.after_first_pass = [](AttemptScript& t) {
           t.script.scene_owner = [] { return core::fail("whole_monitor_scene_owner_invalid"); };
         };
       },
       "whole_monitor_scene_owner_invalid", "after_whitelist", true, 2},
      {"the cursor moved between the passes",
       [](auto& s) { s.after_first_pass = [](AttemptScript& t) { t.script.candidate.x_pixels -= 1; }; },
       "whole_monitor_whitelist_identity_changed", "after_whitelist", true, 2},
      {"the third run's picture is marked", [&](auto& s) { s.pictures = {scene, scene, marked}; },
       "whole_monitor_whitelist_scene_invalid", "after_whitelist", true, 3},
      {"the ordinary screenshot differs in one byte", [](auto& s) { (*s.ordinary)[at(10, 50)] ^= 1; },
       std::string(kPixelsRejected), "ordinary_equality", true, 4},
      {"the pictures without the cursor differ between the passes",
       [&](auto& s) { s.pictures = {scene, scene, scene, pointer_at(150, 5)}; }, std::string(kReferenceChanged),
       "reference_equality", true, 4},
      {"the gate refuses at the decision's end", refuse_at(6, "whole_monitor_capture_deadline"),
       "whole_monitor_capture_deadline", "", true, 4},
  };
  for (const auto& c : cases) {
    // A new script for each row: the counters start at 0 and the directory is empty, so a file
    // found below comes from this attempt.
    AttemptScript s;
    c.change(s);
    EXPECT_EQ(answer_of(s.run()), c.answer) << c.name;
    EXPECT_EQ(failure_stage(s.dir.path()), c.stage) << c.name;
    EXPECT_EQ(holds(s.dir.path(), kOverlayQueryFile), c.overlay_query) << c.name;
    // Follows from the stage, so it needs no column: the raster diagnostic is left only where the
    // ordinary screenshot was rejected.
    EXPECT_EQ(holds(s.dir.path(), kRasterDiagnosticFile), c.stage == "ordinary_equality") << c.name;
    EXPECT_EQ(s.shots, c.shots) << c.name;
  }
}

// The decision alone, on passes whose runs all passed: only pixels the runs do not judge
// differ from the scene.
TEST(FixtureCaptureAttemptTest, StablePassesHandOutOnlyACleanScreenshotThatIsTheReference) {
  auto translucent = ScriptedWhitelist::scene_picture();
  // One step below full opacity with the colour untouched, so alpha alone has to cause the
  // rejection.
  translucent[at(10, 50) + 3] = 254;
  auto off_scene = ScriptedWhitelist::scene_picture();
  // A grey of 128 is neither of the scene's two values, 0 and 255, so it is off the scene
  // whichever colour belongs at that pixel.
  std::fill_n(off_scene.begin() + static_cast<std::ptrdiff_t>(at(10, 50)), 3, 128);
  struct Case {
    const char* name;
    Picture picture;
    std::string answer;
  };
  const Case cases[] = {
      {"the scene", ScriptedWhitelist::scene_picture(), "frame"},
      {"one pixel off the scene outside the cursor", off_scene, std::string(kPixelsRejected)},
      {"one pixel not opaque", translucent, std::string(kPixelsRejected)},
      {"the marker", ScriptedWhitelist::marked(ScriptedWhitelist::scene_picture()), std::string(kPixelsRejected)},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    PassEvidence before;
    // The box covers columns kSceneWidth - 16 to kSceneWidth - 1 and rows 0 to 15. The pointer's
    // pixel in row 3 lies inside it, and the altered pixel in row 50 outside.
    before.cursor = {static_cast<std::int32_t>(kSceneWidth) - 16, 0, 16, 16};
    // The same picture stands for both references of both passes and, further down, for the
    // ordinary screenshot. All comparisons between pictures therefore agree, and only what the
    // picture shows can reject it.
    before.off_reference.capture = {c.picture, kSceneWidth, kSceneHeight, {}};
    before.reference.capture = before.off_reference.capture;
    auto after = before;
    int gates = 0;
    AttemptRecord record{dir.path(), {}, 1, kSceneWidth, kSceneHeight, [&] {
                           ++gates;
                           return core::ok();
                         }};
    auto answer = decide_fixture_capture(record, before, after, {7, c.picture, kSceneWidth, kSceneHeight});
    EXPECT_EQ(answer_of(answer), c.answer) << c.name;
    // Read after the decision, which marks the later pass's statistics. The controls count as
    // stable in the rejected rows too: the passes agree, only the picture is wrong.
    EXPECT_TRUE(after.stats.tail.controls_stable) << c.name;
    const bool rejected = c.answer == kPixelsRejected;
    EXPECT_EQ(failure_stage(dir.path()), rejected ? "ordinary_equality" : "") << c.name;
    EXPECT_EQ(holds(dir.path(), kRasterDiagnosticFile), rejected) << c.name;
    // A rejection asks the gate once more than an accepted picture does.
    EXPECT_EQ(gates, rejected ? 3 : 2) << c.name;
  }
}

// One test: the case record, once installed, stays for the process.
TEST(FixtureCaptureAttemptTest, OnlyTheReferenceDifferingAsksOnceForARetryAndTheCaseKeepsItsFirstFailure) {
  // The first part needs a process without a case, so this test cannot follow another one that
  // installs a case in the same process.
  ASSERT_EQ(sealed_case::whole_monitor_case(), nullptr);
  const auto scene = ScriptedWhitelist::scene_picture();
  // Only the third run differs, one with the cursor shown; the runs without the cursor still
  // agree. A change in the fourth run, without the cursor, is refused at once instead of being
  // retried.
  const std::vector<Picture> moved_reference{scene, scene, pointer_at(150, 5)};
  {
    AttemptScript s;
    s.pictures = moved_reference;
    EXPECT_EQ(answer_of(s.run()), "whole_monitor_reference_rejection_bound") << "no rejection index without a case";
  }
  ASSERT_TRUE(sealed_case::install_whole_monitor_case(sealed_case::new_whole_monitor_case("/root", 1, false, false)));
  // Answers 0 when there is no such record. The attempts here are numbered from 1, so 0 cannot be
  // mistaken for one.
  auto attempt_recorded = [](const fs::path& dir, std::uint64_t index) {
    const auto path = dir / reference_rejection_name(index);
    return fs::exists(path) ? nlohmann::json::parse(testing::read_file(path)).at("attempt").get<int>() : 0;
  };
  auto failure = [] {
    std::optional<std::string> code;
    sealed_case::with_whole_monitor_case([&](auto& state) { code = state.failure_code; });
    return code;
  };

  // The first rejection takes index 0 and leaves neither a first-failure file nor a code in the
  // case, since a retry is still open.
  AttemptScript first;
  first.pictures = moved_reference;
  EXPECT_EQ(answer_of(first.run(1)), "retry");
  EXPECT_EQ(attempt_recorded(first.dir.path(), 0), 1);
  EXPECT_EQ(failure_stage(first.dir.path()), "");
  EXPECT_EQ(failure(), std::nullopt);

  // This attempt has an empty directory of its own, yet its record is number 1: the index is
  // counted in the case and not from the files present. The second rejection is final and sets the
  // case's code.
  AttemptScript second;
  second.pictures = moved_reference;
  EXPECT_EQ(answer_of(second.run(2)), kReferenceChanged);
  EXPECT_EQ(attempt_recorded(second.dir.path(), 1), 2);
  EXPECT_EQ(failure_stage(second.dir.path()), "reference_equality");
  EXPECT_EQ(failure(), "whole_monitor_native_whitelist_unstable");

  // A different failure after the case already has one: the attempt answers its own code, while
  // the case keeps the earlier.
  AttemptScript later;
  later.listed.clear();
  EXPECT_EQ(answer_of(later.run()), "whole_monitor_overlay_display_changed");
  EXPECT_EQ(failure(), "whole_monitor_native_whitelist_unstable");
}

}  // namespace
}  // namespace quorvil::selfcheck

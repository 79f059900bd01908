// The fixture program on a private X server with openbox, 1280 × 720, started as the harness
// starts it: its files, the scene's owner, the X server as the window server, the cursor
// reference parked in the corner and a display frame measured against the scene. One server and
// one fixture for the suite; the cases that stop or replace the fixture come last.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/png_writer.h"
#include "core/process.h"
#include "platform/screen/linux/x11_cursor.h"
#include "platform/screen/linux/x11_screen_images.h"
#include "platform/screen/linux/x11_whitelist_shot.h"
#include "platform/screen/linux/x11_screen_source.h"
#include "sealed_case/foreign_fixture.h"
#include "selfcheck/whole_monitor/cursor_reference.h"
#include "selfcheck/whole_monitor/fixture_capture_attempt.h"
#include "selfcheck/whole_monitor/fixture_files.h"
#include "selfcheck/whole_monitor/overlay_query.h"
#include "selfcheck/whole_monitor/scene_frame.h"
#include "selfcheck/whole_monitor/scene_proof.h"
#include "selfcheck/whole_monitor/whitelist_check.h"
#include "selfcheck/whole_monitor/window_server.h"
#include "support/fixture_scene.h"
#include "support/process_state.h"
#include "support/screen_desktop.h"
#include "support/wait.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FixtureScene;

constexpr std::uint32_t kScreenWidth = 1280;
constexpr std::uint32_t kScreenHeight = 720;

struct RunningFixture {
  std::unique_ptr<FixtureScene> scene;
  std::optional<core::ChildProcess> process;
  std::string manifest;
};

class WholeMonitorFixtureDesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto desktop = testing::ScreenDesktop::start(testing::XScreen{static_cast<int>(kScreenWidth), static_cast<int>(kScreenHeight)});
    ASSERT_TRUE(desktop) << desktop.error().message;
    s_desktop = std::move(*desktop).release();
    s_fixture = new RunningFixture(start_fixture());
  }
  static void TearDownTestSuite() {
    delete s_fixture;
    delete s_desktop;
  }

  static RunningFixture start_fixture() {
    auto fixture = spawn_fixture();
    vouch_for_manifest(fixture);
    return fixture;
  }
  static RunningFixture spawn_fixture() {
    RunningFixture fixture{std::make_unique<FixtureScene>(QUORVIL_WHOLE_MONITOR_FIXTURE), std::nullopt, {}};
    auto child = core::ChildProcess::spawn({.argv = {fixture.scene->executable().native(), "--state",
                                                     fixture.scene->root().native()},
                                            .env = {{"DISPLAY", s_desktop->display()}},
                                            .null_stdio = true});
    EXPECT_TRUE(child) << child.error().message;
    fixture.process = std::move(*child);
    return fixture;
  }
  // The manifest once published, and the harness's proof for it.
  static void vouch_for_manifest(RunningFixture& fixture) {
    const auto manifest = fixture.scene->root() / std::string(sealed_case::kForeignFixtureFile);
    EXPECT_TRUE(testing::wait_until([&] { return fs::exists(manifest); }, std::chrono::seconds(60)));
    fixture.manifest = testing::read_file(manifest);
    testing::write_file(fixture.scene->parent() / std::string(kSceneProofFile), fixture.scene->proof(fixture.manifest));
  }
  static void stop_fixture() {
    testing::write_file(s_fixture->scene->root() / "whole-monitor-fixture-stop", "");
    ASSERT_TRUE(testing::wait_until([&] { return s_fixture->process->try_wait().has_value(); }, std::chrono::seconds(30)));
  }

  static core::CaptureMonitor monitor() {
    const auto manifest = nlohmann::json::parse(s_fixture->manifest);
    return {.id = "macos-display:" + std::to_string(manifest["displayId"].get<std::uint32_t>()) + ":0:0:1280:720",
            .label = "screen", .width = kScreenWidth, .height = kScreenHeight};
  }

  static OverlayResult<CursorCandidate> look_for_cursor(OverlayQueryStats& stats) {
    return find_cursor_reference_window({}, monitor(), s_desktop->display(), stats);
  }

  static inline testing::ScreenDesktop* s_desktop = nullptr;
  static inline RunningFixture* s_fixture = nullptr;
};

TEST_F(WholeMonitorFixtureDesktopTest, PublishesItsManifestAndReceiptsWhole) {
  const auto root = s_fixture->scene->root();
  auto foreign = sealed_case::read_foreign_fixture(root, monitor());
  ASSERT_TRUE(foreign) << foreign.error().message;
  EXPECT_EQ(foreign->pid, static_cast<std::uint32_t>(s_fixture->process->pid()));
  EXPECT_EQ(foreign->width, kScreenWidth);
  // The manifest's keys in byte order.
  const auto manifest = core::parse_json(testing::read_file(root / std::string(sealed_case::kForeignFixtureFile)));
  ASSERT_TRUE(manifest);
  std::vector<std::string> keys;
  for (const auto& [key, _] : manifest->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"displayId", "foregroundWindowId", "generation", "height", "pid",
                                             "pointHeight", "pointWidth", "pointX", "pointY", "version", "width",
                                             "windowId"}));
  for (const char* receipt : {"whole-monitor-fixture-own-activation.json", "whole-monitor-fixture-cursor.json"}) {
    struct stat status{};
    ASSERT_EQ(::stat((root / receipt).c_str(), &status), 0) << receipt;
    EXPECT_EQ(status.st_mode & 0777, 0600u) << receipt;
  }
  EXPECT_EQ(testing::read_file(root / "whole-monitor-fixture-cursor.json"), R"({"ready":true})");
  // The manifest's pending name goes right after the manifest is linked into place.
  std::string pending;
  EXPECT_TRUE(testing::wait_until([&] {
    pending.clear();
    for (const auto& entry : fs::directory_iterator(root)) {
      if (entry.path().filename().native().ends_with(".pending")) pending += entry.path().native() + " ";
    }
    return pending.empty();
  })) << pending;
}

TEST_F(WholeMonitorFixtureDesktopTest, TheOwnerIsEstablishedAndHoldsOnRecheck) {
  auto owner = establish_scene_owner(s_fixture->scene->root(), s_fixture->process->pid());
  ASSERT_TRUE(owner) << owner.error().message;
  EXPECT_TRUE(recheck_scene_owner(*owner));
}

TEST_F(WholeMonitorFixtureDesktopTest, TheXServerIsTheWindowServer) {
  OverlayQueryStats stats;
  auto server = verify_window_server_owner(s_desktop->x().server_pid(), stats);
  ASSERT_TRUE(server) << server.error().failure.value_or("");
  EXPECT_TRUE(stats.head.signature_verified);
  EXPECT_TRUE(verify_window_server_requirement(*server, stats));
  OverlayQueryStats other;
  auto fixture = verify_window_server_owner(s_fixture->process->pid(), other);
  ASSERT_FALSE(fixture);
  EXPECT_EQ(fixture.error().failure, "whole_monitor_overlay_owner_invalid");
  EXPECT_FALSE(other.head.signature_verified);
}

TEST_F(WholeMonitorFixtureDesktopTest, TheParkedPointerIsTheOneCursorReference) {
  ASSERT_TRUE(s_desktop->x().move_pointer(kScreenWidth - 16, 0));
  OverlayQueryStats stats;
  auto cursor = look_for_cursor(stats);
  ASSERT_TRUE(cursor) << cursor.error().failure.value_or("");
  EXPECT_EQ(cursor->pixels(), (CursorPixels{static_cast<std::int32_t>(kScreenWidth) - 16, 0, 16, 16}));
  EXPECT_EQ(cursor->owner_pid, s_desktop->x().server_pid());
  EXPECT_TRUE(stats.head.cg_available);

  // A display frame with that pointer drawn in shows the scene.
  auto source = platform::make_x11_screen_source(s_desktop->display());
  auto displays = source->displays();
  ASSERT_TRUE(displays && displays->size() == 1);
  auto frame = source->capture_display(displays->front(), false, 0,
                                       std::chrono::steady_clock::now() + std::chrono::seconds(10), {});
  ASSERT_TRUE(frame);
  const auto stats_of_frame =
      compute_scene_frame_statistics({frame->bgra, frame->width, frame->height}, kScreenWidth, kScreenHeight, cursor->pixels());
  EXPECT_TRUE(shows_scene(stats_of_frame)) << core::to_compact_json(overlay_query_object({.frame = stats_of_frame}));

  ASSERT_TRUE(s_desktop->x().move_pointer(640, 360));
  OverlayQueryStats moved;
  auto middle = look_for_cursor(moved);
  ASSERT_FALSE(middle);
  EXPECT_EQ(middle.error().failure, "whole_monitor_overlay_not_unique");
  EXPECT_EQ(middle.error().head.candidate_count, 0u);
}

TEST_F(WholeMonitorFixtureDesktopTest, ATargetOfAnotherDisplayIdIsRefused) {
  const auto id = nlohmann::json::parse(s_fixture->manifest)["displayId"].get<std::uint32_t>();
  struct Case {
    std::string id;
    bool accepted;
  };
  const Case cases[] = {{"macos-display:0:0:0:1280:720", false},
                        {"macos-display:screen:0:0:1280:720", false},
                        {"macos-display:+" + std::to_string(id) + ":0:0:1280:720", true}};
  ASSERT_TRUE(s_desktop->x().move_pointer(kScreenWidth - 16, 0));
  for (const auto& c : cases) {
    OverlayQueryStats stats;
    auto found = find_cursor_reference_window({}, {.id = c.id, .width = kScreenWidth, .height = kScreenHeight},
                                              s_desktop->display(), stats);
    EXPECT_EQ(found.has_value(), c.accepted) << c.id;
    if (!c.accepted) {
      EXPECT_EQ(found.error().failure, "whole_monitor_overlay_display_invalid") << c.id;
    }
  }
  // Each case that parks the pointer moves it there from elsewhere.
  ASSERT_TRUE(s_desktop->x().move_pointer(640, 360));
}

TEST_F(WholeMonitorFixtureDesktopTest, ABrokenRequirementEndsWithItsLine) {
  const fs::path program = QUORVIL_WHOLE_MONITOR_FIXTURE;
  testing::TempDir unmarked;
  for (const auto& state : {std::string("relative"), unmarked.path().native()}) {
    auto run = core::run_process({.argv = {program.native(), "--state", state}, .pipe_stdout = true},
                                 std::chrono::seconds(30));
    ASSERT_TRUE(run) << state;
    EXPECT_EQ(run->status.code, 2) << state;
    EXPECT_TRUE(run->out.starts_with("whole_monitor_fixture_requirement_")) << run->out;
  }
}

// The scene as the fixture paints it, with the pointer blended in as every frame draws it.
std::vector<std::uint8_t> scene_with_cursor(platform::x11_screen::Connection& connection) {
  std::vector<std::uint8_t> expected;
  expected.reserve(std::size_t{kScreenWidth} * kScreenHeight * 4);
  for (std::uint32_t y = 0; y < kScreenHeight; ++y) {
    for (std::uint32_t x = 0; x < kScreenWidth; ++x) {
      const std::uint8_t v = scene_white_at(x, y, kScreenWidth, kScreenHeight) ? 255 : 0;
      expected.insert(expected.end(), {v, v, v, 255});
    }
  }
  auto cursor = platform::x11_screen::read_cursor_image(connection, std::chrono::steady_clock::now() + 10s);
  EXPECT_TRUE(cursor);
  if (cursor) platform::x11_screen::blend_cursor(expected, {0, 0, kScreenWidth, kScreenHeight}, *cursor);
  return expected;
}

TEST_F(WholeMonitorFixtureDesktopTest, TheWhitelistedShotIsTheSceneAndTheCursorOnly) {
  namespace x11 = platform::x11_screen;
  ASSERT_TRUE(s_desktop->x().move_pointer(kScreenWidth - 16, 0));
  auto connection = x11::Connection::open(s_desktop->display());
  ASSERT_TRUE(connection);
  x11::SharedSegment segment;
  const auto manifest = nlohmann::json::parse(s_fixture->manifest);
  const std::vector<xcb_window_t> allowed = {manifest["windowId"].get<xcb_window_t>(),
                                             manifest["foregroundWindowId"].get<xcb_window_t>()};
  const platform::ScreenDisplay display{.id = 1, .width = kScreenWidth, .height = kScreenHeight};
  const auto expected = scene_with_cursor(**connection);
  auto shot = x11::compose_whitelisted_shot(**connection, segment, display, allowed, std::chrono::steady_clock::now() + 10s);
  ASSERT_TRUE(shot) << shot.error().detail;
  EXPECT_TRUE(shot->bgra == expected);
  auto frame = x11::capture_display_image(**connection, segment, display, false, 0, std::chrono::steady_clock::now() + 10s, {});
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->bgra == shot->bgra) << "the display frame and the whitelisted shot agree";

  // Another program's window over the scene shows on the screen, not in the shot.
  auto window = testing::FixtureWindow::open(s_desktop->display(), "Covering", "Covering", 400, 200, 300, 200);
  ASSERT_TRUE(window) << window.error().message;
  ASSERT_TRUE(testing::wait_until([&] {
    auto covered = x11::capture_display_image(**connection, segment, display, false, 0,
                                              std::chrono::steady_clock::now() + 10s, {});
    return covered && covered->bgra != expected;
  }));
  auto under = x11::compose_whitelisted_shot(**connection, segment, display, allowed, std::chrono::steady_clock::now() + 10s);
  ASSERT_TRUE(under);
  EXPECT_TRUE(under->bgra == expected);
  const auto stats = compute_scene_frame_statistics({under->bgra, kScreenWidth, kScreenHeight}, kScreenWidth, kScreenHeight,
                                                    {static_cast<std::int32_t>(kScreenWidth) - 16, 0, 16, 16});
  EXPECT_TRUE(shows_scene(stats));
  std::vector<std::uint8_t> rgba(under->bgra);
  for (std::size_t at = 0; at + 4 <= rgba.size(); at += 4) std::swap(rgba[at], rgba[at + 2]);
  auto png = core::encode_rgba_png(rgba, kScreenWidth, kScreenHeight);
  ASSERT_TRUE(png);
  testing::write_file(testing::screenshot_folder() / "whole-monitor-whitelisted-shot-under-a-window.png",
                      std::string(png->begin(), png->end()));
  ASSERT_TRUE(s_desktop->x().move_pointer(640, 360));
}

TEST_F(WholeMonitorFixtureDesktopTest, BothWhitelistRunsOfAPassTakeTheSceneAndTheCursor) {
  ASSERT_TRUE(s_desktop->x().move_pointer(kScreenWidth - 16, 0));
  auto owner = establish_scene_owner(s_fixture->scene->root(), s_fixture->process->pid());
  ASSERT_TRUE(owner) << owner.error().message;
  OverlayQueryStats stats;
  auto cursor = look_for_cursor(stats);
  ASSERT_TRUE(cursor) << cursor.error().failure.value_or("");
  auto server = verify_window_server_owner(cursor->owner_pid, stats);
  ASSERT_TRUE(server) << server.error().failure.value_or("");
  const auto manifest = nlohmann::json::parse(s_fixture->manifest);
  const auto pid = static_cast<std::int32_t>(s_fixture->process->pid());
  const WhitelistInputs inputs{{0, 0, kScreenWidth, kScreenHeight, manifest["windowId"].get<std::uint32_t>(), pid,
                                kBackgroundLevel},
                               {kScreenWidth / 4, kScreenHeight / 3, kScreenWidth / 2, kScreenHeight / 3,
                                manifest["foregroundWindowId"].get<std::uint32_t>(), pid, kForegroundLevel},
                               *cursor,
                               monitor(),
                               *server,
                               &*owner,
                               [] { return core::ok(); },
                               std::chrono::steady_clock::now() + 12s};
  const auto desktop = x11_whitelist_desktop({}, s_desktop->display());
  std::vector<WhitelistCapture> taken;
  for (const bool visible : {false, true}) {
    auto run_inputs = inputs;
    run_inputs.cursor_reference_visible = visible;
    auto run = run_whitelist_check(desktop, run_inputs, stats);
    ASSERT_TRUE(run) << run.error().failure.value_or("") << " " << core::to_compact_json(overlay_query_object(run.error()));
    EXPECT_EQ(stats.tail.native_scene_verified, !visible);
    taken.push_back(std::move(*run));
  }
  EXPECT_EQ(taken[0].projection, taken[1].projection);
  EXPECT_EQ(taken[0].projection.cursor(), cursor->pixels());
  auto connection = platform::x11_screen::Connection::open(s_desktop->display());
  ASSERT_TRUE(connection);
  // The pointer is the cursor element: both pictures show it, as a display frame does.
  EXPECT_TRUE(taken[0].pixels == scene_with_cursor(**connection));
  EXPECT_TRUE(taken[1].pixels == taken[0].pixels);
  ASSERT_TRUE(s_desktop->x().move_pointer(640, 360));
}

// One attempt as the capture path makes it while the check runs, on this display: the two
// passes of whitelist runs around the display's own frame, the scene's owner and the X server
// checked before and after, and the decision, which hands out that frame: the scene and the
// cursor, and no failure file.
TEST_F(WholeMonitorFixtureDesktopTest, AnAttemptOnTheDisplayHandsOutItsFrame) {
  namespace x11 = platform::x11_screen;
  ASSERT_TRUE(s_desktop->x().move_pointer(kScreenWidth - 16, 0));
  auto foreign = sealed_case::read_foreign_fixture(s_fixture->scene->root(), monitor());
  ASSERT_TRUE(foreign) << foreign.error().message;
  auto connection = x11::Connection::open(s_desktop->display());
  ASSERT_TRUE(connection);
  x11::SharedSegment segment;
  const platform::ScreenDisplay display{.id = 1, .width = kScreenWidth, .height = kScreenHeight};
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  const FixtureCaptureDesktop desktop{
      .whitelist = x11_whitelist_desktop({}, s_desktop->display()),
      .gate = [] { return core::ok(); },
      .seal = [] { return core::ok(); },
      .monitors = [] { return core::Result<std::vector<core::CaptureMonitor>>(std::vector{monitor()}); },
      .ordinary_frame = [&]() -> core::Result<visual::CapturedScreenFrame> {
        auto image = x11::capture_display_image(**connection, segment, display, false, 0, deadline, {});
        if (!image) return core::fail(image.error().detail);
        return visual::CapturedScreenFrame{visual::wall_clock_ms(), std::move(image->bgra), image->width, image->height};
      },
      .own_pid = ::getpid()};
  StreamControlRegistry registry;
  auto answer = capture_fixture_frame_attempt(desktop, {s_fixture->scene->root(), *foreign, monitor(), 1, deadline, {}},
                                              registry);
  const auto* frame = std::get_if<visual::CapturedScreenFrame>(&answer);
  ASSERT_TRUE(frame) << (std::holds_alternative<std::string>(answer) ? std::get<std::string>(answer) : "a retry");
  EXPECT_EQ(frame->width, kScreenWidth);
  EXPECT_TRUE(frame->pixels == scene_with_cursor(**connection));
  EXPECT_FALSE(fs::exists(s_fixture->scene->root() / std::string(kFirstFailureFile)));
  ASSERT_TRUE(s_desktop->x().move_pointer(640, 360));
}

// Last: these replace the suite's fixture.
TEST_F(WholeMonitorFixtureDesktopTest, ZAnotherProcessOrOtherBytesAreAnotherOwner) {
  auto owner = establish_scene_owner(s_fixture->scene->root(), s_fixture->process->pid());
  ASSERT_TRUE(owner) << owner.error().message;
  // The executable's bytes replaced (a new file in its place: the running one is busy).
  const auto executable = s_fixture->scene->executable();
  testing::write_file(executable.native() + ".new", testing::read_file(executable) + "x");
  fs::permissions(executable.native() + ".new", fs::perms::owner_all);
  fs::rename(executable.native() + ".new", executable);
  auto replaced = recheck_scene_owner(*owner);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().message, kSceneOwnerInvalid);

  // The fixture stopped by its stop file and started again: a new process.
  ASSERT_NO_FATAL_FAILURE(stop_fixture());
  auto again = start_fixture();
  ASSERT_NE(again.process->pid(), s_fixture->process->pid());
  auto restarted = recheck_scene_owner(*owner);
  ASSERT_FALSE(restarted);
  EXPECT_EQ(restarted.error().message, kSceneOwnerInvalid);
  EXPECT_TRUE(establish_scene_owner(again.scene->root(), again.process->pid()));
  *s_fixture = std::move(again);
}

// The window manager's list of its windows in `list`: its stacking (bottom first), or its
// clients (each listed once it has been taken in whole).
std::vector<std::uint32_t> listed(platform::x11_screen::Connection& connection,
                                  platform::x11_screen::Atom list = platform::x11_screen::ClientListStacking) {
  auto* c = connection.c();
  auto reply = platform::x11::property_reply(
      c, xcb_get_property(c, 0, connection.root(), connection.atom(list), XCB_ATOM_WINDOW, 0, 4096));
  return platform::x11::property_words(reply).value_or(std::vector<std::uint32_t>{});
}

// The window manager held (stopped) while it lives, until let go. It is held between two of
// its changes: held in one it has grabbed the server for, it would keep every other client
// waiting. So it is held again until the server answers another connection, made before (the
// setup of a new one would wait out the grab).
class HeldWindowManager {
 public:
  explicit HeldWindowManager(testing::XServer& x) : m_x(x) {}
  ~HeldWindowManager() { (void)let_go(); }
  bool hold() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      auto probe = platform::x11_screen::Connection::open(m_x.display());
      if (!probe || !m_x.hold_window_manager(true)) return false;
      auto* c = (*probe)->c();
      if ((*probe)->reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus(c), std::chrono::steady_clock::now() + 3s)) {
        return true;
      }
      if (!let_go()) return false;
    }
    return false;
  }
  bool let_go() { return m_x.hold_window_manager(false).has_value(); }

 private:
  testing::XServer& m_x;
};

// A process held once it has stopped: it goes on to the end of the system call it is in (the
// flush of a file it publishes, say).
bool hold_process(pid_t pid, bool held) {
  return ::kill(pid, held ? SIGSTOP : SIGCONT) == 0 && (!held || testing::wait_stopped(pid));
}

bool viewable(platform::x11_screen::Connection& connection, xcb_window_t window) {
  auto attributes = connection.reply<xcb_get_window_attributes_reply_t>(
      xcb_get_window_attributes(connection.c(), window), std::chrono::steady_clock::now() + 10s);
  return attributes && (*attributes)->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Whether the window manager stacks `upper` above `lower`.
bool stacked_above(platform::x11_screen::Connection& connection, xcb_window_t upper, xcb_window_t lower) {
  const auto windows = listed(connection);
  const auto bottom = std::ranges::find(windows, lower);
  const auto top = std::ranges::find(windows, upper);
  return bottom < top && top != windows.end();
}

// Also last: it replaces the suite's fixture. A window manager may take a borderless window
// that fills the monitor for a full-screen one while nothing has the focus, and stack it over
// every other: so the background is over the foreground from the moment it is mapped until the
// window manager next reckons with the focus. If that is when another program's window kept
// above the others takes the focus, the background drops to the top of the ordinary windows,
// above the foreground, and the display shows the background where the foreground should be
// (half of the foreground's pixels wrong) while the whitelisted shots, painted from each
// window's own pixmap, still show the scene. Here the window manager is held so that such a
// window is mapped just before the fixture's activation request reaches it, with nothing
// focused: the manifest comes only once the foreground is above the background, and the display
// shows the scene.
TEST_F(WholeMonitorFixtureDesktopTest, ZTheManifestWaitsForTheForegroundAboveTheBackground) {
  namespace x11 = platform::x11_screen;
  ASSERT_NO_FATAL_FAILURE(stop_fixture());
  ASSERT_TRUE(s_desktop->x().move_pointer(kScreenWidth - 16, 0));
  auto connection = x11::Connection::open(s_desktop->display());
  ASSERT_TRUE(connection);
  auto* c = (*connection)->c();
  const auto root = (*connection)->root();
  const auto within = [] { return std::chrono::steady_clock::now() + 10s; };
  constexpr std::array<std::string_view, 2> kNames = {"_NET_WM_STATE", "_NET_WM_STATE_ABOVE"};
  const auto atoms = platform::x11::intern_atoms(c, kNames);
  ASSERT_TRUE(atoms);
  // The fixture's activation request to the window manager is seen here too.
  const std::uint32_t substructure = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  ASSERT_TRUE((*connection)->check(xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &substructure),
                                   within()));
  // The stopped fixture's windows gone from the window manager too.
  ASSERT_TRUE(testing::wait_until([&] { return listed(**connection, x11::ClientList).empty(); }, 60s));

  // The fixture's windows made and their mapping asked for, which waits on the held window
  // manager, and the fixture stopped before it can ask for the activation (a fixture left
  // stopped is killed with its process).
  HeldWindowManager window_manager(s_desktop->x());
  ASSERT_TRUE(window_manager.hold());
  auto fixture = spawn_fixture();
  ASSERT_TRUE(testing::wait_until([&] { return fs::exists(fixture.scene->root() / "whole-monitor-fixture-cursor.json"); },
                                  60s));
  ASSERT_TRUE(hold_process(fixture.process->pid(), true));
  ASSERT_TRUE(window_manager.let_go());
  // Both windows shown (the fixture asks for the activation once it has seen both mapped), the
  // background stacked over the foreground, and the stopped fixture has asked for nothing yet.
  xcb_window_t background = 0;
  xcb_window_t foreground = 0;
  ASSERT_TRUE(testing::wait_until([&] {
    const auto windows = listed(**connection, x11::ClientList);
    if (windows.size() != 2) return false;
    // The fixture makes its background first.
    background = std::min(windows[0], windows[1]);
    foreground = std::max(windows[0], windows[1]);
    return viewable(**connection, background) && viewable(**connection, foreground) &&
           stacked_above(**connection, background, foreground);
  }, 60s));

  // Another program's window kept above the others, mapped with the window manager held, and
  // the fixture's activation request sent after it.
  ASSERT_TRUE(window_manager.hold());
  ASSERT_TRUE(stacked_above(**connection, background, foreground)) << "the foreground was raised before the request";
  const xcb_window_t above = xcb_generate_id(c);
  const std::uint32_t colour = 0x00c000;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, above, root, 1080, 40, 160, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &colour);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, above, (*atoms)[0], XCB_ATOM_ATOM, 32, 1, &(*atoms)[1]);
  ASSERT_TRUE((*connection)->check(xcb_map_window_checked(c, above), within()));
  ASSERT_TRUE(hold_process(fixture.process->pid(), false));
  ASSERT_TRUE(testing::wait_until([&] {
    bool asked = false;
    while (auto* event = xcb_poll_for_event(c)) {
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
      asked = asked || ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == (*connection)->atom(x11::ActiveWindow) &&
                        message->window == foreground);
      std::free(event);
    }
    return asked;
  }, 60s)) << "no activation request from the fixture, in state " << testing::process_state(fixture.process->pid());
  ASSERT_TRUE(window_manager.let_go());

  vouch_for_manifest(fixture);
  const auto manifest = nlohmann::json::parse(fixture.manifest);
  EXPECT_EQ(manifest["windowId"].get<xcb_window_t>(), background);
  EXPECT_EQ(manifest["foregroundWindowId"].get<xcb_window_t>(), foreground);
  EXPECT_TRUE(stacked_above(**connection, foreground, background)) << "the background is above the foreground";
  ASSERT_TRUE((*connection)->check(xcb_destroy_window_checked(c, above), within()));
  ASSERT_TRUE(testing::wait_until([&] {
    const auto left = listed(**connection, x11::ClientList);
    return std::ranges::find(left, above) == left.end();
  }, 60s));

  // The display frame is the scene.
  x11::SharedSegment segment;
  const platform::ScreenDisplay display{.id = 1, .width = kScreenWidth, .height = kScreenHeight};
  auto frame = x11::capture_display_image(**connection, segment, display, false, 0, within(), {});
  ASSERT_TRUE(frame);
  const auto stats = compute_scene_frame_statistics({frame->bgra, kScreenWidth, kScreenHeight}, kScreenWidth,
                                                    kScreenHeight, {static_cast<std::int32_t>(kScreenWidth) - 16, 0, 16, 16});
  EXPECT_TRUE(shows_scene(stats)) << core::to_compact_json(core::to_json_value(stats));
  ASSERT_TRUE(s_desktop->x().move_pointer(640, 360));
  *s_fixture = std::move(fixture);
}

}  // namespace
}  // namespace quorvil::selfcheck

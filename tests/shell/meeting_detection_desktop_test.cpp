// Meeting detection on a desktop as a person has it: a 2880 × 1800 screen drawn at scale 2,
// openbox keeping 50 pixels free at its top and bottom, the program's widget and chat window,
// its detection loop over the process's observer of a private PulseAudio, and the tests'
// meeting app started as Zoom. The cases share the program and run in order: the suggestion
// waits unmapped and then shows in the corner without the focus, the person's close takes it
// away, keep running on close leaves the program in the tray until a second launch, Take
// notes records the call under its name, and turning the reminders off destroys the window.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>

#include "app/detection_seams.h"
#include "app/run_events.h"
#include "app/second_instance.h"
#include "app/shell_assembly.h"
#include "desktop/incognito.h"
#include "detection_commands/detection_runtime.h"
#include "detection_commands/suggestion_window.h"
#include "host/chat_cancel_state.h"
#include "recording/recording_watchdog.h"
#include "settings/api_keys_config.h"
#include "shell/close_requests.h"
#include "shell/single_instance.h"
#include "storage/account_scope.h"
#include "support/gtk_host.h"
#include "support/meeting_app_programs.h"
#include "support/pulse_server.h"
#include "support/recording_app.h"
#include "support/sanitizer_options.h"
#include "support/scoped_env.h"
#include "support/status_area.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::detection_commands {
namespace meeting_detection_desktop_test {

using namespace std::chrono_literals;
using core::Json;
using testing::GtkHost;

constexpr storage::UserId kAccount = 7;
const testing::HostScreen kScreen{{.width = 2880, .height = 1800, .top_margin = 50, .bottom_margin = 50}, 2};
const std::string kLabel(kSuggestionWindow);
constexpr const char* kSuggestionText =
    "return document.querySelector('[data-testid=\"meeting-suggestion\"]')?.textContent ?? null;";

shell::WindowConfig declared_window(const GtkHost& host, const std::string& label) {
  auto windows = host.context().config.windows;
  app::adjust_window_definitions(windows, app::WebViewProfile::AsDeclared);
  for (const auto& w : windows) {
    if (w.label == label) return w;
  }
  return {};
}

// The program the cases share, started by the first and kept to the end of the process.
struct SharedDesktop {
  testing::TempDir folder;
  testing::ScopedEnv env;
  // Keep running on close leaves the program in the desktop's status area.
  std::unique_ptr<testing::StatusArea> status_area;
  std::optional<testing::PulseServer> pulse;
  GtkHost* host = nullptr;
  host::AppHandle app;
  std::shared_ptr<MeetingDetectionState> state;
  std::optional<testing::PeerProcess> realtime;
  std::unique_ptr<shell::SingleInstance> instance;
  std::unique_ptr<testing::MeetingAppProgram> call;
};

class MeetingDetectionDesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_shared = new SharedDesktop;
    auto& d = *s_shared;
    d.pulse.emplace();
    if (!d.pulse->running()) return;
    auto area = testing::StatusArea::start(d.folder.path());
    if (!area) {
      s_failure = area.error().message;
      return;
    }
    d.status_area = std::move(*area);
    d.host = GtkHost::get(kScreen);
    if (!d.host) return;
    d.app = host::AppHandle{&d.host->shell(), &d.host->states()};
    d.env.set("XDG_DATA_HOME", (d.folder / "xdg").string())
        .set("XDG_RUNTIME_DIR", (d.folder / "run").string())
        .set("QUORVIL_SESSIONS_DIR", (d.folder / "sessions").string())
        .set("QUORVIL_ARTIFACTS_DIR", (d.folder / "artifacts").string());
    std::filesystem::create_directories(d.folder / "sessions");
    std::filesystem::create_directories(d.folder / "run");
    std::filesystem::permissions(d.folder / "run", std::filesystem::perms::owner_all);
    storage::set_active_account_scope(kAccount);
    auto& states = d.host->states();
    recording::manage_recording_states(
        states,
        std::make_shared<sessions::SessionManager>(storage::StorageRoot::active_account(d.folder / "sessions")),
        {recording::make_test_audio(), std::make_shared<platform::power::FakePowerAssertion>(),
         std::make_shared<platform::MemorySecretStore>()});
    auto watchdog = std::make_shared<recording::RecordingWatchdog>();
    states.manage(watchdog);
    states.manage(watchdog->guard());
    states.manage(std::make_shared<host::ChatCancelState>());
    recording::start_realtime_speech(states, d.folder.path(), d.realtime, settings::default_app_config());

    // The program's own wiring: its close handling, its single instance and its detection.
    shell::set_close_request_handler([app = d.app](std::string_view label) { return app::handle_close_requested(app, label); });
    auto claim = shell::SingleInstance::claim(d.folder / "run", "quorvil", {{QUORVIL_BINARY}, "/"},
                                              [app = d.app](shell::LaunchArguments launch) {
                                                (void)app.shell->run_on_main_thread([app, launch = std::move(launch)] {
                                                  app::on_second_instance(app, launch.args, launch.cwd);
                                                });
                                              });
    if (!claim || !claim->primary) return;
    d.instance = std::move(claim->primary);
    app::register_meeting_detection(d.app);
    d.state = states.try_state<MeetingDetectionState>();
    spawn_meeting_detection_loop(d.app, d.state);

    auto& shell = d.host->shell();
    auto opened = d.host->open(declared_window(*d.host, "main"));
    if (opened) opened = d.host->open(declared_window(*d.host, "chatbot"));
    if (opened) opened = shell.set_window_position("main", {1440 - 80 - 24, 900 - 80 - 80});
    if (opened) opened = shell.set_window_position("chatbot", {120, 60});
    if (opened) opened = shell.show_window("main");
    s_opened = opened.has_value();
  }
  static void TearDownTestSuite() {
    if (!s_shared) return;
    s_shared->call.reset();
    if (s_shared->host) recording::stop_recording_services(s_shared->host->states());
    storage::set_active_account_scope(std::nullopt);
    // The rest of the shared desktop goes with the process, which ends without running its
    // destructors, but the sound server runs as a daemon of its own, which would outlive it
    // (ended, it stays named to the detection's probe, which runs to the process's end), and
    // the shared folder goes now, once the services that write into it have ended (the status
    // area stays: the program's bus connection ends the process when the bus goes).
    s_shared->pulse->end();
    s_shared->realtime.reset();
    s_shared->instance.reset();
    std::error_code ec;
    std::filesystem::remove_all(s_shared->folder.path(), ec);
  }
  void SetUp() override {
    ASSERT_TRUE(s_shared->pulse->running()) << s_shared->pulse->error();
    ASSERT_TRUE(s_failure.empty()) << s_failure;
    ASSERT_TRUE(s_shared->host);
    ASSERT_TRUE(s_shared->instance) << "the program's single instance could not be claimed";
    ASSERT_TRUE(s_opened);
  }

  SharedDesktop& d() { return *s_shared; }
  GtkHost& host() { return *s_shared->host; }
  shell::Shell& shell() { return s_shared->host->shell(); }
  const std::string& display() { return s_shared->host->x().display(); }

  Json status() { return detection::to_json(meeting_detection_status(d().app, *d().state)); }
  bool visible(const std::string& label) {
    auto state = shell().window_state(label);
    return state && state->visible;
  }
  // Zoom in a call, recording and playing; its suggestion on screen.
  void start_call() {
    d().call = std::make_unique<testing::MeetingAppProgram>(d().folder.path(), "zoom",
                                                            std::vector<std::string>{"--record", "--play"});
    ASSERT_TRUE(testing::wait_until([&] { return visible(kLabel); }, 30s)) << status().dump();
    EXPECT_TRUE(host().shows(kLabel, kSuggestionText, "ZoomTake notesDismiss"));
  }
  void end_call() {
    d().call.reset();
    EXPECT_TRUE(testing::wait_until([&] { return status()["prompt"].is_null(); }, 30s)) << status().dump();
  }

  std::string xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    auto done = core::run_process({.argv = args, .env = {{"DISPLAY", display()}}}, 10s);
    return done && done->status.success() ? done->out : std::string("failed");
  }
  // The X window whose place and size on the screen are `rect`, among the program's visible
  // windows; 0 when none is.
  xcb_window_t x_window(const shell::Rect& rect) {
    std::istringstream ids(xdotool({"search", "--onlyvisible", "--name", "^Quorvil$"}));
    for (std::string id; ids >> id;) {
      const auto geometry = xdotool({"getwindowgeometry", "--shell", id});
      if (geometry.find(fmt::format("X={}\nY={}\nWIDTH={}\nHEIGHT={}\n", rect.position.x, rect.position.y,
                                    rect.size.width, rect.size.height)) != std::string::npos) {
        return static_cast<xcb_window_t>(std::stoul(id));
      }
    }
    return 0;
  }
  xcb_window_t x_window(const std::string& label) {
    auto state = shell().window_state(label);
    return state ? x_window(state->outer) : 0;
  }
  // What the X server shows of the program's windows, for a failure's message.
  std::string x_windows() {
    auto tree = core::run_process({.argv = {"sh", "-c", "xwininfo -root -tree | grep -i quorvil"}, .env = {{"DISPLAY", display()}}}, 10s);
    return tree ? tree->out : std::string("no tree");
  }
  std::string active_window() { return xdotool({"getactivewindow"}); }
  // The window manager's close button: WM_DELETE_WINDOW, as openbox sends it to the window.
  void request_close(xcb_window_t window) {
    xcb_connection_t* c = xcb_connect(display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    auto atom = [c](const char* name) {
      auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                          nullptr);
      const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
      std::free(reply);
      return value;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // A round trip: the server has sent the message on before the connection goes.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
  }
  // Opens the settings and flips the switch `id`; the stored preferences once they changed.
  Json flip_setting(const std::string& id) {
    if (!shell().window_exists("settings")) {
      auto opened = host().open_shown("settings", {420, 40});
      EXPECT_TRUE(opened) << opened.error().message;
    }
    // The switches take a click once the settings are loaded.
    EXPECT_TRUE(host().shows("settings", "return document.querySelector('[data-testid=\"" + id + "\"]')?.disabled;", false));
    const auto before = stored();
    EXPECT_TRUE(host().click("settings", "[data-testid=\"" + id + "\"]"));
    Json after;
    EXPECT_TRUE(testing::wait_until([&] { return (after = stored()) != before; }, 30s))
        << before.dump() << " "
        << host().eval("settings",
                       "const e = document.querySelector('[data-testid=\"" + id + "\"]');"
                       "return [e.checked, e.disabled, document.querySelector("
                       "'[data-testid=\"settings-meeting-reminders-error\"]')?.textContent ?? null];")
               .value_or(Json())
               .dump();
    return after;
  }
  Json stored() {
    auto read = host().eval("settings",
                            "const p = (await window.__QUORVIL_IPC__.invoke('get_settings')).meetingDetection;"
                            "return [p.enabled, p.keepRunningOnClose];");
    return read ? *read : Json();
  }
  // The meetings on disk, as (name, state) of each session.json.
  std::vector<std::pair<std::string, std::string>> meetings() {
    std::vector<std::pair<std::string, std::string>> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(d().folder / "sessions", ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->path().filename() != "session.json") continue;
      auto record = core::read_json_file(it->path());
      if (record) found.emplace_back(record->value("name", ""), record->value("state", ""));
    }
    return found;
  }

  static inline SharedDesktop* s_shared = nullptr;
  static inline bool s_opened = false;
  static inline std::string s_failure;  // why the shared desktop could not be made
};

TEST_F(MeetingDetectionDesktopTest, TheSuggestionWaitsUnmappedThenShowsInTheCornerWithoutTheFocus) {
  // Detection can run: the window is made, and stays unmapped while nothing is in a call.
  ASSERT_TRUE(testing::wait_until([&] { return shell().window_exists(kLabel); }, 30s)) << status().dump();
  EXPECT_FALSE(visible(kLabel));
  EXPECT_TRUE(status()["prompt"].is_null());
  ASSERT_TRUE(shell().focus_window("main"));
  xcb_window_t widget = 0;
  ASSERT_TRUE(testing::wait_until([&] { return (widget = x_window("main")) != 0; }, 30s)) << x_windows();
  ASSERT_TRUE(testing::wait_until([&] { return active_window() == fmt::format("{}\n", widget); }, 30s));

  start_call();
  // 2880 − (16 + 400) × 2 across; 50 + 1700 − (16 + 104) × 2 down, in the work area openbox
  // leaves between its margins.
  auto shown = shell().window_state(kLabel);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->outer.position.x, 2048);
  EXPECT_EQ(shown->outer.position.y, 1510);
  EXPECT_EQ(shown->outer.size.width, 800);
  EXPECT_EQ(shown->outer.size.height, 208);
  EXPECT_TRUE(testing::wait_until([&] { return x_window({{2048, 1510}, {800, 208}}) != 0; }, 30s))
      << "no window of the program at (2048, 1510) on the screen";
  EXPECT_FALSE(shown->focused);
  EXPECT_EQ(active_window(), fmt::format("{}\n", widget));
  EXPECT_TRUE(testing::pictured(host(), kLabel, "meeting-detection-desktop-offer",
                                {"[data-testid=\"meeting-suggestion-take-notes\"]"}));

  // The person's close: the window stays, and the suggestion goes for this call.
  xcb_window_t suggestion = 0;
  ASSERT_TRUE(testing::wait_until([&] { return (suggestion = x_window({{2048, 1510}, {800, 208}})) != 0; }, 30s));
  request_close(suggestion);
  EXPECT_TRUE(testing::wait_until([&] { return !visible(kLabel) && status()["prompt"].is_null(); }, 30s))
      << status().dump() << " " << suggestion << " " << x_windows();
  EXPECT_TRUE(shell().window_exists(kLabel));
  end_call();
}

TEST_F(MeetingDetectionDesktopTest, KeepRunningLeavesTheProgramInTheTrayUntilASecondLaunch) {
  EXPECT_EQ(flip_setting("settings-keep-running-on-close"), Json::array({true, true}));
  (void)shell().close_window("settings");

  // The widget's close is refused: every window goes, the program and its detection stay.
  xcb_window_t widget = 0;
  ASSERT_TRUE(testing::wait_until([&] { return (widget = x_window("main")) != 0; }, 30s)) << x_windows();
  request_close(widget);
  ASSERT_TRUE(testing::wait_until([&] { return !visible("main"); }, 30s)) << widget << " " << x_windows();
  EXPECT_TRUE(shell().window_exists("main"));
  EXPECT_TRUE(d().host->states().state<desktop::IncognitoState>().active.load());

  start_call();
  EXPECT_FALSE(visible("main"));
  EXPECT_TRUE(testing::pictured(host(), kLabel, "meeting-detection-desktop-tray-offer",
                                {"[data-testid=\"meeting-suggestion-take-notes\"]"}));

  // A second launch hands over to this program, which brings the widget back.
  const auto home = d().folder / "second-launch";
  auto second = core::run_process({.argv = {QUORVIL_BINARY},
                                   .env = {{"HOME", home.string()},
                                           {"XDG_DATA_HOME", (home / "data").string()},
                                           {"XDG_CACHE_HOME", (home / "cache").string()},
                                           {"XDG_CONFIG_HOME", (home / "config").string()},
                                           {"XDG_RUNTIME_DIR", (d().folder / "run").string()},
                                           {"DISPLAY", display()},
                                           {"WAYLAND_DISPLAY", std::nullopt},
                                           {"UBSAN_OPTIONS", QUORVIL_UBSAN_OPTIONS}}},
                                  60s);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(second->status.code, 0) << second->err;
  ASSERT_TRUE(testing::wait_until([&] { return visible("main"); }, 30s));
  EXPECT_FALSE(d().host->states().state<desktop::IncognitoState>().active.load());
  EXPECT_TRUE(visible(kLabel));
  EXPECT_TRUE(testing::pictured(host(), "main", "meeting-detection-desktop-widget-back", {".widget-orb"}));
}

TEST_F(MeetingDetectionDesktopTest, TakeNotesRecordsTheCallUnderItsNameAndShowsTheChat) {
  if (!d().call) start_call();
  ASSERT_TRUE(visible(kLabel));
  EXPECT_FALSE(visible("chatbot"));
  ASSERT_TRUE(host().click(kLabel, "[data-testid=\"meeting-suggestion-take-notes\"]"));

  const std::regex named("Zoom \u2014 \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}");
  std::vector<std::pair<std::string, std::string>> seen;
  EXPECT_TRUE(testing::wait_until(
      [&] {
        seen = meetings();
        return seen.size() == 1 && std::regex_match(seen[0].first, named) && seen[0].second == "recording";
      },
      60s))
      << (seen.empty() ? "no meeting" : seen[0].first + " " + seen[0].second);
  EXPECT_TRUE(testing::wait_until([&] { return visible("chatbot"); }, 30s));
  // The person is recording now: the suggestion goes.
  EXPECT_TRUE(testing::wait_until([&] { return !visible(kLabel) && status()["prompt"].is_null(); }, 30s))
      << status().dump();
  EXPECT_TRUE(testing::pictured(host(), "chatbot", "meeting-detection-desktop-chat", {}));
}

TEST_F(MeetingDetectionDesktopTest, TurningTheRemindersOffDestroysTheSuggestionWindow) {
  ASSERT_TRUE(shell().window_exists(kLabel));
  EXPECT_EQ(flip_setting("settings-meeting-reminders"), Json::array({false, true}));
  EXPECT_TRUE(testing::wait_until([&] { return !shell().window_exists(kLabel); }, 30s));
  EXPECT_TRUE(testing::pictured_scrolled(
      host(), "settings", "meeting-detection-desktop-reminders-off",
      "document.querySelector('[data-testid=\"settings-meeting-reminders\"]').scrollIntoView({block: 'center'});",
      {"[data-testid=\"settings-meeting-reminders\"]"}));
}

}  // namespace meeting_detection_desktop_test
}  // namespace quorvil::detection_commands

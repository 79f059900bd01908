// The real executable on a desktop: a private X server with openbox, the widget on screen,
// the link handler registered, and a second launch handing its arguments to the first.
#include <gtest/gtest.h>
#include <signal.h>

#include <fmt/format.h>

#include "app/logging.h"
#include "core/clock.h"
#include "core/process.h"
#include "support/pulse_server.h"
#include "support/recording_app.h"
#include "support/sanitizer_options.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x_server.h"

namespace quorvil::app {
namespace {

using namespace std::chrono_literals;

class AppWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto x = testing::XServer::start(true);
    ASSERT_TRUE(x) << x.error().message;
    server = std::move(*x);
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> env() {
    return {{"HOME", home.path().string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_RUNTIME_DIR", (home / "run").string()},
            {"DISPLAY", server->display()},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"SPDLOG_LEVEL", "debug"},
            {"NO_COLOR", "1"},
            {"UBSAN_OPTIONS", QUORVIL_UBSAN_OPTIONS}};
  }

  std::string log() {
    auto path = core::daily_log_path(home / "data/Quorvil/logs", core::format_utc_date(core::now_utc()));
    return testing::read_file(path);
  }

  bool widget_on_screen() {
    auto found = core::run_process(
        {.argv = {"xdotool", "search", "--onlyvisible", "--name", "^Quorvil$"}, .env = {{"DISPLAY", server->display()}}},
        10s);
    return found && found->status.success() && !found->out.empty();
  }

  std::string xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    auto done = core::run_process({.argv = args, .env = {{"DISPLAY", server->display()}}}, 10s);
    return done && done->status.success() ? done->out : std::string("failed");
  }

  testing::TempDir home;
  std::unique_ptr<testing::XServer> server;
};

// The key file of the README's "Getting started", as the reader copies it: the indented lines
// that follow the paragraph naming the file.
std::string readme_key_file() {
  auto readme = testing::read_file(std::filesystem::path(QUORVIL_TEST_DIR) / "../README.md");
  auto start = readme.find("`$XDG_DATA_HOME/Quorvil/api_keys.toml`");
  if (start == std::string::npos) return {};
  start = readme.find('\n', start);
  std::string out;
  for (std::size_t at = start + 1; at < readme.size();) {
    auto end = readme.find('\n', at);
    if (end == std::string::npos) end = readme.size();
    std::string_view line(readme.data() + at, end - at);
    at = end + 1;
    if (line.starts_with("    ")) {
      out += std::string(line.substr(4)) + '\n';
    } else if (line.empty()) {
      if (!out.empty()) out += '\n';
    } else if (!out.empty()) {
      break;
    }
  }
  return out;
}

TEST_F(AppWindowTest, TheWidgetAppearsAndALaterLaunchHandsOverItsArguments) {
  auto app = core::ChildProcess::spawn({.argv = {QUORVIL_BINARY}, .env = env()});
  ASSERT_TRUE(app) << app.error().message;

  ASSERT_TRUE(testing::wait_until(
      [&] { return log().find("desktop-window page_load window=main event=Finished") != std::string::npos; }, 60s))
      << log();
  EXPECT_TRUE(testing::wait_until(
      [&] { return log().find("desktop-window page_load window=chatbot event=Finished") != std::string::npos; }, 60s));
  ASSERT_TRUE(testing::wait_until([&] { return widget_on_screen(); }, 30s));
  // The orb is painted near the bottom right corner of the screen, half a chat window's width
  // in from the right edge: its centre at (1440 - 216 - 8, 900 - 16 - 40).
  EXPECT_TRUE(testing::wait_until(
      [&] {
        auto orb = server->pixel(1440 - 216 - 8, 900 - 16 - 40);
        return orb && *orb != "#000000";
      },
      30s));
  // The first "state-changed" reaches the pages once the widget is placed.
  EXPECT_TRUE(testing::wait_until(
      [&] { return log().find("desktop-event emit event=state-changed") != std::string::npos; }, 30s));

  // The first run opens the application at login from now on, once.
  auto autostart = home / "config/autostart/quorvil.desktop";
  EXPECT_TRUE(std::filesystem::exists(home / "data/Quorvil/launch-at-login-initialized"));
  EXPECT_NE(testing::read_file(autostart).find(fmt::format("Exec=\"{}\"", QUORVIL_BINARY)), std::string::npos);
  ASSERT_TRUE(server->screenshot(testing::screenshot_folder() / "application-start.png"));

  // The desktop now knows the program as the handler of its links.
  auto entry = testing::read_file(home / "data/applications/quorvil.desktop");
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/quorvil;"), std::string::npos);
  EXPECT_NE(entry.find(fmt::format("Exec=\"{}\" %u", QUORVIL_BINARY)), std::string::npos) << entry;

  // A later launch hands over its arguments and ends; the first one goes on.
  std::string link = "quorvil://share/0b7e0c52-8a4f-4c2f-9b9d-1f7a2d3c4e5f";
  auto second = core::run_process({.argv = {QUORVIL_BINARY, link}, .env = env()}, 30s);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status.code, 0);
  EXPECT_TRUE(testing::wait_until(
      [&] { return log().find("desktop-lifecycle second_instance arguments=2") != std::string::npos; }));
  EXPECT_NE(log().find("desktop-lifecycle forwarded_to_running_instance"), std::string::npos);
  EXPECT_TRUE(testing::wait_until(
      [&] { return log().find("desktop-event emit event=share:open") != std::string::npos; }));
  EXPECT_EQ(log().find("reopen_recovery_started"), std::string::npos) << "a link launch is not a reopen";

  // One whose argument is not UTF-8 text, which the hand-over cannot carry, is refused with a
  // message; the first goes on.
  auto refused = core::run_process({.argv = {QUORVIL_BINARY, "quorvil://share/\xff"}, .env = env()}, 30s);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status.code, 1);
  EXPECT_NE(refused->err.find("argument 1 is not UTF-8 text: the running Quorvil was not handed this launch"),
            std::string::npos)
      << refused->err;

  auto plain = core::run_process({.argv = {QUORVIL_BINARY}, .env = env()}, 30s);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status.code, 0);
  EXPECT_TRUE(testing::wait_until([&] { return log().find("reopen_recovery_finished") != std::string::npos; }));
  EXPECT_FALSE(app->try_wait());

  app->signal(SIGTERM);
  auto status = app->wait_for(20s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);

  // The user turned launch at login off; the next start leaves it so.
  std::filesystem::remove(autostart);
  auto again = core::ChildProcess::spawn({.argv = {QUORVIL_BINARY}, .env = env()});
  ASSERT_TRUE(again) << again.error().message;
  ASSERT_TRUE(testing::wait_until(
      [&] {
        auto text = log();
        auto first = text.find("desktop-window page_load window=main event=Finished");
        return first != std::string::npos &&
               text.find("desktop-window page_load window=main event=Finished", first + 1) != std::string::npos;
      },
      60s));
  EXPECT_FALSE(std::filesystem::exists(autostart));
  again->signal(SIGTERM);
  ASSERT_TRUE(again->wait_for(20s));
}

// A share link opened with the desktop's own opener in the program's private home reaches
// the running program through the handler entry it registered.
TEST_F(AppWindowTest, AShareLinkOpenedWithXdgOpenReachesTheRunningProgram) {
  auto app = core::ChildProcess::spawn({.argv = {QUORVIL_BINARY}, .env = env()});
  ASSERT_TRUE(app) << app.error().message;
  ASSERT_TRUE(testing::wait_until(
      [&] { return log().find("desktop-window page_load window=chatbot event=Finished") != std::string::npos; }, 60s))
      << log();
  ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(home / "data/applications/quorvil.desktop"); }));
  auto link_env = env();
  // The desktop's opener (gio), which reads the entry as the desktop does.
  link_env.emplace_back("XDG_CURRENT_DESKTOP", "GNOME");
  link_env.emplace_back("XDG_DATA_DIRS", (home / "system").string());
  link_env.emplace_back("XDG_CONFIG_DIRS", (home / "system").string());
  auto opened = core::run_process(
      {.argv = {"/usr/bin/xdg-open", "quorvil://share/0b7e0c52-8a4f-4c2f-9b9d-1f7a2d3c4e5f"}, .env = link_env}, 30s);
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->status.code, 0) << opened->out << opened->err;
  EXPECT_TRUE(testing::wait_until(
      [&] { return log().find("desktop-event emit event=share:open") != std::string::npos; }, 60s))
      << log();
  app->signal(SIGTERM);
  ASSERT_TRUE(app->wait_for(20s));
}

// A person quits through the widget's menu: a right click on the widget opens it with the
// keyboard focus, End goes to Exit and Return chooses it.
TEST_F(AppWindowTest, TheWidgetMenuQuitsTheApplication) {
  auto app = core::ChildProcess::spawn({.argv = {QUORVIL_BINARY}, .env = env()});
  ASSERT_TRUE(app) << app.error().message;
  ASSERT_TRUE(testing::wait_until(
      [&] { return log().find("desktop-window page_load window=context-menu event=Finished") != std::string::npos; }, 60s))
      << log();
  ASSERT_TRUE(testing::wait_until([&] { return widget_on_screen(); }, 30s));
  const int x = 1440 - 216 - 8;
  const int y = 900 - 16 - 40;
  ASSERT_TRUE(testing::wait_until(
      [&] {
        auto orb = server->pixel(x, y);
        return orb && *orb != "#000000";
      },
      30s));
  auto xdotool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    auto done = core::run_process({.argv = args, .env = {{"DISPLAY", server->display()}}}, 10s);
    return done && done->status.success() ? done->out : std::string("failed");
  };
  // The menu window (160 x 140) has the focus once it is shown.
  auto menu_focused = [&] {
    return xdotool({"getwindowfocus", "getwindowgeometry"}).find("Geometry: 160x140") != std::string::npos;
  };
  ASSERT_TRUE(testing::wait_until(
      [&] {
        (void)xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "3"});
        return testing::wait_until(menu_focused, 3s);
      },
      60s));
  ASSERT_NE(xdotool({"key", "End", "Return"}), "failed");
  auto status = app->wait_for(30s);
  ASSERT_TRUE(status) << log();
  EXPECT_EQ(status->code, 0);
  EXPECT_NE(log().find("desktop-lifecycle explicit_exit_command"), std::string::npos);
}

// A new user follows the README: the key file in the data folder with developer mode and a
// speech key, the application started, the dot on the widget pressed; the recording starts
// and shows the live transcript (the fake speech service stands in for the vendor).
TEST_F(AppWindowTest, TheReadmeStepsLeadToARecording) {
  testing::PulseServer pulse;
  ASSERT_TRUE(pulse.running()) << pulse.error();
  testing::TempDir scripts;
  auto speech = recording::start_realtime_peer(scripts.path());
  ASSERT_TRUE(speech) << speech.error().message;

  auto keys = readme_key_file();
  ASSERT_NE(keys.find("dev_mode = true"), std::string::npos) << keys;
  auto table = keys.find("[asr.elevenlabs]\n");
  ASSERT_NE(table, std::string::npos) << keys;
  keys.insert(table + 17, fmt::format("ws_url = \"{}\"\n", speech->url("/v1/speech-to-text/realtime", "ws")));
  auto key_file = home / "data/Quorvil/api_keys.toml";
  std::filesystem::create_directories(key_file.parent_path());
  testing::write_file(key_file, keys);

  // A developer build reads the checkout's key file unless told otherwise.
  auto environment = env();
  environment.emplace_back("QUORVIL_API_KEYS_FILE", key_file.string());
  auto app = core::ChildProcess::spawn({.argv = {QUORVIL_BINARY}, .env = environment});
  ASSERT_TRUE(app) << app.error().message;
  ASSERT_TRUE(testing::wait_until(
      [&] { return log().find("desktop-window page_load window=main event=Finished") != std::string::npos; }, 60s))
      << log();
  ASSERT_TRUE(testing::wait_until([&] { return widget_on_screen(); }, 30s));

  // The record dot sits in the widget's bottom right corner (22 px, 4 px in).
  auto geometry = xdotool({"search", "--onlyvisible", "--name", "^Quorvil$", "getwindowgeometry", "--shell"});
  auto value = [&](const std::string& key) {
    auto at = geometry.find(key + "=");
    return at == std::string::npos ? -1 : std::atoi(geometry.c_str() + at + key.size() + 1);
  };
  const int x = value("\nX"), y = value("\nY"), width = value("WIDTH"), height = value("HEIGHT");
  ASSERT_TRUE(x >= 0 && y >= 0 && width > 0 && height > 0) << geometry;
  const int dot_x = x + width - 15, dot_y = y + height - 15;
  ASSERT_TRUE(testing::wait_until(
      [&] {
        auto dot = server->pixel(dot_x, dot_y);
        return dot && *dot != "#000000";
      },
      30s));
  ASSERT_NE(xdotool({"mousemove", std::to_string(dot_x), std::to_string(dot_y), "click", "1"}), "failed");

  // The meeting records in the account's folder and its live line arrives.
  auto sessions = home / "data/Quorvil/sessions";
  auto live_line = [&] {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(sessions, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->path().filename() == "live_lines.jsonl" &&
          testing::read_file(it->path()).find("hello world") != std::string::npos)
        return true;
    }
    return false;
  };
  ASSERT_TRUE(testing::wait_until(live_line, 60s)) << log();
  // The dot turns red while recording (shaded by the pointer still over it).
  std::string dot;
  EXPECT_TRUE(testing::wait_until(
      [&] {
        auto pixel = server->pixel(dot_x, dot_y);
        if (!pixel || pixel->size() != 7) return false;
        dot = *pixel;
        auto channel = [&](int at) { return std::stoi(dot.substr(at, 2), nullptr, 16); };
        return channel(1) > 0xa0 && channel(5) < 0x70;  // the idle dot is grey (#9ca3af)
      },
      30s))
      << dot;
  ASSERT_TRUE(server->screenshot(testing::screenshot_folder() / "readme-first-recording.png"));

  app->signal(SIGTERM);
  auto status = app->wait_for(30s);
  ASSERT_TRUE(status) << log();
}

}  // namespace
}  // namespace quorvil::app

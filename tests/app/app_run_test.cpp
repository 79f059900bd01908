// The desktop application started as a real process with a private home folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <fmt/format.h>

#include "app/logging.h"
#include "core/clock.h"
#include "core/process.h"
#include "support/loopback_namespace.h"
#include "support/raw_connection.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::app {
namespace {

using namespace std::chrono_literals;

class AppRunTest : public ::testing::Test {
 protected:
  core::Result<core::ChildProcess> start(std::vector<std::pair<std::string, std::optional<std::string>>> env) {
    env.emplace_back("HOME", home.path().string());
    env.emplace_back("XDG_DATA_HOME", (home / "data").string());
    env.emplace_back("SPDLOG_LEVEL", std::nullopt);
    // Headless, and alone: no display, and a single-instance folder of its own.
    env.emplace_back("DISPLAY", std::nullopt);
    env.emplace_back("WAYLAND_DISPLAY", std::nullopt);
    env.emplace_back("XDG_RUNTIME_DIR", (home / "run").string());
    auto child = core::ChildProcess::spawn({.argv = {QUORVIL_BINARY}, .env = env, .pipe_stdout = true});
    if (child) ::fcntl(child->stdout_fd(), F_SETFL, O_NONBLOCK);
    return child;
  }

  // Reads what the child wrote so far.
  void drain(core::ChildProcess& child) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(child.stdout_fd(), buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  }

  std::filesystem::path support() { return home / "data/Quorvil"; }
  std::filesystem::path todays_log() {
    return core::daily_log_path(support() / "logs", core::format_utc_date(core::now_utc()));
  }

  testing::TempDir home;
  std::string out;
};

TEST_F(AppRunTest, StartsLogsToTheDailyFileAndEndsOnSigterm) {
  auto child = start({{"NO_COLOR", "1"}});
  ASSERT_TRUE(child) << child.error().message;
  ASSERT_TRUE(testing::wait_until([&] {
    return testing::read_file(todays_log()).find("desktop-lifecycle process_started") != std::string::npos;
  }));
  auto log = testing::read_file(todays_log());
  EXPECT_NE(log.find(fmt::format("process_id={}", child->pid())), std::string::npos) << log;
  EXPECT_NE(log.find("version=0.3.5"), std::string::npos);
  EXPECT_EQ(log.find("\x1b["), std::string::npos);
  // Outside developer mode the application works from its own folder.
  auto cwd = fmt::format("/proc/{}/cwd", child->pid());
  EXPECT_TRUE(testing::wait_until([&] {
    std::error_code ec;
    return std::filesystem::read_symlink(cwd, ec) == support();
  }));

  child->signal(SIGTERM);
  auto status = child->wait_for(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  drain(*child);
  EXPECT_NE(out.find("desktop-lifecycle exit_requested_event requested_code=none"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b["), std::string::npos);  // NO_COLOR
}

TEST_F(AppRunTest, ALogFolderThatIsAFileLeavesTheConsole) {
  testing::write_file(support() / "logs", "not a folder");
  std::filesystem::create_directories(support() / ".quorvil/logs");
  testing::write_file(support() / ".quorvil/logs/opencode-events.log", "old run");
  auto child = start({});
  ASSERT_TRUE(child);
  ASSERT_TRUE(testing::wait_until([&] {
    drain(*child);
    return out.find("desktop-lifecycle process_started") != std::string::npos;
  }));
  // The start went on: the previous agent event log is gone and the process still runs.
  EXPECT_TRUE(testing::wait_until([&] { return !std::filesystem::exists(support() / ".quorvil/logs/opencode-events.log"); }));
  EXPECT_FALSE(child->try_wait());
  EXPECT_EQ(testing::read_file(support() / "logs"), "not a folder");
  child->signal(SIGTERM);
  ASSERT_TRUE(child->wait_for(10s));
}

TEST_F(AppRunTest, NoHomeVariableStillStarts) {
  auto child = core::ChildProcess::spawn({.argv = {QUORVIL_BINARY},
                                          .env = {{"HOME", std::nullopt},
                                                  {"XDG_DATA_HOME", (home / "data").string()},
                                                  {"XDG_RUNTIME_DIR", (home / "run").string()},
                                                  {"DISPLAY", std::nullopt},
                                                  {"WAYLAND_DISPLAY", std::nullopt}},
                                          .pipe_stdout = true});
  ASSERT_TRUE(child);
  ::fcntl(child->stdout_fd(), F_SETFL, O_NONBLOCK);
  ASSERT_TRUE(testing::wait_until([&] {
    drain(*child);
    return out.find("desktop-lifecycle process_started") != std::string::npos;
  }));
  EXPECT_TRUE(testing::wait_until([&] { return std::filesystem::exists(todays_log()); }));
  child->signal(SIGTERM);
  auto status = child->wait_for(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

// The real program, in a network namespace where 4898 is the test's: with the token in its
// environment it answers the companion there, and only with that token and no Origin; its
// environment is readable by its owner alone, and the children it starts (here the document
// converter's probe at the start, a script that writes down its environment) never get the token.
TEST_F(AppRunTest, WithTheTokenTheProgramAnswersTheCompanionOnLoopback) {
  if (!testing::in_loopback_namespace()) return testing::run_current_test_in_loopback_namespace();
  auto catcher = testing::OutsideCatcher::start();  // brings lo up
  ASSERT_TRUE(catcher) << catcher.error().message;
  const std::string token = "companion-secret-0123456789abcdef";
  const auto probe = home / "python-probe";
  const auto probe_environment = home / "probe-environment";
  testing::write_file(probe, fmt::format("#!/bin/sh\n/usr/bin/env > '{0}.part' && mv '{0}.part' '{0}'\n",
                                         probe_environment.string()));
  std::filesystem::permissions(probe, std::filesystem::perms::owner_all);
  auto child = start({{"QUORVIL_KESTRO_TOKEN", token}, {"QUORVIL_PYTHON_BIN", probe.string()}});
  ASSERT_TRUE(child) << child.error().message;
  auto get = [&](std::string_view target, std::string_view extra) {
    auto connection = testing::RawConnection::open(4898);
    if (!connection) return testing::HttpReply{};
    connection->send(fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:4898\r\nAuthorization: Bearer {}\r\n{}\r\n",
                                 target, token, extra));
    return testing::parse_http_reply(connection->read_response());
  };
  ASSERT_TRUE(testing::wait_until([&] { return get("/kestro/health", "").status == 200; }));
  EXPECT_EQ(get("/kestro/health", "").body, R"({"status":"ok","version":1})");
  EXPECT_EQ(get("/kestro/owned", "").body, R"({"request_id":null,"session_id":null})");
  EXPECT_EQ(get("/kestro/owned", "Origin: http://page.example\r\n").status, 401);
  struct stat environ_file {};
  ASSERT_EQ(::stat(fmt::format("/proc/{}/environ", child->pid()).c_str(), &environ_file), 0);
  EXPECT_EQ(environ_file.st_mode & 0777, 0400u);
  ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(probe_environment); }));
  const std::string probed = testing::read_file(probe_environment);
  EXPECT_NE(probed.find("PYTHONUTF8=1"), std::string::npos) << probed;
  EXPECT_EQ(probed.find("QUORVIL_KESTRO_TOKEN"), std::string::npos) << probed;
  EXPECT_EQ(probed.find(token), std::string::npos);
  child->signal(SIGTERM);
  ASSERT_TRUE(child->wait_for(10s));
  drain(*child);
  EXPECT_EQ(out.find(token), std::string::npos);
  EXPECT_EQ(testing::read_file(todays_log()).find(token), std::string::npos);
}

// `root` and the entries below it that others may read, write or enter; links are not followed.
std::vector<std::string> open_to_others(const std::filesystem::path& root) {
  std::vector<std::string> found;
  struct stat top {};
  if (::lstat(root.c_str(), &top) == 0 && (top.st_mode & 077) != 0) {
    found.push_back(fmt::format("{} {:o}", root.string(), top.st_mode & 07777));
  }
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    struct stat status {};
    if (::lstat(it->path().c_str(), &status) != 0 || S_ISLNK(status.st_mode)) continue;
    if ((status.st_mode & 077) != 0) found.push_back(fmt::format("{} {:o}", it->path().string(), status.st_mode & 07777));
  }
  return found;
}

// Started by a person whose mask is 022, the program makes its own folders 0700 and its files
// 0600, narrows the meetings and cache an earlier version left open, and keeps the person's
// mask for the desktop's entry of its link handler.
TEST_F(AppRunTest, ItsFoldersAreItsUsersAloneAndEarlierOnesAreNarrowedAtStart) {
  const auto meeting = support() / "sessions" / "m1";
  std::filesystem::create_directories(meeting / "data");
  testing::write_file(meeting / "transcript.md", "words");
  testing::write_file(meeting / "data" / "todos.json", "[]");
  testing::write_file(home / "cache/Quorvil/entry", "cached");
  for (const auto& path : {support(), support() / "sessions", meeting, meeting / "data", home / "cache/Quorvil"}) {
    ::chmod(path.c_str(), 0755);
  }
  for (const auto& path : {meeting / "transcript.md", meeting / "data" / "todos.json", home / "cache/Quorvil/entry"}) {
    ::chmod(path.c_str(), 0644);
  }
  const mode_t previous = ::umask(022);
  auto child = start({{"XDG_CACHE_HOME", (home / "cache").string()}, {"XDG_CONFIG_HOME", (home / "config").string()}});
  ::umask(previous);
  ASSERT_TRUE(child) << child.error().message;
  const auto entry = home / "data/applications/quorvil.desktop";
  // The entry is written by the shell's assembly, the last step of the start.
  ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(entry); }));
  child->signal(SIGTERM);
  ASSERT_TRUE(child->wait_for(10s));
  EXPECT_TRUE(std::filesystem::exists(support() / ".private-files"));
  for (const auto& root : {support(), home / "cache/Quorvil", home / "config/Quorvil", home / "run"}) {
    EXPECT_EQ(open_to_others(root), std::vector<std::string>{}) << root;
  }
  struct stat status {};
  ASSERT_EQ(::stat(entry.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat(entry.parent_path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0755u);
}

}  // namespace
}  // namespace quorvil::app

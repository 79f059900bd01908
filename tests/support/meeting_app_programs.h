// Programs the sound-server tests start as a meeting app would be: a tool copied under the
// app's executable name, started with its output dropped; and the tests' own meeting app
// (tests/support/programs/meeting_app.cpp), told through its input to mute or quit.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/process.h"

namespace quorvil::testing {

// The tool `program` copied as `name` into a folder of its own below `dir`.
inline std::string copy_program_as(const std::filesystem::path& dir, const std::string& program,
                                   const std::string& name) {
  auto from = core::find_program(program);
  EXPECT_TRUE(from) << program;
  auto folder = dir / (program + "-as-" + name);
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(*from, folder / name);
  return (folder / name).string();
}

// `argv` started with its standard streams on /dev/null and `env` added.
inline core::ChildProcess start_quiet(const std::vector<std::string>& argv,
                                      std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
  auto child = core::ChildProcess::spawn({.argv = argv, .env = std::move(env), .null_stdio = true});
  EXPECT_TRUE(child) << child.error().message;
  return std::move(*child);
}

// The tests' meeting app copied as `name` into a folder of its own below `dir`, started with
// `args` (its --record, --play, --title and --child) and `env` added; ends with the object.
class MeetingAppProgram {
 public:
  MeetingAppProgram(const std::filesystem::path& dir, const std::string& name, std::vector<std::string> args,
                    std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
    auto folder = dir / ("meeting-app-as-" + name);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(QUORVIL_MEETING_APP, folder / name, std::filesystem::copy_options::skip_existing);
    args.insert(args.begin(), (folder / name).string());
    auto child = core::ChildProcess::spawn({.argv = args, .env = std::move(env), .pipe_stdin = true, .null_stdio = true});
    EXPECT_TRUE(child) << child.error().message;
    if (child) m_child.emplace(std::move(*child));
  }
  ~MeetingAppProgram() { quit(); }
  MeetingAppProgram(const MeetingAppProgram&) = delete;
  MeetingAppProgram& operator=(const MeetingAppProgram&) = delete;

  pid_t pid() const { return m_child ? m_child->pid() : -1; }
  // The recording ends; the playback goes on.
  void mute() {
    if (m_child) {
      EXPECT_TRUE(m_child->write_stdin("mute\n"));
    }
  }
  // Ends the program and its child, and waits for it.
  void quit() {
    if (!m_child) return;
    (void)m_child->write_stdin("quit\n");
    if (!m_child->wait_for(std::chrono::seconds(10))) m_child->terminate(std::chrono::seconds(5));
    m_child.reset();
  }

 private:
  std::optional<core::ChildProcess> m_child;
};

}  // namespace quorvil::testing

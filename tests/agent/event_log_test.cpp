/*
 * Drives the agent's event log against real files: the stage helpers or append_opencode_event_log
 * turn an event into one JSON object per line, and the log appends it behind a UTF-8 byte order
 * mark. The log is built with a path and a dev mode flag, and with the flag off it must leave no
 * trace on disk. The file may vanish between two appends, and several threads may share one log
 * object.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "agent/event_log.h"
#include "support/temp_dir.h"

namespace quorvil::agent {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

// Reads the file back without its three-byte mark. A wrong mark is reported and reading goes on; a
// file shorter than three bytes makes substr throw, which fails the test.
std::vector<std::string> lines_after_mark(const fs::path& file) {
  std::string bytes = read_file(file);
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  std::vector<std::string> lines;
  std::istringstream in(bytes.substr(3));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(AgentEventLog, DevModeFileStartsWithTheMarkAndEveryLineParses) {
  TempDir dir;
  AgentEventLog log(dir / ".quorvil/logs/opencode-events.log", true);
  log.append_line(stage_line_text("server-error", "create_session attempt 1/12 failed", R"(said "no" at C:\x)"));
  log.append_line(stage_line("server-request", "create_session", {{"url", "http://127.0.0.1:1/session"}}));
  append_opencode_event_log(host::AppHandle{}, "meeting-1", "summary", "Summary \"done\"", log);
  auto lines = lines_after_mark(log.file());
  ASSERT_EQ(lines.size(), 3u);
  // In a text detail double quotes become single ones, while the backslash is kept and escaped as
  // JSON requires.
  EXPECT_EQ(lines[0], R"({"stage":"server-error","message":"create_session attempt 1/12 failed",)"
                      R"("detail":"said 'no' at C:\\x"})");
  EXPECT_EQ(lines[1], R"({"stage":"server-request","message":"create_session",)"
                      R"("detail":{"url":"http://127.0.0.1:1/session"}})");
  EXPECT_EQ(lines[2], R"({"message":"Summary \"done\"","sessionId":"meeting-1","stage":"summary"})");
  for (const std::string& line : lines) EXPECT_TRUE(nlohmann::json::accept(line)) << line;
}

TEST(AgentEventLog, NothingWrittenOutsideDevMode) {
  TempDir dir;
  AgentEventLog log(dir / ".quorvil/logs/opencode-events.log", false);
  log.append_line(stage_line_text("server-error", "x", "y"));
  append_opencode_event_log(host::AppHandle{}, "m", "stage", "text", log);
  // Checks the folder, not just the file: no directory may be created either.
  EXPECT_FALSE(fs::exists(dir / ".quorvil"));
}

TEST(AgentEventLog, DeletedFileStartsAgainWithTheMark) {
  TempDir dir;
  AgentEventLog log(dir / "logs/opencode-events.log", true);
  log.append_line("{}");
  fs::remove(log.file());
  // The mark must be decided at this append, not once when the log object is made, or the new file
  // would start without it.
  log.append_line(R"({"a":1})");
  EXPECT_EQ(read_file(log.file()), "\xEF\xBB\xBF{\"a\":1}\n");
}

TEST(AgentEventLog, ConcurrentLinesStayWhole) {
  TempDir dir;
  AgentEventLog log(dir / "logs/opencode-events.log", true);
  std::vector<std::thread> writers;
  for (int w = 0; w < 8; ++w) {
    // The log is shared by reference on purpose; w is copied because the loop changes it while the
    // threads run.
    writers.emplace_back([&log, w] {
      for (int i = 0; i < 50; ++i) log.append_line(stage_line("diagnostic", std::string(200, 'a' + w), {{"i", i}}));
    });
  }
  for (auto& writer : writers) writer.join();
  auto lines = lines_after_mark(log.file());
  // 8 writers times 50 lines. Interleaved writes would break the count or leave a line that does
  // not parse.
  EXPECT_EQ(lines.size(), 400u);
  for (const std::string& line : lines) EXPECT_TRUE(nlohmann::json::accept(line)) << line;
}

}  // namespace
}  // namespace quorvil::agent

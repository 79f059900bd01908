// The progress lines of a build that logs them (an optimised one): none is printed bare, and
// each line is a log event at its own level, which the log's filter
// then keeps or drops; a debug build prints them on their stream as they are.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "diagnostics/console_trace.h"
#include "support/log_capture.h"

namespace quorvil::diagnostics {
namespace {

using core::log::Level;

bool has_bare_line(const std::string& output, std::string_view text) {
  const std::string line = std::string(text) + "\n";
  return output.starts_with(line) || output.find("\n" + line) != std::string::npos;
}

class ConsoleTraceTest : public ::testing::Test {
 protected:
  // Debug events are kept, as with SPDLOG_LEVEL=debug.
  void SetUp() override { spdlog::set_level(spdlog::level::debug); }
  void TearDown() override {
    print_trace_lines(m_printed);
    spdlog::set_level(m_level);
  }
  const bool m_printed = trace_lines_printed();
  const spdlog::level::level_enum m_level = spdlog::get_level();
};

TEST_F(ConsoleTraceTest, LoggedLinesGoToTheLogAtTheirLevelAndNotToTheTerminal) {
  struct Case {
    std::string_view text;
    Level level;
    TraceStream stream;
  };
  const Case cases[] = {
      {"[DEBUG] commands::start_recording called, session_name=None", Level::Debug, TraceStream::Out},
      {"[opencode run_task] step 1: health check / start...", Level::Debug, TraceStream::Err},
      {"[autosave] save_realtime_transcript error: disk full", Level::Warn, TraceStream::Out},
      {"[opencode] REPLACING sidecar on port 4096", Level::Info, TraceStream::Err},
  };
  print_trace_lines(false);
  for (const Case& c : cases) {
    testing::LogCapture log;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    trace_line(c.text, c.level, c.stream);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The log's own console writer may show it, with its time, level and target: never bare.
    EXPECT_FALSE(has_bare_line(out, c.text)) << out;
    EXPECT_FALSE(has_bare_line(err, c.text)) << err;
    const auto lines = log.matching(c.text);
    ASSERT_EQ(lines.size(), 1u) << c.text;
    EXPECT_EQ(lines[0].level, c.level) << c.text;
    EXPECT_EQ(lines[0].target, "quorvil::trace");
  }
}

TEST_F(ConsoleTraceTest, PrintedLinesGoToTheirStreamAsTheyAre) {
  print_trace_lines(true);
  testing::LogCapture log;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  trace_line("[autosave] persisted 3 realtime transcript lines");
  trace_line("[opencode run_task] step 1 OK", Level::Debug, TraceStream::Err);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[autosave] persisted 3 realtime transcript lines\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[opencode run_task] step 1 OK\n");
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace quorvil::diagnostics

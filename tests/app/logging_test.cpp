#include "app/logging.h"

#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

#include "agent/agent_http.h"
#include "app/daily_log_sink.h"
#include "core/clock.h"
#include "core/log.h"
#include "diagnostics/console_trace.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::app {
namespace {

TEST(LoggingTest, FilterDirectives) {
  struct Case {
    std::string text;
    bool usable;
    std::string default_level;
    std::map<std::string, std::string, std::less<>> targets;
  };
  const Case cases[] = {
      {"debug", true, "debug", {}},
      {"WARN", true, "warn", {}},
      {"info,quorvil::sessions=trace", true, "info", {{"quorvil::sessions", "trace"}}},
      {" error , a=debug ,b=off", true, "error", {{"a", "debug"}, {"b", "off"}}},
      {"", false, "", {}},
      {"loud", false, "", {}},
      {"a=loud", false, "", {}},
      {"=debug", false, "", {}},
  };
  for (const auto& c : cases) {
    auto filter = parse_log_filter(c.text);
    ASSERT_EQ(filter.has_value(), c.usable) << c.text;
    if (!filter) continue;
    EXPECT_EQ(filter->default_level, c.default_level) << c.text;
    EXPECT_EQ(filter->targets, c.targets) << c.text;
  }
}

TEST(LoggingTest, DailyFileFollowsTheUtcDateOfEachLine) {
  testing::TempDir dir;
  DailyUtcFileSink sink(dir.path(), "quorvil.log");
  sink.set_formatter(std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::utc));
  auto line_at = [&](const char* stamp, const char* text) {
    spdlog::details::log_msg msg("target", spdlog::level::info, text);
    msg.time = *core::parse_rfc3339(stamp);
    sink.log(msg);
  };
  line_at("2026-12-14T23:59:59.900Z", "before midnight");
  line_at("2026-12-15T00:00:00.100Z", "after midnight");
  // A local offset does not move the line to another day than its UTC date.
  line_at("2026-12-15T23:30:00-02:00", "next utc day");
  EXPECT_EQ(testing::read_file(daily_log_path(dir.path(), "2026-12-14")), "before midnight\n");
  EXPECT_EQ(testing::read_file(daily_log_path(dir.path(), "2026-12-15")), "after midnight\n");
  EXPECT_EQ(testing::read_file(daily_log_path(dir.path(), "2026-12-16")), "next utc day\n");
}

// What reaches the terminal: an optimised build shows only the lines the program prints there
// itself and keeps the log's lines, each at its level, in the daily file; a debug build shows
// the log's lines as well; and without a file the console is the log in either build.
TEST(LoggingTest, TerminalShowsTheLogOnlyInADebugBuildOrWithoutAFile) {
  const std::string printed = "[opencode] send_message_legacy response status=200 OK elapsed=5ms";
  const std::string logged[] = {
      " info quorvil::app::app_run: desktop-lifecycle process_started process_id=42",
      "warning quorvil::desktop: Could not fit Settings to the work area",
      "error quorvil::agent: Legacy message send failed: 500 Internal Server Error - busy",
      // A progress line an optimised build logs instead of printing it.
      " info quorvil::trace: [opencode] REPLACING sidecar on port 4096",
  };
  const struct {
    const char* build;
    LogConsole console;
    bool file;
    bool log_on_terminal;
  } cases[] = {
      {"optimised build", LogConsole::WithoutFile, true, false},
      {"debug build", LogConsole::Always, true, true},
      {"optimised build whose log folder takes no file", LogConsole::WithoutFile, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.build);
    testing::TempDir dir;
    testing::ScopedEnv filter(kLogFilterVariable, std::nullopt);
    const auto previous = spdlog::default_logger();
    const auto level = spdlog::get_level();
    const bool trace_printed = diagnostics::trace_lines_printed();
    diagnostics::print_trace_lines(false);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    use_app_logger(make_app_logger(c.file ? std::optional(dir.path()) : std::nullopt, c.console));
    core::log::info("quorvil::app::app_run", "desktop-lifecycle process_started", {{"process_id", 42}});
    core::log::debug("quorvil::app::app_run", "below the filter");
    core::log::warn("quorvil::desktop", "Could not fit Settings to the work area");
    core::log::error("quorvil::agent", "Legacy message send failed: 500 Internal Server Error - busy");
    diagnostics::trace_line("[opencode] REPLACING sidecar on port 4096", core::log::Level::Info,
                            diagnostics::TraceStream::Err);
    agent::stdout_line(printed);
    spdlog::drop_all();
    spdlog::set_default_logger(previous);
    spdlog::set_formatter(std::make_unique<spdlog::pattern_formatter>());
    spdlog::set_level(level);
    diagnostics::print_trace_lines(trace_printed);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(err, "");
    EXPECT_NE(out.find(printed + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("below the filter"), std::string::npos) << out;
    for (const auto& line : logged) EXPECT_EQ(out.find(line) != std::string::npos, c.log_on_terminal) << line << "\n" << out;
    if (!c.log_on_terminal) {
      EXPECT_EQ(out, printed + "\n");
    }

    std::string file;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) file += testing::read_file(entry.path());
    for (const auto& line : logged) EXPECT_EQ(file.find(line) != std::string::npos, c.file) << line << "\n" << file;
    EXPECT_EQ(file.find("below the filter"), std::string::npos);
    EXPECT_EQ(file.find(printed), std::string::npos);
  }
}

}  // namespace
}  // namespace quorvil::app

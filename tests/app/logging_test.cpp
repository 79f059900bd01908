/*
 * Checks the path from a filter text to the level in force, and the path from a log record to its
 * daily file. The filter is first tested as a pure parser, then through the environment variable,
 * where apply_log_filter() runs after each change and a command reports the outcome. The sink
 * tests hand it records with chosen times, so crossing midnight needs no waiting. The filter and
 * the environment belong to the whole process, so the test that changes them puts them back.
 */
#include "app/logging.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>

#include "app/daily_log_sink.h"
#include "core/clock.h"
#include "support/command_harness.h"
#include "support/open_descriptors.h"
#include "support/temp_dir.h"

namespace quorvil::app {
namespace {

TEST(LoggingTest, FilterDirectives) {
  struct Case {
    std::string text;
    bool usable;
    std::string default_level;
    // The comparator is part of the map's type and has to match that of the parsed targets for the
    // comparison to compile.
    std::map<std::string, std::string, std::less<>> targets;
  };
  // Levels are lowercased and spaces around directives and names are dropped: " error , a=debug
  // ,b=off" gives the default "error" and two targets. An empty text, an unknown level or an empty
  // target name yields no filter.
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

// The command reads the filter in force: debug records of the diagnostics target kept or not.
TEST(LoggingTest, DiagnosticsAreEnabledByTheLevelFilter) {
  const char* before = std::getenv(kLogFilterVariable);
  // The value is copied because setenv and unsetenv below may invalidate the pointer from getenv.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  struct Case {
    std::optional<std::string> filter;
    bool enabled;
  };
  // The target's own directive beats the default in both directions, a directive for another
  // target has no effect, and an unusable text answers like an unset variable.
  const Case cases[] = {
      {std::nullopt, false},
      {"info", false},
      {"debug", true},
      {"trace", true},
      {"info,quorvil_diagnostics=debug", true},
      {"debug,quorvil_diagnostics=info", false},
      {"info,quorvil::app=debug", false},
      {"loud", false},
  };
  // One harness serves all the cases, so the command has to look at the current filter on each
  // call rather than at one taken on startup.
  testing::CommandHarness harness;
  for (const auto& c : cases) {
    if (c.filter) {
      ::setenv(kLogFilterVariable, c.filter->c_str(), 1);
    } else {
      ::unsetenv(kLogFilterVariable);
    }
    apply_log_filter();
    auto answer = harness.call("get_diagnostics_enabled");
    ASSERT_TRUE(answer) << answer.error().message;
    ASSERT_TRUE(answer->ok) << answer->error_text();
    EXPECT_EQ(answer->value, c.enabled) << c.filter.value_or("(unset)");
  }
  if (saved) {
    ::setenv(kLogFilterVariable, saved->c_str(), 1);
  } else {
    ::unsetenv(kLogFilterVariable);
  }
  // Restoring the variable alone isn't enough: the last case's filter stays in force until it is
  // applied again.
  apply_log_filter();
}

TEST(LoggingTest, DailyFileFollowsTheUtcDateOfEachLine) {
  testing::TempDir dir;
  DailyUtcFileSink sink(dir.path(), "quorvil.log");
  // The pattern writes the bare message, so each file's expected content is just the text and a
  // newline.
  sink.set_formatter(std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::utc));
  auto line_at = [&](const char* stamp, const char* text) {
    spdlog::details::log_msg msg("target", spdlog::level::info, text);
    // The record's own time picks the file, not the clock at the moment of writing.
    msg.time = *core::parse_rfc3339(stamp);
    sink.log(msg);
  };
  line_at("2026-12-14T23:59:59.900Z", "before midnight");
  line_at("2026-12-15T00:00:00.100Z", "after midnight");
  // A local offset does not move the line to another day than its UTC date.
  line_at("2026-12-15T23:30:00-02:00", "next utc day");
  // 23:30 at -02:00 is 01:30 UTC on the 16th, so the third line goes to a third file.
  EXPECT_EQ(testing::read_file(core::daily_log_path(dir.path(), "2026-12-14")), "before midnight\n");
  EXPECT_EQ(testing::read_file(core::daily_log_path(dir.path(), "2026-12-15")), "after midnight\n");
  EXPECT_EQ(testing::read_file(core::daily_log_path(dir.path(), "2026-12-16")), "next utc day\n");
}

// No program this one or a library starts inherits the log: each day's file is opened
// close-on-exec, for its user alone, and the day before is closed.
TEST(LoggingTest, EachDaysFileIsOpenedCloseOnExecAndPrivate) {
  testing::TempDir dir;
  // Finds this process's descriptor for a path, or -1 if the file isn't open.
  auto held = [](const std::filesystem::path& path) {
    for (const auto& [fd, target] : testing::open_descriptors(::getpid())) {
      if (target == path.string()) return fd;
    }
    return -1;
  };
  const auto today = core::daily_log_path(dir.path(), core::format_utc_date(core::now_utc()));
  const auto other_day = core::daily_log_path(dir.path(), "2026-12-14");
  DailyUtcFileSink sink(dir.path(), "quorvil.log");
  // The sink has opened today's file on construction, before any record arrives.
  const int first = held(today);
  ASSERT_GE(first, 0);
  EXPECT_TRUE(testing::closes_on_exec(first));
  spdlog::details::log_msg msg("target", spdlog::level::info, "line");
  msg.time = *core::parse_rfc3339("2026-12-14T12:00:00Z");
  sink.log(msg);
  const int next = held(other_day);
  ASSERT_GE(next, 0);
  EXPECT_TRUE(testing::closes_on_exec(next));
  // Moving to the record's day must close the earlier file, or a long run would gather one
  // descriptor a day.
  EXPECT_EQ(held(today), -1);
  for (const auto& path : {today, other_day}) {
    EXPECT_EQ(static_cast<int>(std::filesystem::status(path).permissions()), 0600) << path;
  }
}

}  // namespace
}  // namespace quorvil::app

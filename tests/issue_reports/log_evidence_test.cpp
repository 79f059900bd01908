/*
 * Checks how lines of the application log turn into evidence events. Single lines go straight to
 * the line reader with a time window, fallback messages go to the details reader alone, and whole
 * daily files go through the collector, which fills an `Evidence` value with events and a
 * `limited` flag. Targets and message texts come from the constants of the code that logs them, so
 * a renamed message shows up here. A last pair of tests closes the loop: a child process writes
 * real log files and reads them back.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "agent/agent_log_events.h"
#include "app/logging.h"
#include "core/log.h"
#include "core/log_files.h"
#include "issue_reports/log_evidence.h"
#include "speaker_naming/automatic_naming.h"
#include "speaker_naming/label_exchange.h"
#include "support/child_output.h"
#include "support/temp_dir.h"

namespace quorvil::issue_reports {
namespace {

namespace fs = std::filesystem;

// The parse result is dereferenced without a check, so pass only complete RFC 3339 stamps with a
// zone.
core::SystemTime at(const char* stamp) { return *core::parse_rfc3339(stamp); }

// Builds a line in the log's layout: stamp, level right-aligned to five characters, target, colon,
// message. With `info` the result has two spaces after the stamp, as in `2026-12-14T10:00:00Z
// info target: text`.
std::string line_at(const char* stamp, std::string_view level, std::string_view target, std::string_view message) {
  return fmt::format("{} {:>5} {}: {}", stamp, level, target, message);
}

// Runs one table through `log_line_event` with a fixed twenty-minute window. Rows without an event
// name must be refused, whether for their time, their target, their message or their layout.
TEST(IssueReportLogTest, LinesBecomeEventNames) {
  const auto start = at("2026-12-14T10:00:00Z");
  const auto end = at("2026-12-14T10:20:00Z");
  const std::string routing = fmt::format("{} provider `openai` api=None expected=x", agent::kRoutingMismatch);
  // Starts like the routing message above, but carries the API key marker after the provider. The
  // marker alone moves the line from `opencode_routing_mismatch` to `opencode_api_key_mismatch`,
  // so the reader has to look past the shared beginning.
  const std::string key = fmt::format("{} provider `openai`{}running len=3, expected len=4)", agent::kRoutingMismatch,
                                      agent::kApiKeyDiffers);
  const std::string fallback = fmt::format("{} category=model_timeout", speaker_naming::kFellBack);
  // `at_ms` is compared only when an event is expected, so refused rows leave it at zero.
  struct Case {
    std::string line;
    std::optional<std::string> event;
    std::int64_t at_ms = 0;
  };
  // Both window ends are included: 10:00:00 and 10:20:00.000 pass, while one millisecond before or
  // after is refused. Offsets are applied first, so 12:10 at +02:00 counts as 10:10 UTC. Finer
  // fractions are cut, not rounded: .5009 gives 500 ms and .123456789 gives 123 ms.
  const Case cases[] = {
      {line_at("2026-12-14T10:00:00Z", "info", agent::kStartTarget, agent::kStartReplace), "opencode_replace",
       core::unix_millis(start)},
      {line_at("2026-12-14T10:20:00.000Z", "info", agent::kStartTarget, agent::kStartAdopt), "opencode_adopt",
       core::unix_millis(end)},
      {line_at("2026-12-14T09:59:59.999Z", "info", agent::kStartTarget, agent::kStartAdopt), std::nullopt},
      {line_at("2026-12-14T10:20:00.001Z", "info", agent::kStartTarget, agent::kStartAdopt), std::nullopt},
      {line_at("2026-12-14t12:10:00+02:00", "info", agent::kStartTarget, agent::kStartHealAndSpawn),
       "opencode_heal_and_spawn", core::unix_millis(at("2026-12-14T10:10:00Z"))},
      {line_at("2026-12-14T10:10:00.5009Z", "warn", agent::kHealthTarget, agent::kHealthCheckFailed),
       "opencode_health_check_failed", core::unix_millis(at("2026-12-14T10:10:00.500Z"))},
      {line_at("2026-12-14T10:10:00.123456789Z", "warn", agent::kHealthTarget, agent::kHealthCheckFailed),
       "opencode_health_check_failed", core::unix_millis(at("2026-12-14T10:10:00.123Z"))},
      {line_at("2026-12-14T10:10:00Z", "warn", agent::kRoutingTarget, routing), "opencode_routing_mismatch",
       core::unix_millis(at("2026-12-14T10:10:00Z"))},
      {line_at("2026-12-14T10:10:00Z", "warn", agent::kRoutingTarget, key), "opencode_api_key_mismatch",
       core::unix_millis(at("2026-12-14T10:10:00Z"))},
      {line_at("2026-12-14T10:10:00Z", "warn", speaker_naming::kNamingLogTarget, fallback),
       "zav_speaker_assignment_fallback", core::unix_millis(at("2026-12-14T10:10:00Z"))},
      // The fallback's message under an agent target, and an agent message under another one.
      {line_at("2026-12-14T10:10:00Z", "warn", agent::kStartTarget, fallback), std::nullopt},
      {line_at("2026-12-14T10:10:00Z", "info", "quorvil::sessions", agent::kStartReplace), std::nullopt},
      {line_at("2026-12-14T10:10:00Z", "info", agent::kStartTarget, "[dev-479] start(): health_check=true"),
       std::nullopt},
      {"2026-12-14T10:10:00Z", std::nullopt},
      {"  2026-12-14T10:10:00Z info quorvil::agent::start: [dev-479] start() -> ADOPT", std::nullopt},
      {"2026-12-14T10:10:00Z info quorvil::agent::start:[dev-479] start() -> ADOPT", std::nullopt},
      {"2026-12-14 10:10:00Z info quorvil::agent::start: [dev-479] start() -> ADOPT", std::nullopt},
      {"2026-12-14T10:10:00Z \xff quorvil::agent::start: [dev-479] start() -> ADOPT", std::nullopt},
  };
  for (const auto& c : cases) {
    auto event = log_line_event(c.line, start, end);
    // Stops the test on a mismatch, because the checks below dereference both optionals.
    ASSERT_EQ(event.has_value(), c.event.has_value()) << c.line;
    if (!event) continue;
    EXPECT_EQ(event->source, EvidenceSource::App);
    EXPECT_EQ(event->event, *c.event) << c.line;
    EXPECT_EQ(event->recorded_at_ms, c.at_ms) << c.line;
    // Fallback lines carry a category in their details, which the next test covers. For the other
    // events the details must be empty: the provider name and key lengths in the routing messages
    // do not reach the evidence.
    if (*c.event != "zav_speaker_assignment_fallback") {
      EXPECT_EQ(core::to_compact_json(event->details), "{}") << c.line;
    }
  }
}

TEST(IssueReportLogTest, FallbackDetailsCarryOnlyKnownCodes) {
  // Only listed categories and HTTP statuses in range get through. `model_http_503` becomes the
  // number 503 and a leading plus is accepted, while 99, 700 and `5x3` give nothing. The field
  // name must match whole, so `categoryX` is ignored, and free text such as `Sign in please` is
  // dropped instead of being copied into a report.
  const std::pair<std::string, std::string> cases[] = {
      {"category=model_timeout", R"({"category":"model_timeout"})"},
      {"x=1\tcategory=approved_route_unavailable other", R"({"category":"approved_route_unavailable"})"},
      {"category=model_http_503", R"({"http_status":503})"},
      {"category=model_http_+429", R"({"http_status":429})"},
      {"category=model_http_700", "{}"},
      {"category=model_http_99", "{}"},
      {"category=model_http_", "{}"},
      {"category=model_http_5x3", "{}"},
      {"category=Sign in please", "{}"},
      {"category=", "{}"},
      {"categoryX=model_timeout", "{}"},
      {"no fields", "{}"},
  };
  for (const auto& [fields, details] : cases) {
    const auto message = fmt::format("{} {}", speaker_naming::kFellBack, fields);
    EXPECT_EQ(core::to_compact_json(fallback_details(message)), details) << fields;
  }
}

// A window from 23:50 to 00:05 needs the files of both days. The collector must apply the window
// to each line too, since the first file also holds a line from 23:40 that lies outside it.
TEST(IssueReportLogTest, WindowAcrossMidnightReadsTwoDailyFiles) {
  testing::TempDir dir;
  const fs::path logs = fs::canonical(dir.path());
  testing::write_file(core::daily_log_path(logs, "2026-12-14"),
                      line_at("2026-12-14T23:55:00Z", "info", agent::kStartTarget, agent::kStartAdopt) + "\n" +
                          line_at("2026-12-14T23:40:00Z", "info", agent::kStartTarget, agent::kStartAdopt) + "\n");
  // Collection reports gaps through `limited` instead of failing: what the first day offers is
  // still returned when the second day's file is absent.
  Evidence evidence;
  collect_app_log_events(logs, at("2026-12-14T23:50:00Z"), at("2026-12-15T00:05:00Z"), evidence);
  EXPECT_TRUE(evidence.limited);  // the second day's file does not exist yet
  ASSERT_EQ(evidence.events.size(), 1u);
  EXPECT_EQ(evidence.events[0].recorded_at_ms, core::unix_millis(at("2026-12-14T23:55:00Z")));

  testing::write_file(core::daily_log_path(logs, "2026-12-15"),
                      line_at("2026-12-15T00:01:00Z", "warn", agent::kHealthTarget, agent::kHealthCheckFailed) + "\n");
  // The collector fills the object it is given, so it is emptied before each run to keep events
  // and the flag of the previous run out of the checks.
  evidence = {};
  collect_app_log_events(logs, at("2026-12-14T23:50:00Z"), at("2026-12-15T00:05:00Z"), evidence);
  EXPECT_FALSE(evidence.limited);
  EXPECT_EQ(evidence.events.size(), 2u);

  evidence = {};
  // No log folder at all, and below a folder that does not exist, both count as limited evidence
  // and not as an error.
  collect_app_log_events(std::nullopt, at("2026-12-14T23:50:00Z"), at("2026-12-15T00:05:00Z"), evidence);
  EXPECT_TRUE(evidence.limited);
  evidence = {};
  collect_app_log_events(logs / "missing", at("2026-12-14T23:50:00Z"), at("2026-12-15T00:05:00Z"), evidence);
  EXPECT_TRUE(evidence.limited);
}

// The program's own writer, installed on a folder of the test, and the reader agree on the
// layout of a line and on every target and message. The writer is installed once in a process
// and replaces every logger there: the case runs in a process of its own.
TEST(IssueReportLogTest, ReadsWhatTheProgramsLogWriterWrites) {
  // The child is told to run one test by name. Its `DISABLED_` prefix keeps googletest from
  // running it in an ordinary pass, where installing the writer would disturb the loggers of other
  // tests. Renaming that test means changing this string as well.
  auto options = testing::disabled_test_child("IssueReportLogChild.DISABLED_ReadsWhatTheProgramsLogWriterWrites", {});
  options.pipe_stdout = false;
  EXPECT_TRUE(testing::child_succeeds(options));
}

// Meant to run only in the child process started by the test above. It logs through the real
// writer and expects the collector to recognise each line, in the order written.
TEST(IssueReportLogChild, DISABLED_ReadsWhatTheProgramsLogWriterWrites) {
  testing::TempDir dir;
  const fs::path logs = fs::canonical(dir.path());
  ASSERT_TRUE(app::install_logging(logs));
  // The writer stamps lines with the real clock, so the window reaches a minute to either side of
  // the run. A line stamped in the first or last instant then cannot fall out through the cutting
  // of its fraction.
  const auto start = core::now_utc() - std::chrono::minutes(1);
  core::log::info(agent::kStartTarget, fmt::format("{} (tree-kills the running sidecar, then respawns)",
                                                   agent::kStartReplace));
  core::log::warn(agent::kHealthTarget, fmt::format("{} (/global/health): refused", agent::kHealthCheckFailed));
  core::log::warn(agent::kRoutingTarget, fmt::format("{} provider `openai`{}running len=51, expected len=48)",
                                                     agent::kRoutingMismatch, agent::kApiKeyDiffers));
  core::log::warn(agent::kRoutingTarget, fmt::format("{} provider `openai` absent from /config",
                                                     agent::kRoutingMismatch));
  // The category is passed as a separate field, not inside the message. The writer has to render
  // it as `category=model_http_503` for the reader to find it, which the check on the details at
  // the end proves.
  core::log::warn(speaker_naming::kNamingLogTarget, speaker_naming::kFellBack, {{"category", "model_http_503"}});
  // The collector reads the files from disk, so lines still buffered in a logger have to be
  // flushed first or they would be missing from the evidence.
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  Evidence evidence;
  collect_app_log_events(logs, start, core::now_utc() + std::chrono::minutes(1), evidence);
  std::vector<std::string> names;
  for (const auto& event : evidence.events) names.push_back(event.event);
  EXPECT_EQ(names, (std::vector<std::string>{"opencode_replace", "opencode_health_check_failed",
                                             "opencode_api_key_mismatch", "opencode_routing_mismatch",
                                             "zav_speaker_assignment_fallback"}));
  // Has to stop the test on a wrong count, since the next line indexes the fifth event.
  ASSERT_EQ(evidence.events.size(), 5u);
  EXPECT_EQ(core::to_compact_json(evidence.events[4].details), R"({"http_status":503})");
}

}  // namespace
}  // namespace quorvil::issue_reports

/*
 * Follows a failure that a person saw from the moment it is recorded to the text in a problem
 * report. Failed commands and "error" events go into one list kept by the process; preparing a
 * report takes the failures of its time window from there and puts them among the app events of
 * the evidence. The tests cover that whole path, then the window, the list's own limits, and the
 * reduction of private text. List, account and environment belong to the process, so the fixture
 * sets and clears them around each test.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/log_files.h"
#include "host/error_event.h"
#include "host/shown_failures.h"
#include "issue_reports/failure_evidence.h"
#include "issue_reports/report_collection.h"
#include "storage/account_scope.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::issue_reports {
namespace {

namespace fs = std::filesystem;
using core::Json;

// Reads the evidence back from the report's JSON, so the tests see what a report really carries,
// and leaves out events that come from elsewhere. Evidence that cannot be read is a test failure
// and gives an empty list.
std::vector<EvidenceEvent> failure_events_of(const Json& snapshot) {
  std::vector<EvidenceEvent> found;
  auto evidence = read_evidence(snapshot["evidence"]);
  EXPECT_TRUE(evidence) << snapshot.dump();
  if (!evidence) return found;
  for (auto& event : evidence->events) {
    if (event.event == "command_failed" || event.event == "error_shown") found.push_back(std::move(event));
  }
  return found;
}

// The program as it runs: its own data folders in a private home, one signed-in account.
class ShownFailureReportTest : public ::testing::Test {
 protected:
  ShownFailureReportTest() {
    // The two variables set to nullopt could otherwise lead the storage to folders outside this
    // test's own.
    env.set("HOME", (dir.path() / "home").string())
        .set("XDG_DATA_HOME", (dir.path() / "data").string())
        .set("QUORVIL_SESSIONS_DIR", std::nullopt)
        .set("QUORVIL_DATA_DIR", std::nullopt);
    fs::create_directories(dir.path() / "data" / "Quorvil" / "logs");
    host::forget_shown_failures();
    storage::set_active_account_scope(7);
  }
  ~ShownFailureReportTest() override {
    storage::set_active_account_scope(std::nullopt);
    host::forget_shown_failures();
  }

  // Members are destroyed in reverse order, so the environment goes before the folder that its
  // values point into.
  testing::TempDir dir;
  testing::ScopedEnv env;
};

// A settings button whose command fails, then "Report a problem": the report names the command
// and carries the sentence the person read, and those of an "error" event too; a command that
// succeeded leaves nothing.
TEST_F(ShownFailureReportTest, TheFailedCommandAndItsSentenceAreInTheEvidence) {
  testing::CommandHarness harness;
  auto failed = harness.call("open_capture_permission_settings", {{"kind", "screen"}});
  // Two results are checked: the call itself went through, and the command it reached answered
  // with an error. Only the second is a failure shown to a person.
  ASSERT_TRUE(failed) << failed.error().message;
  ASSERT_FALSE(failed->ok);
  ASSERT_EQ(failed->error_text(), "Could not open System Settings");
  auto greeted = harness.call("greet", {{"name", "Ada"}});
  ASSERT_TRUE(greeted && greeted->ok);
  host::emit_error_with_code(harness.app(), "AUDIO_CAPTURE_INTERRUPTED", "The microphone went away");

  auto answer = harness.call("prepare_issue_report", Json::object());
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_TRUE(answer->ok) << answer->error_text();
  const auto events = failure_events_of(answer->value);
  ASSERT_EQ(events.size(), 2u) << answer->value.dump();
  EXPECT_EQ(events[0].source, EvidenceSource::App);
  EXPECT_EQ(events[0].event, "command_failed");
  EXPECT_EQ(events[0].details, (Json{{"command", "open_capture_permission_settings"},
                                     {"message", "Could not open System Settings"}}));
  EXPECT_EQ(events[1].event, "error_shown");
  EXPECT_EQ(events[1].details, (Json{{"code", "AUDIO_CAPTURE_INTERRUPTED"}, {"message", "The microphone went away"}}));
  // Both may be recorded within the same millisecond, so equal times are allowed.
  EXPECT_LE(events[0].recorded_at_ms, events[1].recorded_at_ms);
}

// Only the failures of the log window go, and with the app events of the log they are the
// newest 20 of their source.
TEST_F(ShownFailureReportTest, FailuresOutsideTheWindowStayOutAndTheSourceLimitHolds) {
  const auto captured = core::now_utc();
  // The window's start belongs to it: a failure at exactly that time is in, one a millisecond
  // earlier is out. One a millisecond after the capture is out as well.
  std::vector<host::ShownFailure> failures = {
      {"start_recording", {}, "too early", captured - kLogWindowBefore - std::chrono::milliseconds(1)},
      {"start_recording", {}, "first in", captured - kLogWindowBefore},
      {"start_recording", {}, "too late", captured + std::chrono::milliseconds(1)},
  };
  for (int i = 0; i < 20; ++i) {
    failures.push_back({"stop_recording", {}, "later", captured - std::chrono::seconds(20 - i)});
  }
  const auto logs = dir.path() / "data" / "Quorvil" / "logs";
  // The window may cross midnight UTC, so the days of both its ends get a log, empty so that no
  // log events mix with the failures.
  for (auto day : {captured - kLogWindowBefore, captured}) {
    testing::write_file(core::daily_log_path(logs, core::format_utc_date(day)), "");
  }
  CollectionRequest request{std::nullopt, captured, "1.2.3", storage::resolve_sessions_root(), logs, {}};
  request.shown_failures = {failures.begin(), failures.begin() + 3};
  auto snapshot = collect_issue_report_snapshot(request);
  ASSERT_TRUE(snapshot) << snapshot.error().message;
  auto events = failure_events_of(snapshot_json(*snapshot));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].details["message"], "first in");
  // Failures outside the window do not count as left out.
  EXPECT_FALSE(snapshot->evidence.limited);

  // 21 of these 23 lie in the window, one more than the limit. "first in" is the oldest of them
  // and goes, so the list begins with a stop_recording.
  request.shown_failures = failures;
  snapshot = collect_issue_report_snapshot(request);
  ASSERT_TRUE(snapshot);
  events = failure_events_of(snapshot_json(*snapshot));
  EXPECT_EQ(events.size(), kMaxEventsPerSource);
  EXPECT_TRUE(snapshot->evidence.limited);
  EXPECT_EQ(events.front().details["command"], "stop_recording");
}

// The process keeps the newest failures, each text bounded, and a rejection's error value as
// its text when it is a string, as its JSON otherwise.
TEST_F(ShownFailureReportTest, TheProcessKeepsTheNewestFailures) {
  // Error values arrive as JSON, hence the inner quotes, which must not be in the kept message.
  // With the two below, 27 failures are recorded; the list holds 20, so command_0 to command_6 are
  // gone.
  for (int i = 0; i < 25; ++i) host::record_failed_command("command_" + std::to_string(i), "\"failed\"");
  host::record_failed_command("long", Json(std::string(5000, 'x')).dump());
  host::record_failed_command("object", R"({"kind":"busy"})");
  auto kept = host::shown_failures();
  ASSERT_EQ(kept.size(), host::kMaxShownFailures);
  EXPECT_EQ(kept.front().command, "command_7");
  EXPECT_EQ(kept.front().message, "failed");
  EXPECT_EQ(kept[kept.size() - 2].message, std::string(host::kMaxShownFailureChars, 'x'));
  EXPECT_EQ(kept.back().message, R"({"kind":"busy"})");

  // One that comes again moves to the end instead of pushing the oldest out; the same words
  // as an "error" event are another failure.
  host::record_failed_command("command_20", "\"failed\"");
  kept = host::shown_failures();
  ASSERT_EQ(kept.size(), host::kMaxShownFailures);
  EXPECT_EQ(kept.front().command, "command_7");
  EXPECT_EQ(kept.back().command, "command_20");
  EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [](const auto& f) { return f.command == "command_20"; }), 1);
  // The code equals the command's name and the message is the same, yet this is a new entry: the
  // full list loses command_7, and command_20 as a command stays.
  host::record_error_event("command_20", "failed");
  kept = host::shown_failures();
  ASSERT_EQ(kept.size(), host::kMaxShownFailures);
  EXPECT_EQ(kept.front().command, "command_8");
  EXPECT_EQ(kept.back().code, "command_20");
}

TEST(ReportFailureTextTest, SecretsAddressesAndTheHomeFolderAreReduced) {
  // An address keeps its host, port and path and loses user, query and fragment; the query runs to
  // the next space, which is why the closing bracket goes with it. A value after a secret's name
  // is cut the same way, so the JSON case loses its count too. The home folder matches only as a
  // whole name: /home/adam is left alone. A byte that is not UTF-8 becomes U+FFFD.
  const std::pair<std::string, std::string> cases[] = {
      {"Could not open System Settings", "Could not open System Settings"},
      {"Request to https://user:pw@api.example.com/v1/jobs?key=abc#frag failed",
       "Request to https://api.example.com/v1/jobs failed"},
      {"(see http://localhost:4898/x?token=1)", "(see http://localhost:4898/x"},
      {"Authorization: Bearer eyJhbGciOi.payload rejected", "Authorization: [redacted] [redacted] rejected"},
      {"bad api_key=sk-live-123 and token:abc", "bad api_key=[redacted] and token:[redacted]"},
      {"password: hunter2 was refused", "password: [redacted] was refused"},
      {R"({"apiKey":"abc","count":3})", R"({"apiKey":[redacted])"},
      {"key sk_test_4eC39HqLyjWDarjtT1zdp7dc is invalid", "key [redacted] is invalid"},
      {"Meeting 6f1c2a9e-4b7d-4c1e-9a3f-2d5e8b7c1a04 not found", "Meeting [redacted] not found"},
      {"open_capture_permission_settings_for_everyone stays", "open_capture_permission_settings_for_everyone stays"},
      {"Could not read /home/ada/Documents/notes.txt", "Could not read ~/Documents/notes.txt"},
      {"/home/adam/x and /home/ada", "/home/adam/x and ~"},
      {"image data:image/png;base64,AAAA", "[redacted]"},
      {"Bearer abc", "[redacted]"},
      {"bad \xff byte", "bad \xef\xbf\xbd byte"},
      {std::string(600, 'a') + " end", std::string(kMaxFailureTextChars, 'a')},
  };
  for (const auto& [text, expected] : cases) {
    // The home folder is given with a slash at its end, and must still match where the text has
    // none.
    EXPECT_EQ(report_failure_text(text, "/home/ada/"), expected) << text;
  }
  // With no home folder known, nothing may be replaced by ~, although an empty text would match
  // anywhere.
  EXPECT_EQ(report_failure_text("/x/y", ""), "/x/y");
}

}  // namespace
}  // namespace quorvil::issue_reports

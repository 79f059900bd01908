/*
 * Checks how a snapshot for an issue report is gathered from a meeting's folder, its diagnostics
 * and the application log. The fixture signs in account 7 and lays out sessions and logs under one
 * temporary folder, and `collect` runs the collection at a fixed capture time. The tests cover
 * valid ids and instants, an account that changes midway, the choice of the log window and
 * meetings that cannot be used. Most problems with a meeting still give a snapshot, marked as
 * limited; a missing or changed account gives an error.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/agent_log_events.h"
#include "core/log_files.h"
#include "issue_reports/report_collection.h"
#include "storage/account_scope.h"
#include "support/temp_dir.h"

namespace quorvil::issue_reports {
namespace {

namespace fs = std::filesystem;

// Dereferences the parse result unchecked, so it is for well-formed stamps only.
core::SystemTime instant(const char* stamp) { return *core::parse_rfc3339(stamp); }

// The capture time of each collection here. The log stamps in the tests are chosen around it, so
// moving it shifts which lines fall inside the window.
constexpr const char* kCaptured = "2026-12-14T12:00:00Z";

class ReportCollectionTest : public ::testing::Test {
 protected:
  // The active account is state outside the fixture. It is set before each test and cleared in the
  // destructor, so a test that switches accounts does not affect the next one.
  ReportCollectionTest() { storage::set_active_account_scope(7); }
  ~ReportCollectionTest() override { storage::set_active_account_scope(std::nullopt); }

  storage::StorageRoot sessions() const { return storage::StorageRoot::active_account(m_dir.path() / "sessions"); }
  fs::path logs() const { return m_dir.path() / "logs"; }

  // Writes `session.json` into a folder named by `id` below the active account's root. The folder
  // name and the record's own `id` are separate inputs, so a test can make them disagree. An
  // account must be active, as the scoped root is dereferenced.
  fs::path meeting(const std::string& id, const core::Json& record) const {
    const auto folder = *storage::scoped_storage_root(sessions()) / id;
    testing::write_file(folder / "session.json", record.dump());
    return folder;
  }
  fs::path meeting(const std::string& id) const { return meeting(id, {{"id", id}, {"name", "Weekly sync"}}); }

  void diagnostics(const fs::path& folder, std::initializer_list<const char*> stamps) const {
    std::string text;
    for (const char* stamp : stamps) {
      text += fmt::format(R"({{"event":"review_completed","recordedAtMs":{},"details":{{"elapsed_ms":1}}}})",
                          core::unix_millis(instant(stamp))) + "\n";
    }
    testing::write_file(folder / "data" / "processing-timing" / "diagnostics.jsonl", text);
  }

  // Writes the stamps into the file for 2026-12-14 whatever day they name, replacing earlier
  // contents. The two spaces before `info` are the padding of the five-character level column.
  void log_lines(std::initializer_list<const char*> stamps) const {
    std::string text;
    for (const char* stamp : stamps) {
      text += fmt::format("{}  info {}: {}\n", stamp, agent::kStartTarget, agent::kStartAdopt);
    }
    testing::write_file(core::daily_log_path(logs(), "2026-12-14"), text);
  }

  // Creates the log folder first, so that its absence does not colour the result. `hook` is run by
  // the collection itself, which lets a test change the account while it is under way.
  core::Result<IssueReportSnapshot> collect(std::optional<std::string> id, std::function<void()> hook = {}) const {
    fs::create_directories(logs());
    CollectionRequest request{std::move(id), instant(kCaptured), "1.2.3", sessions(), logs(), std::move(hook)};
    return collect_issue_report_snapshot(request);
  }

  // Keeps only the times of events from the application log, leaving out those from a meeting's
  // diagnostics.
  static std::vector<std::int64_t> app_times(const IssueReportSnapshot& snapshot) {
    std::vector<std::int64_t> times;
    for (const auto& event : snapshot.evidence.events) {
      if (event.source == EvidenceSource::App) times.push_back(event.recorded_at_ms);
    }
    return times;
  }

 private:
  testing::TempDir m_dir;
};

TEST(ReportMeetingIdTest, ValidIds) {
  // Letters and digits of any script pass, as do `-` and `_`, up to 256 characters of plain ASCII;
  // dots, slashes and spaces do not.
  const std::pair<std::string, bool> cases[] = {
      {"abc-DEF_123", true},      {"réunion٣", true},           {std::string(256, 'a'), true},
      {std::string(257, 'a'), false}, {"", false},              {"a/b", false},
      {"a.b", false},             {"a b", false},               {"..", false},
      {std::string(85, 'a') + std::string("\xe2\x82\xac"), true},  // a currency sign is no letter
  };
  for (const auto& [id, valid] : cases) {
    // The row with the currency sign is marked true for its length, but the byte 0xE2 in it turns
    // the expectation to false.
    EXPECT_EQ(is_valid_meeting_id(id), valid && id.find('\xe2') == std::string::npos) << id;
  }
  EXPECT_EQ(cut_to_bytes(std::string(300, 'a'), 256), std::string(256, 'a'));
  // The three-byte sign would take bytes 255 to 257, so a cut at 256 would split it. The cut falls
  // back to 254 and drops the sign whole.
  EXPECT_EQ(cut_to_bytes(std::string(254, 'a') + "\xe2\x82\xac" + "b", 256), std::string(254, 'a'));
}

TEST(ReportInstantTest, FractionsToTheNanosecondAndOffsets) {
  // One to nine fraction digits are accepted, ten or none after the dot are not. On output the
  // fraction is padded to three, six or nine digits, so `.1234` comes back as `.123400` and `.5`
  // as `.500`.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"2026-12-14T12:00:00Z", "2026-12-14T12:00:00Z"},
      {"2026-12-14T12:00:00.123456789Z", "2026-12-14T12:00:00.123456789Z"},
      {"2026-12-14t14:00:00.1234+02:00", "2026-12-14T12:00:00.123400Z"},
      {"2026-12-14 12:00:00.5Z", "2026-12-14T12:00:00.500Z"},
      {"2026-12-14T12:00:00.1234567891Z", std::nullopt},
      {"2026-12-14T12:00:00.Z", std::nullopt},
      {"2026-12-14", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    auto parsed = parse_report_instant(text);
    ASSERT_EQ(parsed.has_value(), expected.has_value()) << text;
    if (parsed) {
      EXPECT_EQ(snapshot_json(IssueReportSnapshot{"r", 1, {}, {}, *parsed, "v"})["capturedAt"], *expected) << text;
    }
  }
}

TEST_F(ReportCollectionTest, SignedOutAndAccountSwitch) {
  storage::set_active_account_scope(std::nullopt);
  auto snapshot = collect(std::nullopt);
  ASSERT_FALSE(snapshot);
  EXPECT_EQ(snapshot.error().message, kSignInRequired);
  storage::set_active_account_scope(7);
  // The hook switches accounts after the collection has begun with account 7. The result must be
  // an error, since the data gathered would belong to an account that is no longer active. Signing
  // out midway is reported in the same way.
  snapshot = collect(std::nullopt, [] { storage::set_active_account_scope(8); });
  ASSERT_FALSE(snapshot);
  EXPECT_EQ(snapshot.error().message, kAccountChanged);
  storage::set_active_account_scope(7);
  snapshot = collect(std::nullopt, [] { storage::set_active_account_scope(std::nullopt); });
  ASSERT_FALSE(snapshot);
  EXPECT_EQ(snapshot.error().message, kAccountChanged);
}

TEST_F(ReportCollectionTest, WithoutAMeetingTheWindowEndsAtTheCapture) {
  // The window covers the fifteen minutes up to the capture with both ends included; the outer two
  // lines miss it by one millisecond each.
  log_lines({"2026-12-14T11:44:59.999Z", "2026-12-14T11:45:00Z", "2026-12-14T12:00:00Z", "2026-12-14T12:00:00.001Z"});
  auto first = collect(std::nullopt);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_FALSE(first->evidence.limited);
  EXPECT_EQ(app_times(*first), (std::vector<std::int64_t>{core::unix_millis(instant("2026-12-14T11:45:00Z")),
                                                          core::unix_millis(instant(kCaptured))}));
  EXPECT_EQ(first->expected_reporter_id, 7);
  auto second = collect(std::nullopt);
  ASSERT_TRUE(second);
  EXPECT_NE(first->report_id, second->report_id);

  // The snapshot's text: compact, keys in record order, the version and the platform as given.
  auto json = snapshot_json(*first);
  // The id differs with each collection, as checked above, so it is replaced by a fixed value
  // before the whole text is compared.
  json["reportId"] = "r";
  EXPECT_EQ(core::to_compact_json(json),
            R"({"reportId":"r","expectedReporterId":7,"meetingId":null,"meetingTitle":null,)"
            R"("capturedAt":"2026-12-14T12:00:00Z","appVersion":"1.2.3","platform":"linux","evidence":{"events":[)"
            R"({"source":"app","event":"opencode_adopt","recordedAtMs":1797248700000,"details":{}},)"
            R"({"source":"app","event":"opencode_adopt","recordedAtMs":1797249600000,"details":{}}],)"
            R"("limited":false}})");
  // Reading the snapshot back and writing it again must lose nothing, because the snapshot is also
  // handed back as JSON when a report is submitted.
  auto read = read_snapshot(snapshot_json(*first));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(snapshot_json(*read), snapshot_json(*first));
}

// Each id fails in its own way: another id in the record, no name, a name that is not text, a
// symbolic link, a plain file, no folder, and two ids that are not valid. None is an error; the
// snapshot simply names no meeting.
TEST_F(ReportCollectionTest, MeetingsThatAreNotFound) {
  meeting("other-id-folder", {{"id", "elsewhere"}, {"name", "x"}});
  meeting("nameless", {{"id", "nameless"}});
  meeting("numbered", {{"id", "numbered"}, {"name", 5}});
  const auto real = meeting("real");
  fs::create_directory_symlink(real, real.parent_path() / "linked");
  testing::write_file(real.parent_path() / "plainfile", "x");
  for (const char* id : {"other-id-folder", "nameless", "numbered", "linked", "plainfile", "missing", "a/b", ""}) {
    auto snapshot = collect(std::string(id));
    ASSERT_TRUE(snapshot) << id;
    EXPECT_FALSE(snapshot->meeting_id) << id;
    EXPECT_FALSE(snapshot->meeting_title) << id;
    EXPECT_TRUE(snapshot->evidence.limited) << id;
  }
}

TEST_F(ReportCollectionTest, FoundMeetingAndItsLogAnchor) {
  struct Case {
    const char* name;
    std::vector<const char*> events;
    std::optional<const char*> updated;
    // Each of the three log lines lies ten minutes before one possible anchor, so the line found
    // shows which anchor was chosen.
    const char* expected_log;  // the one log line the window takes
  };
  // The first row also has an `updatedAt` of 11:00, which would select the 10:50 line, so events
  // win over it. Without events `updatedAt` is used, unless it lies after the capture; then, or
  // when nothing is given, the capture time itself is the anchor.
  const Case cases[] = {
      // The newest event not later than the capture anchors the window (a clock step aside).
      {"events", {"2026-12-14T10:00:00Z", "2026-12-14T13:00:00Z"}, "2026-12-14T11:00:00Z", "2026-12-14T09:50:00Z"},
      {"updated", {}, "2026-12-14 11:00:00.5+00:00", "2026-12-14T10:50:00Z"},
      {"future", {}, "2026-12-14T13:00:00Z", "2026-12-14T11:50:00Z"},
      {"nothing", {}, std::nullopt, "2026-12-14T11:50:00Z"},
  };
  log_lines({"2026-12-14T09:50:00Z", "2026-12-14T10:50:00Z", "2026-12-14T11:50:00Z"});
  for (const auto& c : cases) {
    core::Json record{{"id", c.name}, {"name", std::string(300, 't')}};
    if (c.updated) record["updatedAt"] = *c.updated;
    const auto folder = meeting(c.name, record);
    // Rows have either no events or exactly two, which is what the indexing relies on.
    if (!c.events.empty()) diagnostics(folder, {c.events[0], c.events[1]});
    auto snapshot = collect(std::string(c.name));
    ASSERT_TRUE(snapshot) << c.name;
    EXPECT_EQ(snapshot->meeting_id, c.name);
    // The 300-character name is cut to 256 bytes, not refused.
    EXPECT_EQ(snapshot->meeting_title, std::string(256, 't'));
    EXPECT_FALSE(snapshot->evidence.limited) << c.name;
    EXPECT_EQ(app_times(*snapshot), std::vector<std::int64_t>{core::unix_millis(instant(c.expected_log))}) << c.name;
    // All of the meeting's events are kept, plus the one log line. The event at 13:00 cannot
    // anchor the window but still counts as evidence.
    EXPECT_EQ(snapshot->evidence.events.size(), c.events.size() + 1) << c.name;
  }
}

}  // namespace
}  // namespace quorvil::issue_reports

/*
 * Checks the shortcut used to pick the newest diagnostics of a meeting. A glance reads a line's
 * time without parsing the JSON, and the full parse decides whether the line gives an event. One
 * test compares the two line by line. The fixture then writes rotated files and compares what the
 * collector keeps with the result of parsing every line, so a faster choice must not change the
 * evidence.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <limits>

#include "issue_reports/evidence.h"
#include "issue_reports/meeting_report_evidence.h"
#include "issue_reports/newest_diagnostics.h"
#include "support/temp_dir.h"

namespace quorvil::issue_reports {
namespace {

namespace fs = std::filesystem;

// Doubled braces are literal ones in the format string. `timed_line(5, 1)` gives an event at time
// 5 whose details hold `elapsed_ms` 1; the tests use that second number to tell lines with equal
// times apart.
std::string timed_line(std::int64_t at, int elapsed) {
  return fmt::format(R"({{"event":"review_completed","recordedAtMs":{},"details":{{"elapsed_ms":{}}}}})", at, elapsed);
}

// An empty glance means that the full parse has to decide, not that the line has no time. A glance
// that does give a time must agree with the parse whenever the parse yields an event.
TEST(IssueReportGlanceTest, GlancedTimeIsTheParsedTimeOrNone) {
  struct Case {
    std::string line;
    std::optional<std::int64_t> glanced;
    std::optional<std::int64_t> parsed;  // the time of the parsed line's event, if it gives one
  };
  // The string value ends in two backslashes, so the quote after them closes it. A scan that took
  // that quote for an escaped one would run on and miss the key that follows.
  const std::string escaped_backslash = R"({"event":"review_completed","x":"ends in \\","recordedAtMs":6})";
  // The glance settles plain integers only. It gives up on an escaped key, a byte order mark, a
  // 19-digit number and the smallest 64-bit value, all of which the parse still reads. Fractions,
  // exponents, leading zeros and broken JSON give no time on either path.
  const Case cases[] = {
      {timed_line(5, 1), 5, 5},
      {" {\"recordedAtMs\" : -0 ,\"event\":\"review_completed\"} \r", 0, 0},
      // Keys inside strings and nested objects are not the line's own.
      {R"({"event":"review_completed","x":"\"recordedAtMs\":7,","recordedAtMs":5})", 5, 5},
      {escaped_backslash, 6, 6},
      {R"({"event":"review_completed","details":{"recordedAtMs":9,"elapsed_ms":1},"recordedAtMs":5})", 5, 5},
      {R"({"x":[{"y":"]}"},"{["],"recordedAtMs":5,"event":"review_completed"})", 5, 5},
      // A key given twice: the last value counts.
      {R"({"event":"review_completed","recordedAtMs":1,"recordedAtMs":2})", 2, 2},
      {R"({"event":"review_completed","recordedAtMs":1,"recordedAtMs":"2"})", std::nullopt, std::nullopt},
      // Forms the glance leaves to the parse.
      {R"({"event":"review_completed","recorded\u0041tMs":6})", std::nullopt, 6},
      {R"({"event":"review_completed","recordedAtMs":1,"recorded\u0041tMs":2})", std::nullopt, 2},
      {"\xEF\xBB\xBF" + timed_line(5, 1), std::nullopt, 5},
      {R"({"event":"review_completed","recordedAtMs":1000000000000000000})", std::nullopt, 1000000000000000000},
      {R"({"event":"review_completed","recordedAtMs":-9223372036854775808})", std::nullopt,
       std::numeric_limits<std::int64_t>::min()},
      {R"({"event":"review_completed","recordedAtMs":5.0})", std::nullopt, std::nullopt},
      {R"({"event":"review_completed","recordedAtMs":5e0})", std::nullopt, std::nullopt},
      {R"({"event":"review_completed","recordedAtMs":05})", std::nullopt, std::nullopt},
      {R"({"event":"review_completed","recordedAtMs":-})", std::nullopt, std::nullopt},
      {R"({"event":"review_completed","recordedAtMs":5 6})", std::nullopt, std::nullopt},
      {R"({"event":"review_completed","recordedAtMs":,"x":1})", std::nullopt, std::nullopt},
      {R"({"event":"review_completed","recordedAtMs":5,})", std::nullopt, std::nullopt},
      {R"({"event":"review_completed","recordedAtMs":5)", std::nullopt, std::nullopt},
      {R"({"event":"review_completed","recordedAtMs":5,"x":"open})", std::nullopt, std::nullopt},
      {timed_line(5, 1) + "x", std::nullopt, std::nullopt},
      {"{}", std::nullopt, std::nullopt},
      {"[1]", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      // A time the glance reads on a line the parse refuses: the line is passed over later.
      {"{\"event\":\"review_completed\",\"recordedAtMs\":5,\"x\":\"\xff\"}", 5, std::nullopt},
      {R"({"event":"not_listed","recordedAtMs":5})", 5, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto glanced = glanced_recorded_at(c.line);
    EXPECT_EQ(glanced, c.glanced) << c.line;
    // The parse also demands a listed event name and valid UTF-8, so a line can have a glanced
    // time and still yield nothing here.
    const auto event = diagnostics_line_event(EvidenceSource::Processing, c.line);
    ASSERT_EQ(event.has_value(), c.parsed.has_value()) << c.line;
    if (!event) continue;
    EXPECT_EQ(event->recorded_at_ms, *c.parsed) << c.line;
    // What the choice of the newest lines rests on: a glance never contradicts the parse.
    if (glanced) {
      EXPECT_EQ(*glanced, event->recorded_at_ms) << c.line;
    }
  }
}

// A meeting's processing diagnostics written as `files` (the oldest rotation first, an empty
// list leaving that file out), with the evidence parsing every line would give.
class NewestDiagnosticsTest : public ::testing::Test {
 protected:
  using Files = std::array<std::vector<std::string>, 4>;

  // Clears the folder first, because a test may write several sets in turn and a rotation left
  // from an earlier set would add its lines to the next. Index 0 is `diagnostics.3.jsonl`, the
  // oldest, and index 3 is the current file.
  void write(const Files& files) const {
    const auto folder = canonical() / "data" / "processing-timing";
    fs::remove_all(folder);
    const char* names[] = {"diagnostics.3.jsonl", "diagnostics.2.jsonl", "diagnostics.1.jsonl", "diagnostics.jsonl"};
    for (std::size_t n = 0; n < files.size(); ++n) {
      if (files[n].empty()) continue;
      std::string text;
      for (const auto& line : files[n]) text += line + "\n";
      testing::write_file(folder / names[n], text);
    }
  }

  // The yardstick for the collector: parses each line in reading order and leaves the limit, the
  // ordering and the `limited` flag to `push_evidence`. Returning compact JSON lets one comparison
  // cover events, order and flag together.
  static std::string every_line_parsed(const Files& files) {
    std::vector<EvidenceEvent> batch;
    for (const auto& file : files) {
      for (const auto& line : file) {
        if (auto event = diagnostics_line_event(EvidenceSource::Processing, line)) batch.push_back(std::move(*event));
      }
    }
    Evidence evidence;
    push_evidence(evidence, std::move(batch));
    return core::to_compact_json(evidence_json(evidence));
  }

  Evidence collect() const {
    Evidence evidence;
    collect_meeting_diagnostics(canonical(), evidence);
    return evidence;
  }

  // Resolves symbolic links in the temporary folder's path, so writing and collecting both work
  // from the real location.
  fs::path canonical() const { return fs::canonical(m_dir.path()); }

 private:
  testing::TempDir m_dir;
};

// Mixes lines the glance can read, lines it must leave to the parse and lines that give no event.
// Of 36 usable lines the 20 newest stay: time 500, three at 129, two at 128, then 127 down to 114.
// The line at 110 drops out although it stands in the newest file.
TEST_F(NewestDiagnosticsTest, ChoosesWhatParsingEveryLineChooses) {
  Files files;
  for (int n = 0; n < 30; ++n) files[0].push_back(timed_line(100 + n, n));
  // The 9999 sits inside a string, so that line really has time 1. The times 10000 and 20000
  // belong to lines that yield no event and must not take a place among the 20.
  files[1] = {
      R"({"event":"review_completed","x":"\"recordedAtMs\":9999,","recordedAtMs":1})",
      R"({"event":"review_completed","recorded\u0041tMs":500})",
      "\xEF\xBB\xBF" + timed_line(128, 1001),
      R"({"event":"not_listed","recordedAtMs":10000})",
      "{\"event\":\"review_completed\",\"recordedAtMs\":20000,\"x\":\"\xff\"}",
      timed_line(129, 1002),
      "not json",
  };
  files[3] = {timed_line(110, 1003), timed_line(129, 1004), timed_line(30000, 1005) + "x"};
  write(files);
  const auto evidence = collect();
  EXPECT_EQ(core::to_compact_json(evidence_json(evidence)), every_line_parsed(files));
  EXPECT_TRUE(evidence.limited);
  ASSERT_EQ(evidence.events.size(), 20u);
  // Equal times in reading order; the escaped key's line is the newest.
  std::vector<std::int64_t> elapsed;
  // The line with the escaped key has no `elapsed_ms`, so it appears as -1.
  for (const auto& event : evidence.events) elapsed.push_back(event.details.value("elapsed_ms", -1));
  EXPECT_EQ(std::vector<std::int64_t>(elapsed.end() - 6, elapsed.end()),
            (std::vector<std::int64_t>{28, 1001, 29, 1002, 1004, -1}));
}

// Thirty newer lines with an unlisted event stand before the valid ones in time. Picking 20 lines
// by glanced time alone would return nothing, so the collector has to go on to older lines until
// it has enough events.
TEST_F(NewestDiagnosticsTest, NewerLinesThatGiveNoEventDoNotCount) {
  // Straddles the limit: 20 valid lines all fit and nothing is cut, while with 21 the one at time
  // 0 is dropped and `limited` turns true.
  for (const int valid : {20, 21}) {
    Files files;
    for (int n = 0; n < valid; ++n) files[0].push_back(timed_line(n, n));
    for (int n = 0; n < 30; ++n) files[3].push_back(fmt::format(R"({{"event":"not_listed","recordedAtMs":{}}})", 100 + n));
    write(files);
    const auto evidence = collect();
    EXPECT_EQ(core::to_compact_json(evidence_json(evidence)), every_line_parsed(files)) << valid;
    EXPECT_EQ(evidence.limited, valid == 21);
    EXPECT_EQ(evidence.events.size(), 20u);
  }
}

}  // namespace
}  // namespace quorvil::issue_reports

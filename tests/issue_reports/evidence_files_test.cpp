/*
 * Checks how evidence for a problem report is gathered from files and kept within its limits. The
 * tests go from the bottom up: bounded reads of tails and JSON files, then single diagnostics
 * lines and assessments turned into events, then a whole meeting folder collected into one
 * Evidence, and last the limits by source and by bytes. The limited flag runs through the later
 * tests: it tells the reader of a report that something was left out, so both its presence and its
 * absence are checked. Files are made in a temp folder of each test, so no order between tests is
 * needed.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "issue_reports/bounded_files.h"
#include "issue_reports/evidence.h"
#include "issue_reports/meeting_report_evidence.h"
#include "support/temp_dir.h"

namespace quorvil::issue_reports {
namespace {

namespace fs = std::filesystem;

// One diagnostics line the allow-list keeps: {"elapsed_ms": n}.
std::string review_line(std::int64_t at, int elapsed = 1) {
  // The doubled braces are fmt's escapes for single ones. The note is there to be dropped: it must
  // not show up in an event's details.
  return fmt::format(
      R"({{"event":"review_completed","recordedAtMs":{},"details":{{"elapsed_ms":{},"note":"free text"}}}})", at,
      elapsed);
}

// Hands back the lines and, through read, the result of the call, which is empty when the file was
// refused. Each view is copied into a string so that the lines outlive the callback.
std::vector<std::string> tail_lines(const fs::path& path, std::optional<TailRead>& read) {
  std::vector<std::string> lines;
  read = read_tail_lines(path, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

TEST(IssueReportFilesTest, TailWindowOfLargeAndExactFiles) {
  testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  // 100-byte lines: the window of a 3 MiB file begins inside line 20971.
  std::string big;
  for (int n = 0; big.size() + 100 <= 3 * 1048576; ++n) big += fmt::format("{:099}\n", n);
  big += std::string(3 * 1048576 - big.size(), 'x');
  testing::write_file(root / "big", big);
  std::optional<TailRead> read;
  auto lines = tail_lines(root / "big", read);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->truncated);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), fmt::format("{:099}", 20972));
  EXPECT_EQ(lines.back(), std::string(3 * 1048576 - 31457 * 100, 'x'));
  EXPECT_EQ(lines.size(), 31457u - 20972u + 1u);

  std::string exact;
  // Cutting at 127 removes the \r\n again, so each line is 127 digits and a newline. 8192 lines of
  // 128 bytes fill the window exactly, and then the first line is whole and must not be dropped.
  for (int n = 0; exact.size() < 1048576; ++n) exact += fmt::format("{:0127}\r\n", n).substr(0, 127) + "\n";
  ASSERT_EQ(exact.size(), 1048576u);
  testing::write_file(root / "exact", exact);
  lines = tail_lines(root / "exact", read);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->truncated);
  ASSERT_EQ(lines.size(), 8192u);
  EXPECT_EQ(lines.front(), fmt::format("{:0127}", 0));

  fs::create_symlink(root / "exact", root / "link");
  EXPECT_FALSE(read_tail_lines(root / "link", [](std::string_view) {}));
  EXPECT_FALSE(read_tail_lines(root / "missing", [](std::string_view) {}));
  testing::write_file(root / "crlf", "a\r\nb");
  // Only \n ends a line: the \r stays with its text, and a last line without a newline is still
  // given.
  EXPECT_EQ(tail_lines(root / "crlf", read), (std::vector<std::string>{"a\r", "b"}));
}

TEST(IssueReportFilesTest, JsonFilesAreBounded) {
  testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  // The object takes 7 bytes and spaces fill the rest up to 1 MiB. Spaces after the value are
  // valid JSON, so over.json can fail only for its one extra byte.
  const std::string padded = "{\"a\":1}" + std::string(1048576 - 7, ' ');
  testing::write_file(root / "exact.json", padded);
  testing::write_file(root / "over.json", padded + " ");
  testing::write_file(root / "trailing.json", "{\"a\":1} x");
  fs::create_symlink(root / "exact.json", root / "link.json");
  EXPECT_TRUE(read_json_file_bounded(root / "exact.json"));
  EXPECT_FALSE(read_json_file_bounded(root / "over.json"));
  EXPECT_FALSE(read_json_file_bounded(root / "trailing.json"));
  EXPECT_FALSE(read_json_file_bounded(root / "link.json"));
}

TEST(IssueReportFilesTest, DiagnosticsLines) {
  struct Case {
    std::string line;
    std::optional<std::int64_t> at;  // nullopt: skipped
    std::string details = "{\"elapsed_ms\":1}";
  };
  // 9223372036854775808 is one more than a signed 64-bit number holds, so the line is skipped
  // instead of wrapping to a negative time. The bracket cases mark the nesting limit: the outer
  // object counts as a level, so 127 arrays make 128 levels and pass, 128 arrays make 129 and do
  // not. Details that are missing or not an object become {} without losing the event.
  const Case cases[] = {
      {review_line(5), 5},
      {review_line(-5), -5},
      {R"({"event":"review_completed","recordedAtMs":5.5,"details":{}})", std::nullopt},
      {R"({"event":"review_completed","recordedAtMs":"5","details":{}})", std::nullopt},
      {R"({"event":"review_completed","recordedAtMs":9223372036854775808,"details":{}})", std::nullopt},
      {R"({"event":"review_completed","recordedAtMs":9223372036854775807})", 9223372036854775807, "{}"},
      {R"({"event":"not_listed","recordedAtMs":5,"details":{"elapsed_ms":1}})", std::nullopt},
      {R"({"recordedAtMs":5,"details":{}})", std::nullopt},
      {review_line(5) + "x", std::nullopt},
      {"[1]", std::nullopt},
      {std::string(R"({"event":"review_completed","recordedAtMs":5,"details":)") + std::string(127, '[') +
           std::string(127, ']') + "}",
       5, "{}"},
      {std::string(R"({"event":"review_completed","recordedAtMs":5,"details":)") + std::string(128, '[') +
           std::string(128, ']') + "}",
       std::nullopt},
      {"{\"event\":\"review_completed\",\"recordedAtMs\":5,\"x\":\"\xff\"}", std::nullopt},
  };
  for (const auto& c : cases) {
    auto event = diagnostics_line_event(EvidenceSource::Visual, c.line);
    ASSERT_EQ(event.has_value(), c.at.has_value()) << c.line.substr(0, 120);
    if (!event) continue;
    EXPECT_EQ(event->source, EvidenceSource::Visual);
    EXPECT_EQ(event->event, "review_completed");
    EXPECT_EQ(event->recorded_at_ms, *c.at);
    EXPECT_EQ(core::to_compact_json(event->details), c.details) << c.line.substr(0, 120);
  }
}

TEST(IssueReportFilesTest, FlattenedDetails) {
  // Builds an object with the given number of plain keys and of keys nested under usage and
  // generation; a group of zero is left out entirely.
  auto keys = [](int plain, int usage, int generation) {
    core::Json object = core::Json::object();
    for (int n = 0; n < plain; ++n) object[fmt::format("k{:02}", n)] = n;
    core::Json inner_usage = core::Json::object();
    for (int n = 0; n < usage; ++n) inner_usage[fmt::format("u{}", n)] = n;
    if (usage) object["usage"] = inner_usage;
    core::Json inner_generation = core::Json::object();
    for (int n = 0; n < generation; ++n) inner_generation[fmt::format("g{}", n)] = n;
    if (generation) object["generation"] = inner_generation;
    return object;
  };
  // At most 28 keys stay. 28 plain ones and two of usage make 30, so both of usage have to go.
  auto flat = flatten_details(keys(28, 2, 0));
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->size(), 28u);
  EXPECT_FALSE(flat->contains("usage.u0"));
  // The greatest removable keys go first: usage before generation, u1 before u0.
  flat = flatten_details(keys(26, 2, 2));
  ASSERT_TRUE(flat);
  EXPECT_TRUE(flat->contains("generation.g0") && flat->contains("generation.g1"));
  flat = flatten_details(keys(27, 2, 0));
  ASSERT_TRUE(flat);
  EXPECT_TRUE(flat->contains("usage.u0"));
  EXPECT_FALSE(flat->contains("usage.u1"));
  // Only keys from usage and generation may be removed. 29 plain ones are too many by themselves,
  // so the result is empty instead of a plain key being lost.
  EXPECT_FALSE(flatten_details(keys(29, 1, 0)));
  EXPECT_TRUE(flatten_details(keys(28, 0, 0)));

  // Objects are opened one level deep: a.y is an object inside one and goes, as do nulls and
  // arrays. Two sources give the name a.x, and the key spelled that way at the top wins over the
  // nested "1".
  auto nested = flatten_details(core::Json::parse(
      R"({"z":null,"b":[1],"a":{"x":"1","y":{"deep":1},"n":null,"t":true},"a.x":"later","c":2.5})"));
  ASSERT_TRUE(nested);
  EXPECT_EQ(core::to_compact_json(*nested), R"({"a.t":true,"a.x":"later","c":2.5})");
}

TEST(IssueReportFilesTest, SpeakerAssessmentValues) {
  struct Case {
    std::string value;
    std::optional<std::string> details;
  };
  // Whatever is not a resolved group counts as unresolved, even the bare 3, so 3 groups split into
  // 1 and 2. Optional values that do not fit (a negative or fractional count, an unknown outcome,
  // a malformed id) are left out singly; only a missing list of groups costs the whole event.
  const Case cases[] = {
      {R"({"groups":[{"kind":"resolved"},{"kind":"other"},3]})", R"({"groups":3,"resolved":1,"unresolved":2})"},
      {R"({"groups":[],"omittedGroups":2,"outcome":{"kind":"abstain"},)"
       R"("binding":{"attemptId":"0123456789ABCDEF0123456789ABCDEF"}})",
       R"({"attemptId":"01234567-89ab-cdef-0123-456789abcdef","groups":0,"omittedGroups":2,"outcome":"abstain",)"
       R"("resolved":0,"unresolved":0})"},
      {R"({"groups":[],"omittedGroups":-1,"outcome":{"kind":"maybe"},"binding":{"attemptId":"nope"}})",
       R"({"groups":0,"resolved":0,"unresolved":0})"},
      {R"({"groups":[],"omittedGroups":2.5})", R"({"groups":0,"resolved":0,"unresolved":0})"},
      {R"({"groups":{}})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto event = assessment_event(core::Json::parse(c.value), 42);
    ASSERT_EQ(event.has_value(), c.details.has_value()) << c.value;
    if (!event) continue;
    EXPECT_EQ(event->event, "speaker_assessment");
    EXPECT_EQ(event->recorded_at_ms, 42);
    EXPECT_EQ(core::to_compact_json(event->details), *c.details) << c.value;
  }
}

class MeetingFolderTest : public ::testing::Test {
 protected:
  fs::path folder() const { return fs::canonical(m_dir.path()); }
  fs::path processing() const { return folder() / "data" / "processing-timing"; }
  fs::path attempts() const { return folder() / "data" / "batch-attempts"; }

  Evidence collect() const {
    Evidence evidence;
    collect_meeting_diagnostics(folder(), evidence);
    return evidence;
  }

  // Sets the file's time to the given minutes after the Unix epoch, since that time decides which
  // assessments are newest and becomes the event's time. It must follow the write, which would set
  // the time to now.
  void write_assessment(const std::string& name, std::int64_t minutes) const {
    const auto path = attempts() / name;
    testing::write_file(path, R"({"groups":[{"kind":"resolved"}]})");
    const std::chrono::system_clock::time_point modified(std::chrono::minutes{minutes});
    fs::last_write_time(path, std::chrono::file_clock::from_sys(modified));
  }

 private:
  testing::TempDir m_dir;
};

TEST_F(MeetingFolderTest, DiagnosticsFilesSetLimitedOnlyWhenSomethingIsLeftOut) {
  EXPECT_FALSE(collect().limited);  // no folders at all
  testing::write_file(processing() / "diagnostics.1.jsonl", review_line(1) + "\n" + review_line(3) + "\n");
  // The line that is not JSON is skipped without setting limited. Time 2 lands between 1 and 3 of
  // the other file, so events are ordered across files.
  testing::write_file(processing() / "diagnostics.jsonl", review_line(2) + "\nnot json\n");
  auto evidence = collect();
  EXPECT_FALSE(evidence.limited);
  ASSERT_EQ(evidence.events.size(), 3u);
  EXPECT_EQ(evidence.events[0].recorded_at_ms, 1);
  EXPECT_EQ(evidence.events[1].recorded_at_ms, 2);

  // A linked file is not read, and says so.
  fs::remove(processing() / "diagnostics.jsonl");
  fs::create_symlink(processing() / "diagnostics.1.jsonl", processing() / "diagnostics.jsonl");
  evidence = collect();
  EXPECT_TRUE(evidence.limited);
  EXPECT_EQ(evidence.events.size(), 2u);
  fs::remove(processing() / "diagnostics.jsonl");

  // A 3 MiB file: its tail only, limited; the 20 newest lines of the source kept.
  std::string big;
  for (std::int64_t n = 0; big.size() < 3 * 1048576; ++n) big += review_line(1000 + n) + "\n";
  testing::write_file(folder() / "data" / "visual-context" / "diagnostics.jsonl", big);
  evidence = collect();
  EXPECT_TRUE(evidence.limited);
  // 2 events from the processing file and the 20 that the visual source may keep. The visual times
  // start at 1000, so they come last.
  ASSERT_EQ(evidence.events.size(), 22u);
  EXPECT_EQ(evidence.events.back().source, EvidenceSource::Visual);
}

TEST_F(MeetingFolderTest, NewestTwentyAssessmentsAreRead) {
  for (int n = 0; n < 25; ++n) write_assessment(fmt::format("speaker-assessment-{:02}.json", n), n);
  // These two would be the newest by their time; if names were matched loosely, they would push
  // real assessments out of the 20.
  write_assessment("speaker-assessment-99.json.bak", 100);
  write_assessment("other-99.json", 100);
  auto evidence = collect();
  EXPECT_TRUE(evidence.limited);
  ASSERT_EQ(evidence.events.size(), 20u);
  EXPECT_EQ(evidence.events.front().recorded_at_ms, 5 * 60000);
  EXPECT_EQ(evidence.events.back().recorded_at_ms, 24 * 60000);

  fs::remove_all(attempts());
  for (int n = 0; n < 20; ++n) write_assessment(fmt::format("speaker-assessment-{:02}.json", n), n);
  // Its time is now, so it is the newest and takes one of the 20 places before its content is
  // found unreadable. That leaves 19 events.
  testing::write_file(attempts() / "speaker-assessment-bad.json", "{");
  evidence = collect();
  EXPECT_TRUE(evidence.limited);  // 21 candidates: the oldest is not read
  EXPECT_EQ(evidence.events.size(), 19u);
}

TEST(IssueReportEvidenceTest, PushKeepsTheNewestTwentyAndTheByteLimit) {
  // The batch runs from the newest event, with time count, down to time 1.
  auto batch_of = [](EvidenceSource source, int count, std::size_t pad) {
    std::vector<EvidenceEvent> batch;
    for (int n = count; n > 0; --n) {
      batch.push_back({source, "e", n, core::Json{{"p", std::string(pad, 'x')}}});
    }
    return batch;
  };
  Evidence evidence;
  push_evidence(evidence, batch_of(EvidenceSource::Processing, 20, 0));
  EXPECT_FALSE(evidence.limited);
  // 20 events are exactly the limit of a source, 21 are one too many. The limit is for each
  // source, so the 20 processing events stay and the list grows to 40.
  push_evidence(evidence, batch_of(EvidenceSource::Visual, 21, 0));
  EXPECT_TRUE(evidence.limited);
  ASSERT_EQ(evidence.events.size(), 40u);
  EXPECT_EQ(evidence.events[20].recorded_at_ms, 2);  // the oldest visual one went

  // The exact byte limit stays; one byte more drops the first event of the list.
  auto bytes_of = [](const Evidence& e) {
    core::Json array = core::Json::array();
    for (const auto& event : e.events) array.push_back(event_json(event));
    return core::to_compact_json(array).size();
  };
  Evidence sized;
  push_evidence(sized, batch_of(EvidenceSource::App, 2, 0));
  // The size with empty padding. Each x adds one byte of JSON, so kMaxEventsBytes - base of them
  // reach the limit exactly. The padding goes into the newer event, yet the older one is dropped,
  // because it stands first in the list.
  const std::size_t base = bytes_of(sized);
  for (std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
    Evidence exact;
    auto batch = batch_of(EvidenceSource::App, 2, 0);
    batch[0].details["p"] = std::string(kMaxEventsBytes - base + extra, 'x');
    push_evidence(exact, std::move(batch));
    EXPECT_EQ(exact.limited, extra == 1);
    EXPECT_EQ(exact.events.size(), extra == 1 ? 1u : 2u);
    if (extra == 0) {
      EXPECT_EQ(bytes_of(exact), kMaxEventsBytes);
    }
  }

  // Equal times keep the order of collection.
  Evidence ordered;
  push_evidence(ordered, {{EvidenceSource::Processing, "a", 7, core::Json::object()}});
  push_evidence(ordered, {{EvidenceSource::Speakers, "b", 7, core::Json::object()}});
  push_evidence(ordered, {{EvidenceSource::App, "c", 6, core::Json::object()}});
  // The sort has to be stable: a and b share time 7 and keep their order, while c with time 6
  // moves from last to first.
  sort_evidence(ordered);
  EXPECT_EQ(ordered.events[0].event, "c");
  EXPECT_EQ(ordered.events[1].event, "a");
  EXPECT_EQ(ordered.events[2].event, "b");
}

}  // namespace
}  // namespace quorvil::issue_reports

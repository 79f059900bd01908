// The strict clock journal reader over journals the archive clock's worker wrote, each
// changed in one way that must cost exactly one reason.
#include "speaker_evidence/journal_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/sha256.h"
#include "support/clock_journal_builder.h"
#include "support/temp_dir.h"

namespace quorvil::speaker_evidence {
namespace journal_reader_test {

using attribution::FallbackReason;
using testing::ClockRun;
using testing::SpanSignal;
using Lines = std::vector<std::string>;

// Two seconds at 16 kHz: four half-second spans, each with the roster scan of its time.
ClockRun good_run() {
  ClockRun run;
  run.profile();
  // 8000 frames at 16 kHz last 500,000 microseconds, so scan i starts exactly where scan i - 1
  // ended. Touching scans are accepted; the fault table refuses one that starts a microsecond
  // earlier.
  for (std::uint64_t i = 0; i < 4; ++i) run.span(8000, SpanSignal::Microphone).scan(1, i * 500000, (i + 1) * 500000);
  run.stopped().seal();
  return run;
}

// Folds both outcomes into one string, so that a table row can state "ok" or the name of a reason
// in the same field.
std::string reason_text(const std::expected<attribution::JournalEvidence, FallbackReason>& read) {
  return read ? std::string("ok") : std::string(attribution::fallback_reason_name(read.error()));
}

// The gap row the worker writes, to pad a journal with items.
std::string gap_line() {
  // The run is neither stopped nor sealed, so the gap is the last row in the file and back() picks
  // it. The returned text keeps its line end.
  ClockRun run;
  run.profile().gap(5);
  testing::TempDir dir;
  return testing::journal_lines(run.write(dir.path())).back();
}

// Pads a row to exactly `total` bytes, line end included: for 524288 it leaves 524287 bytes before
// the newline. White space after a JSON value is allowed, so only the length changes. The line
// must end in a newline and be no longer than `total`, or the unsigned subtraction wraps.
std::string with_spaces(std::string line, std::size_t total) {
  line.pop_back();
  line.append(total - 1 - line.size(), ' ');
  return line + "\n";
}

// Finds the first chunk row by the key it starts with, so it depends on that key being written
// first. It throws when there is none, because an index past the end would be used to subscript
// the lines.
std::size_t chunk_line(const Lines& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with("{\"sourceChunk\"")) return i;
  }
  throw std::runtime_error("no chunk row");
}

// Changes the first occurrence only. Text that is not found throws, since the case would otherwise
// go on with an unchanged journal and test nothing.
void replace_in(std::string& line, std::string_view from, std::string_view to) {
  const auto at = line.find(from);
  if (at == std::string::npos) throw std::runtime_error("not found: " + std::string(from));
  line.replace(at, from.size(), to);
}

TEST(ClockJournalReaderTest, AGoodJournalGivesItsEvidenceAndTheDigestOfItsBytes) {
  testing::TempDir dir;
  const auto run = good_run();
  const auto path = run.write(dir.path());
  auto read = read_clock_journal(path, run.capture, run.archive());
  ASSERT_TRUE(read) << reason_text(read);
  EXPECT_EQ(read->journal_sha256, core::sha256_hex(testing::read_file(path)));
  EXPECT_EQ(read->schema_version, 3);
  ASSERT_EQ(read->spans.size(), 4u);
  // Span 3 follows three spans of 8000 frames, hence 24,000.
  EXPECT_EQ(read->spans[3].first_frame, 24000u);
  ASSERT_EQ(read->facts.size(), 4u);
  ASSERT_TRUE(read->facts[0]);
  // 25 windows over the span's 8000 frames come to 320 frames each, which is 20 ms at 16 kHz.
  EXPECT_EQ(read->facts[0]->windows.size(), 25u);
  EXPECT_EQ(read->scans.size(), 4u);
  EXPECT_EQ(read->complete_scans, 4u);
  EXPECT_EQ(read->profile.adapter, "linux-atspi");
  EXPECT_EQ(attribution::clock_quality_set(*read), std::vector<std::uint8_t>{0});
  // A scan's ordinal counts the items before it: the profile, the chunk row, its spans.
  EXPECT_EQ(read->scans[0].ordinal, 3u);
}

struct Case {
  std::string name;
  std::function<ClockRun()> run = good_run;
  // A row that passes {} here gets an empty function instead of this default, and calling that
  // would throw; the loop tests `change` first for this reason.
  std::function<void(Lines&)> change = [](Lines&) {};
  std::string expected;
  bool plain = false;  // rewritten in the plain layout of version 1 first
  std::int64_t archive_frames = 0;  // added to the expected archive's frames
};

// A row of the journal changed as a value.
void edit_row(std::string& line, const std::function<void(nlohmann::json&)>& change) {
  // dump() writes no line end, so it is put back. nlohmann::json keeps object keys sorted, so the
  // row may come out with its keys in another order than it had.
  auto row = nlohmann::json::parse(line);
  change(row);
  line = row.dump() + "\n";
}

// Puts a span row into the state that ends the facts: null facts together with the marker token.
// By the cases below, the spans after it must have null facts too, and the marker may not come
// again.
void mark_facts_limit(nlohmann::json& row) {
  row["sourceFacts"] = nullptr;
  row["uncertainty"].push_back("source-facts-resource-limit");
}

// The observations are written before the single span. With `stopped` false the run has no stop
// row unless the observations write their own, as the unclean stop does; `attached` is handed to
// the seal.
ClockRun run_with(const std::function<void(ClockRun&)>& observations, bool stopped = true, bool attached = true) {
  ClockRun run;
  observations(run);
  run.span(8000, SpanSignal::Microphone);
  if (stopped) run.stopped();
  run.seal(attached);
  return run;
}

// 4800 frames at 48 kHz are 100 ms. A 20 ms window has 960 frames at this rate, so the case that
// writes 959 is one frame short.
ClockRun run_at_48k() {
  ClockRun run;
  run.sample_rate = 48000;
  run.profile().span(4800, SpanSignal::System).stopped().seal();
  return run;
}

// Leaves exactly `items` lines after the header: a journal of 12 lines has 11 there, so 249,989
// gaps bring it to 250,000. They go in behind the profile, because a gap before it is a fault of
// its own. `items` must not be below the present count, or the subtraction wraps.
void pad_with_gaps(Lines& lines, const std::string& gap, std::size_t items) {
  const std::size_t pad = items - (lines.size() - 1);
  lines.insert(lines.begin() + 2, pad, gap);
}

TEST(ClockJournalReaderTest, EachFaultCostsItsOneReason) {
  const std::string gap = gap_line();
  const std::vector<Case> cases = {
      {"empty file", good_run, [](Lines& l) { l.clear(); }, "invalid_journal"},
      {"header only", good_run, [](Lines& l) { l.resize(1); }, "incomplete_clock"},
      {"last line without newline", good_run, [](Lines& l) { l.back().pop_back(); }, "invalid_journal"},
      {"a line of 524288 bytes", good_run,
       [&](Lines& l) { l.insert(l.begin() + 2, with_spaces(gap, 524288)); }, "ok"},
      {"a line of 524289 bytes", good_run,
       [&](Lines& l) { l.insert(l.begin() + 2, with_spaces(gap, 524289)); }, "journal_limit"},
      {"tick unit with underscores", good_run,
       [](Lines& l) { replace_in(l[0], "microseconds-since-capture-origin", "microseconds_since_capture_origin"); },
       "identity_mismatch"},
      {"schema version 4", good_run, [](Lines& l) { replace_in(l[0], "\"schemaVersion\":3", "\"schemaVersion\":4"); },
       "identity_mismatch"},
      {"a compact row in version 1", good_run,
       [](Lines& l) { replace_in(l[0], "\"schemaVersion\":3", "\"schemaVersion\":1"); }, "invalid_journal"},
      {"the plain layout of version 1", good_run, [](Lines&) {}, "ok", true},
      {"a plain row in version 3", good_run,
       [](Lines& l) {
         // A row has the same index in both layouts, so one plain row can take the place of its
         // compact form while the header still says version 3.
         auto plain = testing::plain_journal_lines(l, 16000);
         l[chunk_line(l)] = plain[chunk_line(l)];
       },
       "invalid_journal"},
      {"a span one frame late", good_run, [](Lines& l) { replace_in(l[2], "\"firstFrame\":0,", "\"firstFrame\":1,"); },
       "invalid_journal", true},
      {"17 uncertainty tokens", good_run,
       [](Lines& l) {
         // The original token stays first and 16 different ones follow, which makes 17 well-formed
         // tokens: the count is the fault, not a token.
         std::string tokens = "\"callback-clock-uncalibrated\"";
         for (int i = 0; i < 16; ++i) tokens += ",\"x" + std::to_string(i) + "\"";
         replace_in(l[2], "\"callback-clock-uncalibrated\"", tokens);
       },
       "invalid_journal", true},
      {"a 65-character token", good_run,
       [](Lines& l) { replace_in(l[2], "\"callback-clock-uncalibrated\"", "\"" + std::string(65, 'x') + "\""); },
       "invalid_journal", true},
      {"a token of spaces", good_run, [](Lines& l) { replace_in(l[2], "\"callback-clock-uncalibrated\"", "\"   \""); },
       "invalid_journal", true},
      {"a span one past the archive", good_run, [](Lines&) {}, "archive_mismatch", false, -1},
      {"a second facts-limit marker", good_run,
       [](Lines& l) {
         edit_row(l[2], mark_facts_limit);
         edit_row(l[4], mark_facts_limit);
       },
       "invalid_journal", true},
      {"spans after the marker without facts", good_run,
       [](Lines& l) {
         edit_row(l[2], mark_facts_limit);
         for (std::size_t i : {4, 6, 8}) edit_row(l[i], [](nlohmann::json& row) { row["sourceFacts"] = nullptr; });
       },
       "ok", true},
      {"facts after the marker", good_run, [](Lines& l) { edit_row(l[2], mark_facts_limit); }, "invalid_journal", true},
      {"windowFrames 959 at 48 kHz", run_at_48k,
       [](Lines& l) { edit_row(l[2], [](nlohmann::json& row) { row["sourceFacts"]["windowFrames"] = 959; }); },
       "invalid_journal", true},
      {"a qualified profile", [] { return run_with([](ClockRun& r) { r.profile(true); }); }, {}, "invalid_journal"},
      {"a second profile", [] { return run_with([](ClockRun& r) { r.profile().profile(); }); }, {}, "invalid_journal"},
      {"a scan before the previous end",
       [] { return run_with([](ClockRun& r) { r.profile().scan(1, 0, 500000).scan(1, 499999, 600000); }); }, {},
       "invalid_journal"},
      {"a gap before the profile", [] { return run_with([](ClockRun& r) { r.gap(3).profile(); }); }, {},
       "invalid_journal"},
      {"no observer attached", [] { return run_with([](ClockRun& r) { r.profile(); }, true, false); }, {},
       "missing_observer"},
      {"no stopped row", [] { return run_with([](ClockRun& r) { r.profile(); }, false); }, {}, "incomplete_observer"},
      {"an unclean stop", [] { return run_with([](ClockRun& r) { r.profile().stopped(false); }, false); }, {},
       "incomplete_observer"},
      {"a line after the footer", good_run, [&](Lines& l) { l.push_back(gap); }, "invalid_journal"},
      {"the 250,000th item of version 1", good_run, [&](Lines& l) { pad_with_gaps(l, gap, 250000); }, "journal_limit",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto run = c.run();
    const auto path = run.write(dir.path());
    auto lines = testing::journal_lines(path);
    if (c.plain) lines = testing::plain_journal_lines(lines, run.sample_rate);
    if (c.change) c.change(lines);
    testing::write_journal_lines(path, lines);
    // The expected archive comes from the run and not from the edited file, so an edit cannot
    // change both sides of the comparison.
    auto archive = run.archive();
    // The sum is formed signed so that -1 can shorten the archive: the four spans end at frame
    // 32,000, one past an archive of 31,999.
    archive.frames = static_cast<std::uint64_t>(static_cast<std::int64_t>(archive.frames) + c.archive_frames);
    EXPECT_EQ(reason_text(read_clock_journal(path, run.capture, archive)), c.expected);
  }
}

TEST(ClockJournalReaderTest, ALinkedJournalIsRefusedEvenWhenItsTargetIsGood) {
  testing::TempDir dir;
  const auto run = good_run();
  const auto path = run.write(dir / "real");
  const auto link = dir / "speaker-clock-link.jsonl";
  std::filesystem::create_symlink(path, link);
  // The same file is read by its real path first, so the refusal that follows can only come from
  // the link. A missing file has a reason of its own.
  ASSERT_TRUE(read_clock_journal(path, run.capture, run.archive()));
  EXPECT_EQ(reason_text(read_clock_journal(link, run.capture, run.archive())), "invalid_journal");
  EXPECT_EQ(reason_text(read_clock_journal(dir / "missing.jsonl", run.capture, run.archive())), "journal_unavailable");
}

TEST(ClockJournalReaderTest, TheHeaderMustNameTheExpectedRunAndArchive) {
  testing::TempDir dir;
  const auto run = good_run();
  const auto path = run.write(dir.path());
  auto other = run.capture;
  other.recording_generation = 4;
  EXPECT_EQ(reason_text(read_clock_journal(path, other, run.archive())), "identity_mismatch");
  auto archive = run.archive();
  archive.sample_rate = 48000;
  EXPECT_EQ(reason_text(read_clock_journal(path, run.capture, archive)), "identity_mismatch");
  // Taken afresh to undo the changed sample rate, which would otherwise be reported as
  // identity_mismatch before the digest counts.
  archive = run.archive();
  archive.pcm_sha256[0] = 'f';
  EXPECT_EQ(reason_text(read_clock_journal(path, run.capture, archive)), "archive_mismatch");
}

}  // namespace journal_reader_test
}  // namespace quorvil::speaker_evidence

// The readers of a clock journal: its lines, its compact chunks and the meeting's attendance.
#include <gtest/gtest.h>

#include <bit>
#include <fstream>

#include "core/base64.h"
#include "core/zip_writer.h"
#include "speaker_evidence/archive_clock.h"
#include "speaker_evidence/compact_chunk.h"
#include "speaker_evidence/journal_lines.h"
#include "speaker_evidence/meeting_attendance.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::speaker_evidence {
namespace clock_readers_test {

// Feeds the clock readers with input built by hand or by the real writers and checks what comes
// back. For chunks, a JSON payload is zipped under an entry name, turned into base64 and decoded,
// and the error text is compared; one test starts from the chunk writer instead. For attendance,
// scans go through an ArchiveClock into a journal file, which the loader reads first whole and
// then damaged.
std::string b64(std::string_view bytes) {
  return core::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The pairs are taken by value and looped over by reference, so names and contents live until the
// archive is written, whether a source copies them or only views them.
std::string zip_of(std::vector<std::pair<std::string, std::string>> entries) {
  std::vector<core::ZipSource> sources;
  for (const auto& [name, content] : entries) sources.push_back({name, content});
  return core::write_zip_archive(sources).value();
}

std::string chunk_of(const std::string& payload, const std::string& name = "source") {
  return b64(zip_of({{name, payload}}));
}

// A power value travels as the decimal text of the double's 64-bit pattern, so 0.5 becomes
// 4602678819172646912. This also lets a test send NaN, which JSON has no number for.
std::string bits(double value) { return std::to_string(std::bit_cast<std::uint64_t>(value)); }

std::string decode_error(const std::string& chunk) {
  auto decoded = decode_compact_chunk(chunk, 16000);
  return decoded ? "decoded" : decoded.error().message;
}

TEST(CompactChunkTest, EachFaultOfAChunkHasItsOwnText) {
  const std::string span = "[0,320,null,null,[],null]";
  // Rows follow one another without gaps: row i starts at frame i * 320 and is 320 frames long, so
  // rows(2) covers frames 0 to 639. Only the count should then be at fault in rows(257).
  auto rows = [&](std::size_t n) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + std::string("[") + std::to_string(i * 320) + ",320,null,null,[],null]";
    return out + "]";
  };
  auto tokens = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += i ? ",\"a\"" : "\"a\"";
    return out;
  };
  // Wraps one input tuple in an otherwise valid row: a single 320-frame window that covers the
  // whole span, with [0,0,null] as its second input. A refusal then comes from the input or the
  // state under test.
  auto with_facts = [](std::string input, std::string state = "0") {
    return "[[0,320,null,null,[],[320,false," + state + ",[[0,320," + input + ",[0,0,null]]]]]]";
  };
  const auto good = chunk_of("[" + span + "]");
  auto central_method = zip_of({{"source", "[" + span + "]"}});
  // In a zip central directory header the compression method sits 10 bytes after the start of the
  // signature. Only this copy is changed; the local header keeps the real method.
  central_method[central_method.find("PK\x01\x02") + 10] = 99;
  auto corrupt = zip_of({{"source", rows(200)}});
  // The local header takes 30 bytes and the name "source" 6 more, so without an extra field byte
  // 60 lies in the entry's data. XOR with a nonzero value is certain to change the byte.
  corrupt[60] = static_cast<char>(corrupt[60] ^ 0x55);
  // The two brackets and the span are padded with spaces, which JSON allows, to exactly
  // kChunkJsonLimit bytes. One more space after the bracket then crosses the limit while the rows
  // stay the same.
  auto exact = "[" + span + std::string(kChunkJsonLimit - span.size() - 2, ' ') + "]";
  struct Case {
    std::string name;
    std::string chunk;
    std::string text;
  };
  // Several cases pin the order of the checks as well as the texts. 786433 characters fail on
  // length, while 786432 are valid base64 for 589824 zero bytes and fail only as an archive. Epoch
  // 0 with quality 4 breaks two rules and reports the interval; the quality text appears once the
  // epoch is 1. Limits are tried from both sides where it matters, as with 16 and 17 tokens.
  const std::vector<Case> cases = {
      {"good", good, "decoded"},
      {"786433 characters", std::string(786433, 'A'), "compact source encoded limit"},
      {"786432 characters", std::string(786432, 'A'), "compact source archive"},
      {"no final padding", good.substr(0, good.find('=')), "compact source base64"},
      {"not a zip archive", b64("not a zip archive at all"), "compact source archive"},
      {"two entries", b64(zip_of({{"source", "[" + span + "]"}, {"other", "[]"}})), "compact source entry count"},
      {"an unknown method", b64(central_method), "compact source entry"},
      {"a suffixed name", chunk_of("[" + span + "]", "sources"), "compact source decoded limit"},
      {"a folder prefix", chunk_of("[" + span + "]", "x/source"), "compact source decoded limit"},
      {"exactly 524288 bytes", chunk_of(exact), "decoded"},
      {"524289 bytes", chunk_of(exact + " "), "compact source decoded limit"},
      {"a corrupt stream", b64(corrupt), "compact source read"},
      {"an object", chunk_of("{}"), "compact source payload"},
      {"no rows", chunk_of("[]"), "compact source row count"},
      {"257 rows", chunk_of(rows(257)), "compact source row count"},
      {"zero frames", chunk_of("[[0,0,null,null,[],null]]"), "invalid compact source span"},
      {"17 tokens", chunk_of("[[0,1,null,null,[" + tokens(17) + "],null]]"), "invalid compact source span"},
      {"16 tokens", chunk_of("[[0,1,null,null,[" + tokens(16) + "],null]]"), "decoded"},
      {"a blank token", chunk_of("[[0,1,null,null,[\"  \"],null]]"), "invalid compact source span"},
      {"power of 0 samples", chunk_of(with_facts("[2,0," + bits(0.5) + "]")), "invalid compact power facts"},
      {"power 1.5", chunk_of(with_facts("[2,320," + bits(1.5) + "]")), "invalid compact power facts"},
      {"power NaN", chunk_of(with_facts("[2,320," + bits(std::nan("")) + "]")), "invalid compact power facts"},
      {"disabled with samples", chunk_of(with_facts("[0,3,null]")), "invalid compact power facts"},
      {"a state of 3", chunk_of(with_facts("[2,320," + bits(0.5) + "]", "3")), "invalid compact power facts"},
      {"unavailable facts with a window", chunk_of(with_facts("[2,320," + bits(0.5) + "]", "1")),
       "invalid compact power coverage"},
      {"power facts", chunk_of(with_facts("[2,320," + bits(0.5) + "]")), "decoded"},
      {"epoch 0 and quality 4", chunk_of("[[0,1,[0,4,0,10],null,[],null]]"), "invalid compact source interval"},
      {"quality 4", chunk_of("[[0,1,[1,4,0,10],null,[],null]]"), "invalid compact clock quality"},
      {"start not below end", chunk_of("[[0,1,null,[1,0,10,10],[],null]]"), "invalid compact source interval"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(c.chunk), c.text) << c.name;
}

TEST(CompactChunkTest, TheDecoderGivesBackWhatTheWriterWrote) {
  capture::ArchiveObservation span;
  span.first_frame = 640;
  span.frames = 400;
  span.labels = {"callback-clock-uncalibrated", "source-intervals-differ"};
  span.microphone.state = capture::SideInterval::State::Available;
  // The interval matches the span's length: 400 frames at 16000 a second last 25000 microseconds,
  // which is 26000 - 1000. Resampled comes back below as quality 1, the second field of
  // ClockInterval.
  span.microphone.interval = {2, 1000, 26000, capture::ChunkStatus::Resampled};
  span.facts.window_frames = 320;
  // Offsets count from the start of the span, not from frame 640, and the windows cover it fully:
  // 320 frames, then the remaining 80 as a shorter last window.
  span.facts.windows = {
      {0, 320, {capture::InputFacts::Kind::Measured, 80.0, 0.9, 320, 300}, {capture::InputFacts::Kind::Missing}, {}},
      {320, 80, {capture::InputFacts::Kind::Unavailable, 0, 0, 80, 0}, {capture::InputFacts::Kind::Missing}, {}},
  };
  auto line = encode_compact_chunk(std::vector{span});
  ASSERT_TRUE(line);
  // The cut drops the 16 characters of {"sourceChunk":" and the closing quote and brace, which
  // leaves the bare base64 text the decoder expects.
  auto spans = decode_compact_chunk(line->substr(16, line->size() - 18), 16000);
  ASSERT_TRUE(spans) << spans.error().message;
  ASSERT_EQ(spans->size(), 1u);
  const auto& back = spans->front();
  EXPECT_EQ(back.first_frame, 640u);
  EXPECT_EQ(back.frames, 400u);
  EXPECT_EQ(back.uncertainty, (std::vector<std::string>{"callback-clock-uncalibrated", "source-intervals-differ"}));
  EXPECT_EQ(back.microphone, (ClockInterval{2, 1, 1000, 26000}));
  EXPECT_FALSE(back.loopback);
  ASSERT_TRUE(back.facts);
  EXPECT_EQ(back.facts->windows[0].microphone.kind, FactsInput::Kind::Power);
  // The writer is given a sum and a sample count, and the reader gets their quotient: 80.0 over
  // 320 samples is 0.25, within the range the decoder accepts.
  EXPECT_EQ(back.facts->windows[0].microphone.power, 80.0 / 320);
  EXPECT_EQ(back.facts->windows[1].microphone.kind, FactsInput::Kind::Unavailable);
  EXPECT_EQ(back.facts->windows[1].microphone.samples, 80u);
  // An empty uncertainty list is [], absent facts null.
  span.labels.clear();
  // The windows have to go as well, since the decoder refuses unavailable facts that still hold a
  // window. The facts themselves come back present, with a reason in place of windows.
  span.facts.measurement_limit = true;
  span.facts.windows.clear();
  line = encode_compact_chunk(std::vector{span});
  spans = decode_compact_chunk(line->substr(16, line->size() - 18), 16000);
  ASSERT_TRUE(spans) << spans.error().message;
  EXPECT_TRUE(spans->front().uncertainty.empty());
  EXPECT_EQ(spans->front().facts->unavailable_reason, "measurement_limit");
}

TEST(JournalLineTest, LinesAreBoundedAndEndInANewline) {
  testing::TempDir dir;
  struct Case {
    std::string name;
    std::string content;
    std::string outcome;  // "line", "end" or the reason
  };
  // The limit counts the newline: kJournalLineLimit - 1 characters plus the newline just fit, and
  // one more character gives journal_limit. An empty file is a normal end, but text that stops
  // without a newline is an error and not a short last line.
  const std::vector<Case> cases = {
      {"empty", "", "end"},
      {"a full line", std::string(kJournalLineLimit - 1, 'x') + "\n", "line"},
      {"one byte more", std::string(kJournalLineLimit, 'x') + "\n", "journal_limit"},
      {"no newline", "{}", "invalid_journal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(dir / "j.jsonl", c.content);
    auto file = BufferedJournal::open(dir / "j.jsonl");
    ASSERT_TRUE(file);
    core::Sha256 digest;
    std::uint64_t bytes = 0;
    auto line = read_journal_line(*file, digest, bytes);
    // The result has three outcomes: an error, a line, or success without a line at the end of the
    // file. The error has to be tested first, because *line may be read only on success.
    const std::string outcome = !line ? std::string(line.error()) : *line ? "line" : "end";
    EXPECT_EQ(outcome, c.outcome);
  }
  // The target is the regular file that the loop has just opened without trouble, so the refusal
  // is due to the link itself.
  std::filesystem::create_symlink(dir / "j.jsonl", dir / "link.jsonl");
  EXPECT_EQ(BufferedJournal::open(dir / "link.jsonl").error(), kInvalidJournal);
}

constexpr std::string_view kRun = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

observation::ScanObservation scan_of(observation::TeamsLayout layout, std::vector<std::string> names,
                                     std::vector<std::string> joined = {}) {
  observation::CompleteScan scan;
  scan.surface = 1;
  scan.layout = layout;
  for (auto& name : names) scan.participants.push_back({name, observation::ParticipantActivity::Active, {}, {}});
  scan.joined_names = std::move(joined);
  // The counter is shared by all calls, so scans get separate, rising intervals: 10 to 15, then 20
  // to 25. Braced lists are evaluated left to right, so the scans in a test's list are timed in
  // the order written.
  static std::uint64_t tick = 0;
  tick += 10;
  return {1, 1, tick, tick + 5, scan};
}

// A meeting's clock journal holding these scans, from the clock itself; not sealed.
RecordedCapture journal_with(const std::filesystem::path& data, const std::vector<observation::ScanObservation>& scans) {
  ArchiveClockFiles files;
  auto opened = files.open({7, "m1", 2, std::string(kRun)}, data, capture::CaptureSource::System, {}, 16000);
  auto clock = std::dynamic_pointer_cast<ArchiveClock>(opened.value());
  auto sink = clock->observation_sink();
  for (const auto& scan : scans) {
    observation::send_observation_record(*sink, scan);
    // Waits until the sink has nothing in flight before the next scan is sent, so scans cannot
    // pile up and the journal keeps their order.
    EXPECT_TRUE(testing::wait_until([&] { return sink->in_flight.load() == 0; }));
  }
  testing::run(seal_archive_clock(clock, std::make_shared<capture::KeptPcm>()));
  // Repeats the identity the clock was opened with, because the tests hand it to the loader
  // together with the run id.
  return {7, "m1", 2, std::string(kRun)};
}

TEST(MeetingAttendanceTest, GalleryNamesThatNoRosterNameMatchesExactlyBecomeEntries) {
  using observation::TeamsLayout;
  testing::TempDir dir;
  const auto data = dir / "data";
  const auto capture = journal_with(data, {scan_of(TeamsLayout::Roster, {"Kim Lo"}),
                                           scan_of(TeamsLayout::Gallery, {"Kim Lo (External)", "Kim", "kim lo"}),
                                           scan_of(TeamsLayout::Roster, {"KIM LO"}),
                                           scan_of(TeamsLayout::Compact, {"Zed"})});
  auto attendance = load_meeting_attendance(data, capture, std::string(kRun));
  // "kim lo" matches the roster's "Kim Lo" apart from case, so it makes no entry, and the three
  // spellings are known once, as first seen. "Kim" gets an entry without candidates, while "Kim Lo
  // (External)" gets "Kim Lo" as its candidate. "Zed", seen only in the compact layout, is left
  // out.
  EXPECT_EQ(attendance.known_names, (std::vector<std::string>{"Kim", "Kim Lo", "Kim Lo (External)"}));
  EXPECT_EQ(attendance.entries, (std::vector<AttendanceEntry>{{0, "Kim", {}}, {1, "Kim Lo (External)", {"Kim Lo"}}}));
  EXPECT_TRUE(load_meeting_attendance(data, capture, std::string("6ba7b811-9dad-11d1-80b4-00c04fd430c8")).empty());

  // A line that does not read, or a last line without its newline, empties it.
  const auto journal = data / clock_journal_name(kRun);
  // Each damaged version is made from this intact text, so the two faults are tried apart. The
  // next test gets entries without a run id, so passing nullopt is not what empties the result
  // here.
  const auto whole = testing::read_file(journal);
  testing::write_file(journal, whole + "{not json}\n");
  EXPECT_TRUE(load_meeting_attendance(data, capture, std::nullopt).empty());
  testing::write_file(journal, whole.substr(0, whole.size() - 1));
  EXPECT_TRUE(load_meeting_attendance(data, capture, std::nullopt).empty());
}

TEST(MeetingAttendanceTest, ThirteenGalleryNamesGiveTwelveEntriesAndAllAreKnown) {
  testing::TempDir dir;
  std::vector<std::string> names;
  for (char c = 'a'; c < 'a' + 13; ++c) names.push_back(std::string("Guest ") + c);
  const auto capture = journal_with(dir / "data", {scan_of(observation::TeamsLayout::Gallery, names)});
  auto attendance = load_meeting_attendance(dir / "data", capture, std::nullopt);
  // The names run from "Guest a" to "Guest m". The cap of 12 applies to entries, with ordinals 0
  // to 11, and not to the known names.
  ASSERT_EQ(attendance.entries.size(), 12u);
  EXPECT_EQ(attendance.entries.back().ordinal, 11u);
  EXPECT_EQ(attendance.known_names.size(), 13u);
}

}  // namespace clock_readers_test
}  // namespace quorvil::speaker_evidence

#include "live_transcription/live_transcript_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quorvil::live_transcription {
namespace {

storage::TranscriptLine full_line(int n) {
  storage::TranscriptLine line;
  line.source_capture_run_id = "run-7";
  line.source_audio_frames = storage::AudioFrameRange{std::uint64_t(n) * 1600, std::uint64_t(n) * 1600 + 1200};
  line.speaker_identity = storage::SpeakerIdentity{"attempt-3", "speaker_1"};
  line.id = "m1:" + std::to_string(n);
  line.timestamp = 1797861859957ULL + std::uint64_t(n);
  line.end_timestamp = 1797861860957ULL + std::uint64_t(n);
  line.speaker = "Ada \"the chair\" Lovelace";
  line.text = "line " + std::to_string(n) + " über \\ façade, naïve\n";
  line.confidence = 0.1f * float(n % 10);
  line.is_final = n % 2 == 0;
  return line;
}

storage::TranscriptLine bare_line(std::string text) {
  storage::TranscriptLine line;
  line.id = "bare";
  line.text = std::move(text);
  return line;
}

// The kept lines read back exactly as appended, however many blocks they fill, and the journal
// holds the same lines.
TEST(KeptLinesTest, LinesReadBackAsAppendedAcrossBlocksAndMatchTheJournal) {
  testing::TempDir dir;
  const auto path = dir / "live_lines.jsonl";
  auto journal = storage::LineJournal::create(path);
  ASSERT_TRUE(journal);
  LiveTranscriptLines lines;
  lines.attach_journal(std::move(*journal), [](std::error_code) { FAIL() << "the journal failed"; });

  std::vector<storage::TranscriptLine> appended;
  for (int n = 0; n < 700; ++n) appended.push_back(full_line(n));  // about 250 KB of records
  appended.push_back(bare_line(""));
  appended.push_back(bare_line(std::string(3 * kKeptLinesBlockBytes, 'x')));  // larger than a block
  appended.push_back(full_line(700));
  for (const auto& line : appended) lines.append(line);

  EXPECT_EQ(lines.size(), appended.size());
  EXPECT_EQ(lines.snapshot(), appended);
  EXPECT_EQ(storage::read_line_journal(testing::read_file(path)), appended);
  // The autosave writes the file from the records, byte for byte the file of the lines.
  const auto records = lines.records();
  EXPECT_GT(records.blocks.size(), 4u);
  EXPECT_EQ(storage::line_journal_pretty_text(records.views(), records.count).value(),
            storage::serialize_transcript_lines_pretty(appended).value());
  // A copy stays as it was taken while the list grows.
  for (int n = 800; n < 1100; ++n) lines.append(full_line(n));
  EXPECT_EQ(records.lines(), appended);
  EXPECT_EQ(lines.size(), appended.size() + 300);
}

// Reading records stops at the first that is not a whole transcript line, as the journal's
// reader does after a crash, whichever block it is in.
TEST(KeptLinesTest, TheFileTextOfRecordsStopsAtABadOrTornRecord) {
  const std::string a = storage::line_journal_record(full_line(1));
  const std::string b = storage::line_journal_record(full_line(2));
  const struct {
    std::vector<std::string> blocks;
    std::vector<storage::TranscriptLine> lines;
  } cases[] = {
      {{}, {}},
      {{a, "", b}, {full_line(1), full_line(2)}},
      {{a + "{\"id\":1}\n" + b}, {full_line(1)}},
      {{a, "not json\n", b}, {full_line(1)}},
      {{a + b.substr(0, 20), b}, {full_line(1)}},
  };
  for (const auto& c : cases) {
    const std::vector<std::string_view> views(c.blocks.begin(), c.blocks.end());
    EXPECT_EQ(storage::line_journal_pretty_text(views, 2).value(), storage::serialize_transcript_lines_pretty(c.lines).value())
        << ::testing::PrintToString(c.blocks);
  }
}

TEST(KeptLinesTest, AnEmptyListAndOneLine) {
  LiveTranscriptLines lines;
  EXPECT_EQ(lines.size(), 0u);
  EXPECT_TRUE(lines.snapshot().empty());
  lines.append(full_line(1));
  EXPECT_EQ(lines.snapshot(), std::vector{full_line(1)});
}

}  // namespace
}  // namespace quorvil::live_transcription

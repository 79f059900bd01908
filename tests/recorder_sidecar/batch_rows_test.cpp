// The recorder's batch rows as the program reads them: the raw-SQL answers, the watermarks, a
// row's time, one poll cycle's rows under the record's lock and the drain's lines.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "recorder_sidecar/batch_poller.h"
#include "recorder_sidecar/batch_rows.h"
#include "recorder_sidecar/recorder_start.h"

namespace quorvil::recorder_sidecar {
namespace {

std::int64_t utc_ms(const char* rfc3339) { return core::unix_millis(core::parse_rfc3339(rfc3339).value()); }

TEST(RawSqlRows, ReadOrRefusedWhole) {
  struct Case {
    const char* body;
    bool readable;
  };
  const Case cases[] = {
      {R"([{"id": 4, "audio_chunk_id": 2, "transcription": "hello", "timestamp": "2024-05-01 10:00:00", "device": "mic"}])", true},
      {R"([{}])", true},
      {R"([])", true},
      {R"([{"id": 4, "transcription": "a"}, {"id": 5, "transcription": "b"}])", true},
      {R"([{"id": 4, "device": {"id": 5, "name": "mic"}}])", true},
      {R"([{"id": 4, "id": 5}])", false},
      {R"([{"id": 4}, {"id": 5, "device": {"name": "mic", "name": "cam"}}])", false},
      {R"([{"id": 4, "transcription": null}])", false},
      {R"([{"id": 4, "timestamp": null}])", false},
      {R"([{"id": "4"}])", false},
      {R"([{"id": 4.5}])", false},
      {R"([{"id": 18446744073709551615}])", false},
      {R"([{"transcription": 3}])", false},
      {R"({"id": 4})", false},
      {R"([4])", false},
      {"not json", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto rows = read_raw_sql_rows(c.body);
    EXPECT_EQ(rows.has_value(), c.readable) << (rows ? "" : rows.error().message);
  }
  auto rows = read_raw_sql_rows(cases[0].body).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, 4);
  EXPECT_EQ(rows[0].audio_chunk_id, 2);
  EXPECT_EQ(rows[0].transcription, "hello");
  EXPECT_EQ(rows[0].timestamp, "2024-05-01 10:00:00");
  auto empty = read_raw_sql_rows(cases[1].body).value();
  EXPECT_EQ(empty[0].id, 0);
  EXPECT_EQ(empty[0].transcription, "");
}

TEST(RawSqlRows, WatermarkAnswers) {
  struct Case {
    const char* answer;
    std::int64_t value;
  };
  const Case cases[] = {
      {R"([{"max_id": 42}])", 42},  {R"([{"max_id": 42}, {"max_id": 7}])", 42},
      {R"([])", 0},                 {R"([{"max_id": null}])", 0},
      {R"([{}])", 0},               {R"([{"max_id": "42"}])", 0},
      {R"([{"max_id": 4.2}])", 0},  {R"([{"max_id": 18446744073709551615}])", 0},
      {R"({"max_id": 42})", 0},     {R"([42])", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(watermark_value(core::Json::parse(c.answer)), c.value);
  }
}

TEST(RawSqlRows, RowTimesAndTheirOffsets) {
  const std::int64_t start = utc_ms("2024-05-01T10:00:00Z");
  const std::int64_t now = start + 777;
  struct Case {
    const char* timestamp;
    std::int64_t offset;
  };
  const Case cases[] = {
      {"2024-05-01 10:00:00.123", 123},
      {"2024-05-01 10:00:01", 1000},
      {"  2024-05-01 10:00:02  ", 2000},
      {"2024-05-01T10:00:00+02:00", -7200000},
      {"2024-05-01T10:00:03.5Z", 3500},
      {"2024-05-01 09:59:59", -1000},
      {"yesterday", 777},
      {"", 777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timestamp);
    EXPECT_EQ(row_offset_ms(c.timestamp, start, now), c.offset);
  }
  EXPECT_EQ(row_offset_ms("", std::numeric_limits<std::int64_t>::min(), 5), std::numeric_limits<std::int64_t>::max());
}

TEST(RawSqlRows, TheProbePreviewIsCutAt280Characters) {
  EXPECT_EQ(probe_preview(std::string(280, 'a')), std::string(280, 'a'));
  EXPECT_EQ(probe_preview(std::string(281, 'a')), std::string(280, 'a') + "...");
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "é";
  std::string cut;
  for (int i = 0; i < 280; ++i) cut += "é";
  EXPECT_EQ(probe_preview(wide), cut + "...");
}

RawBatchRow row(std::int64_t id, std::string text, std::string timestamp = "") {
  return RawBatchRow{id, 1, std::move(text), std::move(timestamp)};
}

// One cycle's rows: the cursor always moves, empty texts and known ids are passed over, and a
// repeated text is dropped after it took its seq.
TEST(BatchPollCycle, RowsUnderTheLock) {
  AudioManager state;
  state.session_id = "session-1714557600";
  state.started_at_ms = utc_ms("2024-05-01T10:00:00Z");
  state.watermarks = Watermarks{3, 10, 10};
  live_transcription::TranscriptHistory guard;

  auto shown = take_polled_rows(state, guard, {row(11, ""), row(12, "   ")}, state.started_at_ms);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(state.watermarks->cursor, 12);
  EXPECT_TRUE(state.batch_rows.empty());
  EXPECT_FALSE(state.batch_streamed_live);
  EXPECT_EQ(state.next_seq, 1);

  const std::string said = "we ship the release on friday after the review";
  shown = take_polled_rows(state, guard,
                           {row(13, "  " + said + "  ", "2024-05-01 10:00:05"), row(14, said), row(15, "thanks thanks thanks")},
                           state.started_at_ms);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].payload.seq, 1);
  EXPECT_EQ(shown[0].payload.text, said);
  EXPECT_EQ(shown[0].payload.ts, 5000);
  EXPECT_EQ(shown[0].payload.session_id, "session-1714557600");
  EXPECT_TRUE(shown[0].payload.is_final);
  EXPECT_EQ(shown[0].row_id, 13);
  EXPECT_EQ(shown[1].payload.seq, 3) << "the repeat took seq 2";
  EXPECT_EQ(shown[1].payload.text, "thanks thanks thanks") << "a short unit is not substantial enough to collapse to";
  EXPECT_EQ(state.watermarks->cursor, 15);
  ASSERT_EQ(state.batch_rows.size(), 2u);
  EXPECT_EQ(state.batch_rows[0].transcription, said);
  EXPECT_TRUE(state.batch_streamed_live);

  // A row already streamed (its key among the recent ones) streams once.
  shown = take_polled_rows(state, guard, {row(13, "a different text this time around for sure")}, state.started_at_ms);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(state.watermarks->cursor, 13) << "the cursor is the answer's highest id";

  // A stutter of a substantial phrase is that phrase.
  const std::string phrase = "the budget for next quarter is approved";
  shown = take_polled_rows(state, guard, {row(16, phrase + " " + phrase)}, state.started_at_ms);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].payload.text, phrase);
}

TEST(BatchPollCycle, TheDrainsLinesKeepOneOfEachTextAndTheRowTimes) {
  const std::int64_t start = utc_ms("2024-05-01T10:00:00Z");
  const std::string said = "we ship the release on friday after the review";
  auto lines = batch_lines_of({row(3, ""), row(4, said, "2024-05-01 10:00:04"), row(5, " " + said), row(6, "  "),
                               row(7, "the next topic is hiring for the design team", "2024-05-01T10:00:09Z")},
                              start, start + 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (SidecarLine{4, said, 4000}));
  EXPECT_EQ(lines[1], (SidecarLine{7, "the next topic is hiring for the design team", 9000}));
  EXPECT_TRUE(batch_lines_of({row(1, ""), row(2, " ")}, start, start).empty());
}

}  // namespace
}  // namespace quorvil::recorder_sidecar

// The service's timed items as word timing on the archived audio, as transcript lines, and
// the vendor names in stored failure texts.
#include <gtest/gtest.h>

#include "batch_transcription/batch_failures.h"
#include "batch_transcription/batch_words.h"
#include "core/json_write.h"

namespace quorvil::batch_transcription {
namespace {

using core::Json;

// One second of archive.
const storage::ArchiveIdentity kOneSecondArchive{16000, 1, 16000, "digest"};

// The parameters are Json and not string or double, so that a case can pass a value of the wrong
// type, such as "0.2" as an end. A null speaker leaves the key out, which differs from an empty
// one.
Json timed_word(Json text, Json start, Json end, Json speaker = "speaker_0") {
  Json item{{"text", std::move(text)}, {"start", std::move(start)}, {"end", std::move(end)}, {"type", "word"}};
  if (!speaker.is_null()) item["speaker_id"] = std::move(speaker);
  return item;
}

// One bad word is enough to lose the timing of the whole attempt, and the reason names the first
// rule that failed.
TEST(BatchWordTiming, TheFirstBrokenRuleMakesTheTimingUnavailable) {
  struct Case {
    const char* name;
    Json items;
    std::string reason;  // empty: available
  };
  // This item has valid times but is not of type `word`, so a list holding nothing else still
  // counts as having no word timing.
  const Json spacing{{"text", " "}, {"start", 0.1}, {"end", 0.2}, {"type", "spacing"}};
  // The limits are inclusive: with 16000 frames at 16000 Hz the archive lasts 1 s, so an end of
  // 1.0 passes and 1.0001 does not. Negative zero passes as a start because it is not less than
  // zero. The item with both a reversed range and an empty speaker shows that times are checked
  // before the speaker.
  const std::vector<Case> cases = {
      {"no items", Json::array(), "missing_word_timing"},
      {"only spacing", Json::array({spacing}), "missing_word_timing"},
      {"missing end", Json::array({Json{{"text", "a"}, {"start", 0.1}, {"type", "word"}, {"speaker_id", "s"}}}),
       "invalid_word_timing"},
      {"end as text", Json::array({timed_word("a", 0.1, "0.2")}), "invalid_word_timing"},
      {"text not text", Json::array({timed_word(5, 0.1, 0.2)}), "invalid_word_timing"},
      {"negative start", Json::array({timed_word("a", -0.1, 0.2)}), "invalid_word_timing"},
      {"end before start", Json::array({timed_word("a", 0.3, 0.2)}), "invalid_word_timing"},
      {"blank text", Json::array({timed_word("  ", 0.1, 0.2)}), "invalid_word_timing"},
      {"end after the archive", Json::array({timed_word("a", 0.5, 1.0001)}), "word_outside_archive"},
      {"no speaker", Json::array({timed_word("a", 0.1, 0.2, nullptr)}), "missing_provider_group"},
      {"empty speaker", Json::array({timed_word("a", 0.1, 0.2, "")}), "missing_provider_group"},
      {"broken before a later bad speaker", Json::array({timed_word("a", 0.3, 0.2, "")}), "invalid_word_timing"},
      {"end exactly at the archive's end", Json::array({timed_word("a", 0.5, 1.0)}), ""},
      {"negative zero start", Json::array({timed_word("a", -0.0, 0.2)}), ""},
  };
  for (const auto& c : cases) {
    const auto timing = build_batch_word_timing(c.items, "att", kOneSecondArchive);
    EXPECT_EQ(timing.available, c.reason.empty()) << c.name;
    // Unavailable timing must carry no words, so that a reader cannot pick up a partial list.
    if (!c.reason.empty()) {
      EXPECT_EQ(timing.reason, c.reason) << c.name;
      EXPECT_TRUE(timing.words.empty()) << c.name;
    }
  }
}

// The start is rounded down and the end up, so the interval in whole microseconds still covers the
// word: 1.0000004 s gives 1000000 and 1.0000006 s gives 1000001.
TEST(BatchWordTiming, OrdinalsCountEveryItemAndTimesRoundOutwards) {
  // The spacing item takes ordinal 0 although it yields no word, so `Hi` has ordinal 1. An ordinal
  // is thus an index into the items and not into `words`.
  const Json items = Json::array({Json{{"text", " "}, {"type", "spacing"}}, timed_word("Hi", 1.0000004, 1.0000006, "speaker_1")});
  // 32000 frames are two seconds, enough for a word that ends just after the first.
  const storage::ArchiveIdentity archive{16000, 1, 32000, "d"};
  const auto timing = build_batch_word_timing(items, "att", archive);
  ASSERT_TRUE(timing.available);
  ASSERT_EQ(timing.words.size(), 1u);
  EXPECT_EQ(timing.words[0], (storage::WordInterval{1, {"att", "speaker_1"}, "Hi", 1000000, 1000001}));
  EXPECT_EQ(core::to_json_value(timing).dump(),
            R"({"kind":"available","unit":"microseconds_on_archived_pcm","words":[{"ordinal":1,)"
            R"("identity":{"attemptId":"att","providerSpeakerId":"speaker_1"},"text":"Hi","start":1000000,"end":1000001}]})");
}

// The checks have an order: an archive without frames means no audio even with a failed chunk, and
// failed chunks outweigh usable items. A missing archive identity does not fail the attempt; it
// only makes the word timing unavailable.
TEST(BatchWordTiming, TheStateFollowsTheArchiveAndTheFailedChunks) {
  const Json items = Json::array({timed_word("a", 0.1, 0.2)});
  const storage::ArchiveIdentity empty{16000, 1, 0, "d"};
  EXPECT_EQ(core::to_json_value(batch_attempt_final_state(empty, 1, items, "att")).dump(), R"({"kind":"no_audio"})");
  EXPECT_EQ(core::to_json_value(batch_attempt_final_state(kOneSecondArchive, 2, items, "att")).dump(),
            R"({"kind":"failed","failed_chunks":2})");
  EXPECT_EQ(core::to_json_value(batch_attempt_final_state(std::nullopt, 0, items, "att")).dump(),
            R"({"kind":"succeeded","word_timing":{"kind":"unavailable","reason":"missing_archive_identity"}})");
}

// A line ends when the speaker changes or after a word that closes a sentence, so `Next` starts a
// new line although `speaker_0` goes on.
TEST(BatchTranscriptLines, OneLinePerSpeakerRunCutAfterASentence) {
  // Spacing items supply the blanks between words. The audio event is left out of the text and
  // does not cut the run of `speaker_1` either.
  const Json items = Json::array({timed_word("Hello", 0.0, 0.2), Json{{"text", " "}, {"type", "spacing"}},
                                  timed_word("there.", 0.25, 0.4), Json{{"text", " "}, {"type", "spacing"}},
                                  timed_word("Next", 0.45, 0.5), timed_word("Hi", 0.5, 0.6, "speaker_1"),
                                  Json{{"text", "(laughs)"}, {"type", "audio_event"}}, timed_word("again", 0.7, 0.8, "speaker_1")});
  // The last field is the sample rate, needed to turn seconds into archive frames.
  const auto lines = batch_transcript_lines(items, BatchLineSource{"att", std::string("run"), 16000});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "Hello there.");
  EXPECT_EQ(lines[0].timestamp, 0u);
  // The first line ends with `there.` at 0.4 s, which is 400 ms here and 0.4 * 16000 = 6400 frames
  // in the range below.
  EXPECT_EQ(lines[0].end_timestamp, 400u);
  EXPECT_EQ(lines[0].speaker, "speaker_0");
  EXPECT_EQ(lines[0].speaker_identity, (storage::SpeakerIdentity{"att", "speaker_0"}));
  EXPECT_EQ(lines[0].source_capture_run_id, "run");
  EXPECT_EQ(lines[0].source_audio_frames, (storage::AudioFrameRange{0, 6400}));
  EXPECT_EQ(lines[1].text, "Next");
  // No spacing item stands between these two words, so they are joined as they are; the code adds
  // no blank of its own.
  EXPECT_EQ(lines[2].text, "Hiagain");
  EXPECT_EQ(lines[2].speaker_identity, (storage::SpeakerIdentity{"att", "speaker_1"}));
  EXPECT_NE(lines[0].id, lines[1].id);
}

// The offset is in seconds and is added to both times of an item, so 0.25 in a chunk that begins
// at 1800 becomes 1800.25. The spacing item has no times and must still be appended.
TEST(BatchShiftedItems, LaterChunksMoveOnAndKeepCounting) {
  Json all = Json::array();
  append_shifted_items(all, Json::array({timed_word("a", 0.5, 0.6)}), 0);
  append_shifted_items(all, Json::array({Json{{"text", " "}, {"type", "spacing"}}, timed_word("b", 0.25, 0.5)}), 1800);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_DOUBLE_EQ(all[2]["start"].get<double>(), 1800.25);
  EXPECT_DOUBLE_EQ(all[2]["end"].get<double>(), 1800.5);
  // The archive lasts 1801 s, so the shifted word, which ends at 1800.5 s, lies inside it. Checked
  // against one chunk's length it would be refused.
  const storage::ArchiveIdentity archive{16000, 1, 16000ull * 1801, "d"};
  const auto timing = build_batch_word_timing(all, "att", archive);
  ASSERT_TRUE(timing.available);
  // `a` is item 0 and the spacing item is 1, so `b` gets ordinal 2: the count runs on across
  // chunks.
  EXPECT_EQ(timing.words[1].ordinal, 2u);
  EXPECT_EQ(timing.words[1].start, 1800250000u);
}

// Matching ignores case and allows blanks and tabs inside the name. The API host is replaced as a
// whole, so its `.io` goes too, while a plain `elevenlabs.io` loses just the name. Text attached
// to a name stays, as the `_v2` does.
TEST(BatchFailureRedaction, VendorNamesBecomeTheNeutralName) {
  EXPECT_EQ(redact_asr_provider_names("POST https://API.ElevenLabs.io/v1 failed: Eleven \t Labs scribe_v2 xi-api-key DashScope"),
            "POST https://asr-provider/v1 failed: asr-provider asr-provider_v2 asr-provider asr-provider");
  EXPECT_EQ(redact_asr_provider_names("elevenlabs.io"), "asr-provider.io");
  // The caller passes the raw error text; the neutral name must be in place by the time the entry
  // is JSON.
  const auto entry = batch_failure_entry("finish", 1, 2, 300, "ASR transport error: elevenlabs down");
  EXPECT_EQ(batch_failures_to_json({entry}).dump(),
            R"([{"flow":"finish","chunk":1,"totalChunks":2,"bytes":300,"error":"ASR transport error: asr-provider down"}])");
}

}  // namespace
}  // namespace quorvil::batch_transcription

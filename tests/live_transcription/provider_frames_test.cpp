/*
 * Passes raw JSON frames of the speech service through the two frame functions and checks both
 * results: the counters gathered in ProviderFrameDiagnostics and the update, if there is one,
 * meant for the transcript. Accounting and acting are separate steps over the same diagnostics
 * object, so a frame can be counted without giving an update, or give one without being
 * classified. Each test starts from empty diagnostics, and the last one checks their JSON form.
 */
#include "live_transcription/provider_frames.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/log_capture.h"

namespace quorvil::live_transcription {
namespace {

// Runs both steps on one frame, accounting first, and returns the action. Tests that only look at
// counters or the session config call the accounting step alone.
FrameAction act(ProviderFrameDiagnostics& d, const std::string& frame) {
  account_provider_frame(d, frame);
  return process_provider_frame(d, frame);
}

// The same sentence arrives twice, plain and then with word times. Acting on both would give two
// finals for one utterance, so the plain one is only counted. Times go from seconds to whole
// milliseconds: 0.1234 becomes 123.
TEST(ProviderFrames, CommittedThenTimedFinalCountsBothAndOnlyTheSecondUpdates) {
  ProviderFrameDiagnostics d;
  auto first = act(d, R"({"message_type":"committed_transcript","text":"hello there"})");
  auto second = act(d, R"({"message_type":"committed_transcript_with_timestamps","text":"hello there",
    "words":[{"text":"hello","start":0.1234,"end":0.5},{"text":" there","start":0.6,"end":0.9}]})");
  EXPECT_EQ(d.frames.committed, 1u);
  EXPECT_EQ(d.frames.timed_final, 1u);
  EXPECT_FALSE(first.update);
  ASSERT_TRUE(second.update);
  EXPECT_TRUE(second.update->is_final);
  ASSERT_EQ(second.update->words.size(), 2u);
  EXPECT_EQ(second.update->words[0].start_ms, 123u);
  EXPECT_EQ(second.update->words[0].end_ms, 500u);
  EXPECT_EQ(d.accepted_final.texts, 1u);
}

TEST(ProviderFrames, PartialTextsAreTrimmedAndBlankOnesCountedOnly) {
  ProviderFrameDiagnostics d;
  auto a = act(d, R"({"message_type":"partial_transcript","text":"  hello  "})");
  ASSERT_TRUE(a.update);
  EXPECT_EQ(a.update->text, "hello");
  EXPECT_FALSE(a.update->is_final);
  auto b = act(d, R"({"message_type":"partial_transcript","text":"   "})");
  EXPECT_FALSE(b.update);
  // The raw counter includes the blank text, the accepted one does not.
  EXPECT_EQ(d.raw_partial.texts, 2u);
  EXPECT_EQ(d.accepted_partial.texts, 1u);
}

// A bad word costs the whole list, even when its neighbour is good, but never the update: the text
// still arrives, just without times. The rows cover a time given as a string, a negative start, an
// end before its start, an end just past 24 hours, a text that is no string and a list that is no
// array. An unknown extra field does no harm.
TEST(ProviderFrames, OneBadWordEmptiesTheWordList) {
  struct Case {
    const char* words;
    std::size_t expected;
  };
  const Case cases[] = {
      {R"([{"text":"a","start":0.1234,"end":0.5},{"text":"b","start":0.6,"end":"0.7"}])", 0},
      {R"([{"text":"a","start":-0.1,"end":0.5}])", 0},
      {R"([{"text":"a","start":0.6,"end":0.5}])", 0},
      {R"([{"text":"a","start":0.1,"end":86401}])", 0},
      {R"([{"text":1,"start":0.1,"end":0.2}])", 0},
      {R"("not an array")", 0},
      {R"([{"text":"a","start":0.1,"end":0.2,"extra":true}])", 1},
  };
  for (const auto& c : cases) {
    ProviderFrameDiagnostics d;
    auto action = act(d, std::string(R"({"message_type":"committed_transcript_with_timestamps","text":"a","words":)") +
                             c.words + "}");
    ASSERT_TRUE(action.update) << c.words;
    EXPECT_EQ(action.update->words.size(), c.expected) << c.words;
  }
}

TEST(ProviderFrames, HalfMillisecondsRoundAwayFromZero) {
  ProviderFrameDiagnostics d;
  auto action = act(d, R"({"message_type":"committed_transcript_with_timestamps","text":"a b",
    "words":[{"text":"a","start":0.0025,"end":0.0025},{"text":"b","start":0.0004,"end":0.01}]})");
  ASSERT_TRUE(action.update);
  ASSERT_EQ(action.update->words.size(), 2u);
  // 0.0025 s is 2.5 ms, which rounding to even would make 2. A word with equal start and end is
  // also accepted.
  EXPECT_EQ(action.update->words[0].start_ms, 3u);
  EXPECT_EQ(action.update->words[1].start_ms, 0u);
}

// Each field is judged alone: the unknown model is reduced to "other", and the odd sample rate,
// the threshold of 1.5 and the duration given as a string are left empty, while the valid fields
// beside them are kept.
TEST(ProviderFrames, SessionConfigEchoIsWhitelisted) {
  ProviderFrameDiagnostics d;
  account_provider_frame(d, R"({"message_type":"session_started","config":{"model_id":"custom-x","sample_rate":12345,
    "commit_strategy":"vad","vad_threshold":1.5,"include_timestamps":true,"min_speech_duration_ms":"x"}})");
  ASSERT_TRUE(d.session_config);
  EXPECT_EQ(d.session_config->model_id, "other");
  EXPECT_EQ(d.session_config->commit_strategy, "vad");
  EXPECT_FALSE(d.session_config->sample_rate);
  EXPECT_FALSE(d.session_config->vad_threshold);
  EXPECT_FALSE(d.session_config->min_speech_duration_ms);
  EXPECT_EQ(d.session_config->include_timestamps, true);
  EXPECT_FALSE(d.session_config->language_code);
}

TEST(ProviderFrames, DetectedLanguagesByLabel) {
  ProviderFrameDiagnostics d;
  for (const char* code : {R"("en")", R"("xx-unknown")", R"("auto")", R"("")", "null", "5"})
    account_provider_frame(d, std::string(R"({"message_type":"committed_transcript_with_timestamps","text":"x","language_code":)") +
                                  code + "}");
  account_provider_frame(d, R"({"message_type":"committed_transcript_with_timestamps","text":"x"})");
  // The two-letter "en" is counted under "eng", and unlisted codes share "other" rather than
  // becoming keys. Seven frames give six counts, so one of them adds to no label.
  const std::map<std::string, std::uint64_t> expected = {{"eng", 1}, {"other", 2}, {"auto", 3}};
  EXPECT_EQ(d.detected_languages, expected);
}

TEST(ProviderFrames, OversizedFramesAreNotClassifiedButStillActedOn) {
  ProviderFrameDiagnostics d;
  // The padding makes the frame over 300,000 bytes while its type and text stay ordinary, so only
  // its size can keep it out of the partial count.
  std::string frame = R"({"message_type":"partial_transcript","text":"hello","pad":")" + std::string(300000, 'x') + "\"}";
  auto action = act(d, frame);
  EXPECT_EQ(d.frames.oversized, 1u);
  EXPECT_EQ(d.frames.partial, 0u);
  ASSERT_TRUE(action.update);
  EXPECT_EQ(action.update->text, "hello");
}

TEST(ProviderFrames, MalformedAndErrorFrames) {
  testing::LogCapture logs;
  ProviderFrameDiagnostics d;
  // Valid JSON is not enough: an array, or a type that is not a string, counts as malformed too.
  for (const char* frame : {"not json", "[1]", R"({"message_type":5})"}) EXPECT_FALSE(act(d, frame).update);
  EXPECT_EQ(d.frames.malformed, 3u);
  // The error frame carries a text, which must not turn into a transcript line.
  EXPECT_FALSE(act(d, R"({"message_type":"quota_exceeded","text":"x"})").update);
  EXPECT_FALSE(act(d, R"({"message_type":"something_new"})").update);
  EXPECT_EQ(d.frames.error, 1u);
  EXPECT_EQ(d.frames.other, 1u);
  EXPECT_TRUE(logs.contains("[live_asr] ElevenLabs error frame"));
}

TEST(ProviderFrames, DiagnosticsDocumentKeepsItsOrder) {
  ProviderFrameDiagnostics d;
  account_provider_frame(d, R"({"message_type":"session_started","config":{"model_id":"scribe_v2_realtime"}})");
  // Parsed as ordered_json because the plain type sorts its keys and would hide the order being
  // checked.
  const auto doc = nlohmann::ordered_json::parse(provider_frame_diagnostics_json(d));
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> expected = {"frames", "raw_partial", "raw_committed", "raw_timed_final",
                                             "accepted_partial", "accepted_final", "emitted_partial", "emitted_final",
                                             "session_config", "detected_languages"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(doc["frames"].begin().key(), "session_started");
  // Only the model was sent, yet all twelve fields are written, the absent ones as null.
  EXPECT_EQ(doc["session_config"].size(), 12u);
  EXPECT_TRUE(doc["session_config"]["sample_rate"].is_null());
  EXPECT_EQ(doc["session_config"]["model_id"], "scribe_v2_realtime");
}

}  // namespace
}  // namespace quorvil::live_transcription

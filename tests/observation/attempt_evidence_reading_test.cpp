// Reading a batch attempt's evidence records back: every form the writer or an older writer
// may have used reads, anything else fails with the reader's message and keeps nothing.
#include "observation/attempt_evidence_reading.h"

#include <gtest/gtest.h>

#include <variant>

#include "core/json_write.h"

namespace quorvil::observation {
namespace {

using storage::AttemptState;

struct Row {
  const char* text;
  // The expected error message; empty when the text reads.
  std::string error;
};

core::Result<AttemptState> state_of(std::string_view text) { return read_attempt_state_text(text); }

TEST(AttemptStateReading, KindsAndTheirKeys) {
  const std::vector<Row> rows = {
      {R"({"kind":"pending","extra":true})", ""},
      {R"({"extra":true,"kind":"no_audio"})", ""},
      {R"(["pending",1,2])", ""},
      {R"({"kind":"failed","failed_chunks":1})", ""},
      {R"(["failed",3])", ""},
      {R"({"kind":"failed","failed_chunks":1,"extra":true})", "unknown field `extra`, expected `failed_chunks`"},
      {R"({"kind":"failed"})", "missing field `failed_chunks`"},
      {R"({"kind":"failed","failed_chunks":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"kind":"failed","failed_chunks":1,"failed_chunks":2})", "duplicate field `failed_chunks`"},
      {R"({"kind":"Succeeded","word_timing":{"kind":"unavailable","reason":"missing_clock"}})",
       "unknown variant `Succeeded`, expected one of `pending`, `no_audio`, `succeeded`, `failed`"},
      {R"({"kind":"pending","kind":"pending"})", "duplicate field `kind`"},
      {R"({"failed_chunks":1})", "missing field `kind`"},
      {R"({"kind":0})", "invalid type: integer `0`, expected variant identifier"},
      {R"("pending")", "invalid type: string \"pending\", expected internally tagged enum AttemptState"},
      {R"(["failed"])", "invalid length 0, expected struct variant AttemptState::Failed with 1 element"},
      {R"(["failed",1,2])", "invalid length 2, expected fewer elements in array"},
      {R"({"kind":"succeeded","word_timing":["available"]})",
       "invalid length 0, expected struct variant WordTiming::Available with 2 elements"},
  };
  for (const auto& row : rows) {
    auto read = state_of(row.text);
    if (row.error.empty()) {
      EXPECT_TRUE(read) << row.text << ": " << read.error().message;
    } else {
      ASSERT_FALSE(read) << row.text;
      EXPECT_EQ(read.error().message, row.error) << row.text;
    }
  }
  EXPECT_EQ(state_of(R"(["failed",3])")->failed_chunks, 3u);
  EXPECT_EQ(state_of(R"({"extra":true,"kind":"no_audio"})")->kind, AttemptState::Kind::NoAudio);
}

TEST(AttemptStateReading, WordTimingInEveryForm) {
  auto available = state_of(R"({"kind":"succeeded","word_timing":{"words":[
      {"ordinal":1,"identity":{"attemptId":"a","providerSpeakerId":"speaker_0"},"text":"Hi","start":1000000,"end":1000001},
      [4,["a","speaker_1"]," there",1200000,1400000]],"unit":"microseconds_on_archived_pcm","kind":"available"}})");
  ASSERT_TRUE(available) << available.error().message;
  const auto& timing = available->word_timing;
  ASSERT_TRUE(timing.available);
  EXPECT_EQ(timing.unit, storage::kWordTimingUnit);
  ASSERT_EQ(timing.words.size(), 2u);
  EXPECT_EQ(timing.words[0], (storage::WordInterval{1, {"a", "speaker_0"}, "Hi", 1000000, 1000001}));
  EXPECT_EQ(timing.words[1], (storage::WordInterval{4, {"a", "speaker_1"}, " there", 1200000, 1400000}));

  // Another unit reads; the evidence loader is the one that will not use it.
  auto other_unit = state_of(R"({"kind":"succeeded","word_timing":{"kind":"available","unit":"milliseconds","words":[]}})");
  ASSERT_TRUE(other_unit);
  EXPECT_EQ(other_unit->word_timing.unit, "milliseconds");
  // Nested in the state, the timing's kind may be its position.
  auto by_position = state_of(R"({"kind":"succeeded","word_timing":[1,"missing_clock"]})");
  ASSERT_TRUE(by_position) << by_position.error().message;
  EXPECT_EQ(by_position->word_timing.reason, "missing_clock");

  const std::vector<Row> broken = {
      {R"({"kind":"succeeded","word_timing":{"kind":"available","unit":"u"}})", "missing field `words`"},
      {R"({"kind":"succeeded","word_timing":{"kind":"available","unit":"u","words":{}}})",
       "invalid type: map, expected a sequence"},
      {R"({"kind":"succeeded","word_timing":{"kind":"available","unit":"u","words":[[0,["a","b"],"x",1]]}})",
       "invalid length 4, expected struct WordInterval with 5 elements"},
      {R"({"kind":"succeeded","word_timing":{"kind":"available","unit":"u","words":[{"ordinal":0,"identity":["a","b"],"text":"x","start":1,"end":2,"speaker":"b"}]}})",
       "unknown field `speaker`, expected one of `ordinal`, `identity`, `text`, `start`, `end`"},
      {R"({"kind":"succeeded","word_timing":{"kind":"available","unit":"u","words":[[0,["a","b"],"x",1.5,2]]}})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"kind":"succeeded","word_timing":{"kind":"unavailable","reason":"missing_clock","unit":"u"}})",
       "unknown field `unit`, expected `reason`"},
      {R"({"kind":"succeeded","word_timing":[2,"missing_clock"]})",
       "invalid value: integer `2`, expected variant index 0 <= i < 2"},
  };
  for (const auto& row : broken) {
    auto read = state_of(row.text);
    ASSERT_FALSE(read) << row.text;
    EXPECT_EQ(read.error().message, row.error) << row.text;
  }
}

TEST(ArchiveEvidenceReading, ReasonsAndCaptures) {
  for (const char* text : {R"({"kind":"unavailable","reason":"missing_clock"})",
                           R"({"kind":"unavailable","reason":{"missing_clock":null}})",
                           R"({"kind":"unavailable","reason":{"missing_clock":{}}})",
                           R"({"kind":"unavailable","reason":1})", R"(["unavailable","missing_clock"])"}) {
    auto read = read_archive_evidence_text(text);
    ASSERT_TRUE(read) << text << ": " << read.error().message;
    EXPECT_EQ(*read, (storage::ArchiveEvidence{std::nullopt, "missing_clock"})) << text;
  }
  auto captured = read_archive_evidence_text(
      R"({"capture":{"accountId":-7,"sessionId":"m1","recordingGeneration":2,"captureRunId":"run"},"kind":"captured_uncalibrated"})");
  ASSERT_TRUE(captured) << captured.error().message;
  EXPECT_EQ(captured->capture, (storage::RecordedCapture{-7, "m1", 2, "run"}));

  const std::vector<Row> broken = {
      {R"({"kind":"unavailable","reason":{"missing_clock":1}})", "invalid type: integer `1`, expected unit variant"},
      {R"({"kind":"unavailable","reason":{"missing_clock":null,"invalid_clock":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"kind":"unavailable","reason":"missing_word"})",
       "unknown variant `missing_word`, expected one of `missing_archive_identity`, `missing_clock`, `invalid_clock`, "
       "`incomplete_clock`, `archive_mismatch`, `missing_word_timing`, `invalid_word_timing`, `word_outside_archive`, "
       "`missing_provider_group`"},
      {R"({"kind":"unavailable","reason":9})", "invalid value: integer `9`, expected variant index 0 <= i < 9"},
      {R"({"kind":"unavailable","reason":true})", "invalid type: boolean `true`, expected string or map"},
      {R"({"kind":"unavailable","reason":"missing_clock","capture":null})", "unknown field `capture`, expected `reason`"},
      {R"({"kind":1,"reason":"missing_clock"})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind":"captured_uncalibrated","capture":{"accountId":1,"sessionId":"m1","recordingGeneration":-1,"captureRunId":"r"}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"kind":"captured_uncalibrated","capture":[1,"m1",2]})",
       "invalid length 3, expected struct CaptureIdentity with 4 elements"},
      {R"(42)", "invalid type: integer `42`, expected internally tagged enum ArchiveEvidence"},
  };
  for (const auto& row : broken) {
    auto read = read_archive_evidence_text(row.text);
    ASSERT_FALSE(read) << row.text;
    EXPECT_EQ(read.error().message, row.error) << row.text;
  }
}

TEST(ArchiveIdentityReading, NumbersMustFitTheirFields) {
  auto read = read_archive_identity_text(R"([16000,1,32000,"ab"])");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (storage::ArchiveIdentity{16000, 1, 32000, "ab"}));
  const std::vector<Row> broken = {
      {R"({"sampleRate":4294967296,"channels":1,"frames":0,"pcmSha256":""})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"sampleRate":1,"channels":65536,"frames":0,"pcmSha256":""})", "invalid value: integer `65536`, expected u16"},
      {R"({"sampleRate":1,"channels":1,"pcmSha256":""})", "missing field `frames`"},
      {R"({"sampleRate":1,"channels":1,"frames":0,"pcmSha256":"","x":0})",
       "unknown field `x`, expected one of `sampleRate`, `channels`, `frames`, `pcmSha256`"},
      {R"([1,1,0,"",5])", "invalid length 5, expected fewer elements in array"},
  };
  for (const auto& row : broken) {
    auto failed = read_archive_identity_text(row.text);
    ASSERT_FALSE(failed) << row.text;
    EXPECT_EQ(failed.error().message, row.error) << row.text;
  }
}

// What the attempt writer writes reads back as the same values.
TEST(AttemptEvidenceReading, TheWritersFormsReadBack) {
  storage::AttemptState state;
  state.kind = AttemptState::Kind::Succeeded;
  state.word_timing.available = true;
  state.word_timing.words = {{0, {"att", "speaker_0"}, "Hello", 0, 200000}, {2, {"att", "speaker_1"}, "you", 250000, 400001}};
  auto read = state_of(core::to_json_value(state).dump());
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, state);
  storage::ArchiveEvidence captured{storage::RecordedCapture{7, "m1", 3, "run-1"}};
  storage::BatchAttemptRecord record;
  record.clock = captured;
  auto evidence = read_archive_evidence_text(storage::batch_attempt_record_to_json(record)["clock"].dump());
  ASSERT_TRUE(evidence) << evidence.error().message;
  EXPECT_EQ(*evidence, captured);
}

}  // namespace
}  // namespace quorvil::observation

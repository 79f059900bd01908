/*
 * Pins the JSON form of transcript lines, the choice between a live and a final saved transcript,
 * and the event that carries replaced lines to the shell. Two sample lines, one with the required
 * fields and one with the optional ones filled in as well, feed the tests. The text tests compare
 * exact strings and then parse them back, so writer and reader must agree. The storage tests need
 * an account scope before anything can be read or saved, and their steps build on files saved
 * earlier in the same test.
 */
#include "storage/transcript_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "shell/headless/headless_shell.h"
#include "support/store_fixture.h"

namespace quorvil::storage {
namespace {

namespace fs = std::filesystem;

// Sets just the three fields the reader insists on. The optional fields stay unset, so the
// expected JSON shows that the writer leaves out their keys rather than writing null.
TranscriptLine minimal_line() {
  TranscriptLine line;
  line.id = "l1";
  line.timestamp = 1500;
  line.text = "Hello";
  return line;
}

// Fills the optional fields too. The quotation marks in the text force escaping, and 0.9f has no
// exact binary form, so a writer that widened it to double carelessly would print extra digits.
TranscriptLine full_line() {
  TranscriptLine line;
  line.source_capture_run_id = "run-1";
  line.source_audio_frames = AudioFrameRange{16000, 48000};
  line.speaker_identity = SpeakerIdentity{"att-1", "spk_0"};
  line.id = "l2";
  line.timestamp = 2000;
  line.end_timestamp = 3500;
  line.speaker = "Ana";
  line.text = "Ja, \"genau\"";
  line.confidence = 0.9f;
  line.is_final = true;
  return line;
}

// Compares whole strings, so key order, two-space indentation and the lack of a final newline are
// all part of the format. A new field or a reordered one breaks this test.
TEST(TranscriptLineTest, PrettyFormByteForByte) {
  auto text = serialize_transcript_lines_pretty({minimal_line(), full_line()});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "[\n"
            "  {\n"
            "    \"id\": \"l1\",\n"
            "    \"timestamp\": 1500,\n"
            "    \"text\": \"Hello\"\n"
            "  },\n"
            "  {\n"
            "    \"sourceCaptureRunId\": \"run-1\",\n"
            "    \"sourceAudioFrames\": {\n"
            "      \"first\": 16000,\n"
            "      \"end\": 48000\n"
            "    },\n"
            "    \"speakerIdentity\": {\n"
            "      \"attemptId\": \"att-1\",\n"
            "      \"providerSpeakerId\": \"spk_0\"\n"
            "    },\n"
            "    \"id\": \"l2\",\n"
            "    \"timestamp\": 2000,\n"
            "    \"endTimestamp\": 3500,\n"
            "    \"speaker\": \"Ana\",\n"
            "    \"text\": \"Ja, \\\"genau\\\"\",\n"
            "    \"confidence\": 0.9,\n"
            "    \"isFinal\": true\n"
            "  }\n"
            "]");
  // An empty list stays on one line even in the pretty form, with no line break between the
  // brackets.
  EXPECT_EQ(serialize_transcript_lines_pretty({}).value(), "[]");
  EXPECT_EQ(serialize_transcript_line({minimal_line()}).value(), R"([{"id":"l1","timestamp":1500,"text":"Hello"}])");

  // Reading back must restore both lines exactly, including which optional fields were unset in
  // the first one.
  auto back = parse_transcript_lines(*text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, (std::vector<TranscriptLine>{minimal_line(), full_line()}));
}

// Finite values are written with the fewest digits that still give back the same float, so
// 0.123456789f becomes 0.12345679, and a whole number keeps its ".0". JSON has no NaN or infinity,
// so those become null and come back as an unset confidence.
TEST(TranscriptLineTest, ConfidenceNumbers) {
  struct Case {
    float value;
    std::string written;
  };
  for (const auto& c : std::vector<Case>{{0.9f, "0.9"},
                                         {1.0f, "1.0"},
                                         {0.123456789f, "0.12345679"},
                                         {std::nanf(""), "null"},
                                         {INFINITY, "null"}}) {
    TranscriptLine line = minimal_line();
    line.confidence = c.value;
    std::string text = serialize_transcript_line({line}).value();
    // Confidence is the last key here because isFinal is unset. Including the closing brace in the
    // search makes the number match to its end, so 0.90000001 would not pass for 0.9.
    EXPECT_NE(text.find("\"confidence\":" + c.written + "}"), std::string::npos) << text;
    auto back = parse_transcript_lines(text).value();
    if (std::isfinite(c.value)) {
      // Exact float equality is intended: the shortened text must lose nothing.
      EXPECT_EQ(back[0].confidence, c.value);
    } else {
      EXPECT_EQ(back[0].confidence, std::nullopt);
    }
  }
}

TEST(TranscriptLineTest, ReaderRules) {
  struct Case {
    const char* label;
    std::string text;
    bool reads;
  };
  // Null counts as absent for optional fields but fails for required ones. Unknown keys are
  // accepted on a line but refused inside sourceAudioFrames, which also needs both of its ends.
  // Key names are case-sensitive, a repeated key is an error, and a single bad line rejects the
  // whole list.
  const std::vector<Case> cases = {
      {"empty list", "[]", true},
      {"extra key", R"([{"id":"a","timestamp":1,"text":"t","future":{"x":1}}])", true},
      {"null confidence", R"([{"id":"a","timestamp":1,"text":"t","confidence":null}])", true},
      {"null optional fields",
       R"([{"id":"a","timestamp":1,"text":"t","speaker":null,"endTimestamp":null,"speakerIdentity":null,"isFinal":null,)"
       R"("sourceCaptureRunId":null,"sourceAudioFrames":null}])",
       true},
      {"null text", R"([{"id":"a","timestamp":1,"text":null}])", false},
      {"null timestamp", R"([{"id":"a","timestamp":null,"text":"t"}])", false},
      {"integer confidence", R"([{"id":"a","timestamp":1,"text":"t","confidence":1}])", true},
      {"id twice", R"([{"id":"a","id":"b","timestamp":1,"text":"t"}])", false},
      {"missing text", R"([{"id":"a","timestamp":1}])", false},
      {"frames without end", R"([{"id":"a","timestamp":1,"text":"t","sourceAudioFrames":{"first":1}}])", false},
      {"frames with another key",
       R"([{"id":"a","timestamp":1,"text":"t","sourceAudioFrames":{"first":1,"end":2,"last":2}}])", false},
      {"negative timestamp", R"([{"id":"a","timestamp":-1,"text":"t"}])", false},
      {"fractional timestamp", R"([{"id":"a","timestamp":1.5,"text":"t"}])", false},
      {"key in another case", R"([{"ID":"a","timestamp":1,"text":"t"}])", false},
      {"one bad line fails all", R"([{"id":"a","timestamp":1,"text":"t"},{"id":"b"}])", false},
      {"not an array", R"({"id":"a","timestamp":1,"text":"t"})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bool(parse_transcript_lines(c.text)), c.reads) << c.label;
  // Index 1 is the "extra key" case, so that entry must keep its place in the table. Its unknown
  // key is dropped on rewriting, not carried through.
  auto extra = parse_transcript_lines(cases[1].text).value();
  EXPECT_EQ(serialize_transcript_line(extra).value(), R"([{"id":"a","timestamp":1,"text":"t"}])");
}

using TranscriptStoreTest = sessions::StoreTest;

TEST_F(TranscriptStoreTest, SavesTheLiveTranscriptAndPicksTheFileToShow) {
  // No account scope has been set in this test yet, so the read fails instead of reporting an
  // empty transcript.
  auto source = read_session_transcript_source(root(), "m1");
  ASSERT_FALSE(source);
  EXPECT_EQ(source.error().kind(), SessionStorageError::Kind::NotSignedIn);

  set_active_account_scope(5);
  fs::path data = account_folder(5) / "m1" / "data";
  EXPECT_EQ(transcript_json_path(root(), "m1"), data / "transcript.json");

  // With a scope but no saved file, the read succeeds. The text is a valid empty list, so a caller
  // can parse it without a special case.
  source = read_session_transcript_source(root(), "m1");
  ASSERT_TRUE(source);
  EXPECT_EQ(source->file, TranscriptFile::None);
  EXPECT_EQ(source->text, "[]");

  ASSERT_TRUE(save_realtime_transcript(root(), "m1", {minimal_line(), full_line()}));
  source = read_session_transcript_source(root(), "m1");
  EXPECT_EQ(source->file, TranscriptFile::Realtime);
  EXPECT_EQ(parse_transcript_lines(source->text).value().size(), 2u);

  // The final transcript is saved after the longer live one, and holds one line against two, so
  // neither line count nor merging can explain the result.
  ASSERT_TRUE(save_final_transcript(root(), "m1", {minimal_line()}));
  source = read_session_transcript_source(root(), "m1");
  EXPECT_EQ(source->file, TranscriptFile::Final) << "the final transcript wins even with fewer lines";
  EXPECT_EQ(parse_transcript_lines(source->text).value(), std::vector<TranscriptLine>{minimal_line()});

  // The scope is still set here, so the failure comes from the session ID, whose ".." would
  // otherwise climb out of its folder.
  EXPECT_EQ(save_realtime_transcript(root(), "../m1", {}).error().message(), "Invalid path: Invalid session ID");
  set_active_account_scope(std::nullopt);
  EXPECT_EQ(save_realtime_transcript(root(), "m1", {}).error().kind(), SessionStorageError::Kind::NotSignedIn);
}

TEST_F(TranscriptStoreTest, UnreadableTranscriptIsAnError) {
  set_active_account_scope(5);
  // A directory in place of the file makes it present but unreadable. That must give an Io error,
  // not the empty result used when there is no file.
  fs::create_directories(account_folder(5) / "m1" / "data" / "transcript.json");
  auto source = read_session_transcript_source(root(), "m1");
  ASSERT_FALSE(source);
  EXPECT_EQ(source.error().kind(), SessionStorageError::Kind::Io);
}

TEST(TranscriptReplaceEventTest, CarriesTheMeetingAndItsLines) {
  shell::HeadlessShell shell;
  std::vector<shell::EmittedEvent> events;
  // The observer appends to the local vector by reference, which lets the test count events and
  // inspect them after the call.
  shell.set_event_observer([&](const shell::EmittedEvent& event) { events.push_back(event); });
  host::AppHandle app{&shell, nullptr};
  ASSERT_TRUE(emit_transcript_replace(app, "m1", {minimal_line()}));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "transcript:replace");
  EXPECT_EQ(events[0].target, "");
  // The payload holds the lines as a nested array in the same form as the saved JSON, not as a
  // string of JSON.
  EXPECT_EQ(core::to_compact_json(events[0].payload),
            R"({"sessionId":"m1","lines":[{"id":"l1","timestamp":1500,"text":"Hello"}]})");
}

}  // namespace
}  // namespace quorvil::storage

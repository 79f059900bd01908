/*
 * Holds count_valid_transcript_lines to the answer of the full parser, parse_transcript_lines, on
 * the same text. A refusal counts as 0, so the counter must notice each kind of malformed or
 * mistyped input that makes the parser refuse the file. One test runs a table of hand-written JSON
 * texts, the other takes a serialized two-line transcript and tries each prefix and many
 * single-byte changes of it.
 */
#include "storage/transcript_line_count.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/transcript_line.h"

namespace quorvil::sessions {
namespace {

// What the listing must show: the full parser's line count, 0 where it refuses the text.
std::size_t parsed_count(std::string_view text) {
  // An empty array and a refused text both give 0, so this comparison cannot tell them apart.
  auto lines = parse_transcript_lines(text);
  return lines ? lines->size() : 0;
}

// A small real file: the first line has only the required fields, the second sets the optional
// ones too. The second text holds quotes, a backslash, a two-byte letter and a four-byte emoji, so
// cuts and byte changes also land inside escapes and multi-byte characters. The result is
// dereferenced unchecked, which relies on these strings being valid UTF-8.
std::string two_line_file() {
  TranscriptLine first{.id = "l1", .timestamp = 1500, .text = "Hello"};
  TranscriptLine second{.source_capture_run_id = "run-1",
                        .source_audio_frames = AudioFrameRange{16000, 48000},
                        .speaker_identity = SpeakerIdentity{"att-1", "spk_0"},
                        .id = "l2",
                        .timestamp = 2000,
                        .end_timestamp = 3500,
                        .speaker = "Ana",
                        .text = "Ja, \"genau\" \u00e9 \\ \U0001F600",
                        .confidence = 0.9f,
                        .is_final = true};
  return *serialize_transcript_lines_pretty({first, second});
}

TEST(TranscriptLineCountTest, AgreesWithTheParserOnEachCase) {
  const std::vector<std::string> cases = {
      "", "[]", " \n[ ]\t\r\n", "\xEF\xBB\xBF[]", "\xEF\xBB[]", "{}", "[] x", "[][]", "[", "null", "[null]",
      R"([{"id":"a","timestamp":1,"text":"t"}])",
      R"([{"id":"a","timestamp":1,"text":"t"},])",
      R"([{"id":"a","timestamp":1,"text":"t"} {"id":"b","timestamp":1,"text":"t"}])",
      R"([{"id":"a","timestamp":1}])",
      R"([{"id":"a","text":"t"}])",
      R"([{"timestamp":1,"text":"t"}])",
      R"([{"id":null,"timestamp":1,"text":"t"}])",
      R"([{"id":"a","timestamp":null,"text":"t"}])",
      R"([{"id":"a","timestamp":1,"text":null}])",
      R"([{"id":"a","timestamp":1,"text":"t","id":"b"}])",
      R"([{"id":"a","timestamp":1,"text":"t","x":1,"x":2}])",
      R"([{"id":"a","timestamp":1,"text":"t","x":{"y":1,"y":2}}])",
      R"([{"id":"a","timestamp":1,"text":"t","x":[{"y":1},{"y":2}]}])",
      R"([{"id":"a","timestamp":1,"text":"t","\u0069d":"b"}])",
      R"([{"\u0069d":"a","timestamp":1,"text":"t"}])",
      R"([{"id":"a","timestamp":-0,"text":"t"}])",
      R"([{"id":"a","timestamp":-1,"text":"t"}])",
      R"([{"id":"a","timestamp":1.0,"text":"t"}])",
      R"([{"id":"a","timestamp":1e3,"text":"t"}])",
      R"([{"id":"a","timestamp":18446744073709551615,"text":"t"}])",
      R"([{"id":"a","timestamp":18446744073709551616,"text":"t"}])",
      R"([{"id":"a","timestamp":01,"text":"t"}])",
      R"([{"id":"a","timestamp":"1","text":"t"}])",
      R"([{"id":"a","timestamp":1,"text":"t","endTimestamp":null,"speaker":null,"isFinal":null}])",
      R"([{"id":"a","timestamp":1,"text":"t","endTimestamp":-5}])",
      R"([{"id":"a","timestamp":1,"text":"t","speaker":5}])",
      R"([{"id":"a","timestamp":1,"text":"t","isFinal":"yes"}])",
      R"([{"id":"a","timestamp":1,"text":"t","isFinal":false}])",
      R"([{"id":"a","timestamp":1,"text":"t","confidence":-1.5e-3}])",
      R"([{"id":"a","timestamp":1,"text":"t","confidence":1e400}])",
      R"([{"id":"a","timestamp":1,"text":"t","confidence":-1e400}])",
      R"([{"id":"a","timestamp":1,"text":"t","confidence":1e-400}])",
      R"([{"id":"a","timestamp":1,"text":"t","extra":1e999}])",
      R"([{"id":"a","timestamp":1,"text":"t","extra":-9223372036854775808}])",
      R"([{"id":"a","timestamp":1,"text":"t","extra":-9223372036854775809}])",
      "[{\"id\":\"a\",\"timestamp\":1,\"text\":\"t\",\"extra\":1" + std::string(400, '0') + "}]",
      R"([{"id":"a","timestamp":1,"text":"t","confidence":"0.5"}])",
      R"([{"id":"a","timestamp":1,"text":"t","confidence":1.}])",
      R"([{"id":"a","timestamp":1,"text":"t","confidence":-}])",
      R"([{"id":"a","timestamp":1,"text":"t","sourceAudioFrames":{"first":1,"end":2}}])",
      R"([{"id":"a","timestamp":1,"text":"t","sourceAudioFrames":{"first":1}}])",
      R"([{"id":"a","timestamp":1,"text":"t","sourceAudioFrames":{"first":1,"end":2,"x":0}}])",
      R"([{"id":"a","timestamp":1,"text":"t","sourceAudioFrames":{"first":null,"end":2}}])",
      R"([{"id":"a","timestamp":1,"text":"t","sourceAudioFrames":[1,2]}])",
      R"([{"id":"a","timestamp":1,"text":"t","sourceAudioFrames":null}])",
      R"([{"id":"a","timestamp":1,"text":"t","speakerIdentity":{"attemptId":"x","providerSpeakerId":"y","z":[]}}])",
      R"([{"id":"a","timestamp":1,"text":"t","speakerIdentity":{"attemptId":"x"}}])",
      R"([{"id":"a","timestamp":1,"text":"t","speakerIdentity":{"attemptId":null,"providerSpeakerId":"y"}}])",
      R"([{"id":"a","timestamp":1,"text":"t","sourceCaptureRunId":true}])",
      R"([{"id":"a","timestamp":1,"text":"t","extra":[true,false,null,-0.5E+2,"s",{}]}])",
      R"([{"id":"a","timestamp":1,"text":"t","extra":tru}])",
      R"([{"id":"a","timestamp":1,"text":"t","extra":nul}])",
      R"([{"id":"a","timestamp":1,"text":"\ud83d\ude00 \u00e9 \/ \b\f\n\r\t"}])",
      R"([{"id":"a","timestamp":1,"text":"\ud83d"}])",
      R"([{"id":"a","timestamp":1,"text":"\ud83d\u0041"}])",
      R"([{"id":"a","timestamp":1,"text":"\ude00"}])",
      R"([{"id":"a","timestamp":1,"text":"\u00g0"}])",
      R"([{"id":"a","timestamp":1,"text":"\x"}])",
      "[{\"id\":\"a\",\"timestamp\":1,\"text\":\"tab\there\"}]",
      "[{\"id\":\"a\",\"timestamp\":1,\"text\":\"t\"}]\n\n",
      "[{\"id\":\"a\",\"timestamp\":1,\"text\":\"t\"}]\f",
      std::string("[{\"id\":\"a\",\"timestamp\":1,\"text\":\"t\"}]\0", 37),
      "[" + std::string(40, '[') + std::string(40, ']') + "]",
      two_line_file(),
  };
  for (const auto& text : cases) {
    // No expected count is written in the table; the parser decides. EXPECT lets the remaining
    // rows run after a mismatch, and the text is printed to show which row failed.
    EXPECT_EQ(count_valid_transcript_lines(text), parsed_count(text)) << text;
  }
}

// Every cut and every one-byte change of a real file gets the parser's answer.
TEST(TranscriptLineCountTest, AgreesWithTheParserOnEveryCutAndByteChange) {
  const std::string file = two_line_file();
  // Anchors the test with a known number. Without it, a counter and a parser that both refused the
  // file would agree on 0 throughout.
  EXPECT_EQ(count_valid_transcript_lines(file), 2u);
  // The end runs up to and including the file size, so the first cut is the empty text and the
  // last is the whole file. Some cuts end inside a multi-byte character, and the two must agree
  // there as well.
  for (std::size_t end = 0; end <= file.size(); ++end) {
    std::string_view cut = std::string_view(file).substr(0, end);
    // ASSERT stops at the first mismatch, since one mistake would otherwise be reported for a long
    // run of neighbouring cuts.
    ASSERT_EQ(count_valid_transcript_lines(cut), parsed_count(cut)) << cut;
  }
  for (std::size_t at = 0; at < file.size(); ++at) {
    if (static_cast<unsigned char>(file[at]) >= 0x80) continue;  // keep the text valid UTF-8
    // The replacements are JSON's structural characters, parts of numbers, letters found in true,
    // false and null, and one control character that may not stand unescaped in a string. Each can
    // move a token boundary: a quote put into "Hello", for instance, ends the string early.
    for (char replacement : std::string_view(" \"\\,:{}[]0-.eautnl\x01")) {
      // Each change starts from the untouched file, so the texts differ from it in at most one
      // byte.
      std::string changed = file;
      changed[at] = replacement;
      ASSERT_EQ(count_valid_transcript_lines(changed), parsed_count(changed)) << changed;
    }
  }
}

}  // namespace
}  // namespace quorvil::sessions

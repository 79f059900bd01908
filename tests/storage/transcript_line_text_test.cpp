// The transcript's two text forms are written straight from the line records; they must be,
// byte for byte, the library's text of the lines' JSON document, and fail where it fails with
// its error.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "core/text.h"
#include "storage/transcript_line.h"

namespace quorvil::storage {
namespace {

using core::Json;

// The library's answer: the document's text, or the message it failed with.
core::Result<std::string> library_text(const std::vector<TranscriptLine>& lines, int indent) {
  // dump throws when a string is not valid UTF-8. The exception's message is kept as the error,
  // because the writers must report the same words.
  try {
    return transcript_lines_to_json(lines).dump(indent);
  } catch (const Json::exception& e) {
    return core::fail(e.what());
  }
}

// Both forms, text or error, against the library's.
void expect_library_text(const std::vector<TranscriptLine>& lines, const std::string& label) {
  // Each indent is paired with the writer that should match it: 2 gives the library's pretty form,
  // and -1 its compact form without line breaks.
  for (const auto& [indent, written] : {std::pair{2, serialize_transcript_lines_pretty(lines)},
                                        std::pair{-1, serialize_transcript_line(lines)}}) {
    const auto expected = library_text(lines, indent);
    // Once both sides are known to have succeeded or failed together, checking expected alone is
    // enough to read written below. A failed ASSERT leaves only this helper; the calling test goes
    // on.
    ASSERT_EQ(written.has_value(), expected.has_value()) << label << " indent " << indent;
    if (expected) {
      EXPECT_EQ(*written, *expected) << label << " indent " << indent;
    } else {
      EXPECT_EQ(written.error().message, expected.error().message) << label << " indent " << indent;
    }
  }
}

std::string every_control_character() {
  std::string text;
  // Appended one by one because the first byte is NUL, which would end a string literal. With the
  // 0x7f added below the text has 33 bytes; JSON requires escapes for the first 32 but not for
  // 0x7f.
  for (int byte = 0; byte < 0x20; ++byte) text.push_back(static_cast<char>(byte));
  return text + "\x7f";
}

// The starting point for the tests below, with all optional fields set, so a case needs to state
// only what it changes. Code that reaches through speaker_identity relies on it being set here.
TranscriptLine every_field_line() {
  TranscriptLine line;
  line.source_capture_run_id = "run-1";
  line.source_audio_frames = AudioFrameRange{16000, 48000};
  line.speaker_identity = SpeakerIdentity{"att-1", "spk_0"};
  line.id = "l1";
  line.timestamp = 2000;
  line.end_timestamp = 3500;
  line.speaker = "Ana";
  line.text = "Hello";
  line.confidence = 0.9f;
  line.is_final = true;
  return line;
}

TEST(TranscriptLineText, EqualsTheLibrarysTextForTrickyLines) {
  struct Case {
    const char* label;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(TranscriptLine&);
  };
  const std::vector<Case> cases = {
      {"every field", [](TranscriptLine&) {}},
      {"only the required fields",
       [](TranscriptLine& l) { l = TranscriptLine{.id = "l1", .timestamp = 0, .text = "t"}; }},
      {"empty strings",
       [](TranscriptLine& l) {
         // The optional strings become present but empty, which must be written as "" and not left
         // out like an absent field.
         l.source_capture_run_id = l.speaker = l.id = l.text = "";
         l.speaker_identity = SpeakerIdentity{"", ""};
       }},
      {"escapes", [](TranscriptLine& l) { l.text = "\"quoted\" back\\slash /slash/ \b\f\n\r\t end"; }},
      {"control characters",
       [](TranscriptLine& l) {
         l.text = every_control_character();
         // Puts control characters at both ends of the string, where a writer that copies
         // unescaped stretches has an empty stretch to deal with.
         l.speaker = "\x01" + every_control_character() + "\x1f";
       }},
      {"escapes in every string",
       [](TranscriptLine& l) {
         l.source_capture_run_id = "run\n1";
         l.speaker_identity = SpeakerIdentity{"att\"1", "spk\\0"};
         l.id = "\tl1";
         l.speaker = "A\rna";
       }},
      {"non-ASCII",
       [](TranscriptLine& l) {
         l.text = "Grüße, 日本語, 😀, \u2028 \u2029 \u00a0";
         l.speaker = "Zoë";
         l.speaker_identity = SpeakerIdentity{"att-é", "spk_ü"};
       }},
      {"long text with marks at its ends",
       [](TranscriptLine& l) { l.text = "\"" + std::string(1000, 'a') + "é" + std::string(17, 'b') + "\n"; }},
      {"largest numbers",
       [](TranscriptLine& l) {
         // Twenty digits, the longest text an unsigned 64-bit number can have.
         const auto most = std::numeric_limits<std::uint64_t>::max();
         l.timestamp = most;
         l.end_timestamp = most;
         l.source_audio_frames = AudioFrameRange{0, most};
       }},
      {"zero numbers", [](TranscriptLine& l) { l.timestamp = 0, l.end_timestamp = 0, l.source_audio_frames = {}; }},
      {"not final", [](TranscriptLine& l) { l.is_final = false; }},
  };
  std::vector<TranscriptLine> all;
  for (const auto& c : cases) {
    TranscriptLine line = every_field_line();
    c.change(line);
    expect_library_text({line}, c.label);
    all.push_back(line);
  }
  // One list of all the changed lines covers the separators between lines, which the single-line
  // lists above cannot show. The empty list below has a form of its own in the pretty text.
  expect_library_text(all, "all of them in one list");
  expect_library_text({}, "no lines");

  // JSON has no NaN or infinity, and the library writes null for them, so the last three values
  // compare as text and not as failures. The others cover negative zero, very small and very large
  // values, and values whose decimal text is long.
  for (const float confidence : {0.9f, 1.0f, 0.0f, -0.0f, -1.5f, 1e-7f, 0.0001f, 123456.79f, 1e15f, 1e16f, 3.4028235e38f,
                                 1e-45f, 0.123456789f, std::nanf(""), INFINITY, -INFINITY}) {
    TranscriptLine line = every_field_line();
    line.confidence = confidence;
    // to_string prints six decimals, so 1e-7f and 1e-45f both show as 0.000000 in a failure label.
    expect_library_text({line}, "confidence " + std::to_string(confidence));
  }
}

TEST(TranscriptLineText, TextThatIsNotUtf8FailsWithTheLibrarysError) {
  // Each entry puts the bad text into one string field. The two speaker identity setters
  // dereference the optional, so they need a line that already has one.
  const std::vector<std::pair<const char*, void (*)(TranscriptLine&, const std::string&)>> places = {
      {"sourceCaptureRunId", [](TranscriptLine& l, const std::string& bad) { l.source_capture_run_id = bad; }},
      {"attemptId", [](TranscriptLine& l, const std::string& bad) { l.speaker_identity->attempt_id = bad; }},
      {"providerSpeakerId", [](TranscriptLine& l, const std::string& bad) { l.speaker_identity->provider_speaker_id = bad; }},
      {"id", [](TranscriptLine& l, const std::string& bad) { l.id = bad; }},
      {"speaker", [](TranscriptLine& l, const std::string& bad) { l.speaker = bad; }},
      {"text", [](TranscriptLine& l, const std::string& bad) { l.text = bad; }},
  };
  // Different ways to break UTF-8: a byte that cannot occur, an overlong form of NUL, an encoded
  // surrogate, a code point above U+10FFFF, a three-byte character without its last byte, and a
  // continuation byte on its own.
  for (const std::string bad : {"ok \xff", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "cut \xe2\x82", "\x80"}) {
    for (const auto& [name, place] : places) {
      TranscriptLine line = every_field_line();
      place(line, bad);
      // A later line's fault does not hide this one's; the first in the text is told.
      TranscriptLine later = every_field_line();
      later.text = "later \xfe";
      // The faulty line stands in the middle, so a writer has already produced output for a valid
      // line when it has to give up.
      const std::vector<TranscriptLine> lines = {every_field_line(), line, later};
      // Makes sure the library really refuses the list; otherwise the comparison below could pass
      // on two equal successes and check no error text.
      ASSERT_FALSE(library_text(lines, 2)) << name;
      // The label is printed on failure, so the broken bytes are cleaned before they go into it.
      expect_library_text(lines, std::string(name) + " holding " + core::sanitize_utf8(bad));
    }
  }
}

// Random lists of lines: every optional field present or not, strings joined from pieces
// with escapes, non-ASCII and now and then a byte that is not UTF-8, numbers at the edges.
class LineMaker {
 public:
  explicit LineMaker(std::uint32_t seed) : m_random(seed) {}

  std::vector<TranscriptLine> lines() {
    // Zero to four lines, so the empty list turns up as well.
    std::vector<TranscriptLine> out(pick(5));
    // The loop variable hides the method of the same name, hence the explicit this.
    for (auto& line : out) line = this->line();
    return out;
  }

 private:
  bool chance(std::uint32_t one_in) { return m_random() % one_in == 0; }
  // Gives 0 to n - 1. n must not be 0, since the remainder would then divide by zero.
  std::size_t pick(std::size_t n) { return m_random() % n; }

  std::string text() {
    static const std::vector<std::string> pieces = {"a", "Hello world", "é", "日本", "😀", "\"", "\\", "/", "\n", "\t",
                                                    "\x01", "\x1f", "\x7f", " ", std::string(20, 'x'), "\u2028"};
    static const std::vector<std::string> broken = {"\xff", "\xc3", "\xed\xa0\x80", "\xe2\x82", "\xc0\xaf"};
    std::string out;
    // Joins up to five pieces. Each has a 1 in 60 chance of being broken, low enough that many
    // lists stay valid and are compared as text, not only as errors.
    for (std::size_t i = 0, n = pick(6); i < n; ++i) out += chance(60) ? broken[pick(broken.size())] : pieces[pick(pieces.size())];
    return out;
  }

  std::uint64_t number() {
    static const std::vector<std::uint64_t> edges = {0, 1, 9, 10, 99, 1500, 4294967295ULL, 4294967296ULL,
                                                     std::numeric_limits<std::uint64_t>::max()};
    // Half the draws are edge values. The others shift a 32-bit draw left by 0 to 32 bits, which
    // gives numbers of many lengths and still fits in 64 bits.
    return chance(2) ? edges[pick(edges.size())] : static_cast<std::uint64_t>(m_random()) << pick(33);
  }

  float confidence() {
    if (chance(10)) return chance(2) ? std::nanf("") : (chance(2) ? INFINITY : -INFINITY);
    std::uniform_real_distribution<float> unit(-2.0f, 2.0f);
    const float value = unit(m_random);
    // The exponent runs from -35 to 34, so the result stays within the range of a float. The cast
    // comes before the subtraction because an unsigned 10 - 35 would wrap around.
    return chance(4) ? value * std::pow(10.0f, static_cast<float>(pick(70)) - 35.0f) : value;
  }

  TranscriptLine line() {
    TranscriptLine line;
    if (chance(3)) line.source_capture_run_id = text();
    // The two ends are drawn independently, so the end may be below the first frame; the writers
    // only have to print what they are given.
    if (chance(3)) line.source_audio_frames = AudioFrameRange{number(), number()};
    if (chance(2)) line.speaker_identity = SpeakerIdentity{text(), text()};
    line.id = text();
    line.timestamp = number();
    if (chance(2)) line.end_timestamp = number();
    if (chance(2)) line.speaker = text();
    line.text = text();
    if (chance(2)) line.confidence = confidence();
    // The first draw decides whether the field is present, the second which value it has.
    if (chance(2)) line.is_final = chance(2);
    return line;
  }

  std::mt19937 m_random;
};

TEST(TranscriptLineText, EqualsTheLibrarysTextForRandomLines) {
  for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
    // Each round has its own generator, so a failing seed named in the label can be run alone and
    // gives the same lists.
    LineMaker maker(seed);
    expect_library_text(maker.lines(), "seed " + std::to_string(seed));
    // The helper reports failures without ending this test, so the loop checks for them itself and
    // stops at the first bad seed.
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace quorvil::storage

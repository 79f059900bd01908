/*
 * Compares three ways of reading a transcript file: the one-pass scan_transcript_lines, the line
 * counter, and parse_transcript_lines_via_json, which builds a JSON tree and serves as the
 * reference. Each text goes through parsed_count for the count and read_as_by_tree for the lines
 * and error messages. The scanner may decline a text that the tree reader accepts, but when it
 * does return lines they must be the same ones. The texts come from a hand-written table, from
 * cuts and byte changes of a real file, and from TranscriptMaker, whose random files are also
 * mutated. Minimum totals at the end of the random test make sure that enough of them hold lines.
 */
#include "storage/transcript_scanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/text.h"
#include "storage/transcript_line.h"
#include "summary/text_mutator.h"

namespace quorvil::storage {
namespace {

using namespace std::string_view_literals;

// What the listing must show: the tree reader's line count, 0 where it refuses the text.
std::size_t parsed_count(std::string_view text) {
  // Takes the tree reader and not parse_transcript_lines as the reference, because the latter is
  // itself under test here.
  auto lines = parse_transcript_lines_via_json(text);
  return lines ? lines->size() : 0;
}

// The one-pass reader gives the tree reader's lines or leaves the text to it; either way
// parse_transcript_lines answers as the tree reader does, its error text included. True when
// the one pass read the lines.
bool read_as_by_tree(std::string_view text) {
  auto tree = parse_transcript_lines_via_json(text);
  auto scanned = scan_transcript_lines(text);
  // Only one direction is checked. No lines from the scanner is an allowed answer for any text,
  // but lines for a text the tree reader refuses is a failure.
  if (scanned) {
    EXPECT_TRUE(tree) << text;
    // EXPECT does not stop the function, so the tree result is tested again before it is
    // dereferenced.
    if (tree) {
      EXPECT_EQ(*scanned, *tree) << text;
    }
  }
  auto read = parse_transcript_lines(text);
  EXPECT_EQ(read.has_value(), tree.has_value()) << text;
  if (read && tree) {
    EXPECT_EQ(*read, *tree) << text;
  } else if (!read && !tree) {
    // The message has to match too, so a caller of parse_transcript_lines sees the same error
    // whichever reader met the problem.
    EXPECT_EQ(read.error().message, tree.error().message) << text;
  }
  // Tells whether the scanner itself produced the lines, not whether the text was valid. Tests use
  // it to see that the fast path is really taken.
  return scanned.has_value();
}

// Line one carries the required fields alone and line two the optional ones as well. Its text
// mixes escaped quotes, a backslash and characters of two and four bytes, so the scanner has both
// plain and escaped strings to decode.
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

// A line of forty keys, with `more` after them.
std::string many_keys_line(std::string_view more) {
  std::string line = R"([{"id":"a","timestamp":1,"text":"t")";
  for (int i = 0; i < 40; ++i) line += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
  return line + std::string(more) + "}]";
}

TEST(TranscriptScannerTest, AgreesWithTheParserOnEachCase) {
  // Besides malformed JSON and mistyped fields, the table has confidence values at the edges of
  // several number types: both ends of the 64-bit integer ranges, one above the largest unsigned
  // value, 3.4028236e38 just above the largest float, and more digits than a double can hold. The
  // texts with NUL bytes are built from sv literals, which keep their full length; a plain literal
  // would be cut at the first NUL.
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
      R"([{"id":"a","timestamp":1,"text":"t","confidence":1}])",
      R"([{"id":"a","timestamp":1,"text":"t","confidence":-0}])",
      R"([{"id":"a","timestamp":1,"text":"t","confidence":0.1000000000000000055511151231257827}])",
      R"([{"id":"a","timestamp":1,"text":"t","confidence":-9223372036854775808}])",
      R"([{"id":"a","timestamp":1,"text":"t","confidence":18446744073709551615}])",
      R"([{"id":"a","timestamp":1,"text":"t","confidence":18446744073709551616}])",
      R"([{"id":"a","timestamp":1,"text":"t","confidence":3.4028236e38}])",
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
      R"([{"id":"a","timestamp":1,"text":"\u0000\u20AC\uFFFF\\\"x\\","speaker":"\\u0041"}])",
      R"([{"id":"\udbff\udfff","timestamp":1,"text":"t","speakerIdentity":{"attemptId":"\n","providerSpeakerId":""}}])",
      R"([{"id":"a","timestamp":1,"text":"\ud83d"}])",
      R"([{"id":"a","timestamp":1,"text":"\ud83d\u0041"}])",
      R"([{"id":"a","timestamp":1,"text":"\ude00"}])",
      R"([{"id":"a","timestamp":1,"text":"\u00g0"}])",
      R"([{"id":"a","timestamp":1,"text":"\x"}])",
      "[{\"id\":\"a\",\"timestamp\":1,\"text\":\"tab\there\"}]",
      "[{\"id\":\"a\",\"timestamp\":1,\"text\":\"t\"}]\n\n",
      "[{\"id\":\"a\",\"timestamp\":1,\"text\":\"t\"}]\f",
      // The reader stops at a NUL byte after the value; anywhere else it is an error.
      std::string("[{\"id\":\"a\",\"timestamp\":1,\"text\":\"t\"}]\0"sv),
      std::string("[{\"id\":\"a\",\"timestamp\":1,\"text\":\"t\"}] \n\0{x"sv),
      std::string("[{\"id\":\"a\",\"timestamp\":1,\"text\":\"t\"}\0]"sv),
      std::string("[{\"id\":\"a\",\"timestamp\":1,\"text\":\"t\0\"}]"sv),
      std::string("\0[]"sv),
      "[" + std::string(40, '[') + std::string(40, ']') + "]",
      many_keys_line(""), many_keys_line(",\"k0\":1"),
      two_line_file(),
  };
  for (const auto& text : cases) {
    EXPECT_EQ(count_valid_transcript_lines(text), parsed_count(text)) << text;
    // The result is ignored on purpose: a row may be left to the tree reader, and only the
    // agreement matters here.
    read_as_by_tree(text);
  }
}

TEST(TranscriptScannerTest, ReadsAFileOfThisProgramInOnePass) {
  const std::string file = two_line_file();
  // Calls the scanner directly. Through parse_transcript_lines, a scanner that declined the file
  // would go unnoticed, because the tree reader would supply the same lines.
  auto lines = scan_transcript_lines(file);
  // Both conditions must hold before the second line is indexed, hence ASSERT.
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[1].text, "Ja, \"genau\" \u00e9 \\ \U0001F600");
  // Exact equality of floats is intended: the written decimal text has to read back as the same
  // float.
  EXPECT_EQ((*lines)[1].confidence, 0.9f);
  EXPECT_EQ(*lines, *parse_transcript_lines_via_json(file));
}

// Every cut and every one-byte change of a real file gets the parser's answer.
TEST(TranscriptScannerTest, AgreesWithTheParserOnEveryCutAndByteChange) {
  const std::string file = two_line_file();
  // Ties the test to a known count, so that agreement on 0 for the whole file cannot pass.
  EXPECT_EQ(count_valid_transcript_lines(file), 2u);
  for (std::size_t end = 0; end <= file.size(); ++end) {
    // A view into the file, so no cut copies the text. Cuts range from empty to complete and may
    // split a multi-byte character.
    std::string_view cut = std::string_view(file).substr(0, end);
    ASSERT_EQ(count_valid_transcript_lines(cut), parsed_count(cut)) << cut;
    read_as_by_tree(cut);
  }
  for (std::size_t at = 0; at < file.size(); ++at) {
    if (static_cast<unsigned char>(file[at]) >= 0x80) continue;  // keep the text valid UTF-8
    // The sv suffix keeps the NUL at the end of the list, which a conversion from a plain literal
    // would drop. 0x01 and 0x1f may not stand raw in a JSON string, while 0x7f may, so the list
    // covers both sides of that rule.
    for (char replacement : " \"\\,:{}[]0-.eautnl\x01\x1f\x7f\0"sv) {
      std::string changed = file;
      changed[at] = replacement;
      ASSERT_EQ(count_valid_transcript_lines(changed), parsed_count(changed)) << changed;
      read_as_by_tree(changed);
    }
  }
}

// Random transcript files near the edges of what the parser accepts: every field with a value
// of its type or of another, keys missing, repeated or written with escapes, numbers at the
// limits of the integer and double ranges, strings with escapes, nested values, white space,
// a byte order mark and bytes after the array.
class TranscriptMaker {
 public:
  explicit TranscriptMaker(std::uint32_t seed) : m_random(seed) {}

  std::string file() {
    // One file in ten starts with a UTF-8 byte order mark, and the array holds zero to three
    // lines.
    std::string out = chance(10) ? "\xEF\xBB\xBF" : "";
    out += space() + "[";
    const std::size_t lines = pick(4);
    for (std::size_t i = 0; i < lines; ++i) out += (i ? "," : "") + space() + line() + space();
    out += "]" + space();
    // Bytes after the array, at times beginning with a NUL, where reading stops and the rest is
    // not an error.
    if (chance(kOddOneIn)) out += one_of({"\0"sv, "\0garbage"sv, "x"sv, "[]"sv});
    return out;
  }

 private:
  // How rarely something odd is drawn. A file makes many such draws, so the rate has to stay low
  // for enough files to remain valid; a smaller number here could push the totals at the end of
  // the random test below their limits.
  static constexpr std::uint32_t kOddOneIn = 25;

  bool chance(std::uint32_t one_in) { return m_random() % one_in == 0; }
  std::size_t pick(std::size_t n) { return m_random() % n; }
  std::string one_of(std::initializer_list<std::string_view> choices) {
    // The list must not be empty, because pick divides by its size. The copy keeps the full length
    // of the view, NUL bytes included.
    return std::string(choices.begin()[pick(choices.size())]);
  }

  // Empty in two cases out of three, otherwise one of the blanks that JSON allows between tokens.
  std::string space() { return chance(3) ? one_of({" "sv, "\n  "sv, "\t"sv, "\r\n"sv}) : ""; }

  // Mostly a choice of `good`, one in `kOddOneIn` times one of `bad`.
  std::string usually(std::initializer_list<std::string_view> good, std::initializer_list<std::string_view> bad) {
    return chance(kOddOneIn) ? one_of(bad) : one_of(good);
  }

  std::string string_value() {
    std::string out = "\"";
    for (std::size_t i = 0, n = pick(5); i < n; ++i) {
      out += usually({"a"sv, "Hello"sv, "\u00e9"sv, "\U0001F600"sv, "\\\""sv, "\\\\"sv, "\\/"sv, "\\n"sv, "\\u00e9"sv,
                      "\\ud83d\\ude00"sv, "\x7f"sv},
                     {"\\ud83d"sv, "\\ude00"sv, "\\ud83d\\u0041"sv, "\\u00G0"sv, "\\x"sv, "\t"sv});
    }
    return out + "\"";
  }

  std::string number() {
    // The second list is not only malformed text. Values such as 1.0, 1e3 and -1 are proper JSON
    // numbers that are not unsigned integers, while 01, "1.", "-" and "2e" break the number
    // syntax, and 1e400 is beyond the range of a double.
    return usually({"0"sv, "-0"sv, "7"sv, "1500"sv, "18446744073709551615"sv},
                   {"-1"sv, "1.0"sv, "-0.0"sv, "1e3"sv, "0.93"sv, "-1.5E-3"sv, "18446744073709551616"sv,
                    "-9223372036854775808"sv, "-9223372036854775809"sv, "1e308"sv, "1.7976931348623157e308"sv,
                    "1.8e308"sv, "1e400"sv, "-1e400"sv, "1e-400"sv, "01"sv, "1."sv, "-"sv, "2e"sv,
                    "100000000000000000000000000000000000000000000000000000000000000000000000000000000"sv});
  }

  std::string value(int depth) {
    // Beyond depth 3 only the first four cases remain, and they make no nested values, which ends
    // the recursion. Fields start at depth 2, so containers can occur at depths 2 and 3, and
    // whatever is inside the deeper one is a scalar.
    switch (depth > 3 ? pick(4) : pick(6)) {
      case 0: return string_value();
      case 1: return chance(2) ? number() : one_of({"0.93"sv, "-1.5E-3"sv, "1e-400"sv, "-9223372036854775808"sv});
      case 2: return usually({"true"sv, "false"sv, "null"sv}, {"tru"sv, "nul"sv});
      case 3: return string_value();
      // The key names are those of the audio range and the speaker identity along with two unknown
      // ones, so nested objects in odd places can look like known ones.
      case 4: return object(depth, {"x"sv, "y"sv, "first"sv, "end"sv, "attemptId"sv, "providerSpeakerId"sv});
      default: {
        std::string out = "[";
        for (std::size_t i = 0, n = pick(4); i < n; ++i) out += (i ? "," : "") + space() + value(depth + 1);
        return out + "]";
      }
    }
  }

  // An object of keys from `keys`, each with a value of any kind; a key may come twice.
  std::string object(int depth, std::initializer_list<std::string_view> keys) {
    std::string out = "{";
    // Up to three entries, each key drawn without regard to the earlier ones.
    for (std::size_t i = 0, n = pick(4); i < n; ++i) {
      out += (i ? "," : "") + space() + "\"" + one_of(keys) + "\"" + space() + ":" + space() + value(depth + 1);
    }
    return out + "}";
  }

  // A value that is usually of the field's type.
  std::string field_value(std::string_view key) {
    // One value in 25 ignores the field's type: half of these are null, the others of any kind,
    // which may happen to fit after all.
    if (chance(kOddOneIn)) return chance(2) ? "null" : value(2);
    if (key == "id" || key == "text" || key == "speaker" || key == "sourceCaptureRunId") return string_value();
    if (key == "timestamp" || key == "endTimestamp") return number();
    if (key == "confidence") return usually({"0.93"sv, "1"sv, "-0"sv, "1e-3"sv}, {"1e400"sv, "\"0.5\""sv, "1."sv});
    if (key == "isFinal") return one_of({"true"sv, "false"sv});
    if (key == "sourceAudioFrames") {
      // Half of the objects are built from random keys and values and will often lack an end or
      // hold the wrong type. The other half have both keys in order, though number() can still
      // give an odd value. The speaker identity below is split the same way.
      if (!chance(2)) return object(2, {"first"sv, "end"sv, "x"sv});
      return "{\"first\":" + number() + ",\"end\":" + number() + "}";
    }
    if (key == "speakerIdentity") {
      if (!chance(2)) return object(2, {"attemptId"sv, "providerSpeakerId"sv, "x"sv});
      return "{\"attemptId\":" + string_value() + ",\"providerSpeakerId\":" + string_value() + "}";
    }
    // Reached by the unknown key "extra", whose value may be anything, nested containers included.
    return value(2);
  }

  std::string line() {
    std::vector<std::string> keys;
    for (std::string_view key : {"id"sv, "timestamp"sv, "text"sv}) {
      // Each required key is left out one time in 25, so about 88 lines in 100 keep all three
      // (0.96 cubed).
      if (!chance(kOddOneIn)) keys.emplace_back(key);
    }
    for (std::string_view key : {"sourceCaptureRunId"sv, "sourceAudioFrames"sv, "speakerIdentity"sv, "endTimestamp"sv,
                                 "speaker"sv, "confidence"sv, "isFinal"sv, "extra"sv}) {
      if (chance(3)) keys.emplace_back(key);
    }
    // Repeats one of the chosen keys. The emptiness test has to come before pick, which cannot
    // take a size of 0; the list is empty when all required keys were dropped and no optional one
    // was drawn.
    if (chance(kOddOneIn) && !keys.empty()) keys.push_back(keys[pick(keys.size())]);
    // Mixes the order so that a repeated key is not stuck at the end and the required keys do not
    // lead. The standard leaves open how shuffle uses the generator, so the same seed can give
    // different files with another standard library.
    std::shuffle(keys.begin(), keys.end(), m_random);
    std::string out = "{";
    for (std::size_t i = 0; i < keys.size(); ++i) {
      std::string written = chance(20) && keys[i] == "id" ? "\\u0069d" : keys[i];
      out += (i ? "," : "") + space() + "\"" + written + "\"" + space() + ":" + space() + field_value(keys[i]);
    }
    return out + space() + "}";
  }

  std::mt19937 m_random;
};

// Seeded random files, and four mutations of each, get the parser's answer (the reader hands
// the count only valid UTF-8).
TEST(TranscriptScannerTest, AgreesWithTheParserOnRandomAndMutatedFiles) {
  // The array ends with an explicit NUL followed by the literal's own terminator. Taking sizeof
  // minus one drops only the terminator, so NUL stays among the bytes the mutator is given.
  static constexpr char kJsonByteArray[] = "\"\\,:{}[]0123456789-+.eEtrueflsnu \n\t\x00";
  // The generator and the mutator are seeded once, outside the loop, so each round continues their
  // sequences and brings new files while a rerun repeats them.
  TranscriptMaker maker(20240611);
  summary::testing::Mutator mutator(7, std::string_view(kJsonByteArray, sizeof kJsonByteArray - 1));
  std::size_t counted = 0, read_in_one_pass = 0;
  for (int round = 0; round < 1000; ++round) {
    const std::string file = maker.file();
    const std::size_t lines = parsed_count(file);
    ASSERT_EQ(count_valid_transcript_lines(file), lines) << file;
    counted += lines > 0;
    // read_as_by_tree has to stand on the left: its checks then run for files without lines too,
    // whereas the other order would skip them. The total counts only files that hold lines and
    // were read by the scanner itself.
    read_in_one_pass += read_as_by_tree(file) && lines > 0;
    for (int change = 0; change < 4; ++change) {
      // The four mutations each start from the generated file, not from one another, so the
      // changes do not pile up.
      std::string changed = mutator.mutate(file);
      // A mutation can split a multi-byte character. Such texts are skipped and not replaced, so a
      // round may compare fewer than four.
      if (!core::is_valid_utf8(changed)) continue;
      ASSERT_EQ(count_valid_transcript_lines(changed), parsed_count(changed)) << changed;
      read_as_by_tree(changed);
    }
  }
  // One file in ten or more has lines, so counts and lines are compared, not only refusals.
  EXPECT_GT(counted, 100u);
  // A limit of its own for the scanner. If it declined nearly all files the comparisons would
  // still pass, because the tree reader would answer in its place, and only this total would show
  // it.
  EXPECT_GT(read_in_one_pass, 90u);
}

}  // namespace
}  // namespace quorvil::storage

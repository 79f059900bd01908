// The strict readers of a clock journal's row values: each form the writer may have used
// reads, anything else fails with the reader's message naming what was expected.
#include "observation/source_reading.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorvil::observation {
namespace source_reading_test {

// One row for `check`. An empty `error` is also the mark of success, so a row cannot express a
// failure that has an empty message.
struct Case {
  std::string text;
  // The expected error message; empty when the text reads.
  std::string error;
};

// Parses each text into a tree and gives the tree to the reader, so a row has to be well-formed
// JSON even when the reader must refuse it. Some rows depend on what the tree keeps: repeated keys
// for the duplicate field messages, and `1000.0` as a floating point number rather than the
// integer 1000. A row that reads proves only that the form is accepted; the values are compared
// through `read_text`.
template <class Read>
void check(Read read, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // All rows share the assertions below, so the text in the trace is what tells which row
    // failed.
    SCOPED_TRACE(c.text);
    auto node = core::parse_json_tree(c.text);
    ASSERT_TRUE(node);
    auto got = read(*node);
    if (c.error.empty()) {
      // The streamed message is evaluated only when the expectation fails, so `error()` is not
      // asked of a result that holds a value.
      EXPECT_TRUE(got) << got.error().message;
    } else {
      // Stops before `error()` is asked of a successful result. It returns from `check` alone: the
      // later rows of this table are skipped, but the calling test goes on.
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, c.error);
    }
  }
}

// Reads one text whose values the caller wants to inspect. The tree is local, and the callers
// often pass a temporary string, so both are gone when the result is examined: what a reader
// returns must not point into either.
template <class Read>
auto read_text(Read read, std::string_view text) {
  auto node = core::parse_json_tree(text);
  // ASSERT macros need a function returning void, so this one can only record the failure and go
  // on to the dereference. Pass texts that parse.
  EXPECT_TRUE(node);
  return read(*node);
}

// Mixes both spellings of an input in one window: the microphone is an object with named fields,
// the loopback an array with its kind first. It leaves out `microphoneAfterProcessing`, which
// later tests rely on to see that field come out empty.
const std::string kWindow = R"({"firstFrame":0,"frames":320,"microphone":{"kind":"disabled","samples":5},)"
                            R"("loopback":["power",320,0.25]})";

TEST(SourceReadingTest, StoppedSampleAndFooterRecords) {
  // A record may be an object or an array of its fields in order, so `[false]` stands for
  // `{"clean":false}`. Both forms are strict: an extra key, an absent key and a short array each
  // have their own message, and 1 does not pass for a boolean.
  check(read_stopped, {{R"({"clean":true})", ""},
                       {"[false]", ""},
                       {R"({"clean":true,"x":1})", "unknown field `x`, expected `clean`"},
                       {"{}", "missing field `clean`"},
                       {R"({"clean":1})", "invalid type: integer `1`, expected a boolean"},
                       {"[]", "invalid length 0, expected struct Stopped with 1 element"},
                       {"true", "invalid type: boolean `true`, expected struct Stopped"}});
  // Unlike the other records, a sample has no object form and must have exactly four elements. The
  // first is limited to 32 bits, so 4294967295 reads and 4294967296 is an invalid value, while the
  // last takes the full 64-bit maximum. `1000.0` is refused for its type, although its value is
  // whole.
  check(read_teams_sample, {{"[3,1,1000,2000]", ""},
                            {"[4294967295,0,0,18446744073709551615]", ""},
                            {"[3,1,1000]", "invalid length 3, expected an array of length 4"},
                            {"[3,1,1000,2000,5]", "invalid length 5, expected an array of length 4"},
                            {R"({"worker_generation":3})", "invalid type: map, expected an array of length 4"},
                            {"[4294967296,1,1000,2000]", "invalid value: integer `4294967296`, expected u32"},
                            {"[3,-1,1000,2000]", "invalid value: integer `-1`, expected u64"},
                            {"[3,1,1000.0,2000]", "invalid type: floating point `1000.0`, expected u64"}});
  // These fragments have no outer braces, so that each row can leave out or insert fields between
  // them.
  const std::string seal = R"("seal":{"sampleRate":16000,"channels":1,"frames":5,"pcmSha256":""})";
  const std::string observers =
      R"("teamsObservations":{"attached":true,"producerStopped":false,"recordsComplete":true,"clockCalibration":"uncalibrated"})";
  // An error inside a nested record comes out with the nested reader's own message and no path to
  // it. 65536 is one above the 16-bit maximum, so the seal's `channels` fails the whole footer.
  // `{"attached":true}` lacks three of the fields in `observers`, yet only the first of them,
  // `producerStopped`, is named.
  check(read_footer,
        {{"{" + seal + R"(,"metadataComplete":true,"automaticEligible":false,)" + observers + "}", ""},
         {"{" + seal + R"(,"metadataComplete":true,)" + observers + "}", "missing field `automaticEligible`"},
         {"{" + seal + R"(,"metadataComplete":true,"automaticEligible":false,"x":0,)" + observers + "}",
          "unknown field `x`, expected one of `seal`, `metadataComplete`, `automaticEligible`, `teamsObservations`"},
         {R"({"seal":{"sampleRate":16000,"channels":65536,"frames":5,"pcmSha256":""},"metadataComplete":true,)"
          R"("automaticEligible":false,)" + observers + "}",
          "invalid value: integer `65536`, expected u16"},
         {"{" + seal + R"(,"metadataComplete":true,"automaticEligible":false,"teamsObservations":{"attached":true}})",
          "missing field `producerStopped`"},
         {"[1,2,3]", "invalid length 3, expected struct Footer with 4 elements"}});
  auto footer = read_text(read_footer, "{" + seal + R"(,"metadataComplete":true,"automaticEligible":false,)" +
                                           observers + "}");
  ASSERT_TRUE(footer);
  EXPECT_EQ(footer->seal.pcm_sha256, "");
  // The two flags have opposite values in the text, so a reader that swapped them would fail here.
  EXPECT_TRUE(footer->observations.attached);
  EXPECT_FALSE(footer->observations.producer_stopped);
  EXPECT_EQ(footer->observations.clock_calibration, "uncalibrated");
}

TEST(SourceReadingTest, IntervalsAndSourceFacts) {
  // The quality is either a bare name or an object with that name as its single key and null as
  // the value. The bad rows fail at different stages: 2 is neither form, `{}` has no key, and
  // `{"mixed_epochs":1}` has a good key with a payload. The first row also shows that an interval
  // whose start equals its end is accepted.
  check(read_source_interval,
        {{R"({"epoch":0,"quality":{"mixed_epochs":null},"start":0,"end":0})", ""},
         {R"([1,"unavailable",0,1])", ""},
         {R"({"epoch":1,"quality":"calibrated","start":0,"end":1})",
          "unknown variant `calibrated`, expected one of `callback_uncalibrated`, `resampled_uncalibrated`, "
          "`mixed_epochs`, `unavailable`"},
         {R"({"epoch":1,"quality":{"mixed_epochs":1},"start":0,"end":1})",
          "invalid type: integer `1`, expected unit variant"},
         {R"({"epoch":1,"quality":{"mixed_epochs":{}},"start":0,"end":1})",
          "invalid type: map, expected unit variant"},
         {R"({"epoch":1,"quality":{},"start":0,"end":1})", "invalid value: map, expected map with a single key"},
         {R"({"epoch":1,"quality":2,"start":0,"end":1})", "invalid type: integer `2`, expected string or map"},
         {R"({"epoch":1,"quality":"unavailable","start":0})", "missing field `end`"},
         {R"([1,"unavailable",0])", "invalid length 3, expected struct SourceInterval with 4 elements"}});
  // The keys are in reverse order, which the object form allows; in the array form the position
  // decides the field.
  auto interval = read_text(read_source_interval, R"({"end":9,"start":4,"quality":"mixed_epochs","epoch":2})");
  ASSERT_TRUE(interval);
  // The second member is the quality as a number, counted from zero in the order the error message
  // lists the names: `mixed_epochs` is third, so it becomes 2.
  EXPECT_EQ(*interval, (ClockInterval{2, 2, 4, 9}));

  const std::string facts = R"("version":1,"windowFrames":320,"aecActive":false,"unavailable":true)";
  // `unavailableReason` may be left out of an object or be null, but the array form needs all six
  // places: with null in the fifth it reads, and without it the length is 5 and it fails. A reason
  // takes the same two spellings as a quality. With only two names to choose from, the message
  // joins them with "or" instead of "one of". 256 is one above the 8-bit maximum for `version`.
  check(read_source_facts,
        {{"{" + facts + R"(,"windows":[]})", ""},
         {"{" + facts + R"(,"unavailableReason":null,"windows":[]})", ""},
         {"{" + facts + R"(,"unavailableReason":{"journal_resource_limit":null},"windows":[]})", ""},
         {"[1,320,false,true,null,[]]", ""},
         {"[1,320,false,true,[]]", "invalid length 5, expected struct SourceFacts with 6 elements"},
         {R"({"version":256,"windowFrames":320,"aecActive":false,"unavailable":true,"windows":[]})",
          "invalid value: integer `256`, expected u8"},
         {"{" + facts + "}", "missing field `windows`"},
         {"{" + facts + R"(,"unavailableReason":"too_long","windows":[]})",
          "unknown variant `too_long`, expected `measurement_limit` or `journal_resource_limit`"},
         {"{" + facts + R"(,"unavailableReason":{"measurement_limit":{}},"windows":[]})",
          "invalid type: map, expected unit variant"},
         {"{" + facts + R"(,"windows":[[0,320,{"kind":"missing"},{"kind":"missing"}]]})",
          "invalid length 4, expected struct SourceWindow with 5 elements"}});
  // `unavailable` is true here while no reason is given, and the text still reads: the reader does
  // not tie one field to the other.
  auto absent = read_text(read_source_facts, "{" + facts + R"(,"windows":[)" + kWindow + "]}");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->unavailable_reason);
  ASSERT_EQ(absent->windows.size(), 1u);
  auto limited = read_text(read_source_facts, "[1,320,true,true,\"journal_resource_limit\",[]]");
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->unavailable_reason, "journal_resource_limit");
  EXPECT_TRUE(limited->aec_active);
}

TEST(SourceReadingTest, WindowsInputsAndSignals) {
  // `samples` is at the 32-bit maximum, and `sumSquares` is written as an integer although it is
  // read as a floating point number.
  const std::string signal = R"({"samples":4294967295,"nonzeroSamples":0,"sumSquares":3,"peakAbs":0.5})";
  // The kind may stand anywhere in an object but comes first in an array, as a name or as a
  // zero-based index into the listed names: in `[2,[1,1,0.1,0.5]]` the 2 selects `measured`. Array
  // lengths are counted after the kind, so `["power",480]` has length 1 of 2. `disabled` and
  // `missing` tolerate surplus fields, whereas the other three kinds refuse an unknown one. Names
  // are case-sensitive, and a repeated `kind` fails even when both values agree.
  check(read_input_facts,
        {{R"({"kind":"disabled","samples":5})", ""},
         {R"({"samples":5,"kind":"missing","anything":[1]})", ""},
         {R"(["missing",1,2,3])", ""},
         {R"({"kind":"measured","raw":)" + signal + "}", ""},
         {R"([2,[1,1,0.1,0.5]])", ""},
         {R"({"kind":"unavailable","samples":5,"extra":1})", "unknown field `extra`, expected `samples`"},
         {R"({"kind":"power","samples":1,"watts":0})", "unknown field `watts`, expected `samples` or `power`"},
         {R"({"kind":"measured","raw":)" + signal + R"(,"x":1})", "unknown field `x`, expected `raw`"},
         {R"(["measured"])", "invalid length 0, expected struct variant InputFacts::Measured with 1 element"},
         {R"(["power",480])", "invalid length 1, expected struct variant InputFacts::Power with 2 elements"},
         {R"(["unavailable"])", "invalid length 0, expected struct variant InputFacts::Unavailable with 1 element"},
         {R"({"kind":"Measured","raw":[1,1,0.1,0.5]})",
          "unknown variant `Measured`, expected one of `disabled`, `missing`, `measured`, `power`, `unavailable`"},
         {R"({"kind":"power","samples":4294967296,"power":0})", "invalid value: integer `4294967296`, expected u32"},
         {R"({"kind":"power","samples":-1,"power":0})", "invalid value: integer `-1`, expected u32"},
         {R"({"kind":"power","samples":2.5,"power":0})", "invalid type: floating point `2.5`, expected u32"},
         {R"({"kind":"power","samples":1})", "missing field `power`"},
         {R"({"kind":"power","kind":"power","samples":1,"power":0})", "duplicate field `kind`"},
         {R"({"samples":1})", "missing field `kind`"},
         {R"("disabled")", "invalid type: string \"disabled\", expected internally tagged enum InputFacts"}});
  auto power = read_text(read_input_facts, R"(["power", 480, 0.25])");
  ASSERT_TRUE(power);
  EXPECT_EQ(*power, (FactsInput{FactsInput::Kind::Power, {}, 480, 0.25}));
  // The payload comes before the kind here, so the reader cannot rely on the kind being the first
  // key.
  auto measured = read_text(read_input_facts, R"({"raw":)" + signal + R"(,"kind":"measured"})");
  ASSERT_TRUE(measured);
  EXPECT_EQ(measured->raw, (FactsSignal{4294967295u, 0, 3.0, 0.5}));

  // An integer is accepted where a floating point number is expected, but a string is not.
  // Repeating `samples` is an error even with the same value, so neither copy silently wins.
  check(read_signal, {{R"([1,1,0,0])", ""},
                      {R"({"samples":1,"nonzeroSamples":1,"sumSquares":"x","peakAbs":0})",
                       "invalid type: string \"x\", expected f64"},
                      {R"({"samples":1,"nonzeroSamples":1,"sumSquares":1,"peakAbs":0,"samples":1})",
                       "duplicate field `samples`"},
                      {"[1,1,0]", "invalid length 3, expected struct Signal with 4 elements"}});

  const std::string missing = R"("microphone":{"kind":"missing"},"loopback":{"kind":"missing"})";
  // `microphoneAfterProcessing` may be absent or null in an object, but an array must hold null in
  // its fifth place. An empty object does not count as absent: it is read as a signal and fails on
  // `samples`. One bad window fails the whole list, as the row with a good `kWindow` before an
  // oversized `frames` shows.
  check(read_source_windows,
        {{"[]", ""},
         {"[" + kWindow + "]", ""},
         {R"([{"firstFrame":0,"frames":1,)" + missing + R"(,"microphoneAfterProcessing":null}])", ""},
         {R"([[0,1,["missing"],[1],null]])", ""},
         {R"([[0,320,{"kind":"missing"},{"kind":"missing"}]])",
          "invalid length 4, expected struct SourceWindow with 5 elements"},
         {R"([{"firstFrame":0,"frames":1,)" + missing + R"(,"microphoneAfterProcessing":{}}])",
          "missing field `samples`"},
         {R"([{"firstFrame":0,"frames":1,)" + missing + R"(,"firstFrame":0}])", "duplicate field `firstFrame`"},
         {R"([{"frames":1,)" + missing + "}]", "missing field `firstFrame`"},
         {R"([{"firstFrame":0,"frames":1,)" + missing + R"(,"FirstFrame":0}])",
          "unknown field `FirstFrame`, expected one of `firstFrame`, `frames`, `microphone`, `loopback`, "
          "`microphoneAfterProcessing`"},
         {"[" + kWindow + R"(,{"firstFrame":0,"frames":4294967296,)" + missing + "}]",
          "invalid value: integer `4294967296`, expected u32"},
         {R"({"windows":[]})", "invalid type: map, expected a sequence"}});
  auto windows = read_text(read_source_windows, "[" + kWindow + "]");
  ASSERT_TRUE(windows);
  EXPECT_EQ(windows->front().microphone.kind, FactsInput::Kind::Disabled);
  EXPECT_FALSE(windows->front().microphone_after_processing);
}

TEST(SourceReadingTest, ArchiveSpanRows) {
  // Both intervals and the source facts may be left out of an object, while `uncertainty` must be
  // present even when it is an empty list. The array form again needs all six places, with null
  // for what is absent. An interval that is present has to be complete: `{"epoch":1}` fails on
  // `quality`.
  check(read_archive_span,
        {{R"({"firstFrame":0,"frames":1,"uncertainty":[]})", ""},
         {R"([0,1,null,null,["callback-clock-uncalibrated"],null])", ""},
         {R"({"firstFrame":0,"frames":1})", "missing field `uncertainty`"},
         {R"({"frames":1,"uncertainty":[]})", "missing field `firstFrame`"},
         {R"({"firstFrame":0,"frames":1,"uncertainty":[],"sourceChunk":"x"})",
          "unknown field `sourceChunk`, expected one of `firstFrame`, `frames`, `microphone`, `loopback`, "
          "`uncertainty`, `sourceFacts`"},
         {R"({"firstFrame":0,"frames":1,"uncertainty":[1]})", "invalid type: integer `1`, expected a string"},
         {R"([0,1,null,null,[]])", "invalid length 5, expected struct ArchiveSpan with 6 elements"},
         {R"({"firstFrame":0,"frames":1,"uncertainty":[],"microphone":{"epoch":1}})", "missing field `quality`"}});
  auto span = read_text(read_archive_span, R"({"firstFrame":4,"frames":2,"uncertainty":["a"],)"
                                           R"("loopback":{"epoch":1,"quality":"callback_uncalibrated","start":5,"end":9},)"
                                           R"("sourceFacts":null})");
  ASSERT_TRUE(span);
  // The microphone was left out and the source facts were null; both ways end as an empty
  // optional.
  EXPECT_FALSE(span->microphone);
  // Epoch and quality differ here, 1 and 0, so exchanging them would show; in the earlier interval
  // check both are 2.
  EXPECT_EQ(span->loopback, (ClockInterval{1, 0, 5, 9}));
  EXPECT_FALSE(span->facts);
  EXPECT_EQ(span->uncertainty, std::vector<std::string>{"a"});
}

}  // namespace source_reading_test
}  // namespace quorvil::observation

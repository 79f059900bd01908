// The speaker names file in every form its reader accepts, its refusals with the place of
// the fault, and the exact bytes of its two written forms.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "storage/speaker_names.h"

namespace quorvil::storage {
namespace speaker_names_forms {
namespace {

// Holds raw JSON fragments that automatic_decision splices in as they are, so a string value
// carries its own quotes and a number has none. The defaults spell the same record that
// automatic_assignment builds; a case edits one or more fragments and the rest stays valid. A
// changed default here needs the same change there.
struct Provenance {
  std::string platform = R"("windows")";
  std::string build = R"({"kind":"windows_file_version","version":[1,2,3,4]})";
  std::string layout = R"("gallery")";
  std::string clock_paths = R"(["callback","mixed"])";
  std::string account = "7";
  std::string channels = "2";
  std::string frames = "480000";
  // Begins with its own comma because it follows the supports array. A case can therefore shorten
  // it to one key, or to nothing, and the JSON stays well formed.
  std::string tail = R"(,"basis":"teams_batch_timeline_v3","visionJournalSha256":"v")";
  // The same leading comma rule holds here: an empty text removes wordsSha256 without leaving a
  // comma before the brace that ends the binding.
  std::string binding_tail = R"(,"wordsSha256":"w")";
};

// The length of the fixed text matters, because the refusal cases expect columns counted through
// it. With the defaults, channels starts at column 290 of the whole file and frames at 301, so a
// longer key or value earlier on would move both.
std::string automatic_decision(const Provenance& p) {
  // The last three braces close the assignment, the provenance and the decision, which puts p.tail
  // inside the assignment and p.binding_tail inside the binding.
  return R"({"kind":"automatic","name":"Ann","provenance":{"binding":{"attemptId":"a","accountId":)" + p.account +
         R"(,"sessionId":"s","captureRunId":"r","recordingGeneration":3,"sampleRate":48000,"channels":)" + p.channels +
         R"(,"frames":)" + p.frames + R"(,"pcmSha256":"p","journalSha256":"j")" + p.binding_tail +
         R"(},"assignment":{"identity":{"attemptId":"a","providerSpeakerId":"b"},"name":"Ann","policyId":"teams-batch-timeline-v3","policyDigest":"d","compatibility":{"platform":)" +
         p.platform + R"(,"build":)" + p.build + R"(,"adapter":"ad","layout":)" + p.layout +
         R"(,"selectorLocale":"en","captureSource":"system","codecPath":"c","clockPaths":)" + p.clock_paths +
         R"(},"supports":[{"wordOrdinal":4,"observationOrdinals":[1,2]}])" + p.tail + "}}}";
}

// Puts 112 bytes before the decision, so its first character is column 113, the place several
// refusals name. The argument must be finished JSON; it is neither quoted nor checked here.
std::string file_with(const std::string& decision) {
  return R"({"schemaVersion":1,"revision":2,"assignments":[{"identity":{"attemptId":"a","providerSpeakerId":"b"},"decision":)" +
         decision + "}]}";
}

// Builds by hand what the reader should return for automatic_decision with an unedited Provenance.
// The two must be changed together, or the "complete automatic" case and those that start from it
// fail.
SpeakerAssignment automatic_assignment() {
  // The provenance is given a value here, which the dereference on the next line depends on.
  SpeakerAssignment out{{"a", "b"}, DecisionKind::Automatic, "Ann", AutomaticProvenance{}};
  auto& p = *out.provenance;
  // Filled by position, so the order of the members counts: 7 is the account, 3 the recording
  // generation, then sample rate, channels and frames, and the last three strings are the PCM,
  // journal and words digests.
  p.binding = {"a", 7, "s", "r", 3, 48000, 2, 480000, "p", "j", "w"};
  auto& a = p.assignment;
  a.identity = {"a", "b"};
  a.name = "Ann";
  a.policy_id = "teams-batch-timeline-v3";
  a.policy_digest = "d";
  a.compatibility.platform = AppPlatform::Windows;
  a.compatibility.build.kind = AppBuild::Kind::WindowsFileVersion;
  a.compatibility.build.version = {1, 2, 3, 4};
  a.compatibility.adapter = "ad";
  a.compatibility.layout = TeamsLayout::Gallery;
  a.compatibility.selector_locale = "en";
  a.compatibility.capture_source = CaptureSource::System;
  a.compatibility.codec_path = "c";
  a.compatibility.clock_paths = {ClockPath::Callback, ClockPath::Mixed};
  a.supports = {{4, {1, 2}}};
  a.basis = AssignmentBasis::TeamsBatchTimelineV3;
  a.vision_journal_sha256 = "v";
  return out;
}

// Returns a reference into the given record, so edits through it change that record. The
// provenance must hold a value; manual and unknown decisions have none and must not be passed.
AutomaticAssignment& engine(SpeakerAssignment& s) { return s.provenance->assignment; }

// Each case reads one decision text and compares the result with a full expected record, then
// writes that result in both layouts and reads it again. Reading may accept many spellings, but
// they must end in the same value.
TEST(SpeakerNamesForms, EveryAcceptedFormReadsAndWritesBackEqual) {
  struct Case {
    const char* label;
    std::string decision;
    std::function<void(SpeakerAssignment&)> expect;
  };
  // Starts from a fresh Provenance on each call, so an edit made for one case cannot reach the
  // next.
  auto automatic = [](std::function<void(Provenance&)> edit) {
    Provenance p;
    edit(p);
    return automatic_decision(p);
  };
  // Shared by several cases, whose lambdas hold it by reference, and by the array check after the
  // loop. It has to outlive the table.
  const SpeakerAssignment manual{{"a", "b"}, DecisionKind::Manual, "Ann", {}};
  // Tagged values are accepted with the tag in any key position, as an array led by the tag, or,
  // for a build, with the tag as a number: 0 is the Windows build, 1 the mac build and 3 the Linux
  // reader build. An unknown decision drops a leftover name, so its expected record has none.
  const Case cases[] = {
      {"name before kind", R"({"name":"Ann","kind":"manual"})", [&](auto& s) { s = manual; }},
      {"unknown with a leftover name", R"({"kind":"unknown","name":"Ann"})",
       [](auto& s) { s = {{"a", "b"}, DecisionKind::Unknown, {}, {}}; }},
      {"decision as an array", R"(["manual","Ann"])", [&](auto& s) { s = manual; }},
      {"unknown as an array with leftovers", R"(["unknown","x",1])",
       [](auto& s) { s = {{"a", "b"}, DecisionKind::Unknown, {}, {}}; }},
      {"complete automatic", automatic([](auto&) {}), [](auto&) {}},
      {"basis absent, vision null", automatic([](auto& p) { p.tail = R"(,"visionJournalSha256":null)"; }),
       [](auto& s) {
         // A file without the basis key reads as Measured, while the null digest reads as no value
         // at all.
         engine(s).basis = AssignmentBasis::Measured;
         engine(s).vision_journal_sha256.reset();
       }},
      {"mac build without versions",
       automatic([](auto& p) { p.build = R"({"kind":"mac_bundle_version","short_version":"24.1"})"; }),
       [](auto& s) {
         // The missing bundle_version is expected as an empty optional, not as an error or an
         // empty string.
         engine(s).compatibility.build = AppBuild{AppBuild::Kind::MacBundleVersion, "24.1", std::nullopt, {}};
       }},
      {"build tag as its index, kind last",
       automatic([](auto& p) { p.build = R"({"bundle_version":"9","kind":1})"; }),
       [](auto& s) { engine(s).compatibility.build = AppBuild{AppBuild::Kind::MacBundleVersion, std::nullopt, "9", {}}; }},
      {"build as an array with its index", automatic([](auto& p) { p.build = R"([0,[0,0,65535,9]])"; }),
       [](auto& s) { engine(s).compatibility.build.version = {0, 0, 65535, 9}; }},
      {"unavailable build ignores further keys",
       automatic([](auto& p) { p.build = R"({"kind":"unavailable","version":"x","other":1})"; }),
       [](auto& s) { engine(s).compatibility.build = AppBuild{}; }},
      {"enumerations as one-key objects", automatic([](auto& p) {
         // An enumeration value may be an object whose single key is the variant and whose value
         // is null. The clock paths mix this form with a plain string, so each array element is
         // read on its own.
         p.platform = R"({"macos":null})";
         p.layout = R"({"compact":null})";
         p.clock_paths = R"([{"unavailable":null},"resampled"])";
       }),
       [](auto& s) {
         engine(s).compatibility.platform = AppPlatform::Macos;
         engine(s).compatibility.layout = TeamsLayout::Compact;
         engine(s).compatibility.clock_paths = {ClockPath::Unavailable, ClockPath::Resampled};
       }},
      {"Linux reader build by its index", automatic([](auto& p) {
         p.platform = R"("linux")";
         // The version stands before the name here, against their order in the array form, because
         // keys are matched by name and array values by position.
         p.build = R"({"kind":3,"version":"0.4.1","name":"quorvil-roster"})";
       }),
       [](auto& s) {
         engine(s).compatibility.platform = AppPlatform::Linux;
         engine(s).compatibility.build = AppBuild{AppBuild::Kind::LinuxReaderVersion, {}, {}, {}, "quorvil-roster", "0.4.1"};
       }},
      {"Linux reader build as an array without its version",
       automatic([](auto& p) { p.build = R"(["linux_reader_version","r",null])"; }),
       [](auto& s) { engine(s).compatibility.build = AppBuild{AppBuild::Kind::LinuxReaderVersion, {}, {}, {}, "r", {}}; }},
      {"negative account", automatic([](auto& p) { p.account = "-5"; }),
       [](auto& s) { s.provenance->binding.account_id = -5; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Rebuilt for each case, so expect can either change a few fields or replace the whole record,
    // as the manual and unknown cases do.
    auto expected = automatic_assignment();
    c.expect(expected);
    auto read = parse_speaker_names(file_with(c.decision));
    ASSERT_TRUE(read) << read.error().message;
    // Guards the index on the next line. A failed ASSERT also ends the whole test, so the cases
    // after it do not run.
    ASSERT_EQ(read->assignments.size(), 1u);
    EXPECT_EQ(read->assignments[0], expected);
    // The second reading is compared with the first, not with the input text, since an accepted
    // array or index form need not be written back in that form.
    for (auto layout : {JsonLayout::Compact, JsonLayout::Indented}) {
      auto again = parse_speaker_names(serialize_speaker_names(*read, layout));
      ASSERT_TRUE(again) << again.error().message;
      EXPECT_EQ(*again, *read);
    }
  }
  // A record as the array of its values, the file's own included.
  auto arrays = parse_speaker_names(R"([1,0,[[["a","b"],{"kind":"manual","name":"Ann"}]]])");
  // The outer array is taken by position as schema version 1, revision 0 and the assignments. Its
  // one record is again an array, holding the identity array and a decision in object form.
  ASSERT_TRUE(arrays) << arrays.error().message;
  EXPECT_EQ(arrays->assignments.at(0), manual);
}

// Columns count from 1. A missing field is placed at the opening brace of the object that lacks
// it, while a duplicate or unknown key is placed at its value.
TEST(SpeakerNamesForms, RefusalsNameTheFaultAndItsPlace) {
  struct Case {
    const char* label;
    std::string text;
    const char* error;
  };
  // Unlike the lambda of the same name in the test above, this one returns the whole file, because
  // the cases here hold full texts.
  auto automatic = [](std::function<void(Provenance&)> edit) {
    Provenance p;
    edit(p);
    return file_with(automatic_decision(p));
  };
  // The decision starts at column 113, so a bad tag after the eight bytes of {"kind": is reported
  // at 121, and the second value in "kind twice" at 113 + 25 = 138. A wrong array length points at
  // the opening bracket: 586 for the version, whether it has three or five parts. 65536 is one
  // above the largest u16.
  const Case cases[] = {
      {"manual without a name", file_with(R"({"kind":"manual"})"), "missing field `name` at line 1 column 113"},
      {"capital tag", file_with(R"({"kind":"Manual","name":"A"})"),
       "unknown variant `Manual`, expected one of `unknown`, `manual`, `automatic` at line 1 column 121"},
      {"no kind", file_with(R"({"name":"A"})"), "missing field `kind` at line 1 column 113"},
      {"kind twice", file_with(R"({"kind":"unknown","kind":"manual"})"), "duplicate field `kind` at line 1 column 138"},
      {"identity with a third key",
       R"({"schemaVersion":1,"revision":0,"assignments":[{"identity":{"attemptId":"a","providerSpeakerId":"b","x":1},"decision":{"kind":"unknown"}}]})",
       "unknown field `x`, expected `attemptId` or `providerSpeakerId` at line 1 column 105"},
      {"short record array", R"({"schemaVersion":1,"revision":0,"assignments":[[["a","b"]]]})",
       "invalid length 1, expected struct SpeakerAssignment with 2 elements at line 1 column 48"},
      {"binding without words digest", automatic([](auto& p) { p.binding_tail = ""; }),
       "missing field `wordsSha256` at line 1 column 170"},
      {"channels beyond 16 bits", automatic([](auto& p) { p.channels = "65536"; }),
       "invalid value: integer `65536`, expected u16 at line 1 column 290"},
      {"frames with a fraction", automatic([](auto& p) { p.frames = "1.0"; }),
       "invalid type: floating point `1.0`, expected u64 at line 1 column 301"},
      {"three-part version", automatic([](auto& p) { p.build = R"({"kind":"windows_file_version","version":[1,2,3]})"; }),
       "invalid length 3, expected an array of length 4 at line 1 column 586"},
      {"five-part version",
       automatic([](auto& p) { p.build = R"({"kind":"windows_file_version","version":[1,2,3,4,5]})"; }),
       "invalid length 5, expected an array of length 4 at line 1 column 586"},
      {"empty layout object", automatic([](auto& p) { p.layout = "{}"; }),
       "invalid value: map, expected map with a single key at line 1 column 621"},
      {"layout as a number", automatic([](auto& p) { p.layout = "2"; }),
       "invalid type: integer `2`, expected string or map at line 1 column 621"},
      {"platform of another name", automatic([](auto& p) { p.platform = R"({"beos":null})"; }),
       "unknown variant `beos`, expected one of `windows`, `macos`, `linux` at line 1 column 527"},
      {"build index beyond the variants", automatic([](auto& p) { p.build = R"({"kind":4})"; }),
       "invalid value: integer `4`, expected variant index 0 <= i < 4 at line 1 column 553"},
      {"unknown basis", automatic([](auto& p) { p.tail = R"(,"basis":"guess")"; }),
       "unknown variant `guess`, expected one of `measured`, `teams_source_inference_v1`, `teams_source_inference_v2`, "
       "`teams_source_inference_v3`, `teams_batch_timeline_v1`, `teams_batch_timeline_v2`, `teams_batch_timeline_v3`, "
       "`teams_batch_model_v1` at line 1 column 796"},
      {"null name", file_with(R"({"kind":"manual","name":null})"), "invalid type: null, expected a string at line 1 column 137"},
      {"place on a later line", "{\n  \"schemaVersion\": 1,\n  \"revision\": -1,\n  \"assignments\": []\n}",
       "invalid value: integer `-1`, expected u64 at line 3 column 15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto read = parse_speaker_names(c.text);
    ASSERT_FALSE(read);
    // Compares the full text, place included, so a reworded message or a shifted column fails just
    // as a wrong kind of fault would.
    EXPECT_EQ(read.error().message, c.error);
  }
}

TEST(SpeakerNamesForms, WrittenBytes) {
  EXPECT_EQ(serialize_speaker_identity({"a", "b"}), R"({"attemptId":"a","providerSpeakerId":"b"})");
  // Of the 41 bytes, 39 are keys, quotes and punctuation and two are the one-letter values, so
  // there is no room for spaces or a final newline.
  EXPECT_EQ(serialize_speaker_identity({"a", "b"}).size(), 41u);
  EXPECT_EQ(serialize_speaker_names_pretty(SpeakerNames{}),
            "{\n  \"schemaVersion\": 1,\n  \"revision\": 0,\n  \"assignments\": []\n}");
  // The name gathers the characters that test escaping: a two-byte UTF-8 letter, a newline, a
  // slash, a quote, a backslash and the control byte 1. The letter and the slash are written as
  // they are, the others as escapes.
  const SpeakerNames names{1, 4, {{{"a", "b"}, DecisionKind::Manual, "L\xC3\xA9o\n/\"\\\x01", {}}}};
  // The UTF-8 bytes sit in an ordinary literal between two raw ones, because a raw literal would
  // keep \xC3 as four plain characters.
  EXPECT_EQ(serialize_speaker_names(names),
            R"({"schemaVersion":1,"revision":4,"assignments":[{"identity":{"attemptId":"a","providerSpeakerId":"b"},)"
            R"("decision":{"kind":"manual","name":"L)" "\xC3\xA9" R"(o\n/\"\\\u0001"}}]})");
  EXPECT_EQ(serialize_speaker_names_pretty(names),
            "{\n  \"schemaVersion\": 1,\n  \"revision\": 4,\n  \"assignments\": [\n    {\n      \"identity\": {\n"
            "        \"attemptId\": \"a\",\n        \"providerSpeakerId\": \"b\"\n      },\n      \"decision\": {\n"
            "        \"kind\": \"manual\",\n        \"name\": \"L\xC3\xA9o\\n/\\\"\\\\\\u0001\"\n      }\n    }\n  ]\n}");
  // Automatic: a mac build keeps its absent versions as null, no vision digest leaves the key out.
  SpeakerNames automatic{1, 0, {automatic_assignment()}};
  // The second optional is left empty on purpose, to show it written as null and not omitted.
  engine(automatic.assignments[0]).compatibility.build = AppBuild{AppBuild::Kind::MacBundleVersion, "1", std::nullopt, {}};
  engine(automatic.assignments[0]).vision_journal_sha256.reset();
  const auto compact = serialize_speaker_names(automatic);
  EXPECT_NE(compact.find(R"("build":{"kind":"mac_bundle_version","short_version":"1","bundle_version":null})"),
            std::string::npos);
  EXPECT_EQ(compact.find("visionJournalSha256"), std::string::npos);
  // With the digest gone, basis must be the last key. The four braces end the assignment,
  // provenance, decision and record, then the list and the file close.
  EXPECT_NE(compact.find(R"("basis":"teams_batch_timeline_v3"}}}}]})"), std::string::npos);
}

// Mixes the three kinds of decision over 4096 records and demands that reading and writing again
// give the same bytes, which also fixes the order of the records.
TEST(SpeakerNamesForms, ALargeCompactFileWritesBackByteForByte) {
  SpeakerNames names{1, 9, {}};
  for (int i = 0; i < 4096; ++i) {
    const SpeakerIdentity identity{"a", "s" + std::to_string(i)};
    if (i % 16 == 0) {
      auto automatic = automatic_assignment();
      // Sets the record's own identity and the one inside its assignment together, since both
      // start as a and b and would otherwise disagree.
      automatic.identity = engine(automatic).identity = identity;
      names.assignments.push_back(automatic);
    } else {
      // Multiples of 16 were taken above, so here a multiple of 3 becomes unknown with an empty
      // name and the rest manual: 3 is unknown, 4 is manual with the name Name "4". The quotes
      // make the writer escape and the reader undo it.
      names.assignments.push_back({identity, i % 3 ? DecisionKind::Manual : DecisionKind::Unknown,
                                   i % 3 ? "Name \"" + std::to_string(i) + "\"" : "", {}});
    }
  }
  const std::string compact = serialize_speaker_names(names);
  auto read = parse_speaker_names(compact);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->assignments.size(), 4096u);
  EXPECT_EQ(serialize_speaker_names(*read), compact);
}

}  // namespace
}  // namespace speaker_names_forms
}  // namespace quorvil::storage
